// ZELIP2DL.DLL, the image-processing module: ZelAutoPipeVorn() asks it for
// the first part of a chain when the target carries an image-processing
// request (tag 5138, the operation bits of <zel/imgproc.h>). It writes the
// chain from what the scanner delivers now to the image processor and the
// image processor itself, and the format the data has after it; the
// automatic pipe searches the rest of the chain from there.
//
// The chain up to the image processor is the automatic pipe's own search
// (ZelAutoPipeMake) from the scanner's format to what the image processor
// takes: black and white rows as they are, anything else as 8-bit gray,
// which the image processor binarizes. The image processor is found the
// same way, by its conversion (tag 5135) in the table, so only installed
// modules are ever named and the module's stem is the table's.

#include <zel/zel.h>
#include <zel/imgproc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using TagList = std::vector<std::pair<int32_t, int32_t>>;

constexpr int32_t kCompression = 259, kPhotometric = 262, kFillOrder = 266, kFlipState = 276,
                  kSamples = 277, kBits = 258, kPlanar = 284;

bool ValueOf(const int32_t *list, int32_t tag, int32_t *value) {
    const int32_t count = list[0];
    if (count < 0 || count > ZEL_AUTOPIPE_LIST_MAX) return false;
    for (int32_t i = 0; i < count; ++i)
        if (list[1 + 2 * i] == tag) {
            *value = list[2 + 2 * i];
            return true;
        }
    return false;
}

std::vector<int32_t> Words(const TagList &pairs) {
    std::vector<int32_t> words{static_cast<int32_t>(pairs.size())};
    for (const auto &[tag, value] : pairs) {
        words.push_back(tag);
        words.push_back(value);
    }
    return words;
}

// Removes the pairs of these tags from a tag list, in place.
void Erase(int32_t *list, std::initializer_list<int32_t> tags) {
    int32_t kept = 0;
    for (int32_t i = 0; i < list[0]; ++i) {
        const int32_t tag = list[1 + 2 * i], value = list[2 + 2 * i];
        if (std::find(tags.begin(), tags.end(), tag) != tags.end()) continue;
        list[1 + 2 * kept] = tag;
        list[2 + 2 * kept] = value;
        ++kept;
    }
    list[0] = kept;
}

// The format the scanner delivers with its present settings; a tag it
// does not have is the pipe's default for it.
TagList ScannerFormat(const void *scanner) {
    auto read = [scanner](uint16_t tag, int32_t fallback) {
        int32_t value = 0;
        return ZelTagGetLong(scanner, tag, 0, &value) == 0 ? value : fallback;
    };
    const int32_t samples = read(kSamples, 1), bits = read(kBits, 1);
    const int32_t photometric = read(kPhotometric, samples == 3 ? 2 : bits == 1 ? 0 : 1);
    return {{kCompression, read(kCompression, 1)}, {kSamples, samples}, {kBits, bits},
            {kPhotometric, photometric},           {kPlanar, read(kPlanar, 1)}, {kFillOrder, read(kFillOrder, 1)},
            {kFlipState, read(kFlipState, 1)}};
}

int32_t Lookup(const TagList &list, int32_t tag) {
    for (const auto &[t, v] : list)
        if (t == tag) return v;
    return 0;
}

}  // namespace

extern "C" ZEL_API int32_t ZEL_CALL ZelIP2GetResultTagListForFilterList(const void *scanner, int32_t *target,
                                                                      int32_t *result, char *text) {
    if (!scanner || !target || !result || !text) return ZERR_BAD_PARAM;
    int32_t request = 0;
    if (!ValueOf(target, ZEL_AUTOPIPE_TAG_IP_REQUEST, &request) || request == 0 ||
        (static_cast<uint32_t>(request) & ~uint32_t{ZEL_IP_KNOWN_BITS}))
        return ZERR_BAD_PARAM;

    const TagList scanned = ScannerFormat(scanner);
    const int32_t samples = Lookup(scanned, kSamples), bits = Lookup(scanned, kBits);
    const bool bilevel = samples == 1 && bits == 1;
    // Gray that the scanner gives as 0 = white stays so: the image
    // processor takes either, and an inverter would only cost.
    const bool whiteIsZeroGray = samples == 1 && bits == 8 && Lookup(scanned, kPhotometric) == 0;
    uint32_t operations = static_cast<uint32_t>(request);
    TagList input = {{kCompression, 1}, {kSamples, 1}, {kFlipState, 1}, {kFillOrder, 1}};
    if (bilevel) {
        input.push_back({kBits, 1});
    } else {
        input.push_back({kBits, 8});
        input.push_back({kPhotometric, whiteIsZeroGray ? 0 : 1});
        operations |= ZEL_IP_BINARIZE;
    }

    char before[ZEL_AUTOPIPE_TEXT_SIZE] = {};
    int32_t r = ZelAutoPipeMake(Words(scanned).data(), Words(input).data(), before);
    if (r < 0) return r;
    // The image processor's own conversion: black and white data without
    // an argument to the argument asked for.
    char processor[ZEL_AUTOPIPE_TEXT_SIZE] = {};
    const TagList plain = {{kCompression, 1}, {kSamples, 1}, {kBits, 1}, {kFlipState, 1}};
    r = ZelAutoPipeMake(Words(plain).data(), Words({{ZEL_AUTOPIPE_TAG_IP_ARGUMENT, static_cast<int32_t>(operations)}}).data(),
                        processor);
    if (r != 1 || std::strchr(processor, '|')) return r < 0 ? r : ZERR_BAD_PARAM;

    const int written = before[0] ? std::snprintf(text, ZEL_AUTOPIPE_TEXT_SIZE, "%s|%s", before, processor)
                                  : std::snprintf(text, ZEL_AUTOPIPE_TEXT_SIZE, "%s", processor);
    if (written < 0 || written >= ZEL_AUTOPIPE_TEXT_SIZE) {
        text[0] = '\0';
        return ZERR_BAD_PATH;
    }

    // Black and white after it, in the photometric the processor leaves:
    // the scanner's for black and white, 1 = black for what it binarized.
    const TagList after = {{kCompression, 1},
                           {kSamples, 1},
                           {kBits, 1},
                           {kPhotometric, bilevel ? Lookup(scanned, kPhotometric) : 0},
                           {kPlanar, 1},
                           {kFillOrder, 1},
                           {kFlipState, 1}};
    const std::vector<int32_t> words = Words(after);
    std::memcpy(result, words.data(), words.size() * sizeof(int32_t));
    // The rest of the chain is searched to the target without the request:
    // the image processor is placed once, here.
    Erase(target, {ZEL_AUTOPIPE_TAG_IP_REQUEST, ZEL_AUTOPIPE_TAG_IP_ARGUMENT});
    return 0;
}
