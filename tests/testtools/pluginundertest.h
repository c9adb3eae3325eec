#pragma once

#include <QMap>
#include <QPluginLoader>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

class AbstractPaymentProcessing;

// The payment plug-in as the host loads it (QPluginLoader, the instance cast through the
// interface identifier), with its settings file written by the test and named to it through
// YANDEXKASSA_SETTINGS_FILE. The processing object reads its settings once, when it is made, so a
// change of settings makes a new object.
class PluginUnderTest
{
public:
    explicit PluginUnderTest(const QString &pluginFile);
    ~PluginUnderTest(); // deletes the processing object; the library stays loaded

    bool load(QString *error = nullptr);
    // The processing object reading exactly these [Main] keys; null if it cannot be had.
    AbstractPaymentProcessing *processing(const QMap<QString, QVariant> &settings);

private:
    QPluginLoader m_loader;
    QTemporaryDir m_dir;
    QMap<QString, QVariant> m_settings;
    bool m_made = false;
};
