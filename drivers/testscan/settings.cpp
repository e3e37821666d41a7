// The test scanner's tags and choices, and the rules that keep them
// consistent.
//
// Choices that depend on another tag's value are switch items: bits per
// sample on samples per pixel, dithers on bits per sample, resolutions on
// samples per pixel (colour scans stop at a lower resolution). The area
// tags are ranges whose maxima follow the resolution and the position;
// they are rewritten after every change, and values outside them are
// pulled back in. A resolution set from outside keeps the area's size on
// paper: position, width and length are scaled with it.

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "document.h"
#include "testscan.h"

namespace testscan {

namespace {

// ---- Building choices ------------------------------------------------------

class ChoiceBuilder {
public:
    explicit ChoiceBuilder(ZelDrvD *record) : record_(record) {}

    void LongList(uint16_t id, uint16_t tag, uint16_t next, std::initializer_list<int32_t> values) {
        if (!Create(ZEL_CHOICE_LIST, ZEL_TYPE_LONG, values.size(), id, tag, next)) return;
        uint16_t i = 0;
        for (int32_t v : values) Check(ZelChoiceSetLong(record_, id, i++, v));
    }
    void LongRange(uint16_t id, uint16_t tag, uint16_t next, int32_t min, int32_t step, int32_t max) {
        if (!Create(ZEL_CHOICE_RANGE, ZEL_TYPE_LONG, 3, id, tag, next)) return;
        Check(ZelChoiceSetLong(record_, id, ZEL_CHOICE_FIRST, min));
        Check(ZelChoiceSetLong(record_, id, ZEL_CHOICE_STEP, step));
        Check(ZelChoiceSetLong(record_, id, ZEL_CHOICE_LAST, max));
    }
    // Resolutions: whole dots per inch, n/1.
    void RationalList(uint16_t id, uint16_t tag, uint16_t next, std::initializer_list<int32_t> dpi) {
        if (!Create(ZEL_CHOICE_LIST, ZEL_TYPE_RATIONAL, dpi.size(), id, tag, next)) return;
        uint16_t i = 0;
        for (int32_t v : dpi) {
            const int32_t pair[2] = {v, 1};
            Check(ZelChoiceSetRational(record_, id, i++, pair));
        }
    }
    void RationalRange(uint16_t id, uint16_t tag, uint16_t next, int32_t min, int32_t step, int32_t max) {
        if (!Create(ZEL_CHOICE_RANGE, ZEL_TYPE_RATIONAL, 3, id, tag, next)) return;
        const int32_t first[2] = {min, 1}, by[2] = {step, 1}, last[2] = {max, 1};
        Check(ZelChoiceSetRational(record_, id, ZEL_CHOICE_FIRST, first));
        Check(ZelChoiceSetRational(record_, id, ZEL_CHOICE_STEP, by));
        Check(ZelChoiceSetRational(record_, id, ZEL_CHOICE_LAST, last));
    }
    void TextList(uint16_t id, uint16_t tag, uint16_t next, std::initializer_list<const char *> texts) {
        if (!Create(ZEL_CHOICE_LIST, ZEL_TYPE_ASCII, texts.size(), id, tag, next)) return;
        uint16_t i = 0;
        for (const char *text : texts) Check(ZelChoiceSetAscii(record_, id, i++, text));
    }
    // Branches on the value of a long tag: (value, id to continue at).
    void Switch(uint16_t id, uint16_t tag, uint16_t next,
                std::initializer_list<std::pair<int32_t, uint16_t>> branches) {
        if (!Create(ZEL_CHOICE_SWITCH, ZEL_TYPE_LONG, branches.size(), id, tag, next)) return;
        uint16_t i = 0;
        for (const auto &[value, branch] : branches) {
            Check(ZelChoiceSetLong(record_, id, i, value));
            Check(ZelChoiceSetNext(record_, id, i, branch));
            ++i;
        }
    }

    int32_t status() const { return status_; }

private:
    bool Create(uint32_t flags, uint16_t type, size_t count, uint16_t id, uint16_t tag, uint16_t next) {
        if (status_ != 0) return false;
        Check(ZelChoiceCreate1(record_, flags, type, static_cast<uint16_t>(count)));
        if (status_ == 0) Check(ZelChoiceCreate2(record_, id, tag, next));
        return status_ == 0;
    }
    void Check(int32_t result) {
        if (status_ == 0 && result != 0) status_ = result;
    }

