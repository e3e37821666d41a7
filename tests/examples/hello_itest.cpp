// The example driver of the README scans what it promises: a 256 x 100
// gray ramp at 100 dpi, through the real loader and zone runner, into an
// application's sink.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zel/zel.h>

#include "support/sink_driver.h"
#include "support/test_env.h"

namespace {

// Loads the built hello driver from the test tree, runs a zone through it and checks what arrives
// in a sink appended behind it. Each test sets ZEL_WINDIR to a temporary directory before the
// load. The setup steps use ASSERT because each works on the handle that the step before it
// filled.
TEST(ExampleDriver, ScansItsRampIntoTheApplicationsSink) {
    zel::test::TempDir windir;
    zel::test::ScopedEnv env("ZEL_WINDIR", windir.str());
    ZelDrvHandle scanner{};
    std::string examples = std::string(ZEL_TEST_BINARY_DIR) + "/examples";
    ASSERT_EQ(ZelDrvLoad(examples.c_str(), "hello", &scanner, ZEL_LOAD_ONLY_DIRECTORY), 0);
    ASSERT_EQ(ZelDrvInitialize(&scanner, 0, 0), 0);
    zel::test::SinkDriver sink;
    ASSERT_EQ(sink.loadStatus(), 0);
    ASSERT_EQ(ZelDrvAppend(&scanner, sink.handle()), 0);

    std::vector<unsigned char> buffer(1000);  // three rows per pull
    EXPECT_EQ(ZelRunZone(&scanner, buffer.data(), static_cast<uint16_t>(buffer.size())), 0);
    ASSERT_EQ(sink.zones.size(), 1u);
    const zel::test::SinkZone &received = sink.zones[0];
    EXPECT_EQ(received.width, 256);
    EXPECT_EQ(received.length, 100);
    EXPECT_EQ(received.bits, 8);
    ASSERT_EQ(received.bytes.size(), 256u * 100u);
    // The ramp repeats per row and rows carry no padding, so the offset alone gives the value:
    // byte 257 is row 1, column 1, and must be 1.
    for (size_t i = 0; i < received.bytes.size(); ++i)
        ASSERT_EQ(received.bytes[i], i % 256) << "byte " << i;

    char name[ZEL_TEXT_SIZE];
    EXPECT_GT(ZelDrvGetString(&scanner, ZEL_STRING_CODE(ZEL_TEXT_DISPLAY_NAME), name), 0);
    EXPECT_STREQ(name, "Hello Scanner");

    // Takes the sink off the chain before its module is unloaded; the scanner goes last.
    EXPECT_EQ(ZelDrvChopTail(&scanner), 0);
    EXPECT_EQ(sink.Unload(), 0);
    EXPECT_EQ(ZelDrvUnload(&scanner), 0);
}

TEST(ExampleDriver, ABufferTooSmallForARowIsRefused) {
    zel::test::TempDir windir;
    zel::test::ScopedEnv env("ZEL_WINDIR", windir.str());
    ZelDrvHandle scanner{};
    std::string examples = std::string(ZEL_TEST_BINARY_DIR) + "/examples";
    ASSERT_EQ(ZelDrvLoad(examples.c_str(), "hello", &scanner, ZEL_LOAD_ONLY_DIRECTORY), 0);
    // A row of the ramp takes 256 bytes, so 100 cannot hold one.
    unsigned char buffer[100];
    EXPECT_EQ(ZelErrorNumber(ZelRunZone(&scanner, buffer, sizeof buffer)), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelDrvUnload(&scanner), 0);
}

}  // namespace
