/*
 * Converts between Unix seconds and packed DOS date and time words, going through the process's
 * local time zone in both directions. Packing clamps years outside the range, while unpacking
 * refuses fields that name no real moment. The words count in steps of two seconds, so an odd
 * second comes back one lower after a round trip.
 */
#include "platform/dostime.h"

#include <ctime>

namespace zel::platform {
namespace {

constexpr uint16_t kEarliestDate = (0 << 9) | (1 << 5) | 1;      // 1980-01-01
constexpr uint16_t kLatestDate = (127 << 9) | (12 << 5) | 31;    // 2107-12-31
constexpr uint16_t kLatestTime = (23 << 11) | (59 << 5) | 29;    // 23:59:58

}  // namespace

DosDateTime ToDosDateTime(int64_t unixSeconds) {
    time_t seconds = static_cast<time_t>(unixSeconds);
    struct tm local {};
    if (!localtime_r(&seconds, &local)) return {kEarliestDate, 0};
    int year = local.tm_year + 1900;
    if (year < 1980) return {kEarliestDate, 0};
    if (year > 2107) return {kLatestDate, kLatestTime};
    DosDateTime words;
    // 15 March 2024 gives 44 << 9 | 3 << 5 | 15, which is 0x586F. tm_mon counts from 0, hence the
    // + 1.
    words.date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // A leap second (tm_sec 60) still fits the 5-bit field as 30.
    int halfSeconds = local.tm_sec / 2;
    if (halfSeconds > 29) halfSeconds = 29;
    words.time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | halfSeconds);
    return words;
}

std::optional<int64_t> FromDosDateTime(uint16_t date, uint16_t time) {
    int day = date & 0x1F;
    int month = (date >> 5) & 0x0F;
    int year = 1980 + (date >> 9);
    int halfSeconds = time & 0x1F;
    int minute = (time >> 5) & 0x3F;
    int hour = time >> 11;
    if (day < 1 || month < 1 || month > 12 || halfSeconds > 29 || minute > 59 || hour > 23)
        return std::nullopt;
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = halfSeconds * 2;
    // Lets mktime find out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    time_t seconds = mktime(&local);
    // Here -1 can only mean failure: as a time it lies in 1969 or 1970, and the year is at least
    // 1980.
    if (seconds == static_cast<time_t>(-1)) return std::nullopt;
    // mktime moves 31 February to March: such a date names no day.
    if (local.tm_mday != day || local.tm_mon != month - 1) return std::nullopt;
    return static_cast<int64_t>(seconds);
}

}  // namespace zel::platform
