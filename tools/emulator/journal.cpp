/*
 * Turns each request into a JSON object, adds it to a list in memory and, while a file is open,
 * writes it there as one line. A single mutex guards the list and the file, so recording and
 * queries may run in different threads. The two copies can differ: the one in memory keeps the
 * body as received.
 */
#include "journal.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QRegularExpression>

Journal::Journal()
{
    // The clock is never restarted, so elapsed_ms keeps growing across clear() and a change of
    // file.
    m_clock.start();
}

bool Journal::open(const QString &fileName, QString *error)
{
    QMutexLocker lock(&m_mutex);
    // The same name keeps the open handle; another name, or an empty one, closes the old file
    // first.
    if (m_file.isOpen()) {
        if (m_file.fileName() == fileName)
            return true;
        m_file.close();
    }
    if (fileName.isEmpty())
        return true;
    m_file.setFileName(fileName);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error
                = QStringLiteral("cannot open journal %1: %2").arg(fileName, m_file.errorString());
        return false;
    }
    return true;
}

void Journal::record(const HttpRequest &request)
{
    QJsonObject headers;
    for (const auto &h : request.headers) {
        const bool isAuth = h.first.compare("Authorization", Qt::CaseInsensitive) == 0;
        // insert() replaces an existing key, so of two headers spelled alike the later value is
        // kept.
        headers.insert(QString::fromLatin1(h.first),
                       QString::fromLatin1(isAuth ? maskAuthorization(h.second) : h.second));
    }
    QJsonObject entry{
        {QStringLiteral("time"),
         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"))},
        {QStringLiteral("method"), QString::fromLatin1(request.method)},
        {QStringLiteral("path"), QString::fromLatin1(request.target)},
        {QStringLiteral("headers"), headers},
        {QStringLiteral("body"), QString::fromUtf8(request.body)}};

    // The clock is read under the lock, so elapsed_ms never decreases from one entry of the list
    // to the next.
    QMutexLocker lock(&m_mutex);
    // Monotonic milliseconds since the emulator started: spacing checks need no wall clock.
    entry.insert(QStringLiteral("elapsed_ms"), double(m_clock.elapsed()));
    m_entries.append(entry);
    if (m_file.isOpen()) {
        QJsonObject shown = entry;
        shown.insert(QStringLiteral("body"),
                     maskAuthCodes(entry.value(QStringLiteral("body")).toString()));
        m_file.write(QJsonDocument(shown).toJson(QJsonDocument::Compact) + '\n');
        // Lets a reader of the file see the line at once.
        m_file.flush();
    }
}

QList<QJsonObject> Journal::entries() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

void Journal::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
    if (m_file.isOpen())
        m_file.resize(0);
}

QByteArray Journal::maskAuthorization(const QByteArray &value)
{
    // "Basic abc" becomes "Basic ***"; a value without a scheme, such as "abc", becomes "***".
    const int space = value.indexOf(' ');
    return space > 0 ? value.left(space) + " ***" : QByteArray("***");
}

QString Journal::maskAuthCodes(const QString &body)
{
    // The value pattern steps over backslash escapes, so an escaped quote does not end the match
    // early: "auth_code": "a\"b" becomes "auth_code": "***". The groups keep the spacing around
    // the colon.
    static const QRegularExpression authCode(
        QStringLiteral("\"auth_code\"(\\s*):(\\s*)\"(?:[^\"\\\\]|\\\\.)*\""));
    QString masked = body;
    masked.replace(authCode, QStringLiteral("\"auth_code\"\\1:\\2\"***\""));
    return masked;
}