    ZelDrvD *record_;
    int32_t status_ = 0;
};

// ---- Tags -------------------------------------------------------------------

int32_t CreateLong(ZelDrvD *record, uint16_t tag, int32_t value, uint32_t flags = 0) {
    int32_t r = ZelTagCreate(record, flags, tag, ZEL_TYPE_LONG);
    if (r == 0) r = ZelTagSetLong(record, tag, 0, value);
    return r;
}

int32_t CreateRational(ZelDrvD *record, uint16_t tag, int32_t numerator) {
    int32_t r = ZelTagCreate(record, 0, tag, ZEL_TYPE_RATIONAL);
    const int32_t pair[2] = {numerator, 1};
    if (r == 0) r = ZelTagSetRational(record, tag, 0, pair);
    return r;
}

int32_t CreateText(ZelDrvD *record, uint16_t tag, const char *text) {
    int32_t r = ZelTagCreate(record, 0, tag, ZEL_TYPE_ASCII);
    if (r == 0) r = ZelTagSetAscii(record, tag, text);
    return r;
}

int32_t SetAffects(ZelDrvD *record, uint16_t tag, std::initializer_list<uint16_t> affected) {
    int32_t r = ZelTagSetAffectCount(record, tag, static_cast<uint16_t>(affected.size()));
    uint16_t i = 0;
    for (uint16_t a : affected)
        if (r == 0) r = ZelTagSetAffect(record, tag, i++, a);
    return r;
}

enum class Kind { Long, Rational, Text };

Kind KindOf(uint16_t tag) {
    if (tag == ZEL_TAG_DITHER) return Kind::Text;
    if (tag == ZEL_TAG_X_RESOLUTION || tag == ZEL_TAG_Y_RESOLUTION) return Kind::Rational;
    return Kind::Long;
}

SettingValue ReadValue(ZelDrvD *record, uint16_t tag) {
    SettingValue value;
    switch (KindOf(tag)) {
    case Kind::Long:
        ZelTagGetLong(record, tag, 0, &value.a);
        break;
    case Kind::Rational: {
        int32_t pair[2] = {0, 1};
        ZelTagGetRational(record, tag, 0, pair);
        value.a = pair[0];
        value.b = pair[1];
        break;
    }
    case Kind::Text: {
        char text[64] = {};
        ZelTagGetAscii(record, tag, sizeof text - 1, text);
        value.text = text;
        break;
    }
    }
    return value;
}

// Stores a value the way a set from outside would, but without the checks
// of HandleTagChange: the values come from the driver's own bookkeeping.
int32_t StoreValue(ZelDrvD *record, uint16_t tag, const SettingValue &value) {
    switch (KindOf(tag)) {
    case Kind::Long:
        return ZelDrvDefault2(record, ZM_TAG_SET_LONG, ZEL_PACK(tag, 0),
                              static_cast<uintptr_t>(static_cast<uint32_t>(value.a)));
    case Kind::Rational: {
        const int32_t pair[2] = {value.a, value.b};
        return ZelDrvDefault2(record, ZM_TAG_SET_RATIONAL, ZEL_PACK(tag, 0),
                              reinterpret_cast<uintptr_t>(pair));
    }
    case Kind::Text:
        return ZelDrvDefault2(record, ZM_TAG_SET_ASCII, tag,
                              reinterpret_cast<uintptr_t>(value.text.c_str()));
    }
    return 0;
}

RegionSettings ReadSettings(ZelDrvD *driver) {
    RegionSettings settings;
    for (size_t i = 0; i < kRegionTagCount; ++i) settings[i] = ReadValue(driver, kRegionTags[i]);
    return settings;
}

void WriteSettings(ZelDrvD *driver, const RegionSettings &settings) {
    for (size_t i = 0; i < kRegionTagCount; ++i) StoreValue(driver, kRegionTags[i], settings[i]);
}

int Slot(int32_t region) {
    return static_cast<int>(std::clamp(region, -kMaxRegions, kMaxRegions)) + kMaxRegions;
}

// ---- Checking a value against the choices ----------------------------------

bool InLongChoices(ZelDrvD *record, uint16_t tag, int32_t v) {
    uint32_t flags = 0;
    if (ZelChoiceGetFlags(record, tag, &flags) != 0) return true;
    if (flags & ZEL_CHOICE_RANGE) {
        int32_t min = 0, step = 0, max = 0;
        if (ZelChoiceGetLong(record, tag, ZEL_CHOICE_FIRST, &min) ||
            ZelChoiceGetLong(record, tag, ZEL_CHOICE_STEP, &step) ||
            ZelChoiceGetLong(record, tag, ZEL_CHOICE_LAST, &max))
            return true;
        if (v < min || v > max) return false;
        return step == 0 ? v == min : (int64_t{v} - min) % step == 0;
    }
    uint16_t count = 0;
    if (ZelChoiceGetCount(record, tag, &count) != 0) return true;
    for (uint16_t i = 0; i < count; ++i) {
        int32_t c = 0;
        if (ZelChoiceGetLong(record, tag, i, &c) == 0 && c == v) return true;
    }
    return false;
}

// Rationals compare by cross-multiplying; a resolution's parts are small.
bool InRationalChoices(ZelDrvD *record, uint16_t tag, const int32_t *value) {
    const int64_t n = value[0], d = value[1];
    if (d <= 0 || n <= 0) return false;
    uint32_t flags = 0;
    if (ZelChoiceGetFlags(record, tag, &flags) != 0) return true;
    if (flags & ZEL_CHOICE_RANGE) {
        int32_t min[2], step[2], max[2];
        if (ZelChoiceGetRational(record, tag, ZEL_CHOICE_FIRST, min) ||
            ZelChoiceGetRational(record, tag, ZEL_CHOICE_STEP, step) ||
            ZelChoiceGetRational(record, tag, ZEL_CHOICE_LAST, max))
            return true;
        if (n * min[1] < int64_t{min[0]} * d || n * max[1] > int64_t{max[0]} * d) return false;
        // (v - min) / step must be whole.
        const int64_t above = (n * min[1] - int64_t{min[0]} * d) * step[1];
        const int64_t unit = d * min[1] * step[0];
        return unit == 0 ? above == 0 : above % unit == 0;
    }
    uint16_t count = 0;
    if (ZelChoiceGetCount(record, tag, &count) != 0) return true;
    for (uint16_t i = 0; i < count; ++i) {
        int32_t c[2];
        if (ZelChoiceGetRational(record, tag, i, c) == 0 && n * c[1] == int64_t{c[0]} * d) return true;
    }
    return false;
}

bool InTextChoices(ZelDrvD *record, uint16_t tag, const char *text) {
    uint16_t count = 0;
    if (ZelChoiceGetCount(record, tag, &count) != 0) return true;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t length = 0;
        char choice[64];
        if (ZelChoiceGetAsciiLen(record, tag, i, &length) != 0 || length > sizeof choice) continue;
        if (ZelChoiceGetAscii(record, tag, i, choice) == 0 && std::strcmp(choice, text) == 0)
            return true;
    }
    return false;
}

bool ChecksChoices(const Scanner &scanner, uint16_t tag) {
    switch (tag) {
    case ZEL_TAG_SAMPLES_PER_PIXEL: case ZEL_TAG_BITS_PER_SAMPLE: case ZEL_TAG_DITHER:
    case ZEL_TAG_X_RESOLUTION: case ZEL_TAG_Y_RESOLUTION: case ZEL_TAG_BRIGHTNESS:
    case ZEL_TAG_CONTRAST: case ZEL_TAG_X_POSITION: case ZEL_TAG_Y_POSITION:
    case ZEL_TAG_IMAGE_WIDTH: case ZEL_TAG_IMAGE_LENGTH: case kTagBufferLimit:
    case kTagFailAt: case kTagFailPage: case ZEL_TAG_COMPRESSION:
        return true;
    case kTagRegion: case kTagFrontCount: case kTagBackCount: case kTagSheets:
        return scanner.model == Model::Feeder;
    default:
        return false;
    }
}

// Whether a set from outside may store this value.
bool Acceptable(ZelDrvD *record, const Scanner &scanner, uint32_t message, uint16_t tag, uintptr_t p2) {
    if (message == ZM_TAG_SET_LONG) {
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p2));
        if (tag == kTagFailAfter) return v >= -1;
        if (tag == kTagPhotometric) return v == PhotometricOf(record);
        if (tag == kTagFailCode) return v < 0;
        if (IsDocumentTag(tag)) return DocumentValueAcceptable(tag, v);
        return !ChecksChoices(scanner, tag) || KindOf(tag) != Kind::Long || InLongChoices(record, tag, v);
    }
    if (!ChecksChoices(scanner, tag) || p2 == 0) return true;
    if (message == ZM_TAG_SET_RATIONAL)
        return KindOf(tag) != Kind::Rational ||
               InRationalChoices(record, tag, reinterpret_cast<const int32_t *>(p2));
    return KindOf(tag) != Kind::Text || InTextChoices(record, tag, reinterpret_cast<const char *>(p2));
}

