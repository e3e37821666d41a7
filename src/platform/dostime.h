// Platform stand-in for DOS date and time words: the FAT encoding of a
// file's modification time, as the file services report and take it.
//
// date = day (bits 0-4) | month (5-8) | (year - 1980) (9-15)
// time = seconds / 2 (0-4) | minutes (5-10) | hours (11-15)
// in local time; times outside 1980-2107 are clamped to that range.
#ifndef ZEL_PLATFORM_DOSTIME_H
#define ZEL_PLATFORM_DOSTIME_H

#include <cstdint>
#include <optional>

namespace zel::platform {

struct DosDateTime {
    uint16_t date = 0;
    uint16_t time = 0;
};

// The DOS words of a time in seconds since the Unix epoch.
DosDateTime ToDosDateTime(int64_t unixSeconds);

// The time in seconds since the Unix epoch that the DOS words name, or
// nothing when a field is out of its range (month 0 or 13, day 0, hour 24,
// minute 60, seconds field 30 or more) or the day does not exist in that
// month.
std::optional<int64_t> FromDosDateTime(uint16_t date, uint16_t time);

}  // namespace zel::platform

#endif
