#include "ykrestclient.h"

#include "logmasking.h"
#include "networkmanager.h"

#include <log4qt/logger.h>
#include <log4qt/logmanager.h>

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <QVector>

#include <climits>

namespace {

// The cashier's texts for the groups of QNetworkReply::NetworkError, bounds
// inclusive. The last row catches every value the others leave out (100, 200,
// 300 and the server-side group from 401 up).
struct ErrorGroup
{
    int first;
    int last;
    tr::Tr text;
};

const QVector<ErrorGroup> &errorGroups()
{
    static const QVector<ErrorGroup> groups{
        {0, 0, tr::Tr(QStringLiteral("restClientSuccess"), QStringLiteral("Нет ошибок"))},
        {1, 99,
         tr::Tr(QStringLiteral("restClientConnectionError"),
                QStringLiteral("Ошибка соединения с сервером"))},
        {101, 199, tr::Tr(QStringLiteral("restClientProxyError"), QStringLiteral("Ошибка прокси"))},
        {201, 299,
         tr::Tr(QStringLiteral("restClientDataAccessError"),
                QStringLiteral("Ошибка доступа к данным на сервере"))},
        {301, 399,
         tr::Tr(QStringLiteral("restClientPrtocolError"), QStringLiteral("Ошибка протокола"))},
        {INT_MIN, INT_MAX,
         tr::Tr(QStringLiteral("restClientUnknownError"), QStringLiteral("Неизвестная ошибка"))},
    };
    return groups;
}

// Bytes as the log shows them: UTF-8 up to the first zero byte.
QString logText(const QByteArray &data)
{
    const int zero = data.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? data : data.left(zero));
}

// The time-out in milliseconds for QTimer, which takes an int and refuses
// negative values (a refused start would leave the timer inactive and make a
// finished reply look like a time-out). Zero or less fires at once.
int timeoutMsec(int timeoutSeconds)
{
    const qint64 msec = qint64(timeoutSeconds) * 1000;
    return int(qBound<qint64>(0, msec, INT_MAX));
}

} // namespace

YkRestClient::YkRestClient()
    : logger(Log4Qt::LogManager::logger(QStringLiteral("ykrestclient")))
    , replyError(QNetworkReply::NoError)
    , replyStatusCode(200)
{ }

YkRestClient::~YkRestClient() = default;

void YkRestClient::request(const QUrl &address, int timeout, const QHash<QString, QString> &headers)
{
    const QSharedPointer<QNetworkAccessManager> manager = getNetworkManager();
    commonRequest([&manager](const QNetworkRequest &request) { return manager->get(request); },
                  address, timeout, headers, QStringLiteral("GET"), QByteArray());
    // The manager goes here, and with it the reply it still owns.
}

void YkRestClient::send(const QUrl &address, int timeout, const QByteArray &body,
                        const QHash<QString, QString> &headers)
{
    const QSharedPointer<QNetworkAccessManager> manager = getNetworkManager();
    commonRequest(
        [&manager, body](const QNetworkRequest &request) { return manager->post(request, body); },
        address, timeout, headers, QStringLiteral("POST"), body);
}

int YkRestClient::error() const
{
    return replyError;
}

bool YkRestClient::isContentErrorCode() const
{
    // 200 itself counts although Qt has no error of that value: the content
    // group is taken as a whole.
    return replyError == QNetworkReply::NoError
        || (replyError >= 200 && replyError <= QNetworkReply::UnknownContentError);
}

int YkRestClient::statusCode() const
{
    return replyStatusCode;
}

tr::Tr YkRestClient::errorDescr() const
{
    for (const ErrorGroup &group : errorGroups()) {
        if (replyError >= group.first && replyError <= group.last)
            return group.text;
    }
    return errorGroups().constLast().text;
}

QMap<QString, QVariant> YkRestClient::readData() const
{
    if (replyData.isEmpty())
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(replyData);
    if (!document.isObject())
        return {};
    return document.object().toVariantMap();
}

void YkRestClient::clear()
{
    replyError = QNetworkReply::NoError;
    replyData.clear();
}

void YkRestClient::commonRequest(Issue issue, const QUrl &address, int timeout,
                                 const QHash<QString, QString> &headers, const QString &method,
                                 const QByteArray &body)
{
    clear();
    QNetworkRequest request;
    if (address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        // The service's certificate must check out against the trusted
        // authorities, whatever the process default says about verification.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setProtocol(QSsl::AnyProtocol);
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(ssl);
    }
    const QList<QString> names = headers.keys();
    for (const QString &name : names)
        request.setRawHeader(name.toUtf8(), headers.value(name).toUtf8());
    request.setUrl(address);

    // Each line is filled in one pass, so a "%1" inside the address or the
    // body is printed as it is. Headers are never logged: they carry the
    // shop's credentials.
    logger->info(QStringLiteral("Запрос к серверу: [%1] %2")
                     .arg(method, address.toString(QUrl::RemoveUserInfo)));
    if (!body.isEmpty())
        logger->info(QStringLiteral(" данные запроса: %1").arg(maskedBodyForLog(body)));

    QNetworkReply *reply = issue(request);
    wait(reply, timeout);
    // An aborted reply is closed; reading it would only draw Qt's warning.
    replyData = reply->isOpen() ? reply->readAll() : QByteArray();
    logger->info(QStringLiteral("Ответ от сервера: %1").arg(logText(replyData)));
    // A failed reply stays until its manager goes at the end of request() or
    // send(); after a time-out wait() has already marked it.
    if (error() == QNetworkReply::NoError)
        reply->deleteLater();
}

bool YkRestClient::wait(QNetworkReply *reply, int timeout)
{
    QTimer timer;
    timer.setSingleShot(true);
    QEventLoop loop;
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    const QMetaObject::Connection finished
        = QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMsec(timeout));

    // The nested loop dispatches every event of this thread, not only the
    // reply's: the host's input, timers and queued calls run inside it, and
    // may even start another exchange on another client. This call stays
    // blocked until the reply finishes or the timer fires; nothing here may
    // be destroyed meanwhile (see the header). A reply that has already
    // finished needs no loop.
    if (!reply->isFinished())
        loop.exec(QEventLoop::AllEvents);

    if (timer.isActive()) {
        timer.stop();
        replyError = reply->error();
        replyStatusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString reason
            = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        // One pass: Qt's error text often holds the address, and a
        // percent-encoded one ("%2F") must not be taken for a placeholder.
        const QString status
            = QStringLiteral("Error='%1'; ErrorString='%2'; StatusCode='%3'; ReasonPhrase='%4'")
                  .arg(QString::number(replyError),
                       withoutUserInfo(reply->errorString(), reply->url()),
                       QString::number(replyStatusCode), reason);
        // The first letter is a Latin "C": the line has always been written so
        // and log searches rely on it.
        logger->info(QStringLiteral("Cтатус выполнения запроса: '%1'").arg(status));
        return true;
    }

    QObject::disconnect(finished);
    reply->abort();
    reply->deleteLater();
    logger->error(QStringLiteral("Таймаут запроса"));
    replyError = QNetworkReply::TimeoutError;
    return false;
}
