/*
 * Loads the plug-in and hands out its processing object, which is made again only when the wanted
 * settings differ from the last ones.
 */
#include "pluginundertest.h"

#include "testsettings.h"

#include <abstractpaymentprocessing.h>

#include <QFile>

PluginUnderTest::PluginUnderTest(const QString &pluginFile)
    : m_loader(pluginFile)
{ }

PluginUnderTest::~PluginUnderTest()
{
    // The host owns the object; the plug-in's guarded pointer notices it is gone.
    delete m_loader.instance();
}

bool PluginUnderTest::load(QString *error)
{
    if (m_loader.load())
        return true;
    if (error)
        *error = m_loader.errorString();
    return false;
}

AbstractPaymentProcessing *PluginUnderTest::processing(const QMap<QString, QVariant> &settings)
{
    if (!m_made || settings != m_settings) {
        // QPluginLoader::instance() makes a new object only after the previous one is deleted, and
        // the environment variable has to name the new file before that call.
        delete m_loader.instance();
        const QString path = writeSettingsFile(m_dir, settings);
        if (path.isEmpty())
            return nullptr;
        qputenv("YANDEXKASSA_SETTINGS_FILE", QFile::encodeName(path));
        m_settings = settings;
        m_made = true;
    }
    return qobject_cast<AbstractPaymentProcessing *>(m_loader.instance());
}
