// DOS date and time words: the FAT encoding in local time, clamped.

#include "platform/dostime.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

#include "support/test_env.h"

namespace zel::platform {
namespace {

// The time zone belongs to the whole process, so each test starts in UTC and the old zone is put
// back afterwards.
class DosTime : public ::testing::Test {
protected:
    void SetUp() override { Zone("UTC"); }
    void TearDown() override {
        // The variable has to be restored before tzset, which reads it; the other way round the
        // test's zone would stay in effect.
        env.reset();
        tzset();
    }
    void Zone(const char *zone) {
        env.emplace("TZ", zone);
        tzset();
    }
    std::optional<zel::test::ScopedEnv> env;
};

// Years count from 1980 above bit 9, months from bit 5: 2023-11-14 is 43 * 512 + 11 * 32 + 14 =
// 22382. Nothing is checked, so impossible dates can be built too.
constexpr uint16_t Date(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
// Seconds are kept in steps of two, so 59 and 58 give the same word.
constexpr uint16_t Time(int hour, int minute, int second) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

TEST_F(DosTime, EncodesModificationTimesAndClampsToTheFatRange) {
    struct Case {
        int64_t seconds;
        uint16_t date;
        uint16_t time;
    } cases[] = {
        {315532800, Date(1980, 1, 1), Time(0, 0, 0)},          // the first representable second
        {951782400 + 86399, Date(2000, 2, 29), Time(23, 59, 58)},  // odd seconds round down
        {1700000000, Date(2023, 11, 14), Time(22, 13, 20)},
        {0, Date(1980, 1, 1), 0},                                // before 1980
        {-1, Date(1980, 1, 1), 0},
        {4354819200, Date(2107, 12, 31), Time(23, 59, 58)},      // 2108-01-01: after the range
    };
    for (const Case &c : cases) {
        DosDateTime words = ToDosDateTime(c.seconds);
        EXPECT_EQ(words.date, c.date) << c.seconds;
        EXPECT_EQ(words.time, c.time) << c.seconds;
    }
}

TEST_F(DosTime, DecodesValidWordsAndRefusesImpossibleOnes) {
    EXPECT_EQ(FromDosDateTime(Date(2023, 11, 14), Time(22, 13, 20)), 1700000000);
    EXPECT_EQ(FromDosDateTime(Date(1980, 1, 1), 0), 315532800);
    // The last pair holds a bare time word of 30, which would mean 60 seconds.
    const std::pair<uint16_t, uint16_t> refused[] = {
        {Date(2001, 0, 1), 0},   {Date(2001, 13, 1), 0},          {Date(2001, 1, 0), 0},
        {Date(2001, 2, 30), 0},  {Date(2001, 1, 1), Time(24, 0, 0)}, {Date(2001, 1, 1), Time(0, 60, 0)},
        {Date(2001, 1, 1), 30},
    };
    for (auto [date, time] : refused) EXPECT_FALSE(FromDosDateTime(date, time)) << date << " " << time;
}

TEST_F(DosTime, UsesLocalTime) {
    Zone("EST5");  // five hours behind, no daylight saving
    DosDateTime words = ToDosDateTime(1700000000);
    EXPECT_EQ(words.date, Date(2023, 11, 14));
    // 22:13:20 in UTC less five hours.
    EXPECT_EQ(words.time, Time(17, 13, 20));
    EXPECT_EQ(FromDosDateTime(words.date, words.time), 1700000000);
}

}  // namespace
}  // namespace zel::platform
