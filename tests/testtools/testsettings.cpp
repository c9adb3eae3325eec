/*
 * Puts a settings file of a fixed name into the test's directory, either through QSettings or byte
 * for byte.
 */
#include "testsettings.h"

#include <QFile>
#include <QSettings>

namespace {

const QString fileName = QStringLiteral("yandexkassa.conf");

} // namespace

QString writeSettingsFile(const QTemporaryDir &dir, const QMap<QString, QVariant> &mainKeys)
{
    const QString path = dir.filePath(fileName);
    // QSettings would merge the new keys into an existing file, and keys from an earlier call
    // would survive.
    QFile::remove(path);
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Main"));
        for (auto it = mainKeys.cbegin(); it != mainKeys.cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.endGroup();
        // Writing is deferred until sync(), so status() can report a failed write only after it.
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return QString();
    }
    return path;
}

QString writeRawSettingsFile(const QTemporaryDir &dir, const QByteArray &text)
{
    const QString path = dir.filePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return QString();
    return path;
}
