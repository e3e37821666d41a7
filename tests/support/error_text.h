// The text of an error code, as ZelDrvGetError gives it to an application.
#ifndef ZEL_TESTS_SUPPORT_ERROR_TEXT_H
#define ZEL_TESTS_SUPPORT_ERROR_TEXT_H

#include <zel/zel.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zel::test {

// The text of code in a buffer of size bytes; a driver's own codes are
// asked of the driver behind handle (a handle or a record; null: none).
inline std::string ErrorText(int32_t code, const void *handle = nullptr, uint16_t size = ZEL_TEXT_SIZE) {
    std::vector<char> text(size, '\0');
    ZelDrvGetError(nullptr, handle, code, text.data(), size);
    return std::string(text.data());
}

}  // namespace zel::test

#endif
