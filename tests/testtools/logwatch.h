#pragma once

#include <QJsonObject>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

namespace Log4Qt {
class ListAppender;
}

// Collects every log event of the process, from the moment it is made until it goes, through an
// appender on Log4Qt's root logger (which every logger's events reach), and tells whether any of
// them holds one of the secrets it was given. A test suite keeps one for its whole run and checks
// it at the end, so that every exchange of every case is covered.
class LogWatch
{
public:
    explicit LogWatch(const QStringList &secrets = QStringList());
    ~LogWatch(); // detaches from the root logger

    void addSecret(const QString &secret);
    // Takes as secrets the buyer's codes ("payment_method_data" → "auth_code") of every request
    // body in an emulator journal: the codes the plug-in actually sent.
    void addAuthCodesFrom(const QList<QJsonObject> &journal);

    QStringList lines() const; // every message so far, in order
    QStringList secrets() const { return m_secrets; }

    // The lines that hold a secret, each with the secret's position (not the secret) named; empty
    // when the log is clean. For QVERIFY2(watch.offences().isEmpty(), ...).
    QStringList offences() const;
    QString report() const; // offences() as one text for a failure message

    // The secrets that come with a pair of credentials: the shop identifier, the password and
    // the Base64 of "shopId:password" that goes into the "Authorization" header.
    static QStringList credentialSecrets(const QString &shopId, const QString &password);

private:
    QSharedPointer<Log4Qt::ListAppender> m_appender;
    QStringList m_secrets;
};