// ---- The photometric interpretation ------------------------------------------

// What the data of the mode the tags show is: the photometric
// interpretation follows the mode and is never chosen.
void KeepPhotometric(ZelDrvD *driver) {
    const int32_t photometric = PhotometricOf(driver);
    if (ReadLong(driver, kTagPhotometric, photometric) != photometric)
        StoreValue(driver, kTagPhotometric, {photometric, 0, {}});
}

// ---- The area ---------------------------------------------------------------

int32_t Scaled(int32_t value, const int32_t *from, const int32_t *to) {
    // value * (to / from), to the nearest pixel.
    const int64_t numerator = int64_t{value} * to[0] * from[1];
    const int64_t denominator = int64_t{to[1]} * from[0];
    if (denominator <= 0) return value;
    return static_cast<int32_t>((2 * numerator + denominator) / (2 * denominator));
}

// Brings the area's ranges up to date with the resolution and the position
// and pulls the area back onto the sheet. With from, the resolution was
// just changed from that value and the area keeps its size on paper.
void KeepArea(ZelDrvD *driver, uint16_t resolutionTag, uint16_t positionTag,
              uint16_t sizeTag, uint16_t positionChoice, uint16_t sizeChoice, const int32_t *from) {
    int32_t resolution[2] = {0, 0};
    if (ZelTagGetRational(driver, resolutionTag, 0, resolution) != 0 || resolution[0] <= 0 ||
        resolution[1] <= 0)
        return;
    const bool across = resolutionTag == ZEL_TAG_X_RESOLUTION;
    const uint32_t n = static_cast<uint32_t>(resolution[0]), d = static_cast<uint32_t>(resolution[1]);
    const int32_t sheet = static_cast<int32_t>(across ? SheetWidth(n, d) : SheetLength(n, d));
    const int32_t oldPosition = ReadLong(driver, positionTag, 0);
    const int32_t oldSize = ReadLong(driver, sizeTag, 1);
    int32_t position = oldPosition, size = oldSize;
    if (from) {
        position = Scaled(position, from, resolution);
        size = Scaled(size, from, resolution);
    }
    position = std::clamp(position, 0, std::max(0, sheet - 1));
    size = std::clamp(size, 1, std::max(1, sheet - position));
    ZelChoiceSetLong(driver, positionChoice, ZEL_CHOICE_LAST, std::max(0, sheet - 1));
    ZelChoiceSetLong(driver, sizeChoice, ZEL_CHOICE_LAST, std::max(1, sheet - position));
    if (position != oldPosition) StoreValue(driver, positionTag, {position, 0, {}});
    if (size != oldSize) StoreValue(driver, sizeTag, {size, 0, {}});
}

