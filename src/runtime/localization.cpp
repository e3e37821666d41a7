#include "runtime/localization.h"

#include <cstring>

#include "runtime/bounded_copy.h"

namespace zel::loc {

int32_t LoadString(const void *, int16_t, std::string_view stored, char *buffer, uint16_t size) {
    return static_cast<int32_t>(CopyBounded(buffer, size, stored));
}

const char *ConvertText(const char *text, uint32_t *length) {
    if (length) *length = text ? static_cast<uint32_t>(std::strlen(text) + 1) : 1;
    return nullptr;
}

void TranslateText(const void *, const char *source, char *destination, uint32_t size) {
    CopyBounded(destination, size, source ? std::string_view(source) : std::string_view());
}

}  // namespace zel::loc
