// ZFRUNS, the run-length extractor: black-and-white rows to the run form
// (compression 50002, kit/runform.h): each row becomes the lengths of its
// runs of equal bits, alternately 0-bits and 1-bits, starting with 0-bits.

#include "kit/runform.h"
#include "kit/zelfilter.h"

// Codes each row by itself, so no run crosses from one row to the next. Extractor starts a RunRows
// for each zone; its Rows asks RunFrom for one run after another, collects the lengths in the
// RunWriter and sends its bytes before the next row begins.
ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFRUNS Version 1.0");
ZEL_TEXT(129, "+Run-Length Extractor");
ZEL_TEXT(150, "+Run-Length Extractor");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

class RunRows final : public RowConversion {
public:
    explicit RunRows(const Format &in) : RowConversion(in.RowBytes(), in.Length()), width_(in.Width()) {}

private:
    // The length of the run of `bit` that starts at x.
    uint32_t RunFrom(const uint8_t *row, uint32_t x, unsigned bit) const {
        const uint8_t whole = bit ? 0xFF : 0x00;
        uint32_t end = x;
        // Goes bit by bit, highest first, to a byte boundary, so that whole bytes can then be
        // compared at once; the last loop finds the end within a byte. Bits past width_ are never
        // counted.
        while (end < width_ && (end & 7)) {
            if (((row[end >> 3] >> (7 - (end & 7))) & 1u) != bit) return end - x;
            ++end;
        }
        while (end + 8 <= width_ && row[end >> 3] == whole) end += 8;
        while (end < width_ && ((row[end >> 3] >> (7 - (end & 7))) & 1u) == bit) ++end;
        return end - x;
    }

    int32_t Rows(const uint8_t *rows, size_t count, Output &out) override {
        for (size_t k = 0; k < count; ++k) {
            const uint8_t *row = rows + k * rowBytes();
            writer_.bytes().clear();
            writer_.Begin();
            unsigned bit = 0;
            // A row starting with a 1-bit gives a first run of 0, which leaves x in place and only
            // flips bit. Later runs start on the bit that ended the one before, so they are at
            // least 1 and the loop ends. The ten pixels 1110000000 give 0, 3, 7.
            for (uint32_t x = 0; x < width_;) {
                const uint32_t run = RunFrom(row, x, bit);
                writer_.Add(run);
                x += run;
                bit ^= 1;
            }
            writer_.Finish();
            out.Write(writer_.bytes().data(), writer_.bytes().size());
        }
        return out.status();
    }

    uint32_t width_;
    RunWriter writer_;
};

class Extractor final : public Filter {
public:
    std::vector<Form> Forms() const override {
        return {{{{kCompression, 1, kCompressionRuns}, {kBitsPerSample, 1, 1}, {kSamplesPerPixel, 1, 1}, {kPrepared, kAny, 1}}}};
    }
    int32_t Describe(const Format &in, const Form &, Format &) override {
        return in.RowBytes() > 0 ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override { return std::make_unique<RunRows>(zone.in); }
};

}  // namespace

ZEL_FILTER_MAIN(Extractor)
