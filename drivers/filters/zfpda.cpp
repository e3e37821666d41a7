// ZFPDA, the PDA file packer: the pages of a stack, uncompressed or coded
// by the G3 or G4 encoders, in one PDA file, a container of our own whose
// layout drivers/filters/README.md defines (nothing else does): a
// 16-byte file header, then a record for each page, each its fields
// (size, depth, compression, photometric, resolution, colour map, data
// length) and its data. The zones of a stack carry the file in order: the
// first the file header and its page, each other zone its page, so the
// bytes of a stack's zones one after another are the file, and the file
// ends after the last page (no trailer: nothing comes after the last
// page's zone).
//
// A page of uncompressed rows of a known length goes on as its rows come;
// coded data, and rows of an unknown length, wait in a store until the
// zone ends, since the record gives their length first. For G3 data the
// record keeps the Group3Options (tag 292) that a set through the pipe
// gives this filter as it gives the G3 encoder.

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "imgkit/imgkit.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFPDA Version 1.0");
ZEL_TEXT(129, "+PDA File Packer");
ZEL_TEXT(150, "+PDA File Packer");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;
using zelkit::ByteStore;
using zelimg::Le16;
using zelimg::Le32;

constexpr uint32_t kPageFields = 60;  // a record's bytes before its colour map

// What the zones of a stack have sent.
struct PdaFile {
    bool headed = false;
};

std::vector<uint8_t> FileHeader() {
    std::vector<uint8_t> h = {'P', 'D', 'A', 0x1A};
    Le16(h, 1);   // version
    Le16(h, 16);  // header size
    Le32(h, 0);   // flags
    Le32(h, 0);   // reserved
    return h;
}

std::vector<uint8_t> PageRecord(const Format &in, uint32_t rows, uint64_t dataBytes, uint32_t group3Options) {
    const size_t colours = in.Photometric() == kPhotometricPalette ? in.colorMap.size() / 3 : 0;
    std::vector<uint8_t> r = {'P', 'A', 'G', 'E'};
    Le32(r, static_cast<uint32_t>(kPageFields + 6 * colours));
    Le32(r, in.Width());
    Le32(r, rows);
    Le16(r, in.Bits());
    Le16(r, in.Samples());
    Le16(r, static_cast<uint32_t>(in.Value(kCompression)));
    Le16(r, static_cast<uint32_t>(in.Photometric()));
    Le16(r, static_cast<uint32_t>(in.Value(kPlanar)));
    Le16(r, static_cast<uint32_t>(in.Value(kFillOrder)));
    for (const auto &resolution : {in.xResolution, in.yResolution}) {
        const bool known = resolution && resolution->numerator > 0 && resolution->denominator > 0;
        Le32(r, known ? static_cast<uint32_t>(resolution->numerator) : 0);
        Le32(r, known ? static_cast<uint32_t>(resolution->denominator) : 0);
    }
    Le32(r, group3Options);
    Le32(r, static_cast<uint32_t>(dataBytes));
    Le32(r, static_cast<uint32_t>(dataBytes >> 32));
    Le32(r, static_cast<uint32_t>(colours));
    for (size_t i = 0; i < colours * 3; ++i) Le16(r, in.colorMap[i]);
    return r;
}

class PdaPage final : public Conversion {
public:
    PdaPage(const Format &in, PdaFile *file, uint32_t group3Options)
        : in_(in), file_(file ? file : &own_), group3Options_(group3Options) {
        const uint64_t rowBytes = in.RowBytes();
        if (in.Value(kCompression) == kCompressionNone && in.Length() != 0)
            known_ = rowBytes * in.Length();
    }

    int32_t Put(const uint8_t *data, size_t size, Output &out) override {
        if (!known_) return held_.Append(data, size);
        if (received_ == 0 && size > 0) Head(in_.Length(), *known_, out);
        const uint64_t take = std::min<uint64_t>(size, *known_ - received_);
        received_ += take;
        out.Write(data, static_cast<size_t>(take));
        if (take < size) return ZEL_FILTER_ERR_LONG;
        return out.status();
    }

    int32_t End(Output &out) override {
        if (known_) return received_ == *known_ ? out.status() : ZEL_FILTER_ERR_SHORT;
        const uint64_t size = held_.size();
        if (size == 0) return ZEL_FILTER_ERR_SHORT;
        uint32_t rows = in_.Length();
        if (in_.Value(kCompression) == kCompressionNone) {
            // Rows of an unknown length: as many as came, whole.
            const uint64_t rowBytes = in_.RowBytes();
            if (size % rowBytes != 0 || size / rowBytes > 0xFFFFFFFFu) return ZEL_FILTER_ERR_SHORT;
            rows = static_cast<uint32_t>(size / rowBytes);
        }
        Head(rows, size, out);
        return held_.WriteTo(out);
    }

private:
    void Head(uint32_t rows, uint64_t dataBytes, Output &out) {
        if (!file_->headed) {
            file_->headed = true;
            const std::vector<uint8_t> head = FileHeader();
            out.Write(head.data(), head.size());
        }
        const std::vector<uint8_t> record = PageRecord(in_, rows, dataBytes, group3Options_);
        out.Write(record.data(), record.size());
    }

    const Format in_;
    PdaFile own_;  // a zone outside a stack: a file of its one page
    PdaFile *file_;
    const uint32_t group3Options_;
    std::optional<uint64_t> known_;
    uint64_t received_ = 0;
    ByteStore held_;
};

class Packer final : public Filter {
public:
    std::vector<Form> Forms() const override {
        return {
            {{{kCompression, 1, 1}, {kFilePacking, kNotPacked, FilePacking(kFilePda, 1)}, {kDoubleLines, 0, 0}}},
            {{{kCompression, 3, 3}, {kFilePacking, kNotPacked, FilePacking(kFilePda, 3)}, {kDoubleLines, 0, 0}, {kPrepared, 1, 1}}},
            {{{kCompression, 4, 4}, {kFilePacking, kNotPacked, FilePacking(kFilePda, 4)}, {kDoubleLines, 0, 0}, {kPrepared, 1, 1}}},
        };
    }
    int32_t Describe(const Format &in, const Form &, Format &) override {
        const bool coded = in.Value(kCompression) != kCompressionNone;
        if (in.RowBytes() == 0 || (coded && (in.Bits() != 1 || in.Samples() != 1))) return ZEL_FILTER_ERR_FORMAT;
        if (in.Photometric() == kPhotometricPalette && in.colorMap.size() != 3u << in.Bits()) return ZEL_FILTER_ERR_FORMAT;
        return 0;
    }
    StartResult Start(const Zone &zone) override {
        // G3 data: the options their format carries from the encoder,
        // else this filter's setting.
        uint32_t options = 0;
        if (zone.in.Value(kCompression) == 3) {
            if (int32_t r = Group3OptionsOf(zone.in, driver(), &options)) return Refused(r);
        }
        return std::make_unique<PdaPage>(zone.in, static_cast<PdaFile *>(zone.stack), options);
    }
    int32_t CreateSettings(ZelDrvD *driver) override {
        // Not listed among the tags it answers for a chain: the G3 encoder
        // in front answers Group3Options, and its sets come down the pipe
        // to this record as well.
        return CreateGroup3Options(driver, kFirstSettingChoice, 0);
    }
    int32_t StackStarted(ZelDrvD *, void **object) override {
        *object = new PdaFile();
        return 0;
    }
    int32_t StackEnded(ZelDrvD *, void *object, Output &) override {
        delete static_cast<PdaFile *>(object);
        return 0;
    }
};

}  // namespace

ZEL_FILTER_MAIN(Packer)
