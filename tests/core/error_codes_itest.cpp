// Every public status code has its text. The list of codes is read from
// include/zel/errors.h itself, so a code added there without a text in the
// library's table fails here, and so does a header comment that no longer
// quotes the text the library gives. Numbers outside the table read
// "String not found (<number>)".

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <zel/zel.h>

namespace {

struct PublicCode {
    std::string name;
    int32_t code = 0;
    std::string documented;  // the text the comment above the define quotes
};

std::string HeaderText() {
    std::ifstream in(ZEL_TEST_SOURCE_DIR "/../include/zel/errors.h");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each "#define ZERR_NAME (-n)" of the header, with the first quoted text of
// the doc comment that ends on the line right above it.
std::vector<PublicCode> PublicCodes() {
    static const std::regex define(R"(^\s*#\s*define\s+(ZERR_[A-Za-z0-9_]+)\s+\(?\s*(-?[0-9]+)\s*\)?)");
    static const std::regex quoted("\"([^\"]*)\"");
    std::istringstream lines(HeaderText());
    std::vector<PublicCode> codes;
    std::string comment;
    bool inComment = false;
    int number = 0, commentEnd = -1;
    for (std::string line; std::getline(lines, line); ++number) {
        if (!inComment && line.find("/**") != std::string::npos) {
            inComment = true;
            comment.clear();
            line = line.substr(line.find("/**") + 3);
        }
        if (inComment) {
            size_t end = line.find("*/");
            std::string part = line.substr(0, end);
            size_t star = part.find_first_not_of(" \t");
            if (star != std::string::npos && part[star] == '*') part = part.substr(star + 1);
            comment += part + " ";
            if (end != std::string::npos) {
                inComment = false;
                commentEnd = number;
            }
            continue;
        }
        std::smatch match;
        if (!std::regex_search(line, match, define)) continue;
        PublicCode code;
        code.name = match[1];
        code.code = std::stoi(match[2]);
        std::smatch text;
        if (commentEnd == number - 1 && std::regex_search(comment, text, quoted)) code.documented = text[1];
        codes.push_back(code);
    }
    return codes;
}

// The number of #define ZERR_ lines, however they are written: the parser
// above must see every one of them.
size_t DefineLines() {
    std::istringstream lines(HeaderText());
    size_t count = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find("#define ZERR_") != std::string::npos || line.find("# define ZERR_") != std::string::npos)
            ++count;
    return count;
}

std::string LibraryText(int32_t code, int32_t *length) {
    char buffer[ZEL_STRING_WORK_SIZE];
    std::memset(buffer, 'x', sizeof buffer);
    *length = ZelLoadString(ZelLibraryInstance(), static_cast<int16_t>(code), buffer, sizeof buffer);
    return buffer;
}

std::string ErrorText(int32_t code) {
    char buffer[ZEL_STRING_WORK_SIZE];
    std::memset(buffer, 'x', sizeof buffer);
    ZelDrvGetError(nullptr, nullptr, code, buffer, sizeof buffer);
    return buffer;
}

std::string OneBlank(const std::string &text) { return std::regex_replace(text, std::regex(" +"), " "); }

int32_t PackedWithoutSource(int32_t code) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(code)) << 16);
}

TEST(PublicErrorCodes, TheHeaderListIsReadWhole) {
    std::vector<PublicCode> codes = PublicCodes();
    EXPECT_EQ(codes.size(), DefineLines()) << "a ZERR_ define the parser does not read";
    ASSERT_FALSE(codes.empty());
    std::map<std::string, int32_t> byName;
    for (const PublicCode &code : codes) byName[code.name] = code.code;
    EXPECT_EQ(byName["ZERR_NO_MEMORY"], ZERR_NO_MEMORY);
    EXPECT_EQ(byName["ZERR_END_OF_ZONE"], ZERR_END_OF_ZONE);
    EXPECT_EQ(byName["ZERR_COM"], ZERR_COM);
}

TEST(PublicErrorCodes, NamesAndNumbersAreEachUsedOnce) {
    std::set<std::string> names;
    std::set<int32_t> numbers;
    for (const PublicCode &code : PublicCodes()) {
        EXPECT_TRUE(names.insert(code.name).second) << code.name << " is defined twice";
        EXPECT_TRUE(numbers.insert(code.code).second) << code.name << " reuses " << code.code;
        EXPECT_LT(code.code, 0) << code.name << ": an error is negative";
    }
}

TEST(PublicErrorCodes, EveryCodeHasTheTextItsCommentQuotes) {
    for (const PublicCode &code : PublicCodes()) {
        SCOPED_TRACE(code.name);
        int32_t length = -1;
        const std::string text = LibraryText(code.code, &length);
        EXPECT_GT(length, 0) << "no text in the library's table: " << text;
        EXPECT_EQ(length, static_cast<int32_t>(text.size()));
        EXPECT_EQ(text.rfind("String not found", 0), std::string::npos) << text;
        EXPECT_FALSE(code.documented.empty()) << "no comment right above the define quotes a text";
        // Comment lines break at blanks: compare with runs of blanks as one.
        EXPECT_EQ(OneBlank(text), OneBlank(code.documented)) << "the header's comment and the library disagree";
        // The forms of a code read the same text.
        EXPECT_EQ(ErrorText(PackedWithoutSource(code.code)), text);
        EXPECT_EQ(ErrorText(static_cast<int32_t>(0x80040000u | static_cast<uint16_t>(-code.code))), text);
        EXPECT_EQ(ZelErrorNumber(PackedWithoutSource(code.code) | 0x42), code.code);
    }
}

TEST(PublicErrorCodes, NumbersOutsideTheTableSayStringNotFound) {
    std::vector<PublicCode> codes = PublicCodes();
    ASSERT_FALSE(codes.empty());
    int32_t highest = codes.front().code, lowest = codes.front().code;
    for (const PublicCode &code : codes) {
        highest = std::max(highest, code.code);
        lowest = std::min(lowest, code.code);
    }
    // Just above the table, below it, far outside it, and the ends of the
    // 16-bit range the numbers travel in.
    // (The table holds texts below the lowest code that have no name.)
    for (int32_t code : {highest + 1, lowest - 100, -1, -9000, -32767, -32768}) {
        SCOPED_TRACE(code);
        int32_t length = -1;
        EXPECT_EQ(LibraryText(code, &length), "String not found (" + std::to_string(code) + ")");
        EXPECT_EQ(length, 0);
        EXPECT_EQ(ErrorText(code), "String not found (" + std::to_string(code) + ")");
    }
}

}  // namespace