void KeepAreas(ZelDrvD *driver, const Scanner &scanner, const int32_t *fromX, const int32_t *fromY) {
    KeepArea(driver, ZEL_TAG_X_RESOLUTION, ZEL_TAG_X_POSITION, ZEL_TAG_IMAGE_WIDTH,
             scanner.xPositionChoice, scanner.widthChoice, fromX);
    KeepArea(driver, ZEL_TAG_Y_RESOLUTION, ZEL_TAG_Y_POSITION, ZEL_TAG_IMAGE_LENGTH,
             scanner.yPositionChoice, scanner.lengthChoice, fromY);
}

// ---- Regions ------------------------------------------------------------

// Puts the tags' values into the bank under the region they show. While
// "Both Main Scans" (0) is shown, what was changed goes to both main
// scans and what was not keeps each side's own value.
void SaveShown(ZelDrvD *driver, Scanner &scanner) {
    RegionSettings current = ReadSettings(driver);
    if (scanner.shownRegion == 0) {
        for (size_t i = 0; i < kRegionTagCount; ++i)
            if (!(current[i] == scanner.shownAsLoaded[i])) {
                scanner.bank[Slot(1)][i] = current[i];
                scanner.bank[Slot(-1)][i] = current[i];
            }
    } else {
        scanner.bank[Slot(scanner.shownRegion)] = current;
    }
    scanner.shownAsLoaded = current;
}

