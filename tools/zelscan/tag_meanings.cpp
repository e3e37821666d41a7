/*
 * Turns tag numbers and special tag values into text for a person through fixed switch tables.
 * MeaningOf looks through the tags common to every driver first and turns to the test driver's own
 * numbers only when none matched; ValueName knows nothing of drivers. Neither keeps state, and
 * both answer an unknown input with an empty result instead of an error.
 */
#include "tag_meanings.h"

#include <strings.h>

namespace zelscan {

TagMeaning MeaningOf(uint16_t tag, const std::string &driver) {
    switch (tag) {
    case 277: return {"samples per pixel: 1 for gray and black and white, 3 for colour"};
    case 259: return {"compression of the data: 1 none, 2 modified Huffman, 3 CCITT G3, 4 CCITT G4, 5 LZW, 6 JPEG"};
    case 262: return {"photometric interpretation: 0 white is 0, 1 black is 0, 2 RGB, 3 a palette"};
    case 258: return {"bits per sample (1 black and white, 8 gray or colour, 16 deep)"};
    case 1280: return {"how gray becomes black and white"};
    case 1281: return {"contrast: 0 automatic, 1 and up a manual level"};
    case 1282: return {"brightness: -3 automatic, -2 lighten, -1 normal, 0 darken, 1 and up a manual level"};
    case 282: return {"horizontal resolution, in dots per inch"};
    case 283: return {"vertical resolution, in dots per inch"};
    // The two flags are millimetres, then across. Left edge and width are measured along the
    // horizontal resolution, so they set across; top edge and height leave it false.
    case 286: return {"left edge of the scan area, in pixels at the horizontal resolution", true, true};
    case 287: return {"top edge of the scan area, in pixels at the vertical resolution", true, false};
    case 256: return {"width of the scan area, in pixels at the horizontal resolution", true, true};
    case 257: return {"height of the scan area, in pixels at the vertical resolution", true, false};
    case 0x50E: return {"page size"};
    case 0x69A:
    case 0x6AD:
        return {"the region whose settings show: 0 both main scans (a set reaches front and back), 1 front, "
                "-1 back, 2 and 3 more front regions, -2 and -3 more back ones"};
    case 0x6AC: return {"front regions: 1 plus the additional front regions"};
    case 0x6AB: return {"back regions: 1 plus the additional back regions"};
    case 0x6B0: return {"the source the scanner scans from (flatbed, document feeder, duplex ...)"};
    default: break;
    }
    // These numbers have this meaning for this driver alone, so another driver's 0x700 ends at the
    // empty result below. The name matches in either case of letters.
    if (strcasecmp(driver.c_str(), "TESTSCAN") == 0) {
        switch (tag) {
        case 0x512: return {"test: 1 when the driver offers an extra dialog"};
        case 0x700: return {"test: the pull after this many buffers of the stack fails (-1 never)"};
        case 0x701: return {"test: the error number every failure of the test tags answers (-4426 paper jam)"};
        case 0x702: return {"test: at most this many bytes per buffer (0 as many as asked)"};
        case 0x703: return {"test: the stage that fails: 0 none, 1 stack start, 2 page start, 3 zone start, 4 data start, 5 zone end"};
        case 0x704: return {"test: the page whose stage fails (0 every page)"};
        case 0x705: return {"test: sheets in the feeder"};
        default: break;
        }
    }
    // Empty text with both flags false.
    return {};
}

std::string ValueName(uint16_t tag, int32_t value) {
    if (tag == 1282) {
        switch (value) {
        case -3: return "automatic";
        case -2: return "lighten";
        case -1: return "normal";
        case 0: return "darken";
        // Levels from 1 up are plain numbers and get no name.
        default: return {};
        }
    }
    if (tag == 1281 && value == 0) return "automatic";
    if (tag == 0x69A || tag == 0x6AD) {
        switch (value) {
        case 0: return "both main scans";
        case 1: return "front";
        case -1: return "back";
        // The additional regions (2, 3, -2, -3) are valid values but have no name here.
        default: return {};
        }
    }
    return {};
}

}  // namespace zelscan
