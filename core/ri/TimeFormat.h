// Date and time stamps for logs and messages, from the local clock.
#pragma once

#include <ctime>
#include <string>

namespace ri::TimeFormat {

enum TimeType {
    TT_NONE = 0,
    TT_DAY_SECONDS = 1,  // seconds since local midnight, returned alone
    TT_EPOCH_MS = 2,     // milliseconds since 1970 UTC, returned alone
    TT_DDMMYY = 3,
    TT_DDMMYYYY = 4,
    TT_MMDDYY = 5,
    TT_MMDDYYYY = 6,
    TT_YYYYMMDD = 7,
    TT_YYMMDD = 8,
};

// The date part of type with dateSeparator between fields; then, when
// withTime, a blank ("_" when the date separator is "_") and hh mm ss joined
// by timeSeparator, or run together when timeSeparator is 0 or negative.
std::string Get(TimeType type, char dateSeparator, bool withTime, int timeSeparator);
// The same stamp for a given moment: local broken-down time and the same
// moment in milliseconds since 1970 UTC.
std::string Get(const std::tm& local, long long epochMs, TimeType type, char dateSeparator,
                bool withTime, int timeSeparator);

}  // namespace ri::TimeFormat