// Shows the settings of region (0 shows the front main scan's).
void LoadRegion(ZelDrvD *driver, Scanner &scanner, int32_t region) {
    WriteSettings(driver, scanner.bank[Slot(region == 0 ? 1 : region)]);
    KeepAreas(driver, scanner, nullptr, nullptr);
    KeepPhotometric(driver);
    scanner.shownRegion = region;
    scanner.shownAsLoaded = ReadSettings(driver);
}

struct DepthGuard {
    explicit DepthGuard(Scanner &s) : scanner(s) { ++scanner.depth; }
    ~DepthGuard() { --scanner.depth; }
    Scanner &scanner;
};

}  // namespace

// Choice ids, in the order of the walk: item 1 first, each item's next is
// the one after it unless a switch sends the walk elsewhere.
int32_t SetUpModel(ZelDrvD *driver, Scanner &scanner, Model model) {
    scanner.ready = false;
    ZelChoiceDelete(driver);
    ZelTagDelete(driver, 0);
    scanner.model = model;
    const bool feeder = model == Model::Feeder;

    ChoiceBuilder choices(driver);
    choices.LongList(1, ZEL_TAG_SAMPLES_PER_PIXEL, 2, {1, 3});
    choices.Switch(2, ZEL_TAG_SAMPLES_PER_PIXEL, 3, {{1, 3}, {3, 4}});
    choices.LongList(3, ZEL_TAG_BITS_PER_SAMPLE, 5, {1, 8});
    choices.LongList(4, ZEL_TAG_BITS_PER_SAMPLE, 5, {8});
    choices.Switch(5, ZEL_TAG_BITS_PER_SAMPLE, 7, {{1, 6}});
    choices.TextList(6, ZEL_TAG_DITHER, 8, {"None", "Ordered 4x4", "Ordered 8x8"});
    choices.TextList(7, ZEL_TAG_DITHER, 8, {"None"});
    choices.Switch(8, ZEL_TAG_SAMPLES_PER_PIXEL, 9, {{3, 11}});
    if (feeder) {
        choices.RationalList(9, ZEL_TAG_X_RESOLUTION, 10, {75, 100, 150, 200, 240, 300, 400, 600});
        choices.RationalList(10, ZEL_TAG_Y_RESOLUTION, 13, {75, 100, 150, 200, 240, 300, 400, 600});
        choices.RationalList(11, ZEL_TAG_X_RESOLUTION, 12, {75, 100, 150, 200, 300});
        choices.RationalList(12, ZEL_TAG_Y_RESOLUTION, 13, {75, 100, 150, 200, 300});
    } else {
        choices.RationalRange(9, ZEL_TAG_X_RESOLUTION, 10, 50, 1, 1200);
        choices.RationalRange(10, ZEL_TAG_Y_RESOLUTION, 13, 50, 1, 1200);
        choices.RationalRange(11, ZEL_TAG_X_RESOLUTION, 12, 50, 1, 600);
        choices.RationalRange(12, ZEL_TAG_Y_RESOLUTION, 13, 50, 1, 600);
    }
    choices.LongRange(13, ZEL_TAG_BRIGHTNESS, 14, -3, 1, 100);
    choices.LongRange(14, ZEL_TAG_CONTRAST, 15, 0, 1, 100);
    // The area at 300 dpi; KeepAreas sets the maxima for the resolution.
    choices.LongRange(15, ZEL_TAG_X_POSITION, 16, 0, 1, 2549);
    choices.LongRange(16, ZEL_TAG_Y_POSITION, 17, 0, 1, 4199);
    choices.LongRange(17, ZEL_TAG_IMAGE_WIDTH, 18, 1, 1, 2550);
    choices.LongRange(18, ZEL_TAG_IMAGE_LENGTH, 19, 1, 1, 4200);
    choices.LongRange(19, kTagBufferLimit, 20, 0, 1, 65535);
    choices.LongRange(20, kTagFailAt, 21, kFailNowhere, 1, kFailZoneEnd);
    choices.LongRange(21, kTagFailPage, 22, 0, 1, 100000);
    if (feeder) {
        choices.LongList(22, kTagRegion, 23, {0, 1, -1, 2, 3, -2, -3});
        choices.LongRange(23, kTagFrontCount, 24, 1, 1, kMaxRegions);
        choices.LongRange(24, kTagBackCount, 25, 1, 1, kMaxRegions);
        choices.LongRange(25, kTagSheets, 26, 0, 1, 100000);
    }
    // Uncompressed data only; the library's compression adapter makes the
    // compressed forms.
    const uint16_t compressionChoice = feeder ? 26 : 22;
    choices.LongList(compressionChoice, ZEL_TAG_COMPRESSION, compressionChoice + 1, {1});
    if (choices.status() != 0) return choices.status();
    scanner.xPositionChoice = 15;
    scanner.yPositionChoice = 16;
    scanner.widthChoice = 17;
    scanner.lengthChoice = 18;

    // Defaults: 8-bit gray at 300 dpi, a letter page from the top left
    // corner, automatic brightness and contrast.
    int32_t r = 0;
    auto step = [&r](int32_t result) {
        if (r == 0) r = result;
    };
    step(CreateLong(driver, ZEL_TAG_SAMPLES_PER_PIXEL, 1));
    step(CreateLong(driver, ZEL_TAG_BITS_PER_SAMPLE, 8));
    step(CreateText(driver, ZEL_TAG_DITHER, "None"));
    step(CreateLong(driver, ZEL_TAG_BRIGHTNESS, -3));
    step(CreateLong(driver, ZEL_TAG_CONTRAST, 0));
    step(CreateRational(driver, ZEL_TAG_X_RESOLUTION, 300));
    step(CreateRational(driver, ZEL_TAG_Y_RESOLUTION, 300));
    // The area's ranges are only right once KeepAreas has seen the other
    // tags' new values, so the tag store must not judge the area by them.
    step(CreateLong(driver, ZEL_TAG_X_POSITION, 0, ZEL_TAGF_NO_CHECK));
    step(CreateLong(driver, ZEL_TAG_Y_POSITION, 0, ZEL_TAGF_NO_CHECK));
    step(CreateLong(driver, ZEL_TAG_IMAGE_LENGTH, 3300, ZEL_TAGF_NO_CHECK));
    step(CreateLong(driver, ZEL_TAG_IMAGE_WIDTH, 2550, ZEL_TAGF_NO_CHECK));
    step(CreateLong(driver, ZEL_TAG_COMPRESSION, 1));
    step(CreateLong(driver, kTagPhotometric, PhotometricOf(1, 8)));
    step(CreateLong(driver, kTagMoreDialog, 1));
    step(CreateLong(driver, kTagFailAfter, -1));
    step(CreateLong(driver, kTagFailCode, ZERR_PAPER_JAM));
    step(CreateLong(driver, kTagBufferLimit, 0));
    step(CreateLong(driver, kTagFailAt, kFailNowhere));
    step(CreateLong(driver, kTagFailPage, 0));
    step(CreateDocumentTags(driver));
    if (feeder) {
        step(CreateLong(driver, kTagRegion, 1));
        step(CreateLong(driver, kTagFrontCount, 1));
        step(CreateLong(driver, kTagBackCount, 1));
        step(CreateLong(driver, kTagSheets, kDefaultSheets));
    }
    // Checked from the last entry to the first: bits, resolutions, dither.
    step(SetAffects(driver, ZEL_TAG_SAMPLES_PER_PIXEL,
                    {ZEL_TAG_DITHER, ZEL_TAG_Y_RESOLUTION, ZEL_TAG_X_RESOLUTION,
                     ZEL_TAG_BITS_PER_SAMPLE}));
    step(SetAffects(driver, ZEL_TAG_BITS_PER_SAMPLE, {ZEL_TAG_DITHER}));
    if (r != 0) return r;

    RegionSettings defaults = ReadSettings(driver);
    scanner.bank.fill(defaults);
    scanner.savedBanks.clear();
    scanner.shownRegion = feeder ? 1 : 0;
    scanner.shownAsLoaded = defaults;
    scanner.ready = true;
    return 0;
}

