// libsane-zel, the SANE backend over this library's scanner drivers:
// shared declarations of its parts. backend.cpp holds SANE's entry points,
// the device list and the scan; options.cpp turns a driver's tags and
// choices into SANE options.
#ifndef ZEL_SANE_BACKEND_H
#define ZEL_SANE_BACKEND_H

#include <sane/sane.h>

#include <zel/zel.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zelback {

// One SANE option and what it stands for. The descriptor points into the
// object, which therefore never moves (options are held by pointer).
struct Option {
    enum class Kind { Count, Group, Mode, Depth, Resolution, TopLeftX, TopLeftY, BottomRightX, BottomRightY, Tag, Compression };
    Kind kind = Kind::Tag;
    uint16_t tag = 0;      // Kind::Tag: the tag itself
    uint16_t tagType = 0;  // its field type
    std::string name, title, description;
    SANE_Option_Descriptor descriptor{};
    SANE_Range range{};
    std::vector<SANE_Word> words;  // word list, count first
    std::vector<std::string> strings;
    std::vector<SANE_String_Const> stringList;  // null-terminated
    std::vector<std::pair<int32_t, int32_t>> modes;  // Kind::Mode: samples, bits of each string
    std::vector<int32_t> compressions;               // Kind::Compression: the value of each string
    std::string signature;  // what a reload notice compares
};

// An open device: a loaded driver with the library's compression adapter
// and a sink behind it.
struct Device {
    std::string name;
    ZelDrvHandle driver{};
    ZelDrvHandle adapter{};  // null procedure when the library has none to give
    ZelDrvHandle sink{};
    std::vector<std::unique_ptr<Option>> options;
    std::vector<std::pair<int32_t, int32_t>> modes;  // the driver's samples and bits, learnt once (16 bits too)
    // The scan.
    ZelDrvRunContext *run = nullptr;
    bool pageDone = false;  // the zone's data came to its end
    std::vector<uint8_t> data;  // from the sink, not yet read
    size_t dataRead = 0;
    uint64_t pageBytes = 0;     // of the page so far
    bool haveGeometry = false;
    SANE_Parameters geometry{};  // as forwarded to the sink
    std::vector<uint8_t> pull;
};

// options.cpp
// Learns which modes the driver offers (once, when the device opens).
int32_t LearnModes(Device &device);
// Sets the compression adapter up for the driver's mode as it is now (its
// conversions are found for that mode): uncompressed data until another
// compression is chosen.
int32_t SetUpCompression(Device &device);
// Makes the option list from the driver's tags and choices.
std::vector<std::unique_ptr<Option>> BuildOptions(const Device &device);
SANE_Status GetOption(Device &device, const Option &option, void *value);
// Sets an option; *info receives SANE's notices (inexact, reload).
SANE_Status SetOption(Device &device, const Option &option, void *value, SANE_Int *info);
// The image that the tags describe.
SANE_Parameters ParametersFromTags(const Device &device);

// The SANE status for one of the library's codes.
SANE_Status StatusFor(int32_t code);

}  // namespace zelback

#endif
