// ZXPOSTER, an example filter of one's own on the filter kit: 8-bit gray
// or colour rows with every sample brought to the nearest of N evenly
// spaced levels (a poster's few tones). The argument after the comma in a
// pipe text is N, 2 to 256 (4 when there is none):
//
//     zelscan --driver-dir build/examples/posterize --pipe "TESTSCAN|ZXPOSTER,3" -o poster.png
//
// A filter is a class derived from zelkit::Filter and ZEL_FILTER_MAIN:
// the kit answers the driver protocol, hands each zone's rows to the
// conversion whole, however the buffers split them, and tells the drivers
// behind the format that comes out (here: the one that went in).

#include <charconv>
#include <cmath>

#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 0);
ZEL_TEXT(128, "ZXPOSTER Version 1.0");
ZEL_TEXT(129, "+Posterizer");
// A model name that starts with '+' makes the module a filter.
ZEL_TEXT(150, "+Posterizer");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

// One output row per input row of the same size: RowMap writes in place.
class PosterRows final : public RowMap {
public:
    PosterRows(const Format &in, int levels) : RowMap(in.RowBytes(), in.RowBytes(), in.Length()) {
        for (int v = 0; v < 256; ++v) {
            const long level = std::lround(v * (levels - 1) / 255.0);
            table_[v] = static_cast<uint8_t>(std::lround(level * 255.0 / (levels - 1)));
        }
    }

private:
    void MapRow(const uint8_t *in, uint8_t *out) override {
        for (uint64_t i = 0; i < rowBytes(); ++i) out[i] = table_[in[i]];
    }
    uint8_t table_[256];
};

class Posterizer final : public Filter {
public:
    int32_t SetArgument(std::string_view argument) override {
        if (argument.empty()) return 0;
        int levels = 0;
        const auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), levels);
        if (error != std::errc() || end != argument.data() + argument.size() || levels < 2 || levels > 256)
            return ZEL_FILTER_ERR_ARGUMENT;
        levels_ = levels;
        return 0;
    }
    // Uncompressed 8-bit rows, whatever their samples: they stay so.
    std::vector<Form> Forms() const override { return {{{{kCompression, 1, 1}, {kBitsPerSample, 8, 8}}}}; }
    int32_t Describe(const Format &in, const Form &, Format &) override {
        return (in.Samples() == 1 || in.Samples() == 3) && in.RowBytes() > 0 ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override {
        return std::make_unique<PosterRows>(zone.in, levels_);
    }

private:
    int levels_ = 4;
};

}  // namespace

ZEL_FILTER_MAIN(Posterizer)
