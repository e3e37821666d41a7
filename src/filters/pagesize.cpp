// The page-size driver: a PageSize tag whose choices are the standard pages
// that fit the scanner, for a driver that describes only its largest image,
// and the limits of the image's size and position that follow the chosen
// page.
//
// ZelDrvInitialize splices PagesizeZelMain into the caller's handle in front
// of the driver; the record keeps the driver's own procedure in lpfnProc and
// the procedure the splice replaced in lpfnOld. So a message "passed on"
// goes to lpfnOld and reaches the driver (or whatever was in the handle
// before), and a message "asked of the record" goes through the record's
// lpfnProc and reaches the driver without coming back here. Nothing is kept
// but the PageSize tag and its choices, which live in the driver's record.
//
// Sizes on paper are in 1/1200 inch, sizes in the image in pixels at the
// current resolution (a rational, dots per inch). The conversions are done
// in 64 bits: a page's size times 1200 times a resolution's denominator
// does not fit 32 bits for large pages at high resolutions.

#include <zel/errors.h>
#include <zel/filters.h>
#include <zel/limits.h>
#include <zel/messages.h>
#include <zel/tags.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "runtime/c_boundary.h"

namespace zel::pagesize {
namespace {

constexpr uint32_t kUnitsPerInch = 1200;
// A page fits when it is at most this much larger than the scanner's
// largest image: a tenth of an inch.
constexpr int64_t kFitTolerance = 120;
// Longest PageSize text that is looked up in the table.
constexpr uint16_t kPageNameMax = 100;
constexpr int kScannerDefault = 6019;

struct Page {
    int text;                // the library's text of the page's name
    int32_t width, length;   // 1/1200 inch; -1: the scanner's largest image
};

constexpr Page kPages[] = {
    {kScannerDefault, -1, -1}, {6000, 10200, 13200}, {6001, 10200, 16800}, {6002, 10204, 13181},
    {6003, 13181, 20409},      {6004, 20409, 26409}, {6005, 26409, 40818}, {6006, 40818, 52818},
    {6007, 39732, 56173},      {6008, 28062, 39732}, {6009, 20267, 28062}, {6010, 14031, 20267},
    {6011, 9921, 14031},       {6012, 6992, 9921},   {6013, 47244, 66803}, {6014, 33401, 47244},
    {6015, 23622, 33401},      {6016, 16677, 23622}, {6017, 11811, 16677}, {6018, 8314, 11811},
};

uintptr_t Word(int32_t value) { return static_cast<uint32_t>(value); }
template <typename T>
uintptr_t Address(T *pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

int32_t Clamp32(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A status of this driver's own, packed with the record's source the way
// the default handler packs its answers.
int32_t Failure(const ZelDrvD *record, int32_t code) {
    return static_cast<int32_t>(static_cast<uint32_t>(code) << 16 | (record ? record->Error : 0));
}

class PageSizeDriver {
public:
    explicit PageSizeDriver(ZelDrvD *record) : record_(record) {}

    int32_t Handle(uint32_t message, uintptr_t p1, uintptr_t p2);

private:
    struct Resolution {
        int64_t numerator = 0, denominator = 0;
    };
    struct Size {
        int64_t width, length;
    };

    // The procedure the splice replaced; -1 without one.
    int32_t PassOn(uint32_t message, uintptr_t p1, uintptr_t p2) const {
        const uintptr_t old = record_->lpfnOld;
        if (old == 0 || old == ZEL_LPFNOLD_REQUEST) return -1;
        return reinterpret_cast<ZelDrvProc>(old)(record_, message, p1, p2);
    }
    // The record's own procedure, which is the driver's: never this one,
    // whatever was spliced where.
    int32_t AskRecord(uint32_t message, uintptr_t p1, uintptr_t p2) const {
        ZelDrvProc own = record_->lpfnProc;
        if (!own || own == &PagesizeZelMain) return PassOn(message, p1, p2);
        return own(record_->Self ? record_->Self : record_, message, p1, p2);
    }
    // Through this procedure again, as a caller's message would come.
    int32_t Self(uint32_t message, uintptr_t p1, uintptr_t p2) { return Handle(message, p1, p2); }

    int32_t Initialize(uintptr_t p1, uintptr_t p2);
    int32_t SetUp();
    int32_t SetText(uintptr_t p1, uintptr_t p2);
    int32_t SetNumber(uintptr_t p1, uintptr_t p2);
    int32_t SetRational(uintptr_t p1, uintptr_t p2);
    int32_t ChoiceCount(uintptr_t p1, uintptr_t p2);
    int32_t ChoiceLong(uintptr_t p1, uintptr_t p2);

    int32_t SetToLargest(uint16_t tag);
    int32_t ReadResolution(uint16_t tag, Resolution *resolution) const;
    int32_t DriverLargest(uint16_t tag, int32_t *value) const {
        return PassOn(ZM_CHOICE_GET_LONG, ZEL_PACK(tag, ZEL_CHOICE_LAST), Address(value));
    }
    // The chosen page in pixels at the current resolution, when the PageSize
    // text names a page of the table; nothing when it does not (the limits
    // are then the driver's own). An error when the page cannot be measured.
    int32_t PagePixels(std::optional<Size> *pixels) const;
    // The index of the largest choice of tag that fits the page, as the
    // driver counts its choices, or 0xFFFF when none does; nothing when the
    // page is not known.
    int32_t LimitIndex(uint16_t tag, std::optional<uint32_t> *index, int32_t *value) const;

    ZelDrvD *record_;
};

// Pixels to 1/1200 inch, and back, truncating; 0 dpi has no conversion.
std::optional<int64_t> ToUnits(int64_t pixels, int64_t numerator, int64_t denominator) {
    if (numerator <= 0 || denominator <= 0) return std::nullopt;
    return pixels * kUnitsPerInch * denominator / numerator;
}
std::optional<int64_t> ToPixels(int64_t units, int64_t numerator, int64_t denominator) {
    if (numerator <= 0 || denominator <= 0) return std::nullopt;
    return units * numerator / kUnitsPerInch / denominator;
}

std::string PageName(int text) {
    char name[ZEL_TEXT_SIZE] = {};
    ZelLoadString(ZelLibraryInstance(), static_cast<int16_t>(-text), name, sizeof name);
    return name;
}

int32_t PageSizeDriver::ReadResolution(uint16_t tag, Resolution *resolution) const {
    int32_t pair[2] = {0, 0};
    if (int32_t r = AskRecord(ZM_TAG_GET_RATIONAL, tag, Address(pair)); r < 0) return r;
    if (pair[0] <= 0 || pair[1] <= 0) return Failure(record_, ZERR_DIVISION_BY_ZERO);
    *resolution = {pair[0], pair[1]};
    return 0;
}

int32_t PageSizeDriver::PagePixels(std::optional<Size> *pixels) const {
    pixels->reset();
    char text[kPageNameMax + 1] = {};
    if (AskRecord(ZM_TAG_GET_ASCII, ZEL_PACK(ZEL_TAG_PAGE_SIZE, kPageNameMax), Address(text)) < 0) return 0;
    const Page *page = nullptr;
    for (const Page &candidate : kPages)
        if (PageName(candidate.text) == text) {
            page = &candidate;
            break;
        }
    if (!page) return 0;
    if (page->width < 0) {
        // The scanner's own largest image, as it gives it: a round trip
        // through 1/1200 inch could lose a pixel.
        int32_t width = 0, length = 0;
        if (int32_t r = DriverLargest(ZEL_TAG_IMAGE_WIDTH, &width); r < 0) return r;
        if (int32_t r = DriverLargest(ZEL_TAG_IMAGE_LENGTH, &length); r < 0) return r;
        *pixels = Size{width, length};
        return 0;
    }
    Resolution x, y;
    if (int32_t r = ReadResolution(ZEL_TAG_X_RESOLUTION, &x); r < 0) return r;
    if (int32_t r = ReadResolution(ZEL_TAG_Y_RESOLUTION, &y); r < 0) return r;
    *pixels = Size{*ToPixels(page->width, x.numerator, x.denominator),
                   *ToPixels(page->length, y.numerator, y.denominator)};
    return 0;
}

int32_t PageSizeDriver::LimitIndex(uint16_t tag, std::optional<uint32_t> *index, int32_t *value) const {
    index->reset();
    std::optional<Size> page;
    if (int32_t r = PagePixels(&page); r < 0) return r;
    if (!page) return 0;
    int64_t limit = 0;
    if (tag == ZEL_TAG_IMAGE_WIDTH || tag == ZEL_TAG_IMAGE_LENGTH) {
        const bool across = tag == ZEL_TAG_IMAGE_WIDTH;
        int32_t position = 0;
        if (int32_t r = AskRecord(ZM_TAG_GET_LONG, across ? ZEL_TAG_X_POSITION : ZEL_TAG_Y_POSITION,
                                  Address(&position));
            r < 0)
            return r;
        limit = (across ? page->width : page->length) - position;
    } else {
        limit = tag == ZEL_TAG_X_POSITION ? page->width : page->length;
    }

    uint32_t flags = 0;
    int32_t smallest = 0, largest = 0;
    if (int32_t r = PassOn(ZM_CHOICE_GET_FLAGS, tag, Address(&flags)); r < 0) return r;
    if (int32_t r = PassOn(ZM_CHOICE_GET_LONG, ZEL_PACK(tag, ZEL_CHOICE_FIRST), Address(&smallest)); r < 0)
        return r;
    if (int32_t r = PassOn(ZM_CHOICE_GET_LONG, ZEL_PACK(tag, ZEL_CHOICE_LAST), Address(&largest)); r < 0)
        return r;
    limit = std::clamp<int64_t>(limit, std::min(smallest, largest), std::max(smallest, largest));

    if (flags & ZEL_CHOICE_RANGE) {
        int32_t step = 0;
        const int32_t r = PassOn(ZM_CHOICE_GET_LONG, ZEL_PACK(tag, ZEL_CHOICE_STEP), Address(&step));
        if (r < 0) return r;
        // A range without a step has no index for anything but its first
        // value: there is nothing to divide by.
        if (step == 0) return Failure(record_, ZERR_DIVISION_BY_ZERO);
        if (step < 0) return Failure(record_, ZERR_BAD_PARAM);
        const int64_t steps = (limit - smallest) / step;
        *index = static_cast<uint32_t>(std::max<int64_t>(0, steps));
        *value = Clamp32(smallest + int64_t{**index} * step);
        return r;
    }
    uint16_t count = 0;
    const int32_t r = PassOn(ZM_CHOICE_GET_COUNT, tag, Address(&count));
    if (r < 0) return r;
    *index = 0xFFFF;
    for (uint32_t i = count; i-- > 0;) {
        int32_t choice = 0;
        if (PassOn(ZM_CHOICE_GET_LONG, ZEL_PACK(tag, i), Address(&choice)) < 0 || choice <= limit) {
            *index = i;
            *value = choice;
            break;
        }
    }
    return r;
}

bool FollowsPage(uint16_t tag) {
    return tag == ZEL_TAG_IMAGE_WIDTH || tag == ZEL_TAG_IMAGE_LENGTH || tag == ZEL_TAG_X_POSITION ||
           tag == ZEL_TAG_Y_POSITION;
}

// The count of choices that fit the page: those up to the limit index, so
// that choice count - 1 is the largest of them, as ZEL_CHOICE_LAST answers.
int32_t PageSizeDriver::ChoiceCount(uintptr_t p1, uintptr_t p2) {
    const auto tag = static_cast<uint16_t>(p1);
    if (!FollowsPage(tag)) return PassOn(ZM_CHOICE_GET_COUNT, p1, p2);
    std::optional<uint32_t> index;
    int32_t value = 0;
    const int32_t r = LimitIndex(tag, &index, &value);
    if (r < 0) return r;
    if (!index) return PassOn(ZM_CHOICE_GET_COUNT, p1, p2);
    if (!p2) return Failure(record_, ZERR_BAD_PARAM);
    const uint32_t count = *index == 0xFFFF ? 0 : std::min<uint32_t>(*index + 1, 0xFFFF);
    *reinterpret_cast<uint16_t *>(p2) = static_cast<uint16_t>(count);
    return r;
}

int32_t PageSizeDriver::ChoiceLong(uintptr_t p1, uintptr_t p2) {
    const auto tag = static_cast<uint16_t>(p1);
    if (!FollowsPage(tag) || ZEL_HIWORD(p1) != ZEL_CHOICE_LAST) return PassOn(ZM_CHOICE_GET_LONG, p1, p2);
    std::optional<uint32_t> index;
    int32_t value = 0;
    if (int32_t r = LimitIndex(tag, &index, &value); r < 0) return r;
    if (!index) return PassOn(ZM_CHOICE_GET_LONG, p1, p2);
    // An index past the plain ones (a long range of fine steps) does not
    // travel in 16 bits; the range's value is known without the driver.
    if (*index >= ZEL_CHOICE_STEP && *index != 0xFFFF) {
        if (!p2) return Failure(record_, ZERR_BAD_PARAM);
        *reinterpret_cast<int32_t *>(p2) = value;
        return 0;
    }
    return PassOn(ZM_CHOICE_GET_LONG, ZEL_PACK(tag, *index), p2);
}

// The size tag that follows a position, set to the largest value that the
// page leaves for it.
int32_t PageSizeDriver::SetToLargest(uint16_t tag) {
    int32_t largest = 0;
    if (int32_t r = Self(ZM_CHOICE_GET_LONG, ZEL_PACK(tag, ZEL_CHOICE_LAST), Address(&largest)); r < 0) return r;
    return AskRecord(ZM_TAG_SET_LONG, tag, Word(largest));
}

// A failing set answers its own failure, not that of what would have
// followed it.
int32_t PageSizeDriver::SetText(uintptr_t p1, uintptr_t p2) {
    const auto tag = static_cast<uint16_t>(p1);
    const int32_t r = PassOn(ZM_TAG_SET_ASCII, tag, p2);
    if (tag != ZEL_TAG_PAGE_SIZE || r < 0) return r;
    if (int32_t x = Self(ZM_TAG_SET_LONG, ZEL_TAG_X_POSITION, 0); x < 0) return x;
    return Self(ZM_TAG_SET_LONG, ZEL_TAG_Y_POSITION, 0);
}

int32_t PageSizeDriver::SetNumber(uintptr_t p1, uintptr_t p2) {
    const auto tag = static_cast<uint16_t>(p1);
    const int32_t r = PassOn(ZM_TAG_SET_LONG, p1, p2);
    if (r < 0) return r;
    switch (tag) {
    case ZEL_TAG_BITS_PER_SAMPLE:
    case ZEL_TAG_SAMPLES_PER_PIXEL:
        if (int32_t width = SetToLargest(ZEL_TAG_IMAGE_WIDTH); width < 0) return width;
        return SetToLargest(ZEL_TAG_IMAGE_LENGTH);
    case ZEL_TAG_X_POSITION:
        return SetToLargest(ZEL_TAG_IMAGE_WIDTH);
    case ZEL_TAG_Y_POSITION:
        return SetToLargest(ZEL_TAG_IMAGE_LENGTH);
    default:
        return r;
    }
}

int32_t PageSizeDriver::SetRational(uintptr_t p1, uintptr_t p2) {
    const auto tag = static_cast<uint16_t>(p1);
    const int32_t r = PassOn(ZM_TAG_SET_RATIONAL, p1, p2);
    if (r < 0) return r;
    if (tag == ZEL_TAG_X_RESOLUTION) return Self(ZM_TAG_SET_LONG, ZEL_TAG_X_POSITION, 0);
    if (tag == ZEL_TAG_Y_RESOLUTION) return Self(ZM_TAG_SET_LONG, ZEL_TAG_Y_POSITION, 0);
    return r;
}

// The PageSize tag and its choices on the driver's record: the pages of the
// table that fit the scanner's largest image, in table order, then the
// first of them chosen. The first failure to make them is the answer;
// queries that fail leave only "Scanner Default" to choose.
int32_t PageSizeDriver::SetUp() {
    uint16_t highest = 0;
    if (AskRecord(ZM_CHOICE_MAX_ID, 0, Address(&highest)) < 0) highest = 0;
    if (highest >= 0xFFFE) return Failure(record_, ZERR_BAD_PARAM);
    const auto id = static_cast<uint16_t>(highest + 1);
    if (int32_t r = AskRecord(ZM_TAG_CREATE, 0, ZEL_PACK(ZEL_TAG_PAGE_SIZE, ZEL_TYPE_ASCII)); r < 0) return r;

    std::optional<int64_t> widest, longest;
    int32_t width = 0, length = 0;
    Resolution x, y;
    if (DriverLargest(ZEL_TAG_IMAGE_WIDTH, &width) >= 0 && ReadResolution(ZEL_TAG_X_RESOLUTION, &x) >= 0)
        widest = ToUnits(width, x.numerator, x.denominator);
    if (DriverLargest(ZEL_TAG_IMAGE_LENGTH, &length) >= 0 && ReadResolution(ZEL_TAG_Y_RESOLUTION, &y) >= 0)
        longest = ToUnits(length, y.numerator, y.denominator);
    auto fits = [&](const Page &page) {
        if (page.width < 0) return true;
        return widest && longest && page.width <= *widest + kFitTolerance && page.length <= *longest + kFitTolerance;
    };
    const auto fitting = static_cast<uint16_t>(std::count_if(std::begin(kPages), std::end(kPages), fits));

    if (int32_t r = AskRecord(ZM_CHOICE_CREATE1, ZEL_CHOICE_LIST, ZEL_PACK(ZEL_TYPE_ASCII, fitting)); r < 0) return r;
    if (int32_t r = AskRecord(ZM_CHOICE_CREATE2, ZEL_PACK(id, ZEL_TAG_PAGE_SIZE), id + 1u); r < 0) return r;
    uint16_t j = 0;
    for (const Page &page : kPages) {
        if (!fits(page)) continue;
        const std::string name = PageName(page.text);
        if (int32_t r = AskRecord(ZM_CHOICE_SET_ASCII, ZEL_PACK(id, j), Address(name.c_str())); r < 0) return r;
        ++j;
    }
    const std::string standard = PageName(kScannerDefault);
    if (int32_t r = Self(ZM_TAG_SET_ASCII, ZEL_TAG_PAGE_SIZE, Address(standard.c_str())); r < 0) return r;
    int32_t resolution[2] = {0, 0};
    return AskRecord(ZM_TAG_GET_RATIONAL, ZEL_TAG_Y_RESOLUTION, Address(resolution));
}

// The first initialization after the splice sets the page sizes up; the
// driver had its own just before. A later one, from the application, is the
// driver's again, and the page sizes are set up anew only when it took
// them away (a driver that makes its tags again).
int32_t PageSizeDriver::Initialize(uintptr_t p1, uintptr_t p2) {
    uint16_t pages = 0;
    if (PassOn(ZM_CHOICE_GET_COUNT, ZEL_TAG_PAGE_SIZE, Address(&pages)) < 0) return SetUp();
    const int32_t r = PassOn(ZM_INITIALIZE, p1, p2);
    if (r < 0) return r;
    if (PassOn(ZM_CHOICE_GET_COUNT, ZEL_TAG_PAGE_SIZE, Address(&pages)) < 0) return SetUp();
    return r;
}

int32_t PageSizeDriver::Handle(uint32_t message, uintptr_t p1, uintptr_t p2) {
    switch (message & 0xFFFFu) {
    case ZM_TAG_SET_ASCII:
        return SetText(p1, p2);
    case ZM_TAG_SET_LONG:
        return SetNumber(p1, p2);
    case ZM_TAG_SET_RATIONAL:
        return SetRational(p1, p2);
    case ZM_CHOICE_GET_COUNT:
        return ChoiceCount(p1, p2);
    case ZM_CHOICE_GET_LONG:
        return ChoiceLong(p1, p2);
    case ZM_INITIALIZE:
        return Initialize(p1, p2);
    default:
        return PassOn(message, p1, p2);
    }
}

}  // namespace
}  // namespace zel::pagesize

using namespace zel;

ZEL_API int32_t ZEL_CALL PagesizeZelMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    if (!record) return -1;
    return StatusOf([&] { return pagesize::PageSizeDriver(record).Handle(message, p1, p2); },
                    ZERR_CONTROL_SOFTWARE);
}
