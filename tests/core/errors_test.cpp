// Error texts: every text of the library's table in every form of its
// code, driver texts through a handle, and ZelLoadString's rules for
// missing, empty, cut and referenced texts.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <zel/zel.h>

#include "core/error_texts.h"
#include "core/errors_internal.h"
#include "runtime/startup.h"

namespace {

std::string TextOf(int32_t code, const void *handle = nullptr, uint16_t size = 512,
                   int32_t *length = nullptr) {
    char buffer[512];
    std::memset(buffer, 'x', sizeof buffer);
    int32_t n = ZelDrvGetError(nullptr, handle, code, buffer, size);
    if (length) *length = n;
    return std::string(buffer);
}

TEST(ErrorTexts, KnownCodesInEveryForm) {
    int32_t length = 0;
    EXPECT_EQ(TextOf(-4500, nullptr, 132, &length), "Not enough memory.");
    EXPECT_EQ(length, 18);
    EXPECT_EQ(TextOf(static_cast<int32_t>(0xEE6C0000u)), "Not enough memory.");
    EXPECT_EQ(TextOf(static_cast<int32_t>(0x80041194u)), "Not enough memory.");
    EXPECT_EQ(TextOf(ZERR_END_OF_ZONE), "End of zone.");
    EXPECT_EQ(TextOf(ZERR_FEEDER_EMPTY), "No page was found in the feeder.");
    EXPECT_EQ(TextOf(-4572),
              "There's a blocking network call already in progress.\nTry again when its finished.");
    EXPECT_EQ(TextOf(ZERR_WRONG_VERSION),
              "Wrong version of ZELDFLT.  Replace all old versions of ZELDFLT.DLL with updated library.");
}

TEST(ErrorTexts, EveryCodeOfTheTableHasItsTextInEveryForm) {
    auto numbers = zel::texts::ErrorNumbers();
    ASSERT_GE(numbers.size(), 164u);
    for (int n : numbers) {
        auto stored = zel::texts::LibraryText(n);
        ASSERT_TRUE(stored.has_value()) << n;
        std::string expected(*stored);
        if (n == 4547) continue;  // has its own "library too old" form, tested below
        int32_t length = -1;
        EXPECT_EQ(TextOf(-n, nullptr, 512, &length), expected) << n;
        EXPECT_EQ(length, static_cast<int32_t>(expected.size())) << n;
        EXPECT_FALSE(expected.empty()) << n;
        uint32_t packed = static_cast<uint32_t>(static_cast<uint16_t>(-n)) << 16;
        EXPECT_EQ(TextOf(static_cast<int32_t>(packed)), expected) << n;
        EXPECT_EQ(TextOf(static_cast<int32_t>(0x80040000u | static_cast<uint32_t>(n))), expected) << n;
    }
}

TEST(ErrorTexts, CodesWithoutTextSayStringNotFound) {
    struct Case {
        int32_t code;
        const char *text;
    } cases[] = {
        {-4416, "String not found (-4416)"},   // a gap in the table
        {-4537, "String not found (-4537)"},
        {-9000, "String not found (-9000)"},   // installer codes have no text
        {-4399, "String not found (-4399)"},   // below the table
        {-4627, "String not found (-4627)"},   // above it
        {-1, "String not found (-1)"},
    };
    for (const Case &c : cases) {
        int32_t length = -1;
        EXPECT_EQ(TextOf(c.code, nullptr, 512, &length), c.text) << c.code;
        EXPECT_EQ(length, 0) << c.code;
    }
}

// Without a driver to ask, a driver's code reads as the library's text of
// its number (a driver that ran out of memory says so), and a number the
// library has no text for as its "String not found" text: never empty.
TEST(ErrorTexts, ADriverCodeWithoutADriverReadsTheLibrarysText) {
    int32_t length = -1;
    EXPECT_EQ(TextOf(static_cast<int32_t>(0xEE6A0042u), nullptr, 132, &length), "Tag not found.");
    EXPECT_EQ(length, 14);
    EXPECT_EQ(TextOf(static_cast<int32_t>(0xEE6C0042u)), "Not enough memory.");
    ZelDrvHandle noProcedure{};
    EXPECT_EQ(TextOf(static_cast<int32_t>(0xEE6A0042u), &noProcedure), "Tag not found.");
    // -9000 (0xDCD8) has no text in the library.
    EXPECT_EQ(TextOf(static_cast<int32_t>(0xDCD80042u), nullptr, 132, &length), "String not found (-9000)");
    EXPECT_EQ(length, 0);
}

TEST(ErrorTexts, SiblingRangesFallBackToTheLibraryTable) {
    // No sibling text module is installed: their numbers read from the
    // library's own table, which has none of them.
    EXPECT_EQ(TextOf(static_cast<int32_t>(0xEC780042u)), "String not found (-5000)");
    EXPECT_EQ(TextOf(-14001), "String not found (-14001)");
}

TEST(ErrorTexts, OtherSystemResultsReadComErrorWithTheCode) {
    int32_t length = -1;
    EXPECT_EQ(TextOf(static_cast<int32_t>(0x80040005u), nullptr, 512, &length), "COM Error 0x80040005");
    EXPECT_EQ(length, 20);
    // Too little room for the code: the text alone, cut to the buffer.
    EXPECT_EQ(TextOf(static_cast<int32_t>(0x80040005u), nullptr, 12), "COM Error");
    EXPECT_EQ(TextOf(static_cast<int32_t>(0x80040005u), nullptr, 6), "COM E");
}

TEST(ErrorTexts, VersionQueryAnswersTheVersionWord) {
    unsigned char buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(ZelDrvGetError(nullptr, nullptr, ZEL_VERSION_QUERY, reinterpret_cast<char *>(buffer), 4), 0);
    uint16_t words[2];
    std::memcpy(words, buffer, sizeof words);
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[1], (56 << 8) | 4);
    EXPECT_EQ(buffer[4], 0xEE) << "nothing past the 4 bytes";
    // Too small a buffer is not written at all.
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(ZelDrvGetError(nullptr, nullptr, ZEL_VERSION_QUERY, reinterpret_cast<char *>(buffer), 3), 0);
    EXPECT_EQ(buffer[0], 0xEE);
}

