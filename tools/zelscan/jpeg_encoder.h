// A JPEG coder over libjpeg-turbo for zelscan's writers: 8-bit gray and
// RGB rows (in the pipe's layout) to a baseline JFIF stream on a stdio
// stream, with the page's resolution in the JFIF header. libjpeg reports
// errors by longjmp; every call into it runs inside a frame that holds no
// object with a destructor.
#ifndef ZELSCAN_JPEG_ENCODER_H
#define ZELSCAN_JPEG_ENCODER_H

#include <cstdio>
#include <memory>

#include "image_writer.h"

namespace zelscan {

class JpegEncoder {
public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder &) = delete;
    JpegEncoder &operator=(const JpegEncoder &) = delete;

    // Whether the coder takes pages of this layout.
    static bool Takes(const PageGeometry &g);

    // Starts an image on out (which stays the caller's).
    bool Start(FILE *out, const PageGeometry &g, int quality);
    // The next rows, count rows of g.RowBytes() each.
    bool Rows(const uint8_t *rows, uint32_t count);
    bool Finish();
    // What libjpeg said when a call answered false.
    const char *error() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace zelscan

#endif
