// TESTSCAN, the virtual test scanner: shared declarations of its parts.
// testscan.cpp answers the messages and produces the data, settings.cpp
// makes and keeps the tags and choices, pattern.cpp draws the page.
#ifndef TESTSCAN_TESTSCAN_H
#define TESTSCAN_TESTSCAN_H

#include <zel/driver.hpp>
#include <zel/zel.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pattern.h"

namespace testscan {

enum class Model { Flatbed, Feeder };

inline constexpr const char *kModelNames[] = {"Test Flatbed", "Test Feeder"};

// Tags of the driver besides the well-known ones.
inline constexpr uint16_t kTagMoreDialog = 0x512;
inline constexpr uint16_t kTagRegion = ZEL_TAG_REGION;  // 0x69A
inline constexpr uint16_t kTagFrontCount = 0x6AC;
inline constexpr uint16_t kTagBackCount = 0x6AB;
// The photometric interpretation, as TIFF numbers it.
inline constexpr uint16_t kTagPhotometric = 262;

// Local tags for tests: failures on request and the size of the feeder's
// stack. See README.md.
inline constexpr uint16_t kTagFailAfter = 0x700;    // -1 off; N: the pull after N buffers fails
inline constexpr uint16_t kTagFailCode = 0x701;     // error number of every injected failure
inline constexpr uint16_t kTagBufferLimit = 0x702;  // 0 off; N: at most N bytes per buffer
inline constexpr uint16_t kTagFailAt = 0x703;       // stage that fails, FailStage
inline constexpr uint16_t kTagFailPage = 0x704;     // 0 every page; k: only the k-th page
inline constexpr uint16_t kTagSheets = 0x705;       // sheets in the feeder

enum FailStage : int32_t {
    kFailNowhere = 0,
    kFailStackStart = 1,
    kFailPageStart = 2,
    kFailZoneStart = 3,
    kFailDataStart = 4,
    kFailZoneEnd = 5,
};

inline constexpr int32_t kDefaultSheets = 3;
inline constexpr int32_t kMaxRegions = 3;  // main scan and two more, per side

// One value of a region's settings: a long in a, a rational in a / b, or
// a text.
struct SettingValue {
    int32_t a = 0, b = 0;
    std::string text;
    bool operator==(const SettingValue &) const = default;
};

// The tags that each region of the feeder has for itself, in the order
// in which they are put back (each one's choices depend only on those
// before it).
inline constexpr uint16_t kRegionTags[] = {
    ZEL_TAG_SAMPLES_PER_PIXEL, ZEL_TAG_BITS_PER_SAMPLE, ZEL_TAG_DITHER,    ZEL_TAG_X_RESOLUTION,
    ZEL_TAG_Y_RESOLUTION,      ZEL_TAG_BRIGHTNESS,      ZEL_TAG_CONTRAST,  ZEL_TAG_X_POSITION,
    ZEL_TAG_Y_POSITION,        ZEL_TAG_IMAGE_WIDTH,     ZEL_TAG_IMAGE_LENGTH,
};
inline constexpr size_t kRegionTagCount = sizeof kRegionTags / sizeof kRegionTags[0];
using RegionSettings = std::array<SettingValue, kRegionTagCount>;

// Region values -3 to 3, kept at index value + 3.
inline constexpr int kRegionSlots = 2 * kMaxRegions + 1;
using RegionBank = std::array<RegionSettings, kRegionSlots>;

// What ZM_TAG_SAVE_VALUE (0) keeps of the regions besides the tags.
struct SavedRegions {
    RegionBank bank;
    int32_t shownRegion;
    RegionSettings shownAsLoaded;
};

// The state of one loaded driver, owned by its record.
struct Scanner {
    Model model = Model::Flatbed;
    bool ready = false;  // tags and choices are made
    int depth = 0;       // nesting of tag messages that change values
    // Choice ids of the area ranges, whose maxima follow the resolution
    // and the position.
    uint16_t xPositionChoice = 0, yPositionChoice = 0, widthChoice = 0, lengthChoice = 0;
    // Feeder: the settings of the regions that the tags do not show, the
    // copies saved with ZM_TAG_SAVE_VALUE (0), the region whose settings
    // the tags hold, and the values as they were put there.
    RegionBank bank;
    std::vector<SavedRegions> savedBanks;
    int32_t shownRegion = 1;
    RegionSettings shownAsLoaded;
};

// Private areas of the records.
struct DriverArea {
    Scanner *scanner;
};

struct StackArea {
    int32_t sheets;       // sheets in the feeder (1 on the flatbed)
    int32_t sheetIndex;   // sheet of the next page, from 0
    int32_t sideIndex;    // place of the next page in sequence
    int32_t sequenceLength;
    int32_t sequence[2 * kMaxRegions];  // regions scanned from each sheet
    int32_t pagesStarted;
    int32_t buffersSent;  // over the whole stack
};

struct PageArea {
    int32_t number;  // page of the stack, from 1
    int32_t sheet;   // from 1
    int32_t region;  // 1 front main scan, -1 back main scan, +-2.. more regions
};

struct ZoneData {
    PatternRows rows;
    uint32_t row = 0;      // next row to send
    size_t rowOffset = 0;  // bytes of that row already sent
    // The test tags, read once when the data starts.
    int32_t failAfter = -1;
    int32_t failCode = ZERR_PAPER_JAM;
    int32_t bufferLimit = 0;
};

struct ZoneArea {
    ZoneData *data;  // made when the data starts
};

inline Scanner *ScannerOf(ZelDrvD *record) {
    DriverArea *area = zel::DriverArea<DriverArea>(record);
    return area ? area->scanner : nullptr;
}

inline int32_t ReadLong(ZelDrvD *record, uint16_t tag, int32_t fallback) {
    int32_t value = 0;
    return ZelTagGetLong(record, tag, 0, &value) == 0 ? value : fallback;
}

// The photometric interpretation of the data of a mode (pattern.h draws
// black and white with 1 = black, gray with 0 = black): 0 WhiteIsZero, 1
// BlackIsZero, 2 RGB.
inline int32_t PhotometricOf(int32_t samples, int32_t bits) {
    if (samples == 3) return 2;
    return bits == 1 ? 0 : 1;
}
inline int32_t PhotometricOf(ZelDrvD *record) {
    return PhotometricOf(ReadLong(record, ZEL_TAG_SAMPLES_PER_PIXEL, 1), ReadLong(record, ZEL_TAG_BITS_PER_SAMPLE, 8));
}

// settings.cpp
int32_t SetUpModel(ZelDrvD *driver, Scanner &scanner, Model model);
// Tag messages that change values: checks what is set from outside, and
// keeps the area within the sheet and the regions' settings apart.
int32_t HandleTagChange(ZelDrvD *record, Scanner &scanner, uint32_t message, uintptr_t p1,
                        uintptr_t p2);
// ZM_TAG_SAVE_VALUE, ZM_TAG_FLUSH_VALUE and ZM_TAG_RESTORE_VALUE.
int32_t HandleTagSnapshot(ZelDrvD *record, Scanner &scanner, uint32_t message, uintptr_t p1,
                          uintptr_t p2);
// The feeder's region settings around a stack: the tags' values go into
// the bank when a stack starts, a page's region is shown while it is
// scanned, and the region of the region tag comes back when the stack ends.
void KeepShownRegion(ZelDrvD *driver, Scanner &scanner);
int32_t ShowRegion(ZelDrvD *driver, Scanner &scanner, int32_t region);

}  // namespace testscan

#endif