TEST(ErrorTexts, TextsAreCutToTheBuffer) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(ZelDrvGetError(nullptr, nullptr, -4500, buffer, 5), 4);
    EXPECT_STREQ(buffer, "Not ");
    EXPECT_EQ(buffer[5], 'x');
    EXPECT_EQ(ZelDrvGetError(nullptr, nullptr, -4500, buffer, 0), 0);
    EXPECT_EQ(buffer[0], 'N') << "size 0 writes nothing";
}

TEST(ErrorTexts, TooOldLibraryNamesBothFilesAndTheVersionNeeded) {
    zel::errors::RecordTooNewDriver("/opt/drivers/NEWSCAN.zln", "056000002601094");
    std::string library = zel::startup::LibraryPath();
    EXPECT_EQ(TextOf(ZERR_WRONG_VERSION),
              library + " is too old.  /opt/drivers/NEWSCAN.zln requires 56.0.260.1094 or newer.");
    // An 8-digit stamp gives two numbers.
    zel::errors::RecordTooNewDriver("D.zln", "00570003");
    EXPECT_EQ(TextOf(ZERR_WRONG_VERSION), library + " is too old.  D.zln requires 57.3.0.0 or newer.");
    // Other lengths and a first part of 0 keep the plain text.
    for (const char *stamp : {"1234567", "000000002601094", "05600000260109x"}) {
        zel::errors::RecordTooNewDriver("D.zln", stamp);
        EXPECT_EQ(TextOf(ZERR_WRONG_VERSION).rfind("Wrong version of ZELDFLT.", 0), 0u) << stamp;
    }
    // Only the plain code has the long form.
    zel::errors::RecordTooNewDriver("D.zln", "056000002601094");
    EXPECT_EQ(TextOf(static_cast<int32_t>(0xEE3D0000u)).rfind("Wrong version", 0), 0u);
    zel::errors::ForgetTooNewDriver();
    EXPECT_EQ(TextOf(ZERR_WRONG_VERSION).rfind("Wrong version of ZELDFLT.", 0), 0u);
}

