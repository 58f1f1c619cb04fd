/*
 * Converts between system time, QDateTime and seconds counted from the reference date, by shifting
 * the Unix epoch.
 */
#include "Inkbay/Platform/Timestamp.h"

namespace Inkbay {

Timestamp Timestamp::fromDateTime(const QDateTime &dateTime)
{
    // 978307201500 ms becomes 978307201.5 s, and less the reference 1.5.
    return {double(dateTime.toMSecsSinceEpoch()) / 1000.0 - double(referenceUnixSeconds)};
}

Timestamp Timestamp::now()
{
    // Microsecond resolution where the system offers it.
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const double unix = std::chrono::duration<double>(since).count();
    return {unix - double(referenceUnixSeconds)};
}

QDateTime Timestamp::toDateTime() const
{
    const double ms = (seconds + double(referenceUnixSeconds)) * 1000.0;
    // Rounded, since truncating a product just below a whole millisecond would lose one.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(ms)), Qt::UTC);
}

Clock systemClock()
{
    return [] { return Timestamp::now(); };
}

}  // namespace Inkbay
