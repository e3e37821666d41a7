// ZFJPGENC, the JPEG encoder over libjpeg-turbo: 8-bit gray, RGB, BGR or
// palette images to a JPEG stream per zone, in the variant the argument
// names:
// - none: compression 6, a baseline JPEG interchange stream (SOI to EOI)
//   without a JFIF marker, as a TIFF strip of JPEG data holds it;
// - W: compression 50014, the same stream as a JFIF file (the APP0 marker
//   with the image's resolution in dots per inch);
// - P: compression 50015, a progressive JFIF file.
// Colour is coded as YCbCr with the chroma halved both ways, gray as one
// component. A palette image is coded as the colours of its colour map
// (three components; the tags keep photometric 3, the form of the
// conversion table). Gray of photometric 0 is coded as its samples are,
// so that a reader that knows the photometric gets the samples back.
// The quality (1 to 100, default 75) is the filter's tag 0x5E1; a set
// outside the range is refused ("Scanner parameters are incorrect.").
//
// libjpeg writes the image's height in its header: with a known length
// the rows are coded as they arrive; with an unknown one they wait in a
// RowStore until the zone ends.

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which needs FILE and size_t
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "imgkit/imgkit.h"
#include "kit/pixels.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFJPGENC Version 1.0");
ZEL_TEXT(129, "+JPEG Encoder");
ZEL_TEXT(150, "+JPEG Encoder");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;
using zelkit::HeightFirst;

#ifndef JCS_EXTENSIONS
#error "libjpeg-turbo's colour space extensions (JCS_EXT_BGR) are needed"
#endif

constexpr uint16_t kTagQuality = 0x5E1;
constexpr int32_t kDefaultQuality = 75;

enum class Variant { Plain, Jfif, Progressive };
enum Case { kBgr = 1, kPalette, kGray, kRgb };

int32_t CompressionOf(Variant v) {
    switch (v) {
    case Variant::Jfif: return 50014;
    case Variant::Progressive: return 50015;
    default: return 6;
    }
}

// libjpeg's errors end the call that met them (longjmp back to Guard);
// its messages are not printed.
struct ErrorManager {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1); }
void NoMessage(j_common_ptr) {}

// The compressed bytes go to the zone's Output through a buffer of our
// own, sent on when it fills and after every call.
struct Destination {
    jpeg_destination_mgr mgr;
    Output *out;
    uint8_t buffer[16384];

    void Reset() {
        mgr.next_output_byte = buffer;
        mgr.free_in_buffer = sizeof buffer;
    }
    void Drain() {
        out->Write(buffer, sizeof buffer - mgr.free_in_buffer);
        Reset();
    }
};

void InitDestination(j_compress_ptr cinfo) { reinterpret_cast<Destination *>(cinfo->dest)->Reset(); }
boolean EmptyBuffer(j_compress_ptr cinfo) {
    auto *d = reinterpret_cast<Destination *>(cinfo->dest);
    d->mgr.free_in_buffer = 0;
    d->Drain();
    return TRUE;
}
void TermDestination(j_compress_ptr cinfo) { reinterpret_cast<Destination *>(cinfo->dest)->Drain(); }

class JpegRows final : public HeightFirst {
public:
    JpegRows(const Format &in, int form, Variant variant, int quality, const PixelReader &reader)
        : HeightFirst(in.RowBytes(), in.Length()),
          form_(form),
          variant_(variant),
          quality_(quality),
          reader_(reader),
          width_(in.Width()),
          xDpi_(zelimg::Dpi(in.xResolution)),
          yDpi_(zelimg::Dpi(in.yResolution)) {
        std::memset(&cinfo_, 0, sizeof cinfo_);
        cinfo_.err = jpeg_std_error(&error_.mgr);
        error_.mgr.error_exit = ErrorExit;
        error_.mgr.output_message = NoMessage;
        destination_.mgr.init_destination = InitDestination;
        destination_.mgr.empty_output_buffer = EmptyBuffer;
        destination_.mgr.term_destination = TermDestination;
    }
    ~JpegRows() override {
        if (created_) jpeg_destroy_compress(&cinfo_);
    }
    int32_t Create() {
        if (setjmp(error_.jump)) return ZERR_NO_MEMORY;
        jpeg_create_compress(&cinfo_);
        created_ = true;
        cinfo_.dest = &destination_.mgr;
        return 0;
    }

private:
    int32_t Begin(uint32_t height, Output &out) override {
        destination_.out = &out;
        if (setjmp(error_.jump)) return ZEL_FILTER_ERR_FORMAT;  // a size libjpeg does not take
        cinfo_.image_width = width_;
        cinfo_.image_height = height;
        switch (form_) {
        case kBgr:
            cinfo_.in_color_space = JCS_EXT_BGR;
            cinfo_.input_components = 3;
            break;
        case kRgb:
        case kPalette:
            cinfo_.in_color_space = JCS_RGB;
            cinfo_.input_components = 3;
            break;
        default:
            cinfo_.in_color_space = JCS_GRAYSCALE;
            cinfo_.input_components = 1;
            break;
        }
        jpeg_set_defaults(&cinfo_);
        jpeg_set_quality(&cinfo_, quality_, TRUE);
        if (variant_ == Variant::Progressive) jpeg_simple_progression(&cinfo_);
        cinfo_.write_JFIF_header = variant_ == Variant::Plain ? FALSE : TRUE;
        if (xDpi_ && yDpi_) {
            cinfo_.density_unit = 1;
            cinfo_.X_density = static_cast<UINT16>(xDpi_);
            cinfo_.Y_density = static_cast<UINT16>(yDpi_);
        }
        jpeg_start_compress(&cinfo_, TRUE);
        destination_.Drain();
        if (form_ == kPalette) rgb_.resize(size_t{width_} * 3);
        return out.status();
    }

