// What a tag means to a person, for --options: the well-known tags by
// their standard meaning and unit, the virtual scanner's test tags by what
// they make it do, and the names of the special values (Brightness -3 is
// "automatic").
#ifndef ZELSCAN_TAG_MEANINGS_H
#define ZELSCAN_TAG_MEANINGS_H

#include <cstdint>
#include <string>

namespace zelscan {

struct TagMeaning {
    std::string text;     // "horizontal resolution, in dots per inch"; empty when unknown
    bool millimetres = false;  // an area tag in pixels: shown in millimetres beside
    bool across = false;       // measured at the horizontal resolution
};

// driver: the first word of the driver's version text ("TESTSCAN"), for
// the tags of its own.
TagMeaning MeaningOf(uint16_t tag, const std::string &driver);

// The name of a tag's special value ("automatic" for Brightness -3);
// empty when the value has none.
std::string ValueName(uint16_t tag, int32_t value);

}  // namespace zelscan

#endif
