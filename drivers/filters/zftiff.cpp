// ZFTIFF, the TIFF file packer: the data of each page, uncompressed (1) or
// coded (2, 3 and 4 by the fax encoders, 5 by the LZW encoder, 32773 by
// the PackBits encoder), packed into a TIFF file: one file for each stack,
// one page (image file directory) in it for each page of the stack, each
// page's data one strip. What leaves the filter are the bytes of that
// file, in order: a page's bytes when its zone ends (its coded data are
// held until then, since the directory that follows them needs their
// size; uncompressed rows of a known length go on at once).
//
// A page is laid out as its strip, the values that do not fit a directory
// entry, and its directory. The four bytes after a directory that link it
// to the next one are the first bytes of the next page; after the last
// page they are 0 (no next directory), which only the end of the stack
// tells: they are the stack's own bytes, sent as it ends (a zone outside
// a stack ends its file itself).
//
// The directory gives the width, length, bits and samples, compression,
// photometric interpretation, the fill order of fax data, the
// resolutions, the colour map of a palette image, and for G3 data their
// T4Options: the Group3Options (tag 292) their format carries from the G3
// encoder, else this filter's setting of that tag. Line-planar and
// plane-by-plane data have no TIFF strip of their own and are refused, as
// is reversed colour (photometric 120).

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFTIFF Version 1.0");
ZEL_TEXT(129, "+TIFF File Packer");
ZEL_TEXT(150, "+TIFF File Packer");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

// What a stack's file has sent so far.
struct TiffFile {
    uint64_t sent = 0;
    bool linkOwed = false;  // the last directory's link to the next

    // The link of the last directory: none follows.
    int32_t End(Output &out) {
        if (!linkOwed) return 0;
        const uint8_t none[4] = {0, 0, 0, 0};
        out.Write(none, sizeof none);
        linkOwed = false;
        sent += sizeof none;
        return out.status();
    }
};

// TIFF field types.
enum : uint16_t { kShort = 3, kLong = 4, kRational = 5 };

struct Entry {
    uint16_t tag, type;
    uint32_t count;
    std::vector<uint8_t> value;  // count values, little-endian
};

void Put16(std::vector<uint8_t> &b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t> &b, uint32_t v) {
    for (int s = 0; s < 32; s += 8) b.push_back(static_cast<uint8_t>(v >> s));
}
Entry Short(uint16_t tag, std::vector<uint32_t> values) {
    Entry e{tag, kShort, static_cast<uint32_t>(values.size()), {}};
    for (uint32_t v : values) Put16(e.value, v);
    return e;
}
Entry Long(uint16_t tag, uint32_t value) {
    Entry e{tag, kLong, 1, {}};
    Put32(e.value, value);
    return e;
}
Entry Ratio(uint16_t tag, const Rational &r) {
    Entry e{tag, kRational, 1, {}};
    Put32(e.value, static_cast<uint32_t>(r.numerator));
    Put32(e.value, static_cast<uint32_t>(r.denominator));
    return e;
}

class PackPage final : public Conversion {
public:
    PackPage(const Format &in, TiffFile *file, uint32_t group3Options)
        : in_(in), file_(file ? file : &own_), group3Options_(group3Options) {
        if (in.Value(kCompression) == 1 && in.Length() != 0) knownSize_ = in.RowBytes() * in.Length();
    }

    int32_t Put(const uint8_t *data, size_t size, Output &out) override {
        if (knownSize_) {
            if (size > *knownSize_ - received_) return ZEL_FILTER_ERR_LONG;
            if (received_ == 0)
                if (int32_t r = SendPrefix(*knownSize_, out)) return r;
            received_ += size;
            out.Write(data, size);
            return out.status();
        }
        received_ += size;
        return held_.Append(data, size);
    }

    int32_t End(Output &out) override {
        uint32_t length = in_.Length();
        const uint64_t rowBytes = in_.RowBytes();
        if (knownSize_ && received_ != *knownSize_) return ZEL_FILTER_ERR_SHORT;
        if (received_ == 0) return ZEL_FILTER_ERR_SHORT;
        if (length == 0) {
            // Only rows that are not coded tell their number.
            if (in_.Value(kCompression) != 1 || received_ % rowBytes != 0) return ZEL_FILTER_ERR_MISMATCH;
            length = static_cast<uint32_t>(std::min<uint64_t>(received_ / rowBytes, UINT32_MAX));
        } else if (in_.Value(kCompression) == 1 && received_ != rowBytes * length) {
            return ZEL_FILTER_ERR_SHORT;
        }
        if (!knownSize_) {
            if (int32_t r = SendPrefix(received_, out)) return r;
            if (int32_t r = held_.WriteTo(out)) return r;
        }
        if (int32_t r = SendDirectory(length, out)) return r;
        // Outside a stack the zone's page is the file's last.
        return file_ == &own_ ? own_.End(out) : 0;
    }

private:
    // The header (the first page) or the link from the page before: both
    // name where this page's directory will be.
    int32_t SendPrefix(uint64_t stripSize, Output &out) {
        const uint64_t prefix = file_->linkOwed ? 4 : 8;
        start_ = file_->sent + prefix;
        stripSize_ = stripSize;
        const uint64_t directory = Align(start_ + stripSize_) + ExternalSize();
        if (directory + DirectorySize() > UINT32_MAX) return ZEL_FILTER_ERR_LONG;
        std::vector<uint8_t> bytes;
        if (file_->linkOwed) {
            Put32(bytes, static_cast<uint32_t>(directory));
        } else {
            bytes = {'I', 'I', 42, 0};
            Put32(bytes, static_cast<uint32_t>(directory));
        }
        out.Write(bytes.data(), bytes.size());
        file_->sent += prefix;
        file_->linkOwed = false;
        return out.status();
    }

