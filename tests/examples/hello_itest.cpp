// The example driver of the README scans what it promises: a 256 x 100
// gray ramp at 100 dpi, through the real loader and zone runner, into an
// application's sink.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zel/zel.h>

#include "support/test_env.h"

namespace {

struct Received {
    std::vector<unsigned char> bytes;
    int32_t width = 0, length = 0, bits = 0;
} received;

// The sink: creates the tags it wants filled, and keeps the bytes.
int32_t ZEL_CALL Sink(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    switch (ZM_MESSAGE(message)) {
    case ZM_OPEN:
        ZelTagCreate(record, 0, ZEL_TAG_IMAGE_WIDTH, ZEL_TYPE_LONG);
        ZelTagCreate(record, 0, ZEL_TAG_IMAGE_LENGTH, ZEL_TYPE_LONG);
        ZelTagCreate(record, 0, ZEL_TAG_BITS_PER_SAMPLE, ZEL_TYPE_LONG);
        return 0;
    case ZM_DATA_STARTED:
        ZelTagGetLong(record, ZEL_TAG_IMAGE_WIDTH, 0, &received.width);
        ZelTagGetLong(record, ZEL_TAG_IMAGE_LENGTH, 0, &received.length);
        ZelTagGetLong(record, ZEL_TAG_BITS_PER_SAMPLE, 0, &received.bits);
        return 0;
    case ZM_PUT_DATA: {
        auto *bytes = reinterpret_cast<const unsigned char *>(p2);
        received.bytes.insert(received.bytes.end(), bytes, bytes + ZEL_LOWORD(p1));
        return 0;
    }
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

TEST(ExampleDriver, ScansItsRampIntoTheApplicationsSink) {
    zel::test::TempDir windir;
    zel::test::ScopedEnv env("ZEL_WINDIR", windir.str());
    received = {};
    ZelDrvHandle scanner{}, sink{};
    std::string examples = std::string(ZEL_TEST_BINARY_DIR) + "/examples";
    ASSERT_EQ(ZelDrvLoad(examples.c_str(), "hello", &scanner, ZEL_LOAD_ONLY_DIRECTORY), 0);
    ASSERT_EQ(ZelDrvInitialize(&scanner, 0, 0), 0);
    ASSERT_EQ(ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(Sink), &sink, ZEL_LOAD_PROCEDURE), 0);
    ASSERT_EQ(ZelDrvAppend(&scanner, &sink), 0);

    std::vector<unsigned char> buffer(1000);  // three rows per pull
    EXPECT_EQ(ZelRunZone(&scanner, buffer.data(), static_cast<uint16_t>(buffer.size())), 0);
    EXPECT_EQ(received.width, 256);
    EXPECT_EQ(received.length, 100);
    EXPECT_EQ(received.bits, 8);
    ASSERT_EQ(received.bytes.size(), 256u * 100u);
    for (size_t i = 0; i < received.bytes.size(); ++i)
        ASSERT_EQ(received.bytes[i], i % 256) << "byte " << i;

    char name[ZEL_TEXT_SIZE];
    EXPECT_GT(ZelDrvGetString(&scanner, ZEL_STRING_CODE(ZEL_TEXT_DISPLAY_NAME), name), 0);
    EXPECT_STREQ(name, "Hello Scanner");

    EXPECT_EQ(ZelDrvChopTail(&scanner), 0);
    EXPECT_EQ(ZelDrvUnload(&sink), 0);
    EXPECT_EQ(ZelDrvUnload(&scanner), 0);
}

TEST(ExampleDriver, ABufferTooSmallForARowIsRefused) {
    zel::test::TempDir windir;
    zel::test::ScopedEnv env("ZEL_WINDIR", windir.str());
    ZelDrvHandle scanner{};
    std::string examples = std::string(ZEL_TEST_BINARY_DIR) + "/examples";
    ASSERT_EQ(ZelDrvLoad(examples.c_str(), "hello", &scanner, ZEL_LOAD_ONLY_DIRECTORY), 0);
    unsigned char buffer[100];
    EXPECT_EQ(ZelErrorNumber(ZelRunZone(&scanner, buffer, sizeof buffer)), ZERR_BAD_PARAM);
    EXPECT_EQ(ZelDrvUnload(&scanner), 0);
}

}  // namespace
