#include "logwatch.h"

#include <log4qt/logmanager.h>
#include <log4qt/varia/listappender.h>

#include <QJsonDocument>

namespace {

// A line may be megabytes long (a big reply is logged whole); the failure message shows the
// start of the line and where the secret sits.
const int shownLength = 300;

} // namespace

LogWatch::LogWatch(const QStringList &secrets)
    : m_appender(new Log4Qt::ListAppender)
{
    for (const QString &secret : secrets)
        addSecret(secret);
    Log4Qt::LogManager::rootLogger()->addAppender(m_appender);
}

LogWatch::~LogWatch()
{
    Log4Qt::LogManager::rootLogger()->removeAppender(m_appender);
}

void LogWatch::addSecret(const QString &secret)
{
    // An empty text is in every line; a secret that short would prove nothing.
    if (!secret.isEmpty() && !m_secrets.contains(secret))
        m_secrets.append(secret);
}

void LogWatch::addAuthCodesFrom(const QList<QJsonObject> &journal)
{
    for (const QJsonObject &entry : journal) {
        const QJsonDocument body
            = QJsonDocument::fromJson(entry.value(QStringLiteral("body")).toString().toUtf8());
        addSecret(body.object()
                      .value(QStringLiteral("payment_method_data"))
                      .toObject()
                      .value(QStringLiteral("auth_code"))
                      .toString());
    }
}

QStringList LogWatch::lines() const
{
    QStringList result;
    const QList<Log4Qt::LoggingEvent> events = m_appender->list();
    for (const Log4Qt::LoggingEvent &event : events)
        result << event.message();
    return result;
}

QStringList LogWatch::offences() const
{
    QStringList result;
    const QStringList all = lines();
    for (int line = 0; line < all.size(); ++line) {
        for (int s = 0; s < m_secrets.size(); ++s) {
            const int at = all.at(line).indexOf(m_secrets.at(s));
            if (at < 0)
                continue;
            // The secret itself stays out of the report: test output is a log as well.
            result << QStringLiteral("line %1 holds secret #%2 at %3: %4")
                          .arg(line)
                          .arg(s)
                          .arg(at)
                          .arg(QString(all.at(line))
                                   .replace(m_secrets.at(s), QStringLiteral("<secret>"))
                                   .left(shownLength));
        }
    }
    return result;
}

QString LogWatch::report() const
{
    const QStringList found = offences();
    return QStringLiteral("%1 finding(s) in %2 log lines:\n%3")
        .arg(found.size())
        .arg(lines().size())
        .arg(found.join(QLatin1Char('\n')));
}

QStringList LogWatch::credentialSecrets(const QString &shopId, const QString &password)
{
    const QByteArray basic = (shopId + QLatin1Char(':') + password).toUtf8().toBase64();
    return {shopId, password, QString::fromLatin1(basic)};
}
