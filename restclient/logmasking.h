#pragma once

#include <QByteArray>
#include <QString>

class QUrl;

// The text under which a request body may appear in a log: the body read as
// UTF-8 up to its first zero byte, with the buyer's payment code (the value of
// "auth_code" inside the top-level "payment_method_data" object) masked, every
// character but the last four replaced by "*", and all of it when it is four
// characters or fewer. Everything else is kept as sent, byte for byte, so the
// line still shows what went over the wire. The scan is lenient: a body that
// is cut short or otherwise malformed still has every code found up to the
// fault masked. What is sent is never changed; this only shapes the log text.
QString maskedBodyForLog(const QByteArray &body);

// The masking rule on its own: all but the last four characters become "*".
QString maskedSecret(const QString &secret);

// text with every spelling of address's user name and password taken out.
// Qt's error texts quote the address as it was given, credentials included.
QString withoutUserInfo(const QString &text, const QUrl &address);