// A driver that answers ZM_GET_STRING with a text of its own and counts
// what it is asked.
struct Asked {
    int count = 0;
    uint32_t code = 0;
};
Asked asked;
int32_t ZEL_CALL TextDriver(ZelDrvD *, uint32_t message, uintptr_t p1, uintptr_t p2) {
    if (ZM_MESSAGE(message) != ZM_GET_STRING) return ZERR_BAD_PARAM;
    ++asked.count;
    asked.code = static_cast<uint32_t>(p1);
    // A long answer: only 131 characters of it count.
    std::string text = "driver text " + std::string(200, 'd');
    std::memcpy(reinterpret_cast<char *>(p2), text.data(), ZEL_TEXT_SIZE);
    return static_cast<int32_t>(ZEL_TEXT_SIZE);
}

TEST(ErrorTexts, DriverCodesAreAskedOfTheDriver) {
    ZelDrvD record{};
    ZelDrvHandle handle = {TextDriver, nullptr, &record, nullptr};
    asked = {};
    int32_t length = 0;
    std::string text = TextOf(static_cast<int32_t>(0xEE6A0042u), &handle, 512, &length);
    EXPECT_EQ(asked.count, 1);
    EXPECT_EQ(asked.code, 0xEE6A0042u);
    EXPECT_EQ(text.size(), ZEL_TEXT_SIZE - 1u);
    EXPECT_EQ(length, static_cast<int32_t>(ZEL_TEXT_SIZE - 1));
    EXPECT_EQ(text.rfind("driver text ", 0), 0u);

    // Source 0 with a driver at hand: asked too; a plain code is not.
    asked = {};
    TextOf(static_cast<int32_t>(0xEE6C0000u), &handle);
    EXPECT_EQ(asked.count, 1);
    asked = {};
    EXPECT_EQ(TextOf(-4500, &handle), "Not enough memory.");
    EXPECT_EQ(asked.count, 0);
    // Sibling ranges never go to the driver.
    asked = {};
    TextOf(static_cast<int32_t>(0xEC780042u), &handle);
    EXPECT_EQ(asked.count, 0);
    // The driver's answer is cut to the caller's buffer.
    asked = {};
    EXPECT_EQ(TextOf(static_cast<int32_t>(0xEE6A0042u), &handle, 7), "driver");
}

TEST(LoadString, CutsToTheBufferAndCountsCharacters) {
    const void *library = ZelLibraryInstance();
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(ZelLoadString(library, -4500, buffer, 5), 4);
    EXPECT_STREQ(buffer, "Not ");
    EXPECT_EQ(buffer[5], 'x');
    EXPECT_EQ(ZelLoadString(library, -131, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "-");
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(ZelLoadString(library, -4500, buffer, 0), 0);
    EXPECT_EQ(buffer[0], 'x');
    // Any address inside the library stands for its instance.
    EXPECT_EQ(ZelLoadString(reinterpret_cast<const void *>(&ZelLoadString), -4501, buffer, sizeof buffer), 14);
    EXPECT_STREQ(buffer, "Bad parameter.");
}

TEST(LoadString, MissingTextsAndInstances) {
    char buffer[64];
    EXPECT_EQ(ZelLoadString(ZelLibraryInstance(), -9000, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "String not found (-9000)");
    EXPECT_EQ(ZelLoadString(nullptr, -4500, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "String not found (-4500)");
    EXPECT_EQ(ZelLoadString(ZelLibraryInstance(), -9000, buffer, 10), 0);
    EXPECT_STREQ(buffer, "String no");
    // An address in no module at all.
    int onTheStack = 0;
    EXPECT_EQ(ZelLoadString(&onTheStack, -4500, buffer, sizeof buffer), 0);
}

TEST(LoadString, TheLibraryVersionText) {
    char buffer[64];
    EXPECT_EQ(ZelLoadString(ZelLibraryInstance(), -128, buffer, sizeof buffer),
              static_cast<int32_t>(std::strlen(ZEL_VERSION_TEXT)));
    EXPECT_STREQ(buffer, "ZELDFLT Version 56.4.260.1889");
}

}  // namespace
