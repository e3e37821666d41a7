/*
 * Reads area tags through the record and turns each failed read into a value the arithmetic can
 * use. A missing long becomes nullopt, a missing resolution 1/1, and a missing limit leaves its
 * flag in TagRange false. ReadRange gathers the limits and step that SnapToRange later works with.
 */
#include "dialogs/area_tags.h"

namespace zel::dialogs {

uint16_t AxisResolutionTag(uint16_t areaTag) {
    return areaTag == ZEL_TAG_X_POSITION || areaTag == ZEL_TAG_IMAGE_WIDTH ? ZEL_TAG_X_RESOLUTION
                                                                             : ZEL_TAG_Y_RESOLUTION;
}

std::optional<int32_t> ReadLongTag(const void *record, uint16_t tag) {
    int32_t value = 0;
    if (ZelTagGetLong(record, tag, 0, &value) != 0) return std::nullopt;
    return value;
}

std::optional<int32_t> ReadLongChoice(const void *record, uint16_t tag, uint16_t index) {
    int32_t value = 0;
    if (ZelChoiceGetLong(record, tag, index, &value) != 0) return std::nullopt;
    return value;
}

Resolution ReadResolution(const void *record, uint16_t tag) {
    int32_t pair[2] = {1, 1};
    if (ZelTagGetRational(record, tag, 0, pair) != 0) return {};
    return Resolution{pair[0], pair[1]}.Sanitized();
}

TagRange ReadRange(const void *record, uint16_t tag) {
    TagRange range;
    if (auto minimum = ReadLongChoice(record, tag, ZEL_CHOICE_FIRST)) {
        range.hasMinimum = true;
        range.minimum = *minimum;
    }
    if (auto maximum = ReadLongChoice(record, tag, ZEL_CHOICE_LAST)) {
        range.hasMaximum = true;
        range.maximum = *maximum;
    }
    // Only a range has a step: of a list, the same index reads its second
    // entry.
    uint32_t flags = ZEL_CHOICE_RANGE;
    // When the flags cannot be read the choices are taken for a range, so the step is still tried.
    // For a list, or when the step read fails, range.step keeps its default of 1.
    if (ZelChoiceGetFlags(record, tag, &flags) != 0) flags = ZEL_CHOICE_RANGE;
    if (flags & ZEL_CHOICE_RANGE)
        if (auto step = ReadLongChoice(record, tag, ZEL_CHOICE_STEP)) range.step = *step;
    return range;
}

}  // namespace zel::dialogs
