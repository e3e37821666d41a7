/*
 * Converts one-bit rows between a run form and CCITT fax code, with one filter class for each
 * direction. In both, Describe accepts or refuses a format and adjusts what is announced to the
 * next driver, and Start turns the zone's format and the driver's settings into a StripFormat for
 * a conversion object. Encoding streams: each row read from the runs goes on to the strip encoder
 * at once. Decoding gathers the coded data first and writes runs only at the end. The encoder's
 * Start takes its G3 options from the output format, so Describe has to settle them there.
 */
#include "faxcodec.h"

#include <algorithm>

#include "kit/runform.h"
#include "tiffmem.h"

namespace zelfax {

using namespace zelkit;

uint64_t CodedLimit(const Format &in) {
    const uint64_t rowBytes = in.RowBytes();
    if (in.Length() == 0 || rowBytes == 0) return uint64_t{256} << 20;
    // The 4096 leaves tiny images some room: one row of 1 byte gives a limit of 4,106 bytes, 2,200
    // rows of 216 bytes one of 4,756,096.
    return rowBytes * in.Length() * 10 + 4096;
}

namespace {

// The length is not tested, since 0 stands for a page of unknown length.
bool BilevelInput(const Format &in) {
    return in.Bits() == 1 && in.Samples() == 1 && in.Width() > 0 && in.Width() <= kMaxFaxWidth;
}

// ---- Encoding -----------------------------------------------------------------

class EncodeRuns final : public Conversion, private RunReader::Sink {
public:
    EncodeRuns(uint32_t width, uint32_t length) : reader_(width, length), width_(width) {}
    int32_t Open(const StripFormat &format) { return encoder_.Open(format); }

    // The reader calls Row back from inside its Put, so out_ has to be set first. Once the reader
    // is complete the stream is closed here, without waiting for End.
    int32_t Put(const uint8_t *data, size_t size, Output &out) override {
        out_ = &out;
        const int32_t r = reader_.Put(data, size, *this);
        if (r < 0) return r;
        if (reader_.complete() && !finished_) return Finish(out);
        return out.status();
    }
    // A zone that brought no row is an error, not an empty stream. When Put has already closed the
    // stream, finished_ keeps the closing code from being written twice.
    int32_t End(Output &out) override {
        if (int32_t r = reader_.End()) return r;
        if (reader_.rows() == 0) return ZEL_FILTER_ERR_SHORT;
        return finished_ ? 0 : Finish(out);
    }

private:
    int32_t Row(const uint8_t *row) override {
        // libtiff may change the row it is given while it codes.
        row_.assign(row, row + (static_cast<size_t>(width_) + 7) / 8);
        return encoder_.Row(row_.data(), *out_);
    }
    // The flag is set before the encoder is called, so a Finish that failed is not tried again by
    // a later Put or End.
    int32_t Finish(Output &out) {
        finished_ = true;
        return encoder_.Finish(out);
    }
    RunReader reader_;
    StripEncoder encoder_;
    Output *out_ = nullptr;
    std::vector<uint8_t> row_;
    uint32_t width_;
    bool finished_ = false;
};

// ---- Decoding -------------------------------------------------------------------

class DecodeToRuns final : public Conversion, private StripDecoder::Rows {
public:
    DecodeToRuns(const StripFormat &format, uint64_t limit) : format_(format), decoder_(limit) {}

    int32_t Put(const uint8_t *data, size_t size, Output &) override { return decoder_.Put(data, size); }
    // Rows come back through Runs while Decode is at work, which is why out_ is set just before
    // it.
    int32_t End(Output &out) override {
        out_ = &out;
        return decoder_.Decode(format_, *this);
    }

private:
    bool WantsRuns() const override { return true; }
    // WantsRuns asks for runs, so a packed row arriving here means a broken contract and is
    // answered as a software error.
    int32_t Row(const uint8_t *) override { return ZERR_CONTROL_SOFTWARE; }
    // Takes one row per call. The writer's buffer is emptied first, or the rows before would be
    // written again.
    int32_t Runs(const uint32_t *runs, size_t count) override {
        writer_.bytes().clear();
        writer_.Begin();
        for (size_t i = 0; i < count; ++i) writer_.Add(runs[i]);
        writer_.Finish();
        out_->Write(writer_.bytes().data(), writer_.bytes().size());
        return out_->status();
    }

