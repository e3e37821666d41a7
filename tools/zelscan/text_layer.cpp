#include "text_layer.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

namespace zelscan {

namespace {

struct PixFree {
    void operator()(PIX *pix) const { pixDestroy(&pix); }
};
using OwnedPix = std::unique_ptr<PIX, PixFree>;

// Courier's glyphs are all 600 units of a 1000-unit em wide: a word's
// width in the font follows from its length alone, so each word can be
// stretched (Tz) to its box without the font's metrics.
constexpr double kCourierAdvance = 0.6;

// The page as a Leptonica image in the pipe's layout: 1 bit 1 = black and
// 8 bits 0 = black are Leptonica's own; 16 bits keep their high byte; RGB
// goes into Leptonica's 32-bit pixels.
OwnedPix PageImage(const PageRows &g) {
    const bool rgb = g.samplesPerPixel == 3;
    if ((g.samplesPerPixel != 1 && !rgb) || !g.rows || g.width == 0 || g.length == 0) return nullptr;
    const int depth = rgb ? 32 : g.bitsPerSample == 1 ? 1 : 8;
    if (!rgb && g.bitsPerSample != 1 && g.bitsPerSample != 8 && g.bitsPerSample != 16) return nullptr;
    if (rgb && g.bitsPerSample != 8 && g.bitsPerSample != 16) return nullptr;
    OwnedPix pix(pixCreateNoInit(static_cast<l_int32>(g.width), static_cast<l_int32>(g.length), depth));
    if (!pix) throw std::bad_alloc();
    const size_t rowBytes = (size_t{g.width} * g.samplesPerPixel * g.bitsPerSample + 7) / 8;
    const l_int32 wpl = pixGetWpl(pix.get());
    const bool wide = g.bitsPerSample == 16;
    for (uint32_t y = 0; y < g.length; ++y) {
        const uint8_t *row = g.rows + y * rowBytes;
        l_uint32 *line = pixGetData(pix.get()) + static_cast<size_t>(y) * wpl;
        if (depth == 1) {
            for (uint32_t x = 0; x < g.width; ++x) {
                if (row[x / 8] & (0x80u >> (x % 8)))
                    SET_DATA_BIT(line, x);
                else
                    CLEAR_DATA_BIT(line, x);
            }
        } else if (depth == 8) {
            for (uint32_t x = 0; x < g.width; ++x) {
                const uint8_t v = wide ? static_cast<uint8_t>(reinterpret_cast<const uint16_t *>(row)[x] >> 8) : row[x];
                SET_DATA_BYTE(line, x, v);
            }
        } else {
            for (uint32_t x = 0; x < g.width; ++x) {
                uint8_t s[3];
                for (int c = 0; c < 3; ++c)
                    s[c] = wide ? static_cast<uint8_t>(reinterpret_cast<const uint16_t *>(row)[3 * x + c] >> 8)
                                : row[3 * x + c];
                composeRGBPixel(s[0], s[1], s[2], line + x);
            }
        }
    }
    const int xDpi = static_cast<int>(std::lround(g.xResolution)), yDpi = static_cast<int>(std::lround(g.yResolution));
    pixSetResolution(pix.get(), xDpi, yDpi);
    return pix;
}

// The code points WinAnsiEncoding has outside Latin-1, at 0x80 to 0x9F.
struct Extra {
    char32_t code;
    uint8_t byte;
};
constexpr Extra kWinAnsiExtras[] = {
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F}, {0xFB01, 0}, {0xFB02, 0},
};

// The next code point of UTF-8 text, advancing i; U+FFFD for a broken
// sequence, which takes one byte.
char32_t NextCodePoint(std::string_view text, size_t &i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    const int more = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 0;
    if (more == 0 || i + more >= text.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t code = lead & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        code = code << 6 | (next & 0x3F);
    }
    i += static_cast<size_t>(more) + 1;
    return code;
}

void Put(std::string &out, uint8_t byte) {
    if (byte == '(' || byte == ')' || byte == '\\') out += '\\';
    out += static_cast<char>(byte);
}

}  // namespace

struct TextRecognizer::Engine {
    tesseract::TessBaseAPI api;
};

