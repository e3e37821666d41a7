// Text recognition for searchable PDF pages (zelscan -f pdf --ocr LANG):
// Tesseract reads the words of a page and where they stand, and the text
// layer lays them on the PDF page in invisible text (render mode 3) under
// the page's image, each word stretched over the place it has in the
// image, so that a viewer's search and selection and pdftotext find the
// words where the picture shows them. The image itself is not touched.
#ifndef ZELSCAN_TEXT_LAYER_H
#define ZELSCAN_TEXT_LAYER_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"

namespace zelscan {

// A recognized word: its text (UTF-8) and its box in pixels of the page,
// from the top left corner, right and bottom edges excluded.
struct RecognizedWord {
    std::string text;
    int left = 0, top = 0, right = 0, bottom = 0;
};

// A page's rows in the pipe's layout (ToPipeLayout: one bit 1 = black,
// gray 0 = black, RGB), each padded to a whole byte: one sample of 1, 8 or
// 16 bits or three of 8 or 16, 16-bit samples in the machine's byte order.
struct PageRows {
    uint32_t width = 0, length = 0;
    uint16_t samplesPerPixel = 1, bitsPerSample = 1;
    double xResolution = 0, yResolution = 0;  // dots per inch; 0: unknown
    const uint8_t *rows = nullptr;            // length rows
};

class TextRecognizer {
public:
    // Tesseract with the languages ("eng", "eng+deu": names of its
    // language data, letters, digits and '_' joined by '+'); fails naming
    // the languages whose data is not installed.
    static Status Open(const std::string &languages, std::unique_ptr<TextRecognizer> *recognizer);
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer &) = delete;
    TextRecognizer &operator=(const TextRecognizer &) = delete;

    // The words of a page; a page of another layout than those of
    // PageRows has none. The page is read on the calling thread alone (it
    // leaves that thread's OpenMP regions no active level).
    Status Recognize(const PageRows &page, std::vector<RecognizedWord> *words);

private:
    struct Engine;
    explicit TextRecognizer(std::unique_ptr<Engine> engine);
    std::unique_ptr<Engine> engine_;
};

// Whether a --ocr value names languages in the form Open takes.
bool ValidLanguages(std::string_view languages);

// The PDF content operators that lay the words in invisible Courier
// (resource name /OCR) over a page of widthPoints x heightPoints that its
// image of width x length pixels fills; empty when there are no words.
std::string TextLayerContent(const std::vector<RecognizedWord> &words, uint32_t width, uint32_t length,
                             double widthPoints, double heightPoints);

// A word's text in the PDF's WinAnsiEncoding, as a PDF string's bytes
// with ( ) and \ escaped; characters it has no code for become '?'.
std::string WinAnsiString(std::string_view utf8);

}  // namespace zelscan

#endif
