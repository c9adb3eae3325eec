#pragma once

#include <QString>

namespace Log4Qt {

// A logging level with the numeric values of Log4Qt.
class Level
{
public:
    enum Value {
        NULL_INT = 0,
        ALL_INT = 32,
        TRACE_INT = 64,
        DEBUG_INT = 96,
        INFO_INT = 128,
        WARN_INT = 150,
        ERROR_INT = 182,
        FATAL_INT = 214,
        OFF_INT = 255
    };

    Level(Value value = NULL_INT) : mValue(value) { }

    int toInt() const { return mValue; }
    // The level's name in capitals, as Log4Qt writes it ("INFO", "ERROR").
    QString toString() const;

    bool operator==(const Level &other) const { return mValue == other.mValue; }
    bool operator!=(const Level &other) const { return mValue != other.mValue; }
    bool operator<(const Level &other) const { return mValue < other.mValue; }
    bool operator<=(const Level &other) const { return mValue <= other.mValue; }
    bool operator>(const Level &other) const { return mValue > other.mValue; }
    bool operator>=(const Level &other) const { return mValue >= other.mValue; }

private:
    Value mValue;
};

} // namespace Log4Qt
