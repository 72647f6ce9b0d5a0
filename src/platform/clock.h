// Local date and time of the system, for log lines and message dates.
#pragma once

namespace keldrun {

struct LocalTime {
    int year = 0;    // e.g. 2026
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

LocalTime localNow();

}  // namespace keldrun
