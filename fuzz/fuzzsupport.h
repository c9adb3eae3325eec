#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QVariant>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The fuzzers' shared bits: the input as bytes, and a check that aborts with a
// message so that libFuzzer keeps the input that broke an invariant.
namespace fuzz {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

// The input as a reply map, the way the transport parses a body.
inline QMap<QString, QVariant> replyMap(const QByteArray &input)
{
    return QJsonDocument::fromJson(input).object().toVariantMap();
}

inline void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace fuzz
