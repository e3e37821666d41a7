// The words of TESTSCAN's document page, and how many of them a text
// holds: what the text recognition tests measure.
#ifndef ZEL_TESTS_TOOLS_DOCUMENT_WORDS_H
#define ZEL_TESTS_TOOLS_DOCUMENT_WORDS_H

#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zelscan::test {

// The words TESTSCAN prints on sheet 1 of its document page.
inline const char *const kDocumentText =
    "Annual Report of the Garden Society "
    "The quick brown fox jumps over the lazy dog near the river. "
    "Seven farmers planted apple trees along the old stone wall. "
    "Every morning the baker opens his shop at half past six. "
    "Bright yellow flowers grow beside the quiet country road. "
    "Our members collected twelve baskets of fresh vegetables. "
    "The meeting will take place on Thursday in the village hall. "
    "Please bring your notes, a pencil and a warm cup of tea. "
    "This is sheet number 1 of the stack.";

// Lower-case words with their punctuation taken off.
inline std::vector<std::string> Words(const std::string &text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        std::string plain;
        for (char c : word)
            if (std::isalnum(static_cast<unsigned char>(c))) plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!plain.empty()) words.push_back(plain);
    }
    return words;
}

// The share of the known words that the text holds, each occurrence
// counted once.
inline double FoundShare(const std::string &text) {
    std::map<std::string, int> have;
    for (const std::string &word : Words(text)) ++have[word];
    const std::vector<std::string> known = Words(kDocumentText);
    int found = 0;
    for (const std::string &word : known)
        if (have[word] > 0) {
            --have[word];
            ++found;
        }
    return static_cast<double>(found) / known.size();
}

}  // namespace zelscan::test

#endif
