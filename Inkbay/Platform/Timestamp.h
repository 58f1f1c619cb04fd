#pragma once

#include <QDateTime>
#include <chrono>
#include <cmath>
#include <functional>

namespace Inkbay {

// A point in time as seconds (with fraction) since 2001-01-01T00:00:00Z. Stored values keep the raw
// double so that comparisons and JSON round trips are exact.
struct Timestamp {
    double seconds = 0;

    static constexpr qint64 referenceUnixSeconds = 978307200;  // 2001-01-01T00:00:00Z

    static Timestamp fromDateTime(const QDateTime &dateTime);
    static Timestamp now();
    QDateTime toDateTime() const;

    Timestamp addingSeconds(double delta) const { return {seconds + delta}; }
    double secondsSince(Timestamp other) const { return seconds - other.seconds; }

    friend bool operator==(Timestamp, Timestamp) = default;
    friend auto operator<=>(Timestamp, Timestamp) = default;
};

// Injectable clock: production code asks it for "now" so that tests can fix time.
using Clock = std::function<Timestamp()>;
Clock systemClock();

}  // namespace Inkbay
