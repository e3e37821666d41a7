// Platform stand-in for the debug output: standard error.
#ifndef ZEL_PLATFORM_DEBUG_OUTPUT_H
#define ZEL_PLATFORM_DEBUG_OUTPUT_H

#include <string_view>

namespace zel::platform {

// Writes the text as it stands (callers end their lines themselves).
void DebugOutput(std::string_view text);

}  // namespace zel::platform

#endif
