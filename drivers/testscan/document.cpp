/*
 * Draws a page of text as ink coverage, one byte a pixel, and converts it to gray, colour or
 * one-bit rows. BuildDocument checks the request, opens the font, then puts text, border and
 * specks on one Canvas before the conversion. That order matters: a speck goes only where no ink
 * lies yet, so text and border must already be there. DrawLine and DrawBorder share one Turn,
 * which keeps the print and the paper's edge at the same angle.
 */
#include "document.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <sys/stat.h>

namespace testscan {

// The last entry is a printf format taking one unsigned number; the others are returned as they
// stand. A new line of text therefore goes before the last one.
const char *const kDocumentLines[] = {
    "Annual Report of the Garden Society",
    "The quick brown fox jumps over the lazy dog near the river.",
    "Seven farmers planted apple trees along the old stone wall.",
    "Every morning the baker opens his shop at half past six.",
    "Bright yellow flowers grow beside the quiet country road.",
    "Our members collected twelve baskets of fresh vegetables.",
    "The meeting will take place on Thursday in the village hall.",
    "Please bring your notes, a pencil and a warm cup of tea.",
    "This is sheet number %u of the stack.",
};
const size_t kDocumentLineCount = sizeof kDocumentLines / sizeof kDocumentLines[0];

// An index past the end gives an empty string, not an error.
std::string DocumentLine(size_t i, uint32_t sheet) {
    if (i >= kDocumentLineCount) return {};
    if (i + 1 < kDocumentLineCount) return kDocumentLines[i];
    // The last line with a ten-digit sheet number takes 45 characters, so 96 bytes leave room;
    // snprintf would cut a longer text short.
    char line[96];
    std::snprintf(line, sizeof line, kDocumentLines[i], static_cast<unsigned>(sheet));
    return line;
}

std::string DocumentFontPath() {
    static const char *const kCandidates[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",  // Debian, Ubuntu
        "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",  // Fedora
        "/usr/share/fonts/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/TTF/DejaVuSans.ttf",  // Arch
    };
    for (const char *path : kCandidates) {
        struct stat st;
        // stat follows symbolic links, so a link to a font file counts, while a directory of that
        // name does not.
        if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
    return {};
}

namespace {

// Sizes in points and places in inches: the title, then the lines, an inch
// from the left edge; baselines a quarter inch apart, the first 1.25 inches
// from the top.
constexpr double kTitlePoints = 18.0;
constexpr double kLinePoints = 12.0;
constexpr double kLeftInches = 1.0;
constexpr double kFirstBaselineInches = 1.25;
constexpr double kTitleGapInches = 0.4;
constexpr double kLineStepInches = 0.25;

// Ink coverage of the area, 0 paper to 255 black, one byte a pixel.
struct Canvas {
    uint32_t width, length;
    std::vector<uint8_t> ink;
    uint8_t &at(uint32_t x, uint32_t y) { return ink[size_t{y} * width + x]; }
};

// Owns both handles. They start null so that the destructor copes with a failure after either step
// of opening. The face goes first, because closing the library frees its faces too and would leave
// this pointer dangling.
struct FreeType {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeType() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

// The page's frame: pixel positions turn about the area's centre by the
// skew as points on paper do, so with unequal resolutions the turn is
// scaled to the pixels' shape.
struct Turn {
    double c, s;          // cosine and sine of the skew
    double xdpi, ydpi;
    double cx, cy;        // the centre in pixels
    // Takes an upright page position to its turned place. The offset is rotated in inches, not
    // pixels: at 300 by 200 dpi and 30 degrees, a point 300 pixels right of the centre lands about
    // 260 pixels right and 100 down. As y grows downwards, a positive angle turns clockwise.
    void Apply(double x, double y, double *ox, double *oy) const {
        const double dx = (x - cx) / xdpi, dy = (y - cy) / ydpi;
        *ox = cx + (c * dx - s * dy) * xdpi;
        *oy = cy + (s * dx + c * dy) * ydpi;
    }
    // The inverse of Apply: the same rotation with the sine's sign changed, leading from a pixel
    // of the area back to the upright page.
    void Undo(double x, double y, double *ox, double *oy) const {
        const double dx = (x - cx) / xdpi, dy = (y - cy) / ydpi;
        *ox = cx + (c * dx + s * dy) * xdpi;
        *oy = cy + (-s * dx + c * dy) * ydpi;
    }
};

// Here left and baseline are pixels on the upright page, before the turn. The text is taken byte
// by byte as character codes, so it has to stay ASCII.
DocumentStatus DrawLine(FreeType &ft, Canvas &canvas, const Turn &turn, const std::string &text,
                        double points, double left, double baseline) {
    // FreeType takes sizes in 64ths of a point (12 points are 768) and whole dpi, so a fractional
    // resolution is cut down for the glyph size, though not for the positions.
    if (FT_Set_Char_Size(ft.face, 0, static_cast<FT_F26Dot6>(points * 64), static_cast<FT_UInt>(turn.xdpi),
                         static_cast<FT_UInt>(turn.ydpi)))
        return DocumentStatus::FontBroken;
    // The advances first, upright; then each glyph turned, at its turned
    // origin with the fraction of a pixel given to FreeType.
    FT_Set_Transform(ft.face, nullptr, nullptr);
    std::vector<double> origins;
    double pen = left;
    for (unsigned char ch : text) {
        origins.push_back(pen);
        const FT_UInt index = FT_Get_Char_Index(ft.face, ch);
        if (FT_Load_Glyph(ft.face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
            return DocumentStatus::FontBroken;
        // Advances come in 64ths of a pixel. The pen stays a double, so rounding does not add up
        // along the line.
        pen += ft.face->glyph->advance.x / 64.0;
    }
    // FreeType's y axis points up: the turn (clockwise as seen) in its
    // frame, scaled for the pixels' shape.
    FT_Matrix matrix;
    matrix.xx = static_cast<FT_Fixed>(std::lround(turn.c * 65536.0));
    // Entries are 16.16 fixed point. At 300 by 150 dpi with a sine of 0.1, xy is 0.2 (13107) and
    // yx is -0.05 (-3277).
    matrix.xy = static_cast<FT_Fixed>(std::lround(turn.s * turn.xdpi / turn.ydpi * 65536.0));
    matrix.yx = static_cast<FT_Fixed>(std::lround(-turn.s * turn.ydpi / turn.xdpi * 65536.0));
    matrix.yy = static_cast<FT_Fixed>(std::lround(turn.c * 65536.0));
    for (size_t i = 0; i < text.size(); ++i) {
        // A space leaves no ink, and its advance is already in the origins of the glyphs after it.
        if (text[i] == ' ') continue;
        double x = 0, y = 0;
        turn.Apply(origins[i], baseline, &x, &y);
        // The whole pixels place the bitmap and the rest shifts the outline: x = 100.25 gives ix
        // 100 and delta.x 16, y = 50.75 gives iy 50 and delta.y -48, negative because FreeType's y
        // points up.
        const double ix = std::floor(x), iy = std::floor(y);
        FT_Vector delta;
        delta.x = static_cast<FT_Pos>(std::lround((x - ix) * 64.0));
        delta.y = static_cast<FT_Pos>(std::lround(-(y - iy) * 64.0));
        FT_Set_Transform(ft.face, &matrix, &delta);
        const FT_UInt index = FT_Get_Char_Index(ft.face, static_cast<unsigned char>(text[i]));
        if (FT_Load_Glyph(ft.face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER))
            return DocumentStatus::FontBroken;
        const FT_GlyphSlot glyph = ft.face->glyph;
        const FT_Bitmap &bitmap = glyph->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return DocumentStatus::FontBroken;
        const long left0 = static_cast<long>(ix) + glyph->bitmap_left;
        // bitmap_top counts upwards from the baseline to the top row, hence the subtraction. A
        // turned glyph can start outside the area, so the positions are signed and each pixel is
        // checked.
        const long top0 = static_cast<long>(iy) - glyph->bitmap_top;
        for (unsigned r = 0; r < bitmap.rows; ++r) {
            const long py = top0 + r;
            if (py < 0 || py >= static_cast<long>(canvas.length)) continue;
            const unsigned char *src = bitmap.buffer + static_cast<long>(r) * bitmap.pitch;
            for (unsigned c = 0; c < bitmap.width; ++c) {
                const long px = left0 + c;
                if (px < 0 || px >= static_cast<long>(canvas.width) || src[c] == 0) continue;
                uint8_t &cell = canvas.at(static_cast<uint32_t>(px), static_cast<uint32_t>(py));
                // The darker value wins, so where glyph bitmaps overlap the sum cannot wrap past
                // 255 and a faint edge does not lighten its neighbour.
                cell = std::max(cell, src[c]);
            }
        }
    }
    FT_Set_Transform(ft.face, nullptr, nullptr);
    return DocumentStatus::Ok;
}

// Outside the paper (the area less the border on each side, turned with
// the page) the scanner's dark lid shows.
void DrawBorder(Canvas &canvas, const Turn &turn, uint32_t border) {
    const double left = border, top = border;
    const double right = static_cast<double>(canvas.width) - border;
    const double bottom = static_cast<double>(canvas.length) - border;
    for (uint32_t y = 0; y < canvas.length; ++y) {
        for (uint32_t x = 0; x < canvas.width; ++x) {
            double px = 0, py = 0;
            // Going from each pixel's centre back to the upright page reaches every pixel once and
            // leaves no holes, as turning the border forwards could. Text outside the paper is
            // covered too. A border of half the width or more makes the whole area black.
            turn.Undo(x + 0.5, y + 0.5, &px, &py);
            if (px < left || px >= right || py < top || py >= bottom) canvas.at(x, y) = 255;
        }
    }
}

// Whether the square of side n at (x, y), grown by margin, holds no ink.
bool Clear(const Canvas &canvas, long x, long y, long n, long margin) {
    // The box is half open: a speck of side 3 with margin 4 needs 11 by 11 free pixels, all inside
    // the area.
    const long x0 = x - margin, y0 = y - margin, x1 = x + n + margin, y1 = y + n + margin;
    if (x0 < 0 || y0 < 0 || x1 > static_cast<long>(canvas.width) || y1 > static_cast<long>(canvas.length))
        return false;
    for (long yy = y0; yy < y1; ++yy)
        for (long xx = x0; xx < x1; ++xx)
            if (canvas.ink[static_cast<size_t>(yy) * canvas.width + static_cast<size_t>(xx)]) return false;
    return true;
}

// Tries random places and keeps the free ones, for at most 24000 attempts, so a crowded or small
// area may end with fewer than kSpecksPerPage. placed lists just those drawn.
void DrawSpecks(Canvas &canvas, uint32_t size, uint32_t seed, std::vector<Speck> *placed) {
    // A fixed sequence (Numerical Recipes' LCG) makes the same specks for
    // the same page every time.
    uint32_t state = seed * 2654435761u + 12345u;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped and 24
        // bits remain.
        return state >> 8;
    };
    const long n = size, margin = 4;
    uint32_t count = 0;
    for (uint32_t attempt = 0; attempt < kSpecksPerPage * 200 && count < kSpecksPerPage; ++attempt) {
        const long x = static_cast<long>(next() % canvas.width);
        const long y = static_cast<long>(next() % canvas.length);
        if (!Clear(canvas, x, y, n, margin)) continue;
        // Drawn at once, so that the next Clear sees this speck and keeps its distance.
        for (long yy = y; yy < y + n; ++yy)
            for (long xx = x; xx < x + n; ++xx) canvas.at(static_cast<uint32_t>(xx), static_cast<uint32_t>(yy)) = 255;
        if (placed) placed->push_back({static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
        ++count;
    }
}

}  // namespace

// rows is touched only at the very end, so a failure leaves it as it was.
DocumentStatus BuildDocument(const PatternSpec &s, const DocumentSpec &document, PatternRows *rows,
                             std::vector<Speck> *specks) {
    if (specks) specks->clear();
    if (s.xNumerator == 0 || s.xDenominator == 0 || s.yNumerator == 0 || s.yDenominator == 0 || s.width == 0 ||
        s.length == 0)
        return DocumentStatus::BadArea;
    const bool colour = s.samplesPerPixel == 3;
    if (!(colour && s.bitsPerSample == 8) && !(s.samplesPerPixel == 1 && (s.bitsPerSample == 1 || s.bitsPerSample == 8)))
        return DocumentStatus::BadArea;
    const bool bilevel = s.bitsPerSample == 1;
    // Multiplied in 64 bits: 70000 by 70000 would wrap in 32 and slip under the limit.
    const uint64_t pixels = uint64_t{s.width} * s.length;
    if (pixels > (uint64_t{1} << 32)) return DocumentStatus::NoMemory;

    const std::string fontPath = DocumentFontPath();
    if (fontPath.empty()) return DocumentStatus::NoFont;
    FreeType ft;
    if (FT_Init_FreeType(&ft.library)) return DocumentStatus::NoMemory;
    if (FT_New_Face(ft.library, fontPath.c_str(), 0, &ft.face)) return DocumentStatus::FontBroken;

    Canvas canvas{s.width, s.length, {}};
    try {
        canvas.ink.assign(static_cast<size_t>(pixels), 0);
    } catch (const std::bad_alloc &) {
        return DocumentStatus::NoMemory;
    }
    const double radians = document.skew / 100.0 * M_PI / 180.0;
    Turn turn{std::cos(radians),
              std::sin(radians),
              static_cast<double>(s.xNumerator) / s.xDenominator,
              static_cast<double>(s.yNumerator) / s.yDenominator,
              s.width / 2.0,
              s.length / 2.0};
    // Below 1 dpi, DrawLine's cut to whole numbers would hand FreeType a zero.
    if (turn.xdpi < 1 || turn.ydpi < 1 || turn.xdpi > 65535 || turn.ydpi > 65535) return DocumentStatus::BadArea;

    if (!document.blank) {
        double baseline = kFirstBaselineInches;
        for (size_t i = 0; i < kDocumentLineCount; ++i) {
            const double points = i == 0 ? kTitlePoints : kLinePoints;
            if (DocumentStatus r = DrawLine(ft, canvas, turn, DocumentLine(i, document.sheet), points,
                                            kLeftInches * turn.xdpi, baseline * turn.ydpi);
                r != DocumentStatus::Ok)
                return r;
            // Kept in inches and scaled for each line: at 300 dpi the baselines fall at 375, 495,
            // 570 and so on.
            baseline += i == 0 ? kTitleGapInches : kLineStepInches;
        }
    }
    if (document.border > 0) DrawBorder(canvas, turn, document.border);
    // The seed fixes the order of places tried; the ink already on the canvas decides which of
    // them are taken.
    if (document.speckSize > 0)
        DrawSpecks(canvas, document.speckSize, s.width ^ (s.length << 16) ^ (document.sheet * 7919u) ^ s.xNumerator,
                   specks);

    const size_t rowBytes = colour ? size_t{s.width} * 3 : bilevel ? (size_t{s.width} + 7) / 8 : s.width;
    std::vector<uint8_t> data;
    try {
        data.assign(rowBytes * s.length, 0);
    } catch (const std::bad_alloc &) {
        return DocumentStatus::NoMemory;
    }
    for (uint32_t y = 0; y < s.length; ++y) {
        const uint8_t *ink = canvas.ink.data() + size_t{y} * s.width;
        uint8_t *out = data.data() + rowBytes * y;
        for (uint32_t x = 0; x < s.width; ++x) {
            if (bilevel) {
                // The leftmost pixel is the highest bit: pixel 10 sets 0x20 in byte 1. Ink of 128
                // or more becomes a 1, so this format needs no inversion, unlike the two below.
                if (ink[x] >= 128) out[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
            } else if (colour) {
                out[3 * size_t{x}] = out[3 * size_t{x} + 1] = out[3 * size_t{x} + 2] = static_cast<uint8_t>(255 - ink[x]);
            } else {
                out[x] = static_cast<uint8_t>(255 - ink[x]);
            }
        }
    }
    rows->Adopt(rowBytes, std::move(data));
    return DocumentStatus::Ok;
}

}  // namespace testscan
