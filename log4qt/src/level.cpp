/*
 * Maps a level's number to its name by exact match, never rounding to a neighbouring level.
 */
#include <log4qt/level.h>

namespace Log4Qt {

QString Level::toString() const
{
    switch (mValue) {
    case NULL_INT:
        return QStringLiteral("NULL");
    case ALL_INT:
        return QStringLiteral("ALL");
    case TRACE_INT:
        return QStringLiteral("TRACE");
    case DEBUG_INT:
        return QStringLiteral("DEBUG");
    case INFO_INT:
        return QStringLiteral("INFO");
    case WARN_INT:
        return QStringLiteral("WARN");
    case ERROR_INT:
        return QStringLiteral("ERROR");
    case FATAL_INT:
        return QStringLiteral("FATAL");
    case OFF_INT:
        return QStringLiteral("OFF");
    }
    // Reached only when the value equals no enumerator, as a cast can produce: Level::Value(100)
    // gives "100", not "DEBUG".
    return QString::number(int(mValue));
}

} // namespace Log4Qt
