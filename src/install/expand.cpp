/*
 * Replaces references in script texts by moving from one dollar sign to the next, copying the text
 * between and choosing a root, a set variable or the literal characters each time. Digits parses
 * numbers for both Expand and VariableReference, so they agree on which variable a text names.
 * Expand only reads Variables; a value must have been stored with Set beforehand to be put in.
 */
#include "install/expand.h"

#include <zel/install.h>

#include <cstddef>

#include "platform/filenames.h"

namespace zel::install {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsNoCase(std::string_view text, size_t at, std::string_view word) {
    // The subtraction would wrap if at lay beyond the end; Expand passes the position of a dollar
    // sign it has found.
    return text.size() - at >= word.size() && platform::names::EqualNoCase(text.substr(at, word.size()), word);
}

// The number of the digits at text[at...], and how many there are. The
// number is nothing when it does not fit 32 bits.
std::optional<uint64_t> Digits(std::string_view text, size_t at, size_t *count) {
    uint64_t value = 0;
    bool fits = true;
    size_t n = 0;
    while (at + n < text.size() && IsDigit(text[at + n])) {
        if (fits) {
            value = value * 10 + static_cast<uint64_t>(text[at + n] - '0');
            // Tested after each digit, so value is at most 4294967295 before a step and the 64-bit
            // product cannot overflow. Later digits are only counted: 4294967296 gives no number
            // but a count of 10.
            if (value > UINT32_MAX) fits = false;
        }
        ++n;
    }
    *count = n;
    // Without digits the result is 0 with a count of 0, so callers must look at the count too.
    if (!fits) return std::nullopt;
    return value;
}

}  // namespace

const std::string *Variables::Get(uint64_t k) const {
    // The pointer leads into the vector, so a later Set may invalidate it.
    if (k >= values_.size() || !values_[k]) return nullptr;
    return &*values_[k];
}

void Variables::Set(uint32_t k, std::string value) {
    // Grown with room to spare, so that the commands that follow seldom
    // grow it again.
    if (k >= values_.size()) values_.resize(static_cast<size_t>(k) + 21);
    values_[k] = std::move(value);
}

int32_t Expand(std::string_view text, const Roots &roots, const Variables &variables, std::string *out) {
    // Bounds the growth of the whole text, not of each value.
    const size_t limit = text.size() + ZEL_INST_EXPANSION_MAX;
    out->clear();
    size_t at = 0;
    while (at < text.size()) {
        const size_t dollar = text.find('$', at);
        if (dollar == std::string_view::npos) {
            out->append(text.substr(at));
            break;
        }
        out->append(text.substr(at, dollar - at));
        at = dollar;
        const std::string *value = nullptr;
        size_t consumed = 0;
        // The names match as prefixes: "$windows" becomes the Windows root followed by "dows".
        if (StartsNoCase(text, at, "$progfiles")) {
            value = &roots.programs;
            consumed = 10;
        } else if (StartsNoCase(text, at, "$win")) {
            value = &roots.windows;
            consumed = 4;
        } else if (StartsNoCase(text, at, "$sys")) {
            value = &roots.system;
            consumed = 4;
        } else {
            size_t count = 0;
            std::optional<uint64_t> k = Digits(text, at + 1, &count);
            if (count > 0 && k) value = variables.Get(*k);
            // At least the dollar sign is consumed, so the loop always advances.
            consumed = 1 + count;
            if (!value) {
                // Unset (or no variable at all): the text stays as written.
                out->append(text.substr(at, consumed));
                at += consumed;
                if (out->size() > limit) return ZEL_INST_ERR_TOO_LONG;
                continue;
            }
        }
        if (out->size() + value->size() > limit) return ZEL_INST_ERR_TOO_LONG;
        out->append(*value);
        at += consumed;
    }
    // The text after the last reference was appended without a test.
    return out->size() > limit ? ZEL_INST_ERR_TOO_LONG : 0;
}

std::optional<uint32_t> VariableReference(std::string_view text) {
    if (text.size() < 2 || text.front() != '$') return std::nullopt;
    size_t count = 0;
    std::optional<uint64_t> k = Digits(text, 1, &count);
    // "$12" has 2 digits in 3 characters and passes; "$1x" has 1 and does not.
    if (count != text.size() - 1 || !k) return std::nullopt;
    return static_cast<uint32_t>(*k);
}

}  // namespace zel::install
