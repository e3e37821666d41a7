// Fuzzes zelscan's command line: any words parse to options or to one
// error, in the process (the parser never exits), the same words always
// parse the same way whatever was parsed before them, and the options of a
// command line that is accepted hold together as the program relies on.
//
// Input: the words of the command line after the program's name, each
// ended by a zero byte (the last one by the end of the input).

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "image_writer.h"
#include "options.h"

namespace {

using zelscan::ImageFormat;
using zelscan::Options;
using zelscan::ParsedCommandLine;

constexpr size_t kMostWords = 64;

void Check(bool condition) {
    if (!condition) std::abort();
}

// A command line of its own for each parse, as a program's argv is: the
// parser may reorder it and keep pointers into it.
struct CommandLine {
    explicit CommandLine(const std::vector<std::string> &words) : texts(words) {
        texts.insert(texts.begin(), "zelscan");
        for (std::string &text : texts) pointers.push_back(text.data());
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(texts.size()); }
    char **argv() { return pointers.data(); }

    std::vector<std::string> texts;
    std::vector<char *> pointers;
};

ParsedCommandLine Parse(const std::vector<std::string> &words) {
    CommandLine line(words);
    return zelscan::ParseCommandLine(line.argc(), line.argv());
}

bool SameOptions(const Options &a, const Options &b) {
    auto area = [](const std::optional<zelscan::AreaMm> &x) {
        return x ? std::vector<double>{x->left, x->top, x->width, x->height} : std::vector<double>{};
    };
    return a.help == b.help && a.version == b.version && a.list == b.list && a.showSettings == b.showSettings &&
           a.quiet == b.quiet && a.driver.driver == b.driver.driver && a.driver.model == b.driver.model &&
           a.driver.pipe == b.driver.pipe && a.driver.directory == b.driver.directory &&
           a.loadSettings == b.loadSettings && a.loadText == b.loadText && a.mode == b.mode &&
           a.resolution == b.resolution && area(a.area) == area(b.area) && a.sets == b.sets &&
           a.section == b.section && a.saveSettings == b.saveSettings && a.saveText == b.saveText &&
           a.pages == b.pages && a.output.name == b.output.name && a.output.format == b.output.format &&
           a.output.compression == b.output.compression && a.outputGiven == b.outputGiven;
}

// What the program takes for granted of options the parser accepted.
void CheckAccepted(const Options &o) {
    if (o.help || o.version) return;
    Check(!o.output.name.empty());
    Check(o.driver.pipe.empty() || o.driver.driver.empty());
    Check(o.section.empty() || !o.loadSettings.empty() || !o.saveSettings.empty());
    // -T writes nothing, so any format takes a stack there.
    Check(o.test || o.output.format != ImageFormat::Png || o.pages == 1);
    Check(o.output.format == ImageFormat::Tiff || o.output.format == ImageFormat::Pdf ||
          o.output.compression == zelscan::TiffCompression::None);
    Check(!(o.saveText == "-" && o.Scans() && !o.batch.on && !o.test && o.output.name == "-"));
    Check(!(o.loadText == "-" && o.saveText == "-"));
    if (o.resolution) Check(o.resolution->first > 0 && o.resolution->second > 0);
    if (o.area) Check(o.area->width > 0 && o.area->height > 0 && o.area->left >= 0 && o.area->top >= 0);
    for (const auto &[name, value] : o.sets) Check(!name.empty() && name.find('=') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> words(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            if (words.size() == kMostWords) break;
            words.emplace_back();
        } else {
            words.back() += static_cast<char>(data[i]);
        }
    }
    if (size == 0) words.clear();

    const ParsedCommandLine first = Parse(words);
    if (first.error.empty()) CheckAccepted(first.options);
    // The parser's state (getopt's) must not leak from one command line
    // into the next: the words parse again exactly as they did.
    const ParsedCommandLine again = Parse(words);
    Check(again.error == first.error);
    if (first.error.empty()) Check(SameOptions(first.options, again.options));
    return 0;
}
