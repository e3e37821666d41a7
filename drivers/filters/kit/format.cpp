// Formats, forms and their texts.

#include <algorithm>
#include <charconv>

#include "zelfilter.h"

namespace zelkit {

// The standard find answers the end of kFormatTags for a tag that is not listed, which is the
// false case here.
bool IsFormatTag(uint16_t tag) { return std::find(std::begin(kFormatTags), std::end(kFormatTags), tag) != std::end(kFormatTags); }

bool Format::Has(uint16_t tag) const {
    return std::any_of(entries_.begin(), entries_.end(), [tag](const Entry &e) { return e.tag == tag; });
}

// A stored entry wins, even one that stores 0; only a tag without an entry falls through to the
// defaults, and one without a default reads as 0. Use Has to tell a stored value from a default.
int32_t Format::Value(uint16_t tag) const {
    for (const Entry &e : entries_)
        if (e.tag == tag) return e.value;
    switch (tag) {
    case kBitsPerSample:
    case kSamplesPerPixel:
    case kCompression:
    case kPlanar:
    case kFillOrder:
    case kFlipState:
    case kFilePacking:
        return 1;
    // This default follows other tags, so it shifts when they are set later. The nested calls end
    // at once, because neither tag's default asks for the photometric. One sample of 8 bits gives
    // kPhotometricBlackIsZero.
    case kPhotometric:
        // The data rules of the pipe: one bit with 1 = black, gray with
        // 0 = black, three samples of red, green and blue.
        if (Value(kSamplesPerPixel) == 3) return kPhotometricRgb;
        return Value(kBitsPerSample) == 1 ? kPhotometricWhiteIsZero : kPhotometricBlackIsZero;
    default:
        return 0;
    }
}

// Replacing in place keeps at most one entry per tag, which operator== counts on.
void Format::Set(uint16_t tag, int32_t value) {
    for (Entry &e : entries_)
        if (e.tag == tag) {
            e.value = value;
            return;
        }
    entries_.push_back({tag, value});
}

void Format::Erase(uint16_t tag) {
    std::erase_if(entries_, [tag](const Entry &e) { return e.tag == tag; });
}

uint32_t Format::Width() const {
    const int32_t w = Value(kImageWidth);
    return w > 0 ? static_cast<uint32_t>(w) : 0;
}

uint32_t Format::Length() const {
    const int32_t l = Value(kImageLength);
    return l > 0 ? static_cast<uint32_t>(l) : 0;
}

// Bytes of a row of a single sample, padded to a whole byte: 10 pixels of 1 bit take (10 + 7) / 8
// = 2. The answer 0 stands for a row that cannot be used, be it empty, of unsupported depth or too
// long.
uint64_t Format::SampleRowBytes() const {
    const int32_t bits = Value(kBitsPerSample);
    if (Width() == 0 || bits <= 0 || bits > 32) return 0;
    const uint64_t bytes = (uint64_t{Width()} * static_cast<uint32_t>(bits) + 7) / 8;
    return bytes > kMaxRowBytes ? 0 : bytes;
}

// Chunky rows are padded once, after all samples, while planar ones are padded per sample. For 10
// pixels of 3 one-bit samples that is (30 + 7) / 8 = 4 bytes against 2 x 3 = 6. A 0 from
// SampleRowBytes stays 0 here.
uint64_t Format::RowBytes() const {
    const int32_t samples = Value(kSamplesPerPixel);
    const int32_t bits = Value(kBitsPerSample);
    if (Width() == 0 || bits <= 0 || bits > 32 || samples <= 0 || samples > 16) return 0;
    uint64_t bytes;
    if (Value(kPlanar) == kPlanarChunky)
        bytes = (uint64_t{Width()} * static_cast<uint32_t>(bits) * static_cast<uint32_t>(samples) + 7) / 8;
    else
        bytes = SampleRowBytes() * static_cast<uint32_t>(samples);
    return bytes > kMaxRowBytes ? 0 : bytes;
}

// Equal entry counts and unique tags make the one-way search enough, whatever the order of the
// entries. A default stored explicitly differs from one left out, since Has is asked as well.
bool Format::operator==(const Format &other) const {
    if (xResolution != other.xResolution || yResolution != other.yResolution || colorMap != other.colorMap ||
        entries_.size() != other.entries_.size())
        return false;
    for (const Entry &e : entries_)
        if (!other.Has(e.tag) || other.Value(e.tag) != e.value) return false;
    return true;
}

namespace {

// Rules may carry numbers outside the 16-bit tags, such as the -999 that ParseFormText admits.
// Matches and Apply pass over them, while FormText still writes them.
bool RealTag(int32_t tag) { return tag >= 0 && tag <= 0xFFFF; }

}  // namespace

bool Matches(const Form &form, const Format &in) {
    for (const Rule &rule : form.rules) {
        if (!RealTag(rule.tag) || rule.in == kAny) continue;
        // Value supplies defaults, so a rule can match a tag that the format never stored.
        if (in.Value(static_cast<uint16_t>(rule.tag)) != rule.in) return false;
    }
    return true;
}

// Does not test the form against the format; that is the work of Matches. Where two rules name the
// same tag, the later one wins.
Format Apply(const Form &form, const Format &in) {
    Format out = in;
    for (const Rule &rule : form.rules)
        if (RealTag(rule.tag) && rule.out != kAny) out.Set(static_cast<uint16_t>(rule.tag), rule.out);
    return out;
}

std::string FormText(const Form &form) {
    std::string text;
    for (const Rule &rule : form.rules) {
        if (!text.empty()) text += ' ';
        text += std::to_string(rule.tag);
        text += '=';
        text += rule.in == kAny ? std::string("any") : std::to_string(rule.in);
    }
    return text;
}

// Reads the text FormText makes, for example "258=1 259=any". Exactly one blank parts the pairs:
// an empty text, a doubled blank or one at the end fails, and every failure leaves pairs empty.
bool ParseFormText(std::string_view text, std::vector<std::pair<int32_t, int32_t>> *pairs) {
    pairs->clear();
    auto number = [](std::string_view s, int32_t *value) {
        if (s.empty()) return false;
        const char *end = s.data() + s.size();
        auto [at, error] = std::from_chars(s.data(), end, *value);
        // The number must use up the whole piece, so "1x" fails, as does a value too large for
        // int32_t.
        return error == std::errc() && at == end;
    };
    auto fail = [pairs] {
        pairs->clear();
        return false;
    };
    if (text.empty()) return false;
    for (;;) {
        const size_t blank = text.find(' ');
        const std::string_view pair = text.substr(0, blank);
        const size_t equals = pair.find('=');
        int32_t tag = 0, value = 0;
        if (equals == std::string_view::npos || !number(pair.substr(0, equals), &tag) ||
            !(RealTag(tag) || tag == -999))
            return fail();
        const std::string_view valueText = pair.substr(equals + 1);
        if (valueText == "any")
            value = kAny;
        else if (!number(valueText, &value))
            return fail();
        pairs->emplace_back(tag, value);
        if (blank == std::string_view::npos) return true;
        text.remove_prefix(blank + 1);
    }
}

}  // namespace zelkit