    int32_t Take(const uint8_t *rows, size_t count, Output &out) override {
        destination_.out = &out;
        pointers_.resize(form_ == kPalette ? 1 : count);
        const size_t step = static_cast<size_t>(rowBytes());
        if (setjmp(error_.jump)) return ZERR_CONTROL_SOFTWARE;
        if (form_ == kPalette) {
            // One row at a time through its colours.
            for (size_t k = 0; k < count; ++k) {
                reader_.Rgb(rows + k * step, rgb_.data());
                pointers_[0] = rgb_.data();
                jpeg_write_scanlines(&cinfo_, pointers_.data(), 1);
            }
        } else {
            for (size_t k = 0; k < count; ++k) pointers_[k] = const_cast<JSAMPROW>(rows + k * step);
            jpeg_write_scanlines(&cinfo_, pointers_.data(), static_cast<JDIMENSION>(count));
        }
        destination_.Drain();
        return out.status();
    }

    int32_t Done(Output &out) override {
        destination_.out = &out;
        if (setjmp(error_.jump)) return ZERR_CONTROL_SOFTWARE;
        jpeg_finish_compress(&cinfo_);
        return out.status();
    }

    const int form_;
    const Variant variant_;
    const int quality_;
    const PixelReader reader_;
    const uint32_t width_, xDpi_, yDpi_;
    jpeg_compress_struct cinfo_;
    ErrorManager error_;
    Destination destination_{};
    bool created_ = false;
    std::vector<JSAMPROW> pointers_;
    std::vector<uint8_t> rgb_;
};

class Encoder final : public Filter {
public:
    int32_t SetArgument(std::string_view argument) override {
        if (argument.empty()) variant_ = Variant::Plain;
        else if (argument == "W" || argument == "w") variant_ = Variant::Jfif;
        else if (argument == "P" || argument == "p") variant_ = Variant::Progressive;
        else return ZEL_FILTER_ERR_ARGUMENT;
        return 0;
    }

    // The conversion table's forms (BGR, an 8-bit palette, gray of
    // photometric 1 and 0), then RGB as TESTSCAN and most scanners send
    // colour.
    std::vector<Form> Forms() const override {
        constexpr int32_t A = kAny;
        const int32_t c = CompressionOf(variant_);
        return {
            {{{259, 1, c}, {262, 120, 120}, {284, 1, 1}, {1688, A, 1}}, kBgr},
            {{{259, 1, c}, {262, 3, 3}, {277, 1, 1}, {258, 8, 8}, {1688, A, 1}}, kPalette},
            {{{259, 1, c}, {262, 1, 1}, {258, 8, 8}, {1688, A, 1}}, kGray},
            {{{259, 1, c}, {262, 0, 0}, {258, 8, 8}, {1688, A, 1}}, kGray},
            {{{259, 1, c}, {262, 2, 2}, {284, 1, 1}, {1688, A, 1}}, kRgb},
        };
    }

    int32_t Describe(const Format &in, const Form &form, Format &) override {
        PixelReader reader;
        return Codable(in, form.id, &reader) ? 0 : ZEL_FILTER_ERR_FORMAT;
    }

    StartResult Start(const Zone &zone) override {
        PixelReader reader;
        if (!Codable(zone.in, zone.form.id, &reader)) return nullptr;
        // The kit refuses a set outside the range; a settings file may
        // still bring one, and the nearest end of the range stands for it.
        const int32_t quality = std::clamp(ReadLong(driver(), kTagQuality, kDefaultQuality), 1, 100);
        auto rows = std::make_unique<JpegRows>(zone.in, zone.form.id, variant_, quality, reader);
        if (rows->Create() != 0) throw std::bad_alloc();
        return rows;
    }

    int32_t CreateSettings(ZelDrvD *driver) override {
        int32_t r = ZelTagCreate(driver, 0, kTagQuality, ZEL_TYPE_LONG);
        if (r == 0) r = ZelChoiceCreate1(driver, ZEL_CHOICE_RANGE, ZEL_TYPE_LONG, 3);
        if (r == 0) r = ZelChoiceCreate2(driver, kFirstSettingChoice, kTagQuality, 0);
        if (r == 0) r = ZelChoiceSetLong(driver, kFirstSettingChoice, ZEL_CHOICE_FIRST, 1);
        if (r == 0) r = ZelChoiceSetLong(driver, kFirstSettingChoice, ZEL_CHOICE_STEP, 1);
        if (r == 0) r = ZelChoiceSetLong(driver, kFirstSettingChoice, ZEL_CHOICE_LAST, 100);
        if (r == 0) r = ZelTagSetLong(driver, kTagQuality, 0, kDefaultQuality);
        return r;
    }
    std::vector<uint16_t> SettingTags() const override { return {kTagQuality}; }

private:
    static bool Codable(const Format &in, int form, PixelReader *reader) {
        // libjpeg's largest side; a length of 0 is learnt at the end.
        if (in.Width() == 0 || in.Width() > JPEG_MAX_DIMENSION || in.Length() > JPEG_MAX_DIMENSION) return false;
        if (in.Value(kPlanar) != kPlanarChunky || in.Bits() != 8) return false;
        switch (form) {
        case kBgr:
        case kRgb:
            return in.Samples() == 3;
        case kPalette:
            return reader->Init(in);
        default:
            return in.Samples() == 1;
        }
    }

    Variant variant_ = Variant::Plain;
};

}  // namespace

ZEL_FILTER_MAIN(Encoder)