    static uint64_t Align(uint64_t at) { return at + (at & 1); }

    std::vector<Entry> Entries(uint32_t length) const {
        const auto samples = static_cast<uint32_t>(in_.Samples());
        const int32_t compression = in_.Value(kCompression);
        int32_t photometric = in_.Photometric();
        if (photometric == kPhotometricPcxPalette) photometric = 1;  // one bit, 0 = black
        std::vector<Entry> e;
        e.push_back(Long(256, in_.Width()));
        e.push_back(Long(257, length));
        e.push_back(Short(258, std::vector<uint32_t>(samples, in_.Bits())));
        e.push_back(Short(259, {static_cast<uint32_t>(compression)}));
        e.push_back(Short(262, {static_cast<uint32_t>(photometric)}));
        if (compression >= 2 && compression <= 4) e.push_back(Short(266, {static_cast<uint32_t>(in_.Value(kFillOrder))}));
        e.push_back(Long(273, static_cast<uint32_t>(start_)));
        e.push_back(Short(277, {samples}));
        e.push_back(Long(278, length));
        e.push_back(Long(279, static_cast<uint32_t>(stripSize_)));
        if (in_.xResolution && in_.yResolution) {
            e.push_back(Ratio(282, *in_.xResolution));
            e.push_back(Ratio(283, *in_.yResolution));
        }
        e.push_back(Short(284, {1}));
        if (compression == 3) e.push_back(Long(292, group3Options_));
        if (in_.xResolution && in_.yResolution) e.push_back(Short(296, {2}));
        if (photometric == kPhotometricPalette) e.push_back(Short(320, {in_.colorMap.begin(), in_.colorMap.end()}));
        return e;
    }
    uint64_t ExternalSize() const {
        uint64_t size = 0;
        for (const Entry &e : Entries(0))
            if (e.value.size() > 4) size += Align(e.value.size());
        return size;
    }
    uint64_t DirectorySize() const { return 2 + 12 * Entries(0).size(); }

    int32_t SendDirectory(uint32_t length, Output &out) {
        const std::vector<Entry> entries = Entries(length);
        std::vector<uint8_t> bytes;
        uint64_t at = start_ + stripSize_;
        if (at & 1) {
            bytes.push_back(0);
            ++at;
        }
        // The values that do not fit an entry, each on an even offset,
        // then the entries.
        for (const Entry &e : entries) {
            if (e.value.size() <= 4) continue;
            bytes.insert(bytes.end(), e.value.begin(), e.value.end());
            if (e.value.size() & 1) bytes.push_back(0);
        }
        Put16(bytes, static_cast<uint32_t>(entries.size()));
        uint64_t external = at;
        for (const Entry &e : entries) {
            Put16(bytes, e.tag);
            Put16(bytes, e.type);
            Put32(bytes, e.count);
            if (e.value.size() <= 4) {
                std::vector<uint8_t> inline4 = e.value;
                inline4.resize(4, 0);
                bytes.insert(bytes.end(), inline4.begin(), inline4.end());
            } else {
                Put32(bytes, static_cast<uint32_t>(external));
                external += Align(e.value.size());
            }
        }
        out.Write(bytes.data(), bytes.size());
        file_->sent = start_ + stripSize_ + bytes.size();
        file_->linkOwed = true;
        return out.status();
    }

    Format in_;
    TiffFile own_;
    TiffFile *file_;
    uint32_t group3Options_;
    std::optional<uint64_t> knownSize_;
    uint64_t received_ = 0, start_ = 0, stripSize_ = 0;
    ByteStore held_;
};

class Packer final : public Filter {
public:
    std::vector<Form> Forms() const override {
        auto form = [](int32_t compression, bool prepared) {
            Form f{{{kCompression, compression, compression},
                    {kFilePacking, kNotPacked, FilePacking(kFileTiff, compression)}}};
            if (prepared) f.rules.push_back({kPrepared, 1, 1});
            return f;
        };
        return {form(3, true), form(4, true), form(2, true), form(32773, true), form(1, false), form(5, true)};
    }
    int32_t Describe(const Format &in, const Form &, Format &) override {
        const int32_t photometric = in.Photometric();
        const bool planar = in.Samples() == 1 || in.Value(kPlanar) == kPlanarChunky;
        const bool known = photometric == 0 || photometric == 1 || photometric == 2 || photometric == 3 ||
                           (photometric == kPhotometricPcxPalette && in.Bits() == 1);
        const bool map = photometric != 3 || in.colorMap.size() == 3u << in.Bits();
        return in.RowBytes() > 0 && planar && known && map ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override {
        uint32_t options = 0;
        if (zone.in.Value(kCompression) == 3) {
            if (int32_t r = Group3OptionsOf(zone.in, driver(), &options)) return Refused(r);
        }
        return std::make_unique<PackPage>(zone.in, static_cast<TiffFile *>(zone.stack), options);
    }
    int32_t CreateSettings(ZelDrvD *driver) override {
        // For G3 data whose format does not say how they are coded. Not
        // listed among the tags it answers for a chain: the G3 encoder in
        // front answers Group3Options, and its sets come down the pipe to
        // this record as well.
        return CreateGroup3Options(driver, kFirstSettingChoice, 0);
    }
    int32_t StackStarted(ZelDrvD *, void **object) override {
        *object = new TiffFile();
        return 0;
    }
    int32_t StackEnded(ZelDrvD *, void *object, Output &out) override {
        std::unique_ptr<TiffFile> file(static_cast<TiffFile *>(object));
        return file->End(out);
    }
};

}  // namespace

ZEL_FILTER_MAIN(Packer)
