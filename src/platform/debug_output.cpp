/*
 * Writes debug text unchanged to standard error and flushes it at once.
 */
#include "platform/debug_output.h"

#include <cstdio>

namespace zel::platform {

void DebugOutput(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace zel::platform
