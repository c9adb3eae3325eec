#include "logmasking.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QVector>

#include <algorithm>

namespace {

const QLatin1String paymentMethodDataKey("payment_method_data");
const QLatin1String authCodeKey("auth_code");

// A place in the text that must not reach the log, and what it stood for.
struct Secret
{
    int begin;
    int end;
    QString value;
};

// One open object or array while scanning.
struct Frame
{
    bool object;
    bool expectKey;
    QString key;
};

// A JSON string literal holding text, quotes included.
QString jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Reads the string literal whose opening quote is at text[pos]. Returns the
// index just past the closing quote, or -1 when the literal never ends.
int readString(const QString &text, int pos, QString *decoded)
{
    decoded->clear();
    int i = pos + 1;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"'))
            return i + 1;
        if (c != QLatin1Char('\\')) {
            decoded->append(c);
            ++i;
            continue;
        }
        if (i + 1 >= text.size())
            return -1;
        const QChar e = text.at(i + 1);
        i += 2;
        switch (e.unicode()) {
        case 'b':
            decoded->append(QLatin1Char('\b'));
            break;
        case 'f':
            decoded->append(QLatin1Char('\f'));
            break;
        case 'n':
            decoded->append(QLatin1Char('\n'));
            break;
        case 'r':
            decoded->append(QLatin1Char('\r'));
            break;
        case 't':
            decoded->append(QLatin1Char('\t'));
            break;
        case 'u': {
            int code = 0;
            int digits = 0;
            for (; digits < 4 && i < text.size(); ++digits, ++i) {
                const int h = hexValue(text.at(i));
                if (h < 0)
                    break;
                code = code * 16 + h;
            }
            decoded->append(QChar(ushort(code)));
            break;
        }
        default:
            decoded->append(e);
            break; // \" \\ \/ and anything lenient
        }
    }
    return -1;
}

bool isTokenEnd(QChar c)
{
    return c.isSpace() || c == QLatin1Char(',') || c == QLatin1Char(']') || c == QLatin1Char('}')
        || c == QLatin1Char(':') || c == QLatin1Char('"') || c == QLatin1Char('{')
        || c == QLatin1Char('[');
}

// True when the value about to start is payment_method_data.auth_code of the
// top-level object.
bool atAuthCode(const QVector<Frame> &stack)
{
    return stack.size() == 2 && stack.at(0).object && !stack.at(0).expectKey
        && stack.at(0).key == paymentMethodDataKey && stack.at(1).object && !stack.at(1).expectKey
        && stack.at(1).key == authCodeKey;
}

// Every auth_code value in the text, in order of appearance. Duplicate keys
// are all found, since a parser may take any of them.
QVector<Secret> findAuthCodes(const QString &text)
{
    QVector<Secret> found;
    QVector<Frame> stack;
    int containerBegin = -1; // an auth_code that is an object or array
    int i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c.isSpace() || c == QLatin1Char(':')) {
            ++i;
        } else if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
            if (containerBegin < 0 && atAuthCode(stack))
                containerBegin = i;
            stack.append(Frame{c == QLatin1Char('{'), c == QLatin1Char('{'), QString()});
            ++i;
        } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
            if (!stack.isEmpty())
                stack.removeLast();
            ++i;
            if (containerBegin >= 0 && stack.size() == 2) {
                found.append(
                    Secret{containerBegin, i, text.mid(containerBegin, i - containerBegin)});
                containerBegin = -1;
            }
        } else if (c == QLatin1Char(',')) {
            if (!stack.isEmpty() && stack.last().object)
                stack.last().expectKey = true;
            ++i;
        } else if (c == QLatin1Char('"')) {
            QString decoded;
            const int end = readString(text, i, &decoded);
            if (end < 0) {
                // Cut short: what follows the quote may still be the code.
                if (containerBegin < 0 && atAuthCode(stack))
                    found.append(Secret{i, int(text.size()), text.mid(i + 1)});
                break;
            }
            if (!stack.isEmpty() && stack.last().object && stack.last().expectKey) {
                stack.last().key = decoded;
                stack.last().expectKey = false;
            } else if (containerBegin < 0 && atAuthCode(stack)) {
                found.append(Secret{i, end, decoded});
            }
            i = end;
        } else {
            int end = i + 1;
            while (end < text.size() && !isTokenEnd(text.at(end)))
                ++end;
            if (containerBegin < 0 && atAuthCode(stack))
                found.append(Secret{i, end, text.mid(i, end - i)});
            i = end;
        }
    }
    if (containerBegin >= 0) // an object or array left open
        found.append(Secret{containerBegin, int(text.size()), text.mid(containerBegin)});
    return found;
}

} // namespace

QString maskedSecret(const QString &secret)
{
    const int shown = secret.size() > 4 ? 4 : 0;
    return QString(secret.size() - shown, QLatin1Char('*')) + secret.right(shown);
}

QString maskedBodyForLog(const QByteArray &body)
{
    const int zero = body.indexOf('\0');
    QString text = QString::fromUtf8(zero < 0 ? body : body.left(zero));
    const QVector<Secret> secrets = findAuthCodes(text);
    // From the back, so that earlier positions stay valid.
    for (auto it = secrets.crbegin(); it != secrets.crend(); ++it)
        text.replace(it->begin, it->end - it->begin, jsonString(maskedSecret(it->value)));
    return text;
}

QString withoutUserInfo(const QString &text, const QUrl &address)
{
    if (address.userInfo().isEmpty())
        return text;
    QString result = text;
    const QUrl::ComponentFormattingOption formats[] = {QUrl::PrettyDecoded, QUrl::FullyEncoded};
    for (QUrl::ComponentFormattingOption format : formats) {
        result.replace(address.toString(format), address.toString(format | QUrl::RemoveUserInfo));
        result.replace(address.toDisplayString(format),
                       address.toDisplayString(format | QUrl::RemoveUserInfo));
    }
    // Whatever other form of the address the text holds, its "user:password@"
    // goes as well.
    for (QUrl::ComponentFormattingOption format : formats) {
        const QString userInfo = address.userInfo(format);
        result.remove(userInfo + QLatin1Char('@'));
        const QString userName = address.userName(format);
        if (!userName.isEmpty())
            result.remove(userName + QLatin1Char('@'));
    }
    return result;
}
