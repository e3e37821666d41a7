/*
 * Texts pass through unchanged unless a converter is installed in the one shared atomic pointer.
 * Translated asks ConvertText first and calls CopyText only for a non-null result. LoadString and
 * TranslateText copy directly, without consulting the converter.
 */
#include "runtime/localization.h"

#include <atomic>
#include <cstring>

#include "runtime/bounded_copy.h"

namespace zel::loc {
namespace {

constinit std::atomic<Converter> testConverter{nullptr};

}  // namespace

int32_t LoadString(const void *, int16_t, std::string_view stored, char *buffer, uint16_t size) {
    return static_cast<int32_t>(CopyBounded(buffer, size, stored));
}

const char *ConvertText(const char *text, uint32_t *length) {
    if (Converter converter = testConverter.load(std::memory_order_acquire))
        return converter(text, length);
    // Counts the terminator: "OK" gives 3, and null gives 1, like an empty text.
    if (length) *length = text ? static_cast<uint32_t>(std::strlen(text) + 1) : 1;
    return nullptr;
}

void CopyText(char *destination, const char *converted, uint32_t count) {
    if (!destination || count == 0) return;
    CopyBounded(destination, count, converted ? std::string_view(converted) : std::string_view());
}

std::string Translated(std::string_view text) {
    // A view need not be zero-terminated, but ConvertText measures with strlen.
    std::string source(text);
    uint32_t length = 0;
    const char *converted = ConvertText(source.c_str(), &length);
    if (!converted) return source;
    std::string out(length, '\0');
    CopyText(out.data(), converted, length);
    // Drops the terminator that length counted: a converted "Scan" with length 5 ends as 4
    // characters.
    out.resize(std::strlen(out.c_str()));
    return out;
}

void TranslateText(const void *, const char *source, char *destination, uint32_t size) {
    CopyBounded(destination, size, source ? std::string_view(source) : std::string_view());
}

void ReplaceConverterForTesting(Converter converter) {
    testConverter.store(converter, std::memory_order_release);
}

}  // namespace zel::loc