int32_t HandleTagChange(ZelDrvD *record, Scanner &scanner, uint32_t message, uintptr_t p1, uintptr_t p2) {
    ZelDrvD *driver = zel::DriverRecord(record);
    const uint32_t m = ZM_MESSAGE(message);
    const uint16_t tag = ZEL_LOWORD(p1);
    const bool outer = scanner.depth == 0;
    const bool feeder = scanner.model == Model::Feeder;
    DepthGuard guard(scanner);

    int32_t fromX[2] = {0, 0}, fromY[2] = {0, 0};
    bool scaleX = false, scaleY = false, switchRegion = false;
    int32_t newRegion = 0;
    if (outer && ZEL_HIWORD(p1) == 0 &&
        (m == ZM_TAG_SET_LONG || m == ZM_TAG_SET_RATIONAL || m == ZM_TAG_SET_ASCII)) {
        if (!Acceptable(driver, scanner, m, tag, p2)) return ZelError(record, ZERR_BAD_SCANNER_PARAMS);
        if (m == ZM_TAG_SET_RATIONAL && tag == ZEL_TAG_X_RESOLUTION)
            scaleX = ZelTagGetRational(driver, tag, 0, fromX) == 0;
        if (m == ZM_TAG_SET_RATIONAL && tag == ZEL_TAG_Y_RESOLUTION)
            scaleY = ZelTagGetRational(driver, tag, 0, fromY) == 0;
        if (m == ZM_TAG_SET_LONG && tag == kTagRegion && feeder) {
            newRegion = static_cast<int32_t>(static_cast<uint32_t>(p2));
            if (newRegion != ReadLong(driver, kTagRegion, newRegion)) {
                SaveShown(driver, scanner);
                switchRegion = true;
            }
        }
    }
    if (outer && feeder && m == ZM_TAG_RESTORE_VALUE && tag == 0 && !scanner.savedBanks.empty()) {
        const SavedRegions &saved = scanner.savedBanks.back();
        scanner.bank = saved.bank;
        scanner.shownRegion = saved.shownRegion;
        scanner.shownAsLoaded = saved.shownAsLoaded;
        scanner.savedBanks.pop_back();
    }

    const int32_t r = ZelDrvDefault2(record, message, p1, p2);
    if (!outer) return r;
    if (r >= 0 && switchRegion) LoadRegion(driver, scanner, newRegion);
    KeepAreas(driver, scanner, scaleX && r >= 0 ? fromX : nullptr, scaleY && r >= 0 ? fromY : nullptr);
    KeepPhotometric(driver);
    if (feeder) {
        // A region tag changed by a restore or a reset shows the values
        // that came back with it.
        int32_t region = ReadLong(driver, kTagRegion, scanner.shownRegion);
        if (region != scanner.shownRegion) {
            scanner.shownRegion = region;
            scanner.shownAsLoaded = ReadSettings(driver);
        }
    }
    return r;
}

int32_t HandleTagSnapshot(ZelDrvD *record, Scanner &scanner, uint32_t message, uintptr_t p1,
                          uintptr_t p2) {
    // Saving all tags also saves the settings of the regions that the tags
    // do not show, so that a dialog's Cancel takes back the edits made to
    // every region.
    if (scanner.model == Model::Feeder && ZEL_LOWORD(p1) == 0 && scanner.depth == 0) {
        if (ZM_MESSAGE(message) == ZM_TAG_SAVE_VALUE)
            scanner.savedBanks.push_back({scanner.bank, scanner.shownRegion, scanner.shownAsLoaded});
        else if (ZM_MESSAGE(message) == ZM_TAG_FLUSH_VALUE && !scanner.savedBanks.empty())
            scanner.savedBanks.pop_back();
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

void KeepShownRegion(ZelDrvD *driver, Scanner &scanner) { SaveShown(driver, scanner); }

int32_t ShowRegion(ZelDrvD *driver, Scanner &scanner, int32_t region) {
    if (region != scanner.shownRegion) LoadRegion(driver, scanner, region);
    return 0;
}

}  // namespace testscan
