/*
 * Reads texts and counts through C calls into zeroed local buffers and returns them as C++ values.
 * The driver, library and error texts come back empty when the call writes nothing, whatever its
 * status. The choice and tag readers return nothing on a nonzero status, which keeps a failed read
 * apart from an empty text.
 */
#include "dialogs/texts.h"

#include <zel/errors.h>
#include <zel/limits.h>
#include <zel/messages.h>
#include <zel/tags.h>

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace zel::dialogs {

std::string DriverString(ZelDrvD *record, int number) {
    char text[ZEL_TEXT_SIZE] = {};
    // The cast to unsigned comes before the widening, so a code with its top bit set is not
    // sign-extended.
    uintptr_t code = static_cast<uint32_t>(ZEL_STRING_CODE(number)) | record->Error;
    ZelDrvSend(record, ZM_GET_STRING, code, reinterpret_cast<uintptr_t>(text));
    text[sizeof text - 1] = '\0';
    return text;
}

std::string LibraryString(int number, uint16_t size) {
    std::string text(size, '\0');
    ZelLoadString(ZelLibraryInstance(), static_cast<int16_t>(-number), text.data(), size);
    // The string keeps its own zero after the last of its size bytes, so strlen stops there even
    // when the call filled them all.
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::string ErrorText(const void *handle, int32_t code, uint16_t size) {
    std::string text(size, '\0');
    ZelDrvGetError(nullptr, handle, code, text.data(), size);
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::optional<std::string> ChoiceText(const void *handle, uint16_t tag, uint16_t index) {
    uint16_t length = 0;
    size_t size = ZEL_STRING_WORK_SIZE;
    // The reported length can only enlarge the buffer; if it cannot be read, the work size stands.
    if (ZelChoiceGetAsciiLen(handle, tag, index, &length) == 0) size = std::max<size_t>(size, length);
    std::string buffer(size + 1, '\0');
    if (ZelChoiceGetAscii(handle, tag, index, buffer.data()) != 0) return std::nullopt;
    buffer.back() = '\0';
    return std::string(buffer.c_str());
}

std::optional<std::string> TagText(const void *handle, uint16_t tag, uint16_t size) {
    std::string buffer(static_cast<size_t>(size) + 1, '\0');
    if (ZelTagGetAscii(handle, tag, size, buffer.data()) != 0) return std::nullopt;
    buffer.back() = '\0';
    return std::string(buffer.c_str());
}

std::optional<uint16_t> ChoiceCount(const void *handle, uint16_t tag) {
    uint16_t count = 0;
    if (ZelChoiceGetCount(handle, tag, &count) != 0) return std::nullopt;
    return count;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool BeginsIgnoringCase(std::string_view text, std::string_view prefix) {
    // An empty prefix compares zero characters and so matches every text.
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace zel::dialogs
