#pragma once

#include "httprequest.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QMutex>

// Every request the emulator received, kept in memory and appended to a JSON-lines file. The
// "Authorization" value is never kept; the file also masks "auth_code" values, since it is meant
// to be read by people.
class Journal
{
public:
    Journal();

    // Starts appending to `fileName` (empty: memory only). Keeps what was recorded so far.
    bool open(const QString &fileName, QString *error = nullptr);
    void record(const HttpRequest &request);

    // Thread-safe.
    QList<QJsonObject> entries() const;
    void clear(); // forgets the entries and empties the file

    static QByteArray maskAuthorization(const QByteArray &value);
    static QString maskAuthCodes(const QString &body);

private:
    mutable QMutex m_mutex;
    QList<QJsonObject> m_entries;
    QFile m_file;
    QElapsedTimer m_clock;
};
