// The test scanner's document page: lines of real text in DejaVu Sans
// (FreeType renders the glyphs), the whole page rotated by a chosen angle,
// with specks of a chosen size scattered over the paper and a dark border
// where the scanned area shows past the paper's edges; or the same sheet
// without its text, a blank page. It is what the document cleaning
// (deskew, despeckle, border removal, blank pages) and the text recognition
// are tested on, so every part of it is known: the words (kDocumentLines),
// where the specks lie (DocumentSpecks) and where the paper ends.
//
// The page is the scanned area itself: the text starts an inch from the
// area's left edge and an inch below its top, and the page turns about the
// area's centre. Unlike the test chart, its rows are all different, so the
// whole area is drawn at once.
#ifndef TESTSCAN_DOCUMENT_H
#define TESTSCAN_DOCUMENT_H

#include <zel/zel.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pattern.h"

namespace testscan {

struct DocumentSpec {
    int32_t skew = 0;         // hundredths of a degree, clockwise as the page is seen
    uint32_t speckSize = 0;   // side of each speck in pixels; 0: no specks
    uint32_t border = 0;      // pixels of dark border inside each edge; 0: none
    bool blank = false;       // the paper without its text
    uint32_t sheet = 1;       // the sheet number printed on the page
};

// The text of the page, one line each: the title first. The last line
// carries the sheet number (DocumentLine).
extern const char *const kDocumentLines[];
extern const size_t kDocumentLineCount;
// Line i of the text as it is printed on the given sheet.
std::string DocumentLine(size_t i, uint32_t sheet);

// The places of the specks: squares of speckSize pixels at (x, y) from the
// area's top left corner, none within four pixels of the text, the border
// or another speck. Depends on the area's size, the resolution and the
// sheet only.
struct Speck {
    uint32_t x, y;
};
constexpr uint32_t kSpecksPerPage = 120;

// What drawing the page can answer: 0, or one of these.
enum class DocumentStatus { Ok, NoFont, FontBroken, NoMemory, BadArea };

// Draws the document into rows in the request's format (gray: 0 black,
// black and white: 1 black; colour: the same gray in each sample). The
// request's dither, brightness and contrast do not apply: the page is black
// print on white paper. specks, when not null, receives where the specks
// went.
DocumentStatus BuildDocument(const PatternSpec &request, const DocumentSpec &document, PatternRows *rows,
                             std::vector<Speck> *specks = nullptr);

// The font file: DejaVu Sans where Debian (fonts-dejavu-core) and the
// other common distributions put it; empty when none is there.
std::string DocumentFontPath();

// ---- The local tags that ask for it (document_tags.cpp) ---------------------

inline constexpr uint16_t kTagDrawing = 0x706;    // 0 the test chart, 1 the document
inline constexpr uint16_t kTagSkew = 0x707;       // hundredths of a degree, -4500 to 4500
inline constexpr uint16_t kTagSpeckSize = 0x708;  // pixels, 0 to 64
inline constexpr uint16_t kTagBorder = 0x709;     // pixels, 0 to 1000
inline constexpr uint16_t kTagBlankPage = 0x70A;  // 0 none; k: the k-th page of a stack is blank

enum Drawing : int32_t { kDrawChart = 0, kDrawDocument = 1 };

int32_t CreateDocumentTags(ZelDrvD *driver);
bool IsDocumentTag(uint16_t tag);
// Whether a set of a document tag may store the value.
bool DocumentValueAcceptable(uint16_t tag, int32_t value);
// Draws the zone's rows as the document when the driver's drawing tag asks
// for it: 1 when it did, 0 when the test chart is wanted, or an error.
int32_t BuildDocumentZone(ZelDrvD *zone, const PatternSpec &request, int32_t page, PatternRows *rows);

}  // namespace testscan

#endif