    StripFormat format_;
    StripDecoder decoder_;
    RunWriter writer_;
    Output *out_ = nullptr;
};

}  // namespace

// ---- FaxEncoder -------------------------------------------------------------------

std::vector<Form> FaxEncoder::Forms() const {
    // Each triple is a tag, the value taken and the value handed on.
    return {{{{kCompression, kCompressionRuns, compression_}, {kPrepared, kAny, 1}, {kFillOrder, 1, 1}}}};
}

int32_t FaxEncoder::Describe(const Format &in, const Form &, Format &out) {
    if (!BilevelInput(in)) return ZEL_FILTER_ERR_FORMAT;
    // The coded data tell the drivers behind how they are coded: the G3
    // decoder and the file packers read the options from the format.
    out.Erase(kGroup3Options);
    if (compression_ == COMPRESSION_CCITTFAX3) {
        uint32_t options = 0;
        // The empty format keeps options that the input may carry from having a say in how this
        // encoder codes.
        if (int32_t r = Group3OptionsOf(Format(), driver(), &options)) return r;
        out.Set(kGroup3Options, static_cast<int32_t>(options));
    }
    return 0;
}

StartResult FaxEncoder::Start(const Zone &zone) {
    StripFormat format;
    format.width = zone.in.Width();
    format.length = zone.in.Length();
    format.photometric = static_cast<uint16_t>(zone.in.Photometric());
    format.compression = static_cast<uint16_t>(compression_);
    if (compression_ == COMPRESSION_CCITTFAX3) {
        if (int32_t r = Group3OptionsOf(zone.out, driver(), &format.group3Options)) return Refused(r);
        const int32_t k = ReadLong(driver(), kTagKFactor, 0);
        // The range is checked even when one-dimensional coding then makes no use of K.
        if (k < 0 || k > kMaxKFactor) return Refused(ZERR_BAD_SCANNER_PARAMS);
        if (format.group3Options & kG3TwoDimensional) {
            if (k > 0) {
                // libtiff starts every strip with a one-dimensional row and
                // codes at most three two-dimensional ones after it above
                // 150 dpi: strips of K rows make groups of K.
                format.rowsPerStrip = static_cast<uint32_t>(k);
                // Any value above 150 would do. With K = 4 a strip is one one-dimensional row and
                // three two-dimensional ones; with K = 1 every row is one-dimensional.
                format.resolution = 200;
            } else {
                const auto &y = zone.in.yResolution;
                // Rounded up, so that a fraction above 150 stays above it: 301/2 gives (301 + 2 -
                // 1) / 2 = 151. A missing or non-positive resolution becomes 0 and so counts as
                // low.
                format.resolution = y && y->denominator > 0 && y->numerator > 0
                                        ? static_cast<uint16_t>(std::min<int64_t>(
                                              0xFFFF, (int64_t{y->numerator} + y->denominator - 1) / y->denominator))
                                        : 0;
            }
        }
    }
    auto conversion = std::make_unique<EncodeRuns>(format.width, format.length);
    // A failure to open leaves Start as an exception, not as a refusal with an error number.
    if (conversion->Open(format) != 0) throw std::bad_alloc();
    return conversion;
}

int32_t FaxEncoder::CreateSettings(ZelDrvD *driver) {
    if (compression_ != COMPRESSION_CCITTFAX3) return 0;
    int32_t r = CreateGroup3Options(driver, kFirstSettingChoice, kFirstSettingChoice + 1);
    // The choices are the values Start accepts, so a larger kMaxKFactor needs a longer list here.
    if (r == 0) r = CreateLongSetting(driver, kTagKFactor, kFirstSettingChoice + 1, 0, {0, 1, 2, 3, 4}, 0);
    return r;
}

// Names the settings that CreateSettings makes; the two have to change together.
std::vector<uint16_t> FaxEncoder::SettingTags() const {
    if (compression_ != COMPRESSION_CCITTFAX3) return {};
    return {kGroup3Options, kTagKFactor};
}

// ---- FaxDecoder -------------------------------------------------------------------

bool FaxDecoder::HasG3() const {
    return std::find(compressions_.begin(), compressions_.end(), COMPRESSION_CCITTFAX3) != compressions_.end();
}

std::vector<Form> FaxDecoder::Forms() const {
    std::vector<Form> forms;
    for (int32_t compression : compressions_)
        forms.push_back({{{kFillOrder, kAny, 1}, {kCompression, compression, kCompressionRuns}, {kRunForm, kAny, 0}}});
    return forms;
}

int32_t FaxDecoder::Describe(const Format &in, const Form &, Format &out) {
    const int32_t fill = in.Value(kFillOrder);
    // The form lets any fill order in, so values other than the two known ones are turned away
    // here.
    if (!BilevelInput(in) || (fill != FILLORDER_MSB2LSB && fill != FILLORDER_LSB2MSB)) return ZEL_FILTER_ERR_FORMAT;
    out.Erase(kGroup3Options);  // the runs are no G3 data
    return 0;
}

StartResult FaxDecoder::Start(const Zone &zone) {
    StripFormat format;
    format.width = zone.in.Width();
    format.length = zone.in.Length();
    format.photometric = PHOTOMETRIC_MINISWHITE;
    format.compression = static_cast<uint16_t>(zone.in.Value(kCompression));
    format.fillOrder = static_cast<uint16_t>(zone.in.Value(kFillOrder));
    if (format.compression == COMPRESSION_CCITTFAX3) {
        if (int32_t r = Group3OptionsOf(zone.in, driver(), &format.group3Options)) return Refused(r);
    }
    // The limit comes from the input format, and with a length of 0 it is the fixed 256 MiB.
    return std::make_unique<DecodeToRuns>(format, CodedLimit(zone.in));
}

int32_t FaxDecoder::CreateSettings(ZelDrvD *driver) {
    return HasG3() ? CreateGroup3Options(driver, kFirstSettingChoice, 0) : 0;
}

std::vector<uint16_t> FaxDecoder::SettingTags() const {
    if (!HasG3()) return {};
    return {kGroup3Options};
}

}  // namespace zelfax
