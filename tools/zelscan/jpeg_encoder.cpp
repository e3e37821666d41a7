/*
 * Compresses rows of 8-bit gray or color samples into a JPEG stream on a stdio file through
 * libjpeg. Start, Rows and Finish run in that order on one shared State. A fatal libjpeg error
 * must not return to the library, so each of them sets its own jump target and turns a jump into
 * false.
 */
#include "jpeg_encoder.h"

// jpeglib.h needs FILE and size_t first.
#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace zelscan {

struct JpegEncoder::State {
    jpeg_compress_struct coder{};
    jpeg_error_mgr errors{};
    jmp_buf jump{};
    bool created = false;
    PageGeometry geometry;
    std::vector<uint8_t> row;  // a row in the pipe's layout, where it needs one
    char message[JMSG_LENGTH_MAX] = {};
};

namespace {

// client_data, set in Start, leads back to the State. The text is formatted before the jump so
// that error() can give it afterwards.
[[noreturn]] void OnError(j_common_ptr coder) {
    auto *state = static_cast<JpegEncoder::State *>(coder->client_data);
    (*coder->err->format_message)(coder, state->message);
    std::longjmp(state->jump, 1);
}

// Replaces libjpeg's default, which prints to stderr.
void OnMessage(j_common_ptr) {}

}  // namespace

JpegEncoder::JpegEncoder() : state_(std::make_unique<State>()) {}

JpegEncoder::~JpegEncoder() {
    if (state_->created) jpeg_destroy_compress(&state_->coder);
}

bool JpegEncoder::Takes(const PageGeometry &g) {
    if (g.bitsPerSample != 8 || g.Coded()) return false;
    const uint16_t p = g.Photometric();
    if (g.samplesPerPixel == 1) return p == photometric::kBlackIsZero || p == photometric::kWhiteIsZero;
    return g.samplesPerPixel == 3 && (p == photometric::kRgb || p == photometric::kBgr);
}

const char *JpegEncoder::error() const { return state_->message[0] ? state_->message : "libjpeg error"; }

bool JpegEncoder::Start(FILE *out, const PageGeometry &g, int quality) {
    State &s = *state_;
    s.geometry = g;
    // Left empty when the rows need no conversion; Rows tests for that.
    s.row.assign(NeedsPipeLayout(g) ? static_cast<size_t>(g.RowBytes()) : 0, 0);
    if (setjmp(s.jump)) return false;
    if (!s.created) {
        // The error manager must be in place before jpeg_create_compress, which can itself fail.
        s.coder.err = jpeg_std_error(&s.errors);
        s.errors.error_exit = OnError;
        s.errors.output_message = OnMessage;
        s.coder.client_data = &s;
        jpeg_create_compress(&s.coder);
        s.created = true;
    }
    jpeg_stdio_dest(&s.coder, out);
    s.coder.image_width = g.width;
    s.coder.image_height = g.length;
    s.coder.input_components = g.samplesPerPixel;
    s.coder.in_color_space = g.samplesPerPixel == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // Needs in_color_space set, and resets quality and density, so those follow it.
    jpeg_set_defaults(&s.coder);
    jpeg_set_quality(&s.coder, quality, TRUE);
    if (g.xResolution > 0 && g.yResolution > 0) {
        s.coder.write_JFIF_header = TRUE;
        s.coder.density_unit = 1;  // dots per inch
        // Adding 0.5 makes the cast round: 299.7 becomes 300.2, then 300. The cap keeps the value
        // within 16 bits.
        s.coder.X_density = static_cast<UINT16>(std::min(65535.0, g.xResolution + 0.5));
        s.coder.Y_density = static_cast<UINT16>(std::min(65535.0, g.yResolution + 0.5));
    }
    jpeg_start_compress(&s.coder, TRUE);
    return true;
}

bool JpegEncoder::Rows(const uint8_t *rows, uint32_t count) {
    State &s = *state_;
    const size_t rowBytes = static_cast<size_t>(s.geometry.RowBytes());
    if (setjmp(s.jump)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *row = rows + size_t{i} * rowBytes;
        if (!s.row.empty()) {
            ToPipeLayout(s.geometry, row, s.row.data());
            row = s.row.data();
        }
        JSAMPROW pointer = const_cast<JSAMPROW>(row);
        jpeg_write_scanlines(&s.coder, &pointer, 1);
    }
    return true;
}

bool JpegEncoder::Finish() {
    State &s = *state_;
    if (setjmp(s.jump)) return false;
    // Fails through OnError if fewer than image_height rows arrived.
    jpeg_finish_compress(&s.coder);
    return true;
}

}  // namespace zelscan
