// Fuzzes the serialized settings text: the reader against a plain
// reference that splits the text into entries, the escaping of what the
// writer writes, and restoring any text into a driver.
//
// Input: a key (a random-length string), a buffer size byte, then the text.

#include <fuzzer/FuzzedDataProvider.h>

#include <zel/zel.h>

#include <optional>
#include <string>
#include <vector>

#include "settings_fuzz_driver.h"
#include "tags/settings_text.h"

using namespace zel;
using zel::fuzz::Check;

namespace {

struct Entry {
    std::string raw;    // as it stands in the text
    size_t valueAt;     // where its value starts in the text
};

// The entries of a text: split at every "," that no "\" escapes.
std::vector<Entry> Entries(const std::string &text) {
    std::vector<Entry> entries;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',') {
            entries.push_back({text.substr(start, i - start), start});
            start = i + 1;
        } else if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
        }
    }
    return entries;
}

std::string Unescaped(std::string_view value, size_t size) {
    std::string out;
    for (size_t i = 0; i < value.size() && out.size() + 1 < size; ++i) {
        if (value[i] == '\\' && ++i == value.size()) break;
        out.push_back(value[i]);
    }
    return out;
}

// What the reader must answer: the first entry that begins with the
// pattern, else the first with "(0)", else the first with "(1)".
std::optional<std::string> Expected(const std::string &text, const std::string &key, size_t size) {
    std::string pattern = settings::Escape(std::string(key.c_str()));
    if (pattern.size() > settings::kEscapedKeyMax) pattern.resize(settings::kEscapedKeyMax);
    const auto entries = Entries(text);
    for (const char *suffix : {"=", "(0)=", "(1)="}) {
        const std::string wanted = pattern + suffix;
        for (const Entry &entry : entries)
            if (entry.raw.compare(0, wanted.size(), wanted) == 0)
                return Unescaped(std::string_view(entry.raw).substr(wanted.size()), size);
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string key = input.ConsumeRandomLengthString(64);
    const size_t bufferSize = input.ConsumeIntegralInRange<size_t>(1, 300);
    std::string text = input.ConsumeRemainingBytesAsString();
    text = text.c_str();  // the text ends at its first zero

    std::vector<char> buffer(bufferSize + 1, '\x55');
    auto got = settings::ReadValue(text.c_str(), key, buffer.data(), bufferSize);
    auto expected = Expected(text, key, bufferSize);
    Check(got.has_value() == expected.has_value());
    if (got) {
        Check(buffer[*got] == '\0' && *got < bufferSize);
        Check(std::string(buffer.data(), *got) == *expected);
    }
    Check(buffer[bufferSize] == '\x55');

    // Whatever a value holds, the writer's escapes bring it back.
    settings::SerialText written;
    Check(settings::AppendEntry(written, "Tag 1312", text) == 0);
    Check(settings::AppendEntry(written, key, "after") == 0);
    std::vector<char> back(text.size() + 1);
    auto n = settings::ReadValue(written.text, "Tag 1312", back.data(), back.size());
    Check(n && std::string(back.data(), *n) == text);
    ZelMemFreePtr(written.text);

    // Restoring any text into a driver leaves its texts whole and bounded.
    zel::fuzz::FuzzDriver driver(std::nullopt);
    ZelTagRestoreDeserialize(&driver.handle(), text.c_str());
    for (uint16_t tag : zel::fuzz::FuzzDriver::kTexts) driver.Text(tag);
    return 0;
}
