#pragma once

#include "httprequest.h"

#include <QByteArray>

// Incremental HTTP/1.1 request reader: bytes may arrive in any number of TCP segments. Only
// Content-Length framing is understood; chunked bodies are refused, which no client of the
// payment service sends.
class HttpRequestParser
{
public:
    enum class State { NeedMore, Complete, Failed };

    static constexpr int maxHeaderBytes = 64 * 1024;
    static constexpr int maxBodyBytes = 32 * 1024 * 1024;

    // Appends bytes and reports whether a whole request is now available.
    State feed(const QByteArray &bytes);

    const HttpRequest &request() const { return m_request; }
    // For Failed: the HTTP status to answer with and a short reason.
    int errorStatus() const { return m_errorStatus; }
    QByteArray errorText() const { return m_errorText; }
    // True once the headers are in and the client waits for "100 Continue" before the body.
    bool expectsContinue() const;

private:
    State fail(int status, const QByteArray &text);
    bool parseHead(const QByteArray &head);

    QByteArray m_buffer;
    HttpRequest m_request;
    bool m_headDone = false;
    qint64 m_contentLength = 0;
    State m_state = State::NeedMore;
    int m_errorStatus = 0;
    QByteArray m_errorText;
};