TextRecognizer::TextRecognizer(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

TextRecognizer::~TextRecognizer() {
    if (engine_) engine_->api.End();
}

bool ValidLanguages(std::string_view languages) {
    if (languages.empty() || languages.front() == '+' || languages.back() == '+') return false;
    for (size_t i = 0; i < languages.size(); ++i) {
        const char c = languages[i];
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (c == '+' ? languages[i - 1] == '+' : !word) return false;
    }
    return true;
}

Status TextRecognizer::Open(const std::string &languages, std::unique_ptr<TextRecognizer> *recognizer) {
    // The value becomes file names of Tesseract's data: a name, never a
    // path.
    if (!ValidLanguages(languages))
        return Status::Failure("--ocr takes language names such as eng or eng+deu, not '" + languages + "'");
    auto engine = std::make_unique<Engine>();
    // Tesseract tells what it does on standard error unless its messages
    // have a file of their own.
    engine->api.SetVariable("debug_file", "/dev/null");
    if (engine->api.Init(nullptr, languages.c_str(), tesseract::OEM_DEFAULT) != 0) {
        engine->api.End();
        return Status::Failure("cannot read the text recognition data for " + languages +
                               " (Debian installs a language's data with tesseract-ocr-LANG, such as tesseract-ocr-eng)");
    }
    engine->api.SetVariable("debug_file", "/dev/null");
    engine->api.SetPageSegMode(tesseract::PSM_AUTO);
    recognizer->reset(new TextRecognizer(std::move(engine)));
    return {};
}

Status TextRecognizer::Recognize(const PageRows &geometry, std::vector<RecognizedWord> *words) {
    words->clear();
    OwnedPix pix = PageImage(geometry);
    if (!pix) return {};
    tesseract::TessBaseAPI &api = engine_->api;
    // Tesseract's OpenMP threads gain little on a page, and where the
    // machine is busy (other scans, other recognizers) their waiting
    // spins take the cores from everyone: a page is read on the calling
    // thread alone. No active level makes every region it opens run on
    // that thread, also those that name their own number of threads.
    omp_set_max_active_levels(0);
    api.SetImage(pix.get());
    if (geometry.yResolution > 0) api.SetSourceResolution(static_cast<int>(std::lround(geometry.yResolution)));
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        return Status::Failure("the text recognition failed on page of " + std::to_string(geometry.width) + " x " +
                               std::to_string(geometry.length) + " pixels");
    }
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            if (!text || text[0] == 0) continue;
            RecognizedWord word;
            word.text = text.get();
            if (!it->BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &word.right, &word.bottom)) continue;
            if (word.right <= word.left || word.bottom <= word.top) continue;
            words->push_back(std::move(word));
        } while (it->Next(tesseract::RIL_WORD));
    }
    api.Clear();
    return {};
}

std::string WinAnsiString(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const char32_t code = NextCodePoint(utf8, i);
        if (code == 0xFB01 || code == 0xFB02) {  // the ligatures fi and fl, as their letters
            out += 'f';
            out += code == 0xFB01 ? 'i' : 'l';
        } else if ((code >= 0x20 && code < 0x7F) || (code >= 0xA0 && code <= 0xFF)) {
            Put(out, static_cast<uint8_t>(code));
        } else {
            const Extra *extra = std::find_if(std::begin(kWinAnsiExtras), std::end(kWinAnsiExtras),
                                              [code](const Extra &e) { return e.code == code; });
            Put(out, extra != std::end(kWinAnsiExtras) && extra->byte ? extra->byte : static_cast<uint8_t>('?'));
        }
    }
    return out;
}

std::string TextLayerContent(const std::vector<RecognizedWord> &words, uint32_t width, uint32_t length,
                             double widthPoints, double heightPoints) {
    if (words.empty() || width == 0 || length == 0) return {};
    const double sx = widthPoints / width, sy = heightPoints / length;
    std::string content = "BT\n3 Tr\n";
    char line[160];
    for (const RecognizedWord &word : words) {
        const std::string text = WinAnsiString(word.text);
        // The length in characters the font draws (escapes are not drawn).
        size_t drawn = 0;
        for (size_t i = 0; i < text.size(); ++i, ++drawn)
            if (text[i] == '\\') ++i;
        if (drawn == 0) continue;
        const double height = (word.bottom - word.top) * sy, width = (word.right - word.left) * sx;
        const double size = std::max(1.0, height);
        const double stretch = 100.0 * width / (drawn * kCourierAdvance * size);
        // The baseline a fifth of the box above its bottom, where Courier's
        // descenders end: the selection then covers the word's picture.
        const double x = word.left * sx, y = heightPoints - word.bottom * sy + 0.2 * height;
        std::snprintf(line, sizeof line, "/OCR %.2f Tf %.2f Tz 1 0 0 1 %.2f %.2f Tm (", size, stretch, x, y);
        content += line;
        content += text;
        content += ") Tj\n";
    }
    content += "ET\n";
    return content;
}

}  // namespace zelscan
