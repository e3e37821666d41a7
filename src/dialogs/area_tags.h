// The scan area's tags as the scan area dialog and its preview read and
// write them: through the record of the dialog, whose own procedure
// answers (the driver first, then the default handler).
#ifndef ZEL_DIALOGS_AREA_TAGS_H
#define ZEL_DIALOGS_AREA_TAGS_H

#include <zel/driver.h>
#include <zel/tags.h>

#include <cstdint>
#include <optional>

#include "dialogs/area_units.h"

namespace zel::dialogs {

// The resolution tag of an area tag's axis: XResolution for XPosition and
// ImageWidth, YResolution for YPosition and ImageLength.
uint16_t AxisResolutionTag(uint16_t areaTag);

// The value of a long tag; nothing when it cannot be read.
std::optional<int32_t> ReadLongTag(const void *record, uint16_t tag);
// A long tag's choice at index (ZEL_CHOICE_FIRST, ...); nothing when it
// cannot be read.
std::optional<int32_t> ReadLongChoice(const void *record, uint16_t tag, uint16_t index);
// The resolution of a resolution tag, 1/1 when it cannot be read or is
// not a positive rational.
Resolution ReadResolution(const void *record, uint16_t tag);
// A long tag's minimum, maximum and step from its choices.
TagRange ReadRange(const void *record, uint16_t tag);

}  // namespace zel::dialogs

#endif
