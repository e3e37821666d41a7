// ZFIMGPRC, the image processor: cleans scanned document pages (deskew,
// despeckle, dark border removal), tells blank pages and on request drops
// them, and makes gray pages black and white by an adaptive threshold, as
// the bits of its argument choose (<zel/imgproc.h>). The work is
// Leptonica's (zfimgprc_ops.cpp); this file is the element of the pipe.
//
// A page is worked on whole: its rows go straight into a Leptonica image as
// they arrive (the one copy in), and when the last row is in, the processed
// rows leave through the output buffers (the one copy out). So that a page
// it drops never reaches the drivers behind, the image processor holds back
// the start of each page and zone from them (ZelMain below) and starts them
// itself when the page is done, with the format, the page's findings and
// then its rows.

#include <zel/imgproc.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "kit/zelfilter.h"
#include "zfimgprc_ops.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFIMGPRC Version 1.0");
ZEL_TEXT(129, "+Image Processor");
ZEL_TEXT(150, "+Image Processor");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

constexpr int32_t kTagIpArgument = 5135;
enum FormId { kBilevel = 1, kGray = 2 };

// Leptonica holds a page no wider or longer than a million pixels, and we
// hold none of more than 1 GiB: such a page goes through as it came.
constexpr uint32_t kLargestSide = 1000000;
constexpr uint64_t kLargestPage = uint64_t{1} << 30;

double Dpi(const std::optional<Rational> &resolution) {
    if (!resolution || resolution->numerator <= 0 || resolution->denominator <= 0) return 300;
    return static_cast<double>(resolution->numerator) / resolution->denominator;
}

// Leptonica keeps a row in 32-bit words whose most significant byte holds
// the leftmost pixels, so on a little-endian machine each word's bytes lie
// the other way round from the row's.
void SwapWords(uint32_t *words, size_t count) {
    if constexpr (std::endian::native == std::endian::little)
        for (size_t i = 0; i < count; ++i) words[i] = __builtin_bswap32(words[i]);
}

// Mask of the bits of a row's last byte that hold pixels.
uint8_t LastByteMask(uint64_t bits) {
    const unsigned used = static_cast<unsigned>(bits % 8);
    return used == 0 ? 0xFF : static_cast<uint8_t>(0xFF00u >> used);
}

// Leptonica's pixels are 1 = black at one bit and 0 = black at eight; the
// rows' photometric may say the opposite.
bool Inverted(uint32_t bits, int32_t photometric) { return bits == 1 ? photometric == 1 : photometric == 0; }

