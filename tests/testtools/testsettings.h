#pragma once

#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

// Writes "yandexkassa.conf" into `dir` with the given keys in its [Main] section (through
// QSettings, so values are quoted as the reader expects) and returns the file's path; an empty
// text when it could not be written.
QString writeSettingsFile(const QTemporaryDir &dir, const QMap<QString, QVariant> &mainKeys);

// Writes `text` unchanged as "yandexkassa.conf" into `dir`: for files QSettings would not write,
// such as a value that is not a number where one is expected or a broken line.
QString writeRawSettingsFile(const QTemporaryDir &dir, const QByteArray &text);
