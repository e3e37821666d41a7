// The exports of the automatic conversion pipes.

#include <zel/autopipe.h>
#include <zel/errors.h>

#include "filters/autopipe_internal.h"
#include "runtime/c_boundary.h"

namespace zel::autopipe {
namespace {

int32_t Make(const int32_t *sourceList, const int32_t *targetList, char *text, uint32_t size) {
    if (!text || size == 0) return ZERR_BAD_PARAM;
    // Emptied before the lists are read, so a bad list or a failed search leaves an empty text,
    // not the buffer's old contents.
    text[0] = '\0';
    std::optional<TagList> source = ReadList(sourceList);
    std::optional<TagList> target = ReadList(targetList);
    if (!source || !target) return ZERR_BAD_PARAM;
    SearchOutcome outcome;
    int32_t filters = Search(*source, *target, kNoLimit, &outcome);
    if (filters < 0) return filters;
    // A chain that was found but does not fit reports the write's status in place of the filter
    // count.
    if (int32_t status = WriteText(outcome.text, text, size)) return status;
    return filters;
}

}  // namespace
}  // namespace zel::autopipe

using namespace zel;

ZEL_API int32_t ZEL_CALL ZelAutoPipeInit(void) {
    return StatusOf([] {
        int32_t status = 0;
        // Only the status is wanted here. The table stays with the process for later searches,
        // which would otherwise build it on first use.
        autopipe::Table(&status);
        return status;
    });
}

// Drops both things the searches keep between calls. A later search is still possible, at the
// price of building or loading them again.
ZEL_API int32_t ZEL_CALL ZelAutoPipeDone(void) {
    autopipe::ForgetTable();
    autopipe::ForgetImageProcessor();
    return 0;
}

ZEL_API int32_t ZEL_CALL ZelAutoPipeMakeEx(const int32_t *source, const int32_t *target, char *text,
                                           uint32_t size) {
    return StatusOf([&] { return autopipe::Make(source, target, text, size); });
}

// No size is passed, so text must have room for ZEL_AUTOPIPE_TEXT_SIZE bytes.
ZEL_API int32_t ZEL_CALL ZelAutoPipeMake(const int32_t *source, const int32_t *target, char *text) {
    return ZelAutoPipeMakeEx(source, target, text, ZEL_AUTOPIPE_TEXT_SIZE);
}

ZEL_API int32_t ZEL_CALL ZelAutoPipeVornEx(const void *scanner, const int32_t *target, char *text,
                                           uint32_t size) {
    return StatusOf([&] { return autopipe::Vorn(scanner, target, text, size); });
}

// The same room is required of text as in ZelAutoPipeMake.
ZEL_API int32_t ZEL_CALL ZelAutoPipeVorn(const void *scanner, const int32_t *target, char *text) {
    return ZelAutoPipeVornEx(scanner, target, text, ZEL_AUTOPIPE_TEXT_SIZE);
}
