/*
 * Makes one verified HTTPS POST per call with a libcurl handle of its own, so no connection is
 * carried over to the next call. The URL, headers and body are stored as bytes once and reused,
 * while the idempotence key is new each time. A transport error and an unexpected answer are both
 * reported through the error string.
 */
#include "curlpost.h"

#include <QUuid>

#include <curl/curl.h>

namespace {

// libcurl may deliver the reply in several pieces, so each is appended. Returning a number other
// than the bytes received would make it abort the transfer.
size_t collect(char *data, size_t size, size_t count, void *target)
{
    static_cast<QByteArray *>(target)->append(data, int(size * count));
    return size * count;
}

} // namespace

CurlPost::CurlPost(const QUrl &url, const QString &caFile, const QList<QByteArray> &headers,
                   const QByteArray &body)
    : url(url.toEncoded())
    , caFile(caFile.toLocal8Bit())
    , headers(headers)
    , body(body)
{ }

// Call this once before the first post(), while no other thread is using libcurl.
void CurlPost::globalInit()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

bool CurlPost::post(QString *error)
{
    CURL *curl = curl_easy_init();
    if (!curl) {
        *error = QStringLiteral("curl_easy_init failed");
        return false;
    }
    curl_slist *list = nullptr;
    for (const QByteArray &header : headers)
        list = curl_slist_append(list, header.constData());
    // A repeated key would mark the request as a retry of an earlier payment instead of a new one.
    const QByteArray key = "Idempotence-Key: "
        + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    list = curl_slist_append(list, key.constData());

    QByteArray reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    // libcurl keeps only the pointer here, so the body must stay unchanged until the transfer
    // ends; the size is given so that it needn't look for a terminating zero.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr); // no directory of authorities either
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The handle refers to this list during the transfer, so it is freed only afterwards, and
    // before either error return.
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);

    if (code != CURLE_OK) {
        *error = QString::fromUtf8(curl_easy_strerror(code));
        return false;
    }
    if (status != 200 || !reply.contains("\"succeeded\"")) {
        *error = QStringLiteral("HTTP %1: %2").arg(status).arg(QString::fromUtf8(reply));
        return false;
    }
    return true;
}
