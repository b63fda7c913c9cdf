/*
 * Builds date and time stamps from the local clock. The first overload takes one reading of the
 * system clock and derives both the milliseconds since 1970 and the local broken-down time from
 * that reading. This way both describe the same instant. It then hands them to the second
 * overload, which does all the formatting and can also be called with a given moment.
 */
#include "ri/TimeFormat.h"

#include "ri/Format.h"
#include "platform/LocalTime.h"

#include <chrono>

namespace ri::TimeFormat {

std::string Get(TimeType type, char dateSeparator, bool withTime, int timeSeparator) {
    // The clock is read once, so the millisecond count and the local fields cannot straddle a
    // second or midnight boundary.
    const auto now = std::chrono::system_clock::now();
    const long long epochMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const std::tm local = platform::LocalTime(seconds);
    return Get(local, epochMs, type, dateSeparator, withTime, timeSeparator);
}

std::string Get(const std::tm& local, long long epochMs, TimeType type, char dateSeparator,
                bool withTime, int timeSeparator) {
    const char c = dateSeparator;
    const int day = local.tm_mday;
    const int month = local.tm_mon + 1;
    const int year = local.tm_year + 1900;
    // The two-digit year keeps its leading zero through %02d: 2024 gives 24, and 2005 gives 5,
    // printed "05".
    const int year2 = year % 100;

    std::string text;
    switch (type) {
        case TT_DAY_SECONDS:
            // The result needs no date part and ignores withTime. The cast to long makes the sum a
            // long for %ld; for example, 13:05:09 gives 46800 + 300 + 9 = 47109.
            return Format("%ld", long(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec);
        case TT_EPOCH_MS:
            return Format("%lld", epochMs);
        // For example, day 7, month 3, year 2024 with '.' gives "07.03.24".
        case TT_DDMMYY: text = Format("%02d%c%02d%c%02d", day, c, month, c, year2); break;
        case TT_DDMMYYYY: text = Format("%02d%c%02d%c%04d", day, c, month, c, year); break;
        case TT_MMDDYY: text = Format("%02d%c%02d%c%02d", month, c, day, c, year2); break;
        case TT_MMDDYYYY: text = Format("%02d%c%02d%c%04d", month, c, day, c, year); break;
        case TT_YYYYMMDD: text = Format("%04d%c%02d%c%02d", year, c, month, c, day); break;
        case TT_YYMMDD: text = Format("%02d%c%02d%c%02d", year2, c, month, c, day); break;
        case TT_NONE:
        // TT_NONE leaves the date empty, so with withTime the stamp is the time alone, with no
        // separator in front.
        default: break;
    }
    if (!withTime)
        return text;
    if (!text.empty())
        text += (dateSeparator == '_') ? '_' : ' ';
    // A positive timeSeparator is a character, so ':' gives "13:05:09"; 0 or below runs the fields
    // together as "130509".
    if (timeSeparator > 0) {
        const char t = static_cast<char>(timeSeparator);
        text += Format("%02d%c%02d%c%02d", local.tm_hour, t, local.tm_min, t, local.tm_sec);
    } else {
        text += Format("%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
    }
    return text;
}

}  // namespace ri::TimeFormat
