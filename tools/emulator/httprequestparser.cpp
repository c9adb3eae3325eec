/*
 * Collects bytes until the blank line that ends the headers, parses the head once, then waits
 * until the buffer holds the announced body. The state goes from NeedMore to Complete or Failed
 * and stays there, so one parser object serves one request and later bytes are ignored. A failure
 * carries the HTTP status and text for the reply.
 */
#include "httprequestparser.h"

#include <QList>

HttpRequestParser::State HttpRequestParser::feed(const QByteArray &bytes)
{
    if (m_state != State::NeedMore)
        return m_state;
    m_buffer.append(bytes);
    if (!m_headDone) {
        // The whole buffer is searched each time, because the four separator bytes may be split
        // between two segments.
        const int end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            // Bounds a head that never ends: 65536 buffered bytes without a separator still wait,
            // 65537 fail.
            if (m_buffer.size() > maxHeaderBytes)
                return fail(431, "request header too large");
            return State::NeedMore;
        }
        if (end > maxHeaderBytes)
            return fail(431, "request header too large");
        if (!parseHead(m_buffer.left(end)))
            return m_state;
        // Also drops the separator, so the buffer now starts at the first body byte.
        m_buffer.remove(0, end + 4);
        m_headDone = true;
    }
    // Without a Content-Length header the length stays 0 and the request is complete at once with
    // an empty body.
    if (m_buffer.size() < m_contentLength)
        return State::NeedMore;
    // Anything after the body would be a pipelined request; every reply closes the connection.
    m_request.body = m_buffer.left(int(m_contentLength));
    m_buffer.clear();
    m_state = State::Complete;
    return m_state;
}

bool HttpRequestParser::expectsContinue() const
{
    // If the body came along with the headers, the state is already Complete and this is false.
    return m_headDone && m_state == State::NeedMore
        && m_request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0;
}

HttpRequestParser::State HttpRequestParser::fail(int status, const QByteArray &text)
{
    m_state = State::Failed;
    m_errorStatus = status;
    m_errorText = text;
    return m_state;
}

bool HttpRequestParser::parseHead(const QByteArray &head)
{
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || requestLine.at(0).isEmpty()
        || !requestLine.at(2).startsWith("HTTP/1.")) {
        fail(400, "malformed request line");
        return false;
    }
    m_request.method = requestLine.at(0);
    m_request.target = requestLine.at(1);
    m_request.version = requestLine.at(2);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const int colon = line.indexOf(':');
        // Zero is refused too, since it means an empty header name.
        if (colon <= 0) {
            fail(400, "malformed header line");
            return false;
        }
        m_request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    if (m_request.hasHeader("Transfer-Encoding")) {
        fail(411, "only Content-Length framing is supported");
        return false;
    }
    if (m_request.hasHeader("Content-Length")) {
        bool ok = false;
        m_contentLength = m_request.header("Content-Length").toLongLong(&ok);
        if (!ok || m_contentLength < 0) {
            fail(400, "bad Content-Length");
            return false;
        }
        // The limit also keeps the length within int, which the cast in feed() relies on.
        if (m_contentLength > maxBodyBytes) {
            fail(413, "request body too large");
            return false;
        }
    }
    return true;
}
