// ZELSANE, the driver over SANE: shared declarations of its parts.
// zelsane.cpp answers the messages, options.cpp turns SANE options into
// tags and choices and back, data.cpp moves a frame's bytes into a zone.
#ifndef ZELSANE_ZELSANE_H
#define ZELSANE_ZELSANE_H

#include <zel/driver.hpp>
#include <zel/zel.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "session.h"

namespace zelsane {

// The driver's own tag: the SANE source (flatbed, feeder ...), a text
// with the backend's list of sources as its choices.
inline constexpr uint16_t kTagSource = 0x6B0;

// One way to scan that the mode and depth options offer, in the library's
// terms.
struct ModeEntry {
    std::string mode;    // value of the mode option; empty without one
    SANE_Word depth;     // value of the depth option; -1 without one
    int32_t samples, bits;
};

// Indices of the SANE options that the tags stand for; 0 when absent.
struct OptionMap {
    int mode = 0, depth = 0, resolution = 0, xResolution = 0, yResolution = 0;
    int tlX = 0, tlY = 0, brX = 0, brY = 0, brightness = 0, contrast = 0, source = 0;
};

// The values of the tags that stand for SANE options.
struct Settings {
    int32_t samples = 1, bits = 8;
    int32_t xResolution[2] = {0, 1}, yResolution[2] = {0, 1};
    int32_t xPosition = 0, yPosition = 0, width = 0, length = 0;
    int32_t brightness = 0, contrast = 0;
    std::string source;
};

// The state of one loaded driver, owned by its record.
struct Scanner {
    std::string model;  // the device asked for with ZM_SET_MODEL
    Milliseconds timeout{60000};
    bool saneInUse = false;
    std::vector<DeviceInfo> devices;  // as listed for the model names
    bool listed = false;
    std::chrono::steady_clock::time_point listedAt;
    std::unique_ptr<Device> device;
    std::vector<OptionInfo> options;
    OptionMap map;
    std::vector<ModeEntry> modes;
    Settings synced;  // what SANE said after the last change
    bool ready = false;  // tags and choices are made
    // While the tags are made, and while tag changes are sent to SANE (a
    // nesting count), the driver's own messages go straight to the tag
    // store. Kept here, not in the module: another handle on another
    // thread is in neither state.
    bool opening = false;
    int changing = 0;
    bool hasResolution = false, hasBrightness = false, hasContrast = false, hasSource = false;
};

struct DriverArea {
    Scanner *scanner;
};

inline Scanner *ScannerOf(ZelDrvD *record) {
    DriverArea *area = zel::DriverArea<DriverArea>(record);
    return area ? area->scanner : nullptr;
}

// options.cpp
const OptionInfo *FindOption(const Scanner &scanner, int index);
// After the device is open: finds the options, learns the modes, makes the
// tags and their choices from what the device says.
int32_t SetUpTags(ZelDrvD *driver, Scanner &scanner);
// Sends the tags' values that differ from SANE's to the device, reads
// every value back and puts SANE's answers in the tags (a repaired value
// replaces the one that was asked for). force names a tag that is stored
// (and so passed down the pipe) even when its value did not change. A
// whole set (a restore, a reset) gives the area in pixels at its own
// resolution; otherwise a new resolution keeps the area on paper.
int32_t PushTags(ZelDrvD *driver, Scanner &scanner, const Settings &wanted, uint16_t force, bool wholeSet);
// The tags' values as the tag store holds them.
Settings ReadTags(ZelDrvD *driver, const Scanner &scanner);
// Whether the tag stands for a SANE option.
bool MapsTag(const Scanner &scanner, uint16_t tag);
// Whether a source value names a sheet feeder.
bool IsFeederSource(const std::string &source);

// data.cpp: the records of a scan.
int32_t StackStarted(ZelDrvD *stack, uint32_t message, uintptr_t p1, uintptr_t p2);
int32_t PageStarted(ZelDrvD *page, uint32_t message, uintptr_t p1, uintptr_t p2);
int32_t ZoneStarted(ZelDrvD *zone, uint32_t message, uintptr_t p1, uintptr_t p2);
int32_t ForwardZone(ZelDrvD *zone, uintptr_t p1, uintptr_t p2);
int32_t PutData(ZelDrvD *zone, uintptr_t p1, uintptr_t p2);
int32_t EndZone(ZelDrvD *zone, uint32_t message, uintptr_t p1, uintptr_t p2);
int32_t EndPage(ZelDrvD *page, uint32_t message, uintptr_t p1, uintptr_t p2);
int32_t EndStack(ZelDrvD *stack, uint32_t message, uintptr_t p1, uintptr_t p2);
int32_t StackExtra();
int32_t PageExtra();
int32_t ZoneExtra();

}  // namespace zelsane

#endif
