// The number of an error code, whatever form the code has.

#include <gtest/gtest.h>

#include <zel/zel.h>

namespace {

TEST(ErrorNumber, EveryFormGivesTheSameNumber) {
    struct Case {
        uint32_t code;
        int32_t number;
    } cases[] = {
        {0, 0},
        {5, 0},                          // positive statuses are success
        {0xFFFFEE6Cu, -4500},            // plain
        {0xEE6C0000u, -4500},            // packed without source
        {0xEE6C0007u, -4500},            // packed with source
        {0xEE6A0042u, -4502},
        {0x80041194u, -4500},            // system result naming a text
        {0x80040005u, ZERR_COM},         // other system result
        {0xFFFFFFFFu, -1},
        {0xFF7D0000u, -131},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZelErrorNumber(static_cast<int32_t>(c.code)), c.number) << std::hex << c.code;
}

}  // namespace
