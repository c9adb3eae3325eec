#pragma once

#include "scenario.h"

#include <QByteArray>
#include <QJsonObject>

// What a connection is to do with one request: the HTTP reply, how long to keep silent before
// answering, and how to damage the delivery (reset, close, drip). Damage that lives in the body
// (not JSON, arrays, bad UTF-8 ...) is already applied to `body` by the time a plan exists.
struct ReplyPlan
{
    int status = 200;
    QByteArray body;
    int delayMs = 0;
    Scenario::Fault delivery = Scenario::Fault::None; // only None, Reset, Close or Drip
    int dripMs = 200;

    // A service error in the shape the real service uses: {"type":"error","id",...}.
    static ReplyPlan error(int status, const QString &code, const QString &description);
    // A normal JSON object reply, with `fault` applied to its body or its delivery.
    static ReplyPlan object(const QJsonObject &object,
                            Scenario::Fault fault = Scenario::Fault::None, int dripMs = 200);
    // The JSON "code" the real service sends with an HTTP status.
    static QString errorCode(int status);
    // The reason phrase written on the status line.
    static QByteArray reasonPhrase(int status);

    // The whole reply as bytes on the wire (status line, headers, body).
    QByteArray serialize() const;
};
