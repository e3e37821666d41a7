// zelscan's text recognition on TESTSCAN's document page as zelscan scans
// it, and the PDF strings of the text layer.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "text_layer.h"
#include "tools/document_words.h"
#include "tools/zelscan_cli.h"

namespace zelscan::test {
namespace {

// One scan setup of the parameterised test: it decides the command line and whether the title's
// place is checked.
struct Mode {
    // Ends up in the test's name, so it may hold only letters, digits and underscores and must
    // differ from the other entries' names.
    const char *name;
    const char *mode;
    // Passed as decimal text in setting 0x707; 100 turns the page by one degree.
    int32_t skew;  // hundredths of a degree
};

class TextRecognition : public ::testing::TestWithParam<Mode> {};

// Scans the page to a TIFF through the real program, reads that back and hands its pixels to the
// recognizer. ASSERT guards the steps whose results later lines index or dereference; EXPECT lets
// the word checks go on.
TEST_P(TextRecognition, FindsTheWordsOfTheDocumentPage) {
    const Mode &m = GetParam();
    Sandbox box;
    Result run = box.Run({"-q", "-m", m.mode, "-a", "a4", "-s", "0x706=1", "-s", "0x707=" + std::to_string(m.skew), "-o",
                          box.path("page.tiff")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<Image> pages = ReadTiff(box.path("page.tiff"));
    ASSERT_EQ(pages.size(), 1u);
    const Image &image = pages[0];

    std::unique_ptr<TextRecognizer> recognizer;
    Status status = TextRecognizer::Open("eng", &recognizer);
    ASSERT_TRUE(status) << status.message();
    // rows carries a bare pointer into pages, so pages must stay alive and unchanged until
    // Recognize returns.
    PageRows rows{image.width, image.length, image.samplesPerPixel, image.bitsPerSample,
                  image.xResolution, image.yResolution, image.pixels.data()};
    std::vector<RecognizedWord> words;
    status = recognizer->Recognize(rows, &words);
    ASSERT_TRUE(status) << status.message();
    std::string text;
    for (const RecognizedWord &word : words) {
        text += word.text + " ";
        EXPECT_LT(word.left, word.right);
        EXPECT_LE(word.right, static_cast<int>(image.width));
        EXPECT_LE(word.bottom, static_cast<int>(image.length));
    }
    // A tenth of the words may be misread, so that one recognition slip does not fail the test.
    EXPECT_GE(FoundShare(text), 0.9) << text;
    // The title stands an inch from the left and an inch below the top.
    auto title = std::find_if(words.begin(), words.end(), [](const RecognizedWord &w) { return w.text == "Annual"; });
    ASSERT_NE(title, words.end()) << text;
    // Only a straight page has a fixed place for the title: at one degree a point moves about 17
    // pixels for each 1000 from the centre of the turn, more than the 15 allowed here.
    if (m.skew == 0) {
        EXPECT_NEAR(title->left, 300, 15);
        EXPECT_LT(title->bottom, 400);
    }
}

// The lambda turns the entry's name into the test's suffix, as in
// Modes/TextRecognition.FindsTheWordsOfTheDocumentPage/Gray.
INSTANTIATE_TEST_SUITE_P(Modes, TextRecognition,
                         ::testing::Values(Mode{"Gray", "gray", 0}, Mode{"BlackAndWhite", "bw", 0},
                                           Mode{"Color", "color", 0}, Mode{"GrayTurnedOneDegree", "gray", 100}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TextRecognitionLanguages, AreNamesOfInstalledDataOnly) {
    for (const char *good : {"eng", "eng+deu", "chi_sim", "eng+osd"}) EXPECT_TRUE(ValidLanguages(good)) << good;
    for (const char *bad : {"", "+", "eng+", "+eng", "eng++deu", "../eng", "/usr/share/eng", "eng deu", "eng,deu"})
        EXPECT_FALSE(ValidLanguages(bad)) << bad;
    std::unique_ptr<TextRecognizer> recognizer;
    Status status = TextRecognizer::Open("../../tmp/eng", &recognizer);
    EXPECT_FALSE(status);
    EXPECT_NE(status.message().find("language names"), std::string::npos) << status.message();
    // A well-formed name gets past the check of names and fails for want of its data, hence the
    // different message.
    status = TextRecognizer::Open("qqq", &recognizer);
    EXPECT_FALSE(status);
    EXPECT_NE(status.message().find("tesseract-ocr-"), std::string::npos) << status.message();
    EXPECT_FALSE(recognizer);
}

TEST(TextLayer, WordsBecomeWinAnsiPdfStrings) {
    // Input is UTF-8, output one byte a character: C3 A9 is U+00E9 and becomes E9. What has no
    // code gives one question mark a character, so two Greek letters of four bytes give two. The
    // split literals keep the digit 5 out of the hex escape before it.
    const std::pair<const char *, const char *> cases[] = {
        {"plain", "plain"},
        {"(a)\\b", "\\(a\\)\\\\b"},
        {"caf\xC3\xA9", "caf\xE9"},                          // Latin-1
        {"\xE2\x80\x9Cyes\xE2\x80\x9D", "\x93yes\x94"},      // curly quotes of WinAnsi's own
        {"\xE2\x82\xAC" "5", "\x80" "5"},                    // the euro sign
        {"\xEF\xAC\x81sh", "fish"},                          // the fi ligature
        {"\xCE\xB1\xCE\xB2", "??"},                          // Greek: no code
        {"\xC3", "?"},                                       // a sequence cut off
        {"a\x80z", "a?z"},                                   // a stray continuation byte
    };
    for (const auto &[in, out] : cases) EXPECT_EQ(WinAnsiString(in), out) << in;
}

}  // namespace
}  // namespace zelscan::test
