#pragma once

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cstring>

// A reply that finishes on the next turn of the event loop with the given body, HTTP status and
// error: the one way to reach error codes no socket produces, and to feed the transport bodies
// without a server. Header-only, so that targets which do not link this folder's library (the
// fuzzers) can use it too.
class CannedReply : public QNetworkReply
{
public:
    CannedReply(QObject *parent, const QByteArray &body,
                QNetworkReply::NetworkError code = QNetworkReply::NoError, int status = 200)
        : QNetworkReply(parent)
        , body(body)
    {
        open(QIODevice::ReadOnly);
        // A reply without an error keeps Qt's own error text, as a real one does.
        if (code != QNetworkReply::NoError)
            setError(code, QStringLiteral("canned %1").arg(int(code)));
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        QTimer::singleShot(0, this, [this] {
            setFinished(true);
            emit finished();
        });
    }
    void abort() override { }
    qint64 bytesAvailable() const override { return body.size() + QNetworkReply::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, body.size());
        std::memcpy(data, body.constData(), size_t(n));
        body.remove(0, int(n));
        return n;
    }

private:
    QByteArray body;
};