void RowIntoPix(const uint8_t *row, size_t bytes, uint32_t *words, size_t wordsPerLine, bool invert,
                uint8_t lastMask) {
    auto *dst = reinterpret_cast<uint8_t *>(words);
    std::memcpy(dst, row, bytes);
    std::memset(dst + bytes, 0, wordsPerLine * 4 - bytes);
    if (invert) {
        for (size_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(~dst[i]);
        dst[bytes - 1] &= lastMask;
    }
    SwapWords(words, wordsPerLine);
}

// What a page asks of the pipe, from the zone's format and the argument.
struct Job {
    uint32_t width = 0, length = 0;  // length 0: unknown
    uint32_t bits = 1;               // of the input
    bool invertIn = false, invertOut = false;
    uint64_t inRowBytes = 0, outRowBytes = 0;
    zfimgprc::Settings settings;
};

// The records behind this element of a zone, started when its page is
// done: the page (unless an earlier zone of it started it already), the
// zone, its format, the findings, then the data.
int32_t OpenBehind(ZelDrvD *zone) {
    ZelDrvD *page = zone->Parent;
    ZelDrvD *stack = page ? page->Parent : nullptr;
    if (!page || zone->Destination.Self) return 0;
    if (!page->Destination.Self) {
        if (!stack || !stack->Destination.Self) return 0;  // nothing behind
        if (int32_t r = ZelDrvSend(&stack->Destination, ZM_START_PAGE, 0, reinterpret_cast<uintptr_t>(&page->Destination)))
            return r < 0 ? r : 0;
    }
    if (!page->Destination.Self) return 0;
    int32_t r = ZelDrvSend(&page->Destination, ZM_START_ZONE, 0, reinterpret_cast<uintptr_t>(&zone->Destination));
    if (r < 0) return r;
    return ZelDrvSend(zone, ZM_FORWARD, 0, 0);
}

int32_t StartBehind(ZelDrvD *zone) {
    if (!zone->Destination.Self) return 0;
    const int32_t r = ZelDrvSend(&zone->Destination, ZM_START_DATA, 0, 0);
    return r < 0 ? r : 0;
}

int32_t SetLong(ZelDrvD *record, uint16_t tag, int32_t value) {
    int32_t r = ZelTagCreate(record, 0, tag, ZEL_TYPE_LONG);
    if (r == 0) r = ZelTagSetLong(record, tag, 0, static_cast<uint32_t>(value));
    return r < 0 && ZelErrorNumber(r) != ZERR_TAG_UNCHANGED ? r : 0;
}

int32_t SetText(ZelDrvD *record, uint16_t tag, const std::string &text) {
    int32_t r = ZelTagCreate(record, 0, tag, ZEL_TYPE_ASCII);
    if (r == 0) r = ZelTagSetAscii(record, tag, text.c_str());
    return r < 0 && ZelErrorNumber(r) != ZERR_TAG_UNCHANGED ? r : 0;
}

// The page's findings on the zone, and through it to the drivers behind.
int32_t Report(ZelDrvD *zone, uint32_t operations, const zfimgprc::Outcome &outcome) {
    if ((operations & ZEL_IP_DESKEW) && outcome.skewMeasured)
        if (int32_t r = SetLong(zone, ZEL_IP_TAG_SKEW, static_cast<int32_t>(std::lround(outcome.skewDegrees * 100))))
            return r;
    if (outcome.blankChecked)
        if (int32_t r = SetLong(zone, ZEL_IP_TAG_BLANK, outcome.blank ? 1 : 0)) return r;
    if (!outcome.note.empty())
        if (int32_t r = SetText(zone, ZEL_IP_TAG_NOTE, outcome.note)) return r;
    return 0;
}

// One more blank page dropped from the zone's stack.
int32_t CountDropped(ZelDrvD *zone) {
    ZelDrvD *page = zone->Parent;
    ZelDrvD *stack = page ? page->Parent : nullptr;
    if (!stack) return 0;
    int32_t dropped = 0;
    if (ZelTagGetLong(stack, ZEL_IP_TAG_DROPPED, 0, &dropped) != 0) dropped = 0;
    return SetLong(stack, ZEL_IP_TAG_DROPPED, dropped + 1);
}

class PageProcessing final : public RowConversion {
public:
    PageProcessing(ZelDrvD *zone, const Job &job) : RowConversion(job.inRowBytes, job.length), zone_(zone), job_(job) {
        lastMask_ = LastByteMask(uint64_t{job.width} * job.bits);
        const uint64_t bytes = job.inRowBytes * job.length;
        if (job.length != 0) {
            if (job.width <= kLargestSide && job.length <= kLargestSide && bytes <= kLargestPage)
                pix_.reset(pixCreateNoInit(static_cast<l_int32>(job.width), static_cast<l_int32>(job.length),
                                           static_cast<l_int32>(job.bits)));
            if (!pix_) streaming_ = true;
        }
    }

private:
    int32_t Rows(const uint8_t *rows, size_t count, Output &out) override {
        if (streaming_) return Stream(rows, count, out);
        if (pix_) {
            const size_t wpl = static_cast<size_t>(pixGetWpl(pix_.get()));
            uint32_t *words = pixGetData(pix_.get()) + rowsSeen() * wpl;
            for (size_t i = 0; i < count; ++i, words += wpl)
                RowIntoPix(rows + i * rowBytes(), rowBytes(), words, wpl, job_.invertIn, lastMask_);
            return 0;
        }
        if (pending_.size() + count * rowBytes() > kLargestPage) {
            // An unknown length past what a page is held for: from here on
            // the rows go through as they came.
            streaming_ = true;
            if (int32_t r = Stream(pending_.data(), pending_.size() / rowBytes(), out)) return r;
            std::vector<uint8_t>().swap(pending_);
            return Stream(rows, count, out);
        }
        pending_.insert(pending_.end(), rows, rows + count * rowBytes());
        return 0;
    }

    int32_t Finish(Output &out) override {
        if (streaming_) return Open(out);  // a page of no rows opens here
        const uint32_t length = static_cast<uint32_t>(rowsSeen());
        if (!pix_ && length > 0) {
            pix_.reset(pixCreateNoInit(static_cast<l_int32>(job_.width), static_cast<l_int32>(length),
                                       static_cast<l_int32>(job_.bits)));
            if (!pix_) {
                streaming_ = true;
                int32_t r = Stream(pending_.data(), length, out);
                return r ? r : out.status();
            }
            const size_t wpl = static_cast<size_t>(pixGetWpl(pix_.get()));
            for (uint32_t y = 0; y < length; ++y)
                RowIntoPix(pending_.data() + y * rowBytes(), rowBytes(), pixGetData(pix_.get()) + y * wpl, wpl,
                           job_.invertIn, lastMask_);
            std::vector<uint8_t>().swap(pending_);
        }
        zfimgprc::Outcome outcome;
        if (pix_ && !zfimgprc::Process(pix_, job_.settings, &outcome)) return ZERR_NO_MEMORY;
        if (outcome.blank && (job_.settings.operations & ZEL_IP_DROP_BLANK)) {
            if (int32_t r = Report(zone_, job_.settings.operations, outcome)) return r;
            return CountDropped(zone_);
        }
        outcome_ = outcome;
        if (int32_t r = Open(out)) return r;
        if (!pix_) return 0;
        const size_t wpl = static_cast<size_t>(pixGetWpl(pix_.get()));
        const uint32_t *words = pixGetData(pix_.get());
        const size_t n = static_cast<size_t>(job_.outRowBytes);
        const uint8_t outMask = LastByteMask(job_.width);
        std::vector<uint32_t> line(wpl);
        for (uint32_t y = 0; y < length && !out.failed(); ++y, words += wpl) {
            std::memcpy(line.data(), words, wpl * 4);
            SwapWords(line.data(), wpl);
            uint8_t *dst = out.Reserve(n);
            std::memcpy(dst, line.data(), n);
            if (job_.invertOut)
                for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(~dst[i]);
            dst[n - 1] &= outMask;
            out.Commit(n);
        }
        return out.status();
    }

    // The drivers behind start their page and zone, learn the format and
    // the findings, and their data starts.
    int32_t Open(Output &out) {
        if (opened_) return out.status();
        opened_ = true;
        if (int32_t r = OpenBehind(zone_)) return r;
        if (int32_t r = Report(zone_, job_.settings.operations, outcome_)) return r;
        return StartBehind(zone_);
    }

    // Rows that the page cannot be held for: black and white as they are,
    // gray at a fixed threshold.
    int32_t Stream(const uint8_t *rows, size_t count, Output &out) {
        if (!opened_) {
            outcome_.note = job_.bits == 8 ? "too large to hold: gray below 128 is black, not cleaned"
                                           : "too large to hold: left as it came";
            if (int32_t r = Open(out)) return r;
        }
        const size_t n = static_cast<size_t>(job_.outRowBytes);
        for (size_t i = 0; i < count && !out.failed(); ++i) {
            const uint8_t *row = rows + i * rowBytes();
            uint8_t *dst = out.Reserve(n);
            if (job_.bits == 1) {
                std::memcpy(dst, row, n);
            } else {
                std::memset(dst, 0, n);
                for (uint32_t x = 0; x < job_.width; ++x) {
                    const bool black = job_.invertIn ? row[x] >= 128 : row[x] < 128;
                    if (black) dst[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
                }
            }
            out.Commit(n);
        }
        return out.status();
    }

    ZelDrvD *zone_;
    Job job_;
    uint8_t lastMask_ = 0xFF;
    zfimgprc::Pix pix_;
    std::vector<uint8_t> pending_;  // rows of a page of unknown length
    bool streaming_ = false;
    bool opened_ = false;
    zfimgprc::Outcome outcome_;
};

class ImageProcessor final : public Filter {
public:
    int32_t SetArgument(std::string_view argument) override {
        if (argument.empty()) {
            operations_ = ZEL_IP_CLEAN;
            return 0;
        }
        int base = 10;
        if (argument.size() > 2 && argument[0] == '0' && (argument[1] == 'x' || argument[1] == 'X')) {
            argument.remove_prefix(2);
            base = 16;
        }
        uint32_t value = 0;
        const char *end = argument.data() + argument.size();
        const auto [at, error] = std::from_chars(argument.data(), end, value, base);
        if (error != std::errc() || at != end || (value & ~uint32_t{ZEL_IP_KNOWN_BITS})) return ZEL_FILTER_ERR_ARGUMENT;
        operations_ = value;
        return 0;
    }

    std::vector<Form> Forms() const override {
        std::vector<Form> forms = {
            {{{kCompression, 1, 1}, {kSamplesPerPixel, 1, 1}, {kBitsPerSample, 1, 1}, {kFlipState, 1, 1},
              {kTagIpArgument, kAny, kAny}, {kFillOrder, 1, 1}},
             kBilevel},
        };
        if (operations_ & ZEL_IP_BINARIZE)
            forms.push_back({{{kCompression, 1, 1},
                              {kSamplesPerPixel, 1, 1},
                              {kBitsPerSample, 8, 1},
                              {kFlipState, 1, 1},
                              {kPhotometric, kAny, kPhotometricWhiteIsZero},
                              {kTagIpArgument, kAny, kAny}},
                             kGray});
        return forms;
    }

    int32_t Describe(const Format &in, const Form &, Format &out) override {
        const int32_t photometric = in.Photometric();
        if (in.Width() == 0 || in.RowBytes() == 0 || !in.colorMap.empty() ||
            (photometric != kPhotometricWhiteIsZero && photometric != kPhotometricBlackIsZero))
            return ZEL_FILTER_ERR_FORMAT;
        out.colorMap.clear();
        return 0;
    }

    StartResult Start(const Zone &zone) override {
        Job job;
        job.width = zone.in.Width();
        job.length = zone.in.Length();
        job.bits = zone.in.Bits();
        job.invertIn = Inverted(job.bits, zone.in.Photometric());
        job.invertOut = Inverted(1, zone.out.Photometric());
        job.inRowBytes = zone.in.RowBytes();
        job.outRowBytes = zone.out.RowBytes();
        job.settings.operations = operations_;
        job.settings.speckSize = (operations_ >> 8) & 0xFF;
        job.settings.xdpi = Dpi(zone.in.xResolution);
        job.settings.ydpi = Dpi(zone.in.yResolution);
        return std::make_unique<PageProcessing>(zone.record, job);
    }

private:
    uint32_t operations_ = ZEL_IP_CLEAN;
};

std::unique_ptr<Filter> MakeProcessor() { return std::make_unique<ImageProcessor>(); }

// The kit's dispatch, but a page or zone that starts here does not start
// behind yet: the start goes on with this record's link to the drivers
// behind out of its sight, and PageProcessing starts them when the page is
// done.
int32_t ProcessorMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    const uint32_t m = ZM_MESSAGE(message);
    const bool heldBack = record && ((m == ZM_START_PAGE && record->wType == ZEL_RECORD_STACK) ||
                                     (m == ZM_START_ZONE && record->wType == ZEL_RECORD_PAGE));
    if (!heldBack) return zelkit::Dispatch(MakeProcessor, record, message, p1, p2);
    ZelDrvD *const behind = record->Destination.Self;
    record->Destination.Self = nullptr;
    const int32_t r = zelkit::Dispatch(MakeProcessor, record, message, p1, p2);
    record->Destination.Self = behind;
    return r;
}

}  // namespace

ZEL_DRIVER_MAIN(ProcessorMain)
