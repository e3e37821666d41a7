// A driver's tags and choices as SANE options.
//
// The well-known tags become SANE's well-known options: SamplesPerPixel
// and BitsPerSample the scan mode ("Lineart", "Gray", "Color"), the
// resolutions "resolution", the area in pixels "tl-x" ... "br-y" in
// millimetres, brightness and contrast. Every other tag of the driver with
// something to choose from (a range, or a list of more than one value)
// becomes an option of its own, named after its number ("tag-69a"). Ranges
// and lists of longs are SANE ranges and word lists, rationals are FIXED,
// text lists are string lists.
//
// The driver decides: a value is brought within the option's constraint
// first, as SANE backends do, then set on the tag, and what the tag holds
// afterwards is the option's value; when that is not what was asked, the
// caller hears SANE_INFO_INEXACT. The options are made anew after every
// set; when they differ, the caller hears SANE_INFO_RELOAD_OPTIONS.

#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "backend.h"

namespace zelback {
namespace {

// Resolutions are read as pixels per inch and SANE's lengths are millimetres, so each conversion
// of the area goes through this factor: 300 pixels at 300 per inch are 25.4 mm.
constexpr double kMillimetresPerInch = 25.4;

// ---- The driver's tags -------------------------------------------------------

struct Driver {
    // Borrowed, not owned: the handle has to outlive this object. The wrapper serves the
    // compression adapter as well as the driver. The setters are const methods too, because they
    // change what is behind the handle and not the wrapper.
    const ZelDrvHandle *h;

    // A tag counts as present when its type can be read; no value is fetched.
    bool Has(uint16_t tag) const {
        uint16_t type = 0;
        return ZelTagGetType(h, tag, &type) == 0;
    }
    // Gives 0 when the type can't be read, which TagOption takes to mean that there is no such
    // tag.
    uint16_t Type(uint16_t tag) const {
        uint16_t type = 0;
        return ZelTagGetType(h, tag, &type) == 0 ? type : 0;
    }
    // Reads the first value. A failed read can't be told from a tag that really holds the
    // fallback, so callers pass what suits them: 1 for the samples and 8 for the bits make an
    // unknown mode count as gray.
    int32_t Long(uint16_t tag, int32_t fallback = 0) const {
        int32_t v = 0;
        return ZelTagGetLong(h, tag, 0, &v) == 0 ? v : fallback;
    }
    // A failed read and a zero denominator both give 0. For resolutions that works as "unknown":
    // Millimetres and AreaEdge test for more than 0 before they divide by it.
    double Rational(uint16_t tag) const {
        int32_t pair[2] = {0, 1};
        if (ZelTagGetRational(h, tag, 0, pair) != 0 || pair[1] == 0) return 0;
        return static_cast<double>(pair[0]) / pair[1];
    }
    std::string Text(uint16_t tag) const {
        uint32_t length = 0;
        // The read below takes a 16-bit length, so a longer text is given up here rather than cut
        // by the cast.
        if (ZelTagGetLength(h, tag, &length) != 0 || length == 0 || length > 0xFFFF) return {};
        std::string text(length, '\0');
        if (ZelTagGetAscii(h, tag, static_cast<uint16_t>(length), text.data()) != 0) return {};
        // Cuts the text at its first NUL, so that a terminator counted in the length doesn't
        // become part of the string and spoil comparisons.
        text.resize(std::strlen(text.c_str()));
        return text;
    }
    int32_t SetLong(uint16_t tag, int32_t v) const { return ZelTagSetLong(h, tag, 0, v); }
    // 300 is set as 300/1; 0.5 rounds to 1, differs from it, and is set as 32768/65536. A value
    // that came through SANE_UNFIX fits the second form, since it was a word over 65536 to begin
    // with.
    int32_t SetRational(uint16_t tag, double value) const {
        // Whole numbers as n/1, others in 1/65536 steps as SANE_Fixed holds them.
        int32_t pair[2] = {static_cast<int32_t>(std::lround(value)), 1};
        if (std::fabs(value - pair[0]) > 1e-9) {
            pair[0] = static_cast<int32_t>(std::lround(value * 65536));
            pair[1] = 65536;
        }
        return ZelTagSetRational(h, tag, 0, pair);
    }

    // The choices of a tag, as far as they are something to choose from.
    struct Choices {
        bool range = false;
        double min = 0, step = 0, max = 0;
        std::vector<double> values;     // a list of numbers
        std::vector<std::string> texts;  // a list of texts
    };
    // True when there is something to choose from: a range that could be read, or a list of two or
    // more. The entries read so far stay in *out even when the answer is false; TagOption uses
    // that to recognise a tag with a single choice.
    bool ChoicesOf(uint16_t tag, Choices *out) const {
        uint32_t flags = 0;
        uint16_t count = 0;
        if (ZelChoiceGetFlags(h, tag, &flags) != 0 || ZelChoiceGetCount(h, tag, &count) != 0) return false;
        const uint16_t type = Type(tag);
        if (type == ZEL_TYPE_ASCII) {
            for (uint16_t i = 0; i < count; ++i) {
                uint16_t length = 0;
                // An entry that can't be read spoils the whole list, so an option doesn't show
                // part of a driver's choices.
                if (ZelChoiceGetAsciiLen(h, tag, i, &length) != 0 || length == 0) return false;
                std::string text(length, '\0');
                if (ZelChoiceGetAscii(h, tag, i, text.data()) != 0) return false;
                text.resize(std::strlen(text.c_str()));
                out->texts.push_back(text);
            }
            return out->texts.size() > 1;
        }
        // Reads one choice as a double: a rational as its quotient, any other type as a long. The
        // index may also be one of the special ones that name the ends and the step of a range.
        auto value = [&](uint16_t i, double *v) {
            if (type == ZEL_TYPE_RATIONAL) {
                int32_t pair[2] = {0, 1};
                if (ZelChoiceGetRational(h, tag, i, pair) != 0 || pair[1] == 0) return false;
                *v = static_cast<double>(pair[0]) / pair[1];
                return true;
            }
            int32_t l = 0;
            if (ZelChoiceGetLong(h, tag, i, &l) != 0) return false;
            *v = l;
            return true;
        };
        if (flags & ZEL_CHOICE_RANGE) {
            // Set before the three reads, so a range that fails halfway still says it is one.
            // TagOption then doesn't mistake it for a list with one value.
            out->range = true;
            return value(ZEL_CHOICE_FIRST, &out->min) && value(ZEL_CHOICE_STEP, &out->step) &&
                   value(ZEL_CHOICE_LAST, &out->max);
        }
        for (uint16_t i = 0; i < count; ++i) {
            double v = 0;
            if (!value(i, &v)) return false;
            out->values.push_back(v);
        }
        return out->values.size() > 1;
    }
};

// The tolerance absorbs what a division leaves over: a rational such as 600/2 has to count as
// whole.
bool Whole(double v) { return std::fabs(v - std::round(v)) < 1e-9; }

// Numbers of an option: SANE_INT when every one is whole, else SANE_FIXED.
SANE_Word ToWord(SANE_Value_Type type, double v) {
    // A fixed word holds 65536ths, so 1.5 becomes 98304; as an integer the value is rounded to the
    // nearest whole number.
    return type == SANE_TYPE_FIXED ? SANE_FIX(v) : static_cast<SANE_Word>(std::lround(v));
}
double FromWord(SANE_Value_Type type, SANE_Word w) { return type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : w; }

// Gives a numeric option its type, size and constraint. The descriptor receives pointers into the
// option itself, so its range and word list must not be replaced or grown afterwards.
void Constrain(Option &o, SANE_Value_Type type, const Driver::Choices &c) {
    o.descriptor.type = type;
    o.descriptor.size = sizeof(SANE_Word);
    if (c.range) {
        // SANE's order is minimum, maximum, step, while the driver's choices are read as minimum,
        // step, maximum.
        o.range = {ToWord(type, c.min), ToWord(type, c.max), ToWord(type, c.step)};
        o.descriptor.constraint_type = SANE_CONSTRAINT_RANGE;
        o.descriptor.constraint.range = &o.range;
    } else {
        // A SANE word list starts with its count: the choices 100, 200, 300 become 3, 100, 200,
        // 300.
        o.words.assign(1, static_cast<SANE_Word>(c.values.size()));
        for (double v : c.values) o.words.push_back(ToWord(type, v));
        o.descriptor.constraint_type = SANE_CONSTRAINT_WORD_LIST;
        // Taken after the last push_back, since growing the vector may move its storage.
        o.descriptor.constraint.word_list = o.words.data();
    }
}

// Decides between SANE_TYPE_INT and SANE_TYPE_FIXED. The step of a range counts as well: 0 to 10
// in steps of 0.5 has whole ends but would lose its step as integers.
bool AllWhole(const Driver::Choices &c) {
    if (c.range) return Whole(c.min) && Whole(c.step) && Whole(c.max);
    return std::all_of(c.values.begin(), c.values.end(), Whole);
}

// Starts an option with copies of the texts, so a caller may pass local buffers, as TagOption
// does. The descriptor's own text pointers stay null until Finish sets them.
std::unique_ptr<Option> Make(Option::Kind kind, const char *name, const char *title, const char *description,
                             SANE_Unit unit = SANE_UNIT_NONE) {
    auto o = std::make_unique<Option>();
    o->kind = kind;
    o->name = name;
    o->title = title;
    o->description = description;
    o->descriptor.unit = unit;
    // Software may set and read the option; callers add flags such as inactive or advanced, and
    // the count and the groups replace these.
    o->descriptor.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    return o;
}

// A heading in the list: it holds no value, so it has no capabilities, and GetOption refuses it.
std::unique_ptr<Option> Group(const char *title) {
    auto o = Make(Option::Kind::Group, "", title, "");
    o->descriptor.type = SANE_TYPE_GROUP;
    o->descriptor.cap = 0;
    return o;
}

// Leaves the depth out: 8 and 16 bits of one sample are both gray. BuildOptions relies on this to
// fold such modes into one string, and GetOption to find the string for the current tags.
const char *ModeName(int32_t samples, int32_t bits) {
    if (samples == 3) return SANE_VALUE_SCAN_MODE_COLOR;
    return bits == 1 ? SANE_VALUE_SCAN_MODE_LINEART : SANE_VALUE_SCAN_MODE_GRAY;
}

// The area along one direction: pixels at the resolution, millimetres in
// SANE; the far edge is as far as position plus size can reach.
struct Axis {
    // Tag numbers, not values: the same code serves both directions by reading through them.
    uint16_t resolution, position, size;
};
constexpr Axis kAcross{ZEL_TAG_X_RESOLUTION, ZEL_TAG_X_POSITION, ZEL_TAG_IMAGE_WIDTH};
constexpr Axis kDown{ZEL_TAG_Y_RESOLUTION, ZEL_TAG_Y_POSITION, ZEL_TAG_IMAGE_LENGTH};

// 2550 pixels at 300 per inch are 8.5 inches, so 215.9 mm. Without a usable resolution the result
// is 0 instead of a division by zero.
double Millimetres(const Driver &d, const Axis &a, double pixels) {
    const double dpi = d.Rational(a.resolution);
    return dpi > 0 ? pixels / dpi * kMillimetresPerInch : 0;
}

// The inverse of Millimetres, left unrounded: 215.9 mm at 300 per inch are 2550 pixels. SetArea
// does the rounding.
double Pixels(const Driver &d, const Axis &a, double millimetres) {
    return millimetres / kMillimetresPerInch * d.Rational(a.resolution);
}

// Gives the far limit in pixels. With position 100 and a size range that ends at 2450, the limit
// is 2550; a size without a range counts as it is now. False when the position, the size or a
// resolution above 0 is lacking.
bool AreaEdge(const Driver &d, const Axis &a, double *edge) {
    Driver::Choices size;
    if (!d.Has(a.position) || !d.Has(a.size) || d.Rational(a.resolution) <= 0) return false;
    if (d.ChoicesOf(a.size, &size) && size.range) *edge = d.Long(a.position) + size.max;
    else *edge = d.Long(a.position) + d.Long(a.size);
    return true;
}

std::unique_ptr<Option> AreaOption(const Driver &d, Option::Kind kind, const Axis &a, const char *name,
                                   const char *title, const char *description) {
    double edge = 0;
    if (!AreaEdge(d, a, &edge)) return nullptr;
    auto o = Make(kind, name, title, description, SANE_UNIT_MM);
    o->descriptor.type = SANE_TYPE_FIXED;
    o->descriptor.size = sizeof(SANE_Word);
    // The end is worked out at the current resolution. A step of 0 means no step, so ConstrainWord
    // only clamps; the rounding to whole pixels is left to SetArea.
    o->range = {0, SANE_FIX(Millimetres(d, a, edge)), 0};
    o->descriptor.constraint_type = SANE_CONSTRAINT_RANGE;
    o->descriptor.constraint.range = &o->range;
    return o;
}

// Tags that BuildOptions deals with by itself. It must skip them when it walks the driver's tag
// list, or brightness and contrast, for example, would appear twice.
bool Mapped(uint16_t tag) {
    switch (tag) {
    case ZEL_TAG_SAMPLES_PER_PIXEL: case ZEL_TAG_BITS_PER_SAMPLE: case ZEL_TAG_X_RESOLUTION:
    case ZEL_TAG_Y_RESOLUTION: case ZEL_TAG_X_POSITION: case ZEL_TAG_Y_POSITION:
    case ZEL_TAG_IMAGE_WIDTH: case ZEL_TAG_IMAGE_LENGTH: case ZEL_TAG_BRIGHTNESS: case ZEL_TAG_CONTRAST:
        return true;
    default:
        return false;
    }
}

// A tag with one choice only (a dither when the mode has no dithers) is an
// inactive option rather than none: a handle's options keep their number
// and their places, which front ends and SANE's net backend rely on.
std::unique_ptr<Option> TagOption(const Driver &d, uint16_t tag) {
    Driver::Choices c;
    const uint16_t type = d.Type(tag);
    if (type == 0) return nullptr;
    const bool choosable = d.ChoicesOf(tag, &c);
    // A single choice that could be read passes here and becomes inactive below. A tag without
    // choices, or a range that could not be read to its end, gives no option.
    if (!choosable && !(c.texts.size() == 1 || (!c.range && c.values.size() == 1))) return nullptr;
    uint32_t length = 0;
    // Numbers are read and set at index 0 alone, so a numeric tag with several values can't be
    // shown as one option. For text the length is that of the string and says nothing about the
    // number of values.
    if (ZelTagGetLength(d.h, tag, &length) != 0 || (type != ZEL_TYPE_ASCII && length != 1)) return nullptr;
    char name[32], title[32];
    std::snprintf(name, sizeof name, "tag-%x", tag);
    std::snprintf(title, sizeof title, "Tag 0x%X", tag);
    std::unique_ptr<Option> o;
    if (tag == ZEL_TAG_BRIGHTNESS) o = Make(Option::Kind::Tag, SANE_NAME_BRIGHTNESS, SANE_TITLE_BRIGHTNESS, SANE_DESC_BRIGHTNESS);
    else if (tag == ZEL_TAG_CONTRAST) o = Make(Option::Kind::Tag, SANE_NAME_CONTRAST, SANE_TITLE_CONTRAST, SANE_DESC_CONTRAST);
    else if (tag == ZEL_TAG_DITHER) o = Make(Option::Kind::Tag, "dither", "Dither", "How gray is shown in black and white.");
    else o = Make(Option::Kind::Tag, name, title, "A setting of the driver.");
    o->tag = tag;
    o->tagType = type;
    // Tags in the driver's local range are marked advanced, which lets a front end keep them apart
    // from the common settings.
    if (tag >= ZEL_TAG_LOCAL_FIRST && tag <= ZEL_TAG_LOCAL_LAST) o->descriptor.cap |= SANE_CAP_ADVANCED;
    if (!choosable) o->descriptor.cap |= SANE_CAP_INACTIVE;
    if (type == ZEL_TYPE_ASCII) {
        o->strings = c.texts;
        size_t longest = 0;
        for (const std::string &s : o->strings) longest = std::max(longest, s.size());
        o->descriptor.type = SANE_TYPE_STRING;
        // Room for the longest choice and its terminator. GetOption uses this size as the limit of
        // what it writes into the caller's buffer.
        o->descriptor.size = static_cast<SANE_Int>(longest + 1);
        o->descriptor.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    } else {
        // A rational whose choices are all whole is offered as a plain integer; GetOption and
        // SetOption still go by tagType and convert it to and from a rational.
        Constrain(*o, type == ZEL_TYPE_RATIONAL && !AllWhole(c) ? SANE_TYPE_FIXED : SANE_TYPE_INT, c);
    }
    return o;
}

// The last step for each option: it points the descriptor at the option's own strings and makes
// the signature. Changing a name, a text or the string list afterwards would leave dangling
// pointers or an outdated signature.
void Finish(Option &o) {
    o.descriptor.name = o.name.c_str();
    o.descriptor.title = o.title.c_str();
    o.descriptor.desc = o.description.c_str();
    if (!o.strings.empty()) {
        o.stringList.clear();
        for (const std::string &s : o.strings) o.stringList.push_back(s.c_str());
        // SANE finds the end of a string list by this null pointer, as it carries no count.
        o.stringList.push_back(nullptr);
        o.descriptor.constraint.string_list = o.stringList.data();
    }
    // The signature covers what can change for a front end: type, size, capabilities, name and
    // constraint. An option that merely turns inactive therefore differs too. With a range of 0 to
    // 100 in steps of 1 it ends in "|0,100,1". The current value is left out, so a new value alone
    // doesn't cause a reload.
    char head[96];
    std::snprintf(head, sizeof head, "%d/%u/%d/%d/%d/%d/%d|", static_cast<int>(o.kind), o.tag, o.descriptor.type,
                  o.descriptor.unit, o.descriptor.size, o.descriptor.cap, o.descriptor.constraint_type);
    // Appended piece by piece: GCC 12 at -O3 misreads a chain of string
    // concatenations here as an overlapping copy.
    o.signature.assign(head).append(o.name);
    auto number = [&o](char separator, long long value) {
        o.signature.push_back(separator);
        o.signature.append(std::to_string(value));
    };
    if (o.descriptor.constraint_type == SANE_CONSTRAINT_RANGE) {
        number('|', o.range.min);
        number(',', o.range.max);
        number(',', o.range.quant);
    }
    for (SANE_Word w : o.words) number(',', w);
    for (const std::string &s : o.strings) o.signature.append(1, '|').append(s);
}

// ---- Values ------------------------------------------------------------------

// Brings a number within a constraint; true when it had to change.
bool ConstrainWord(const SANE_Option_Descriptor &d, SANE_Word *w) {
    const SANE_Word asked = *w;
    if (d.constraint_type == SANE_CONSTRAINT_RANGE) {
        const SANE_Range &r = *d.constraint.range;
        SANE_Word v = std::clamp(asked, r.min, r.max);
        if (r.quant > 0) {
            // Rounds to the nearest step counted from the minimum: with minimum 0 and step 10, 14
            // becomes 10 and 15 becomes 20. The sum is done in 64 bits because the distance
            // between two words may not fit in one.
            const int64_t steps = (int64_t{v} - r.min + r.quant / 2) / r.quant;
            // Rounding up may pass the maximum: with 0 to 25 in steps of 10, 25 would become 30,
            // so it is held at 25.
            v = static_cast<SANE_Word>(std::min<int64_t>(r.min + steps * r.quant, r.max));
        }
        *w = v;
    } else if (d.constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        const SANE_Word *list = d.constraint.word_list;
        SANE_Word best = list[1];
        // Entry 0 is the count, so the values start at 1. The nearest one wins, and the earlier of
        // two equally near: 150 between 100 and 200 becomes 100.
        for (SANE_Word i = 1; i <= list[0]; ++i)
            if (std::llabs(int64_t{list[i]} - asked) < std::llabs(int64_t{best} - asked)) best = list[i];
        *w = best;
    }
    return *w != asked;
}

// ---- Compression ------------------------------------------------------------

std::string CompressionName(int32_t compression) {
    // The option's strings and the value that GetOption reports both come from here, so the
    // reported name matches one of the choices. Other numbers still get a name of their own.
    switch (compression) {
    case 1: return "None";
    case 3: return "CCITT G3";
    case 4: return "CCITT G4";
    default: return "Compression " + std::to_string(compression);
    }
}

// Looks at the driver's tags as they are now; if the depth can't be read, the 8 assumed for it
// makes the answer no.
bool Lineart(const Driver &d) {
    return d.Long(ZEL_TAG_SAMPLES_PER_PIXEL, 1) == 1 && d.Long(ZEL_TAG_BITS_PER_SAMPLE, 8) == 1;
}

int32_t CompressionOf(const Device &device) {
    // 1 is uncompressed. It stands when there is no adapter or the tag can't be read, so
    // ParametersFromTags then counts lines as usual.
    int32_t value = 1;
    if (device.adapter.lpfnProc) ZelTagGetLong(&device.adapter, ZEL_TAG_COMPRESSION, 0, &value);
    return value;
}

// The compressions the adapter offers, as the option's strings; only in
// black and white, the one mode that CCITT codes.
std::unique_ptr<Option> CompressionOption(const Device &device) {
    if (!device.adapter.lpfnProc) return nullptr;
    const Driver adapter{&device.adapter};
    Driver::Choices c;
    if (!adapter.ChoicesOf(ZEL_TAG_COMPRESSION, &c) || c.range) return nullptr;
    auto o = Make(Option::Kind::Compression, "compression", "Compression",
                  "CCITT G3 and G4 code the black and white page in the scanner's pipe: the data read is then "
                  "the page's coded stream (a TIFF strip of that compression), of no set number of lines, not "
                  "its pixels. For front ends that store the data as it comes.");
    o->descriptor.cap |= SANE_CAP_ADVANCED;
    if (!Lineart(Driver{&device.driver})) o->descriptor.cap |= SANE_CAP_INACTIVE;
    size_t longest = 0;
    for (double v : c.values) {
        // Kept in step with the strings: SetOption finds the string's index and takes the value at
        // the same place.
        o->compressions.push_back(static_cast<int32_t>(v));
        o->strings.push_back(CompressionName(static_cast<int32_t>(v)));
        longest = std::max(longest, o->strings.back().size());
    }
    o->descriptor.type = SANE_TYPE_STRING;
    o->descriptor.size = static_cast<SANE_Int>(longest + 1);
    o->descriptor.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    return o;
}

// Moves one edge of the area, given in millimetres. The tags hold position and size, so moving the
// near edge changes both, and moving the far edge changes the size alone.
int32_t SetArea(const Driver &d, const Axis &a, bool start, double millimetres) {
    const int32_t position = d.Long(a.position), size = d.Long(a.size);
    const int32_t pixels = static_cast<int32_t>(std::lround(Pixels(d, a, millimetres)));
    if (start) {
        // The far edge stays where it is.
        const int32_t end = position + size;
        // With position 100 and size 500 the end is 600: asking for 200 gives position 200 and
        // size 400. Asking for 700 stops at 599, which leaves one pixel.
        const int32_t newPosition = std::min(pixels, end - 1);
        int32_t r = d.SetLong(a.position, newPosition);
        // The position is read back, because the driver may have kept another than the one set;
        // the size is then counted from where the area really starts, and the far edge holds.
        if (r == 0) r = d.SetLong(a.size, std::max(1, end - d.Long(a.position)));
        return r;
    }
    // An edge at or before the position would give a size of zero or less; the area keeps one
    // pixel instead.
    return d.SetLong(a.size, std::max(1, pixels - position));
}

}  // namespace

// Tries each number of samples on the driver itself, since the bits on offer may depend on it. If
// the values can't be saved first, nothing is tried and the list stays empty.
int32_t LearnModes(Device &device) {
    Driver d{&device.driver};
    device.modes.clear();
    Driver::Choices samples;
    std::vector<double> sampleValues;
    if (d.ChoicesOf(ZEL_TAG_SAMPLES_PER_PIXEL, &samples) && !samples.range) sampleValues = samples.values;
    else sampleValues = {static_cast<double>(d.Long(ZEL_TAG_SAMPLES_PER_PIXEL, 1))};
    // The bits that each number of samples allows: set it, look, and put
    // everything back as it was.
    if (int32_t r = ZelTagSaveValue(&device.driver, 0)) return r;
    for (double s : sampleValues) {
        const int32_t spp = static_cast<int32_t>(s);
        if (spp != 1 && spp != 3) continue;
        // The choices of bits below are those of the samples set here, so a number of samples that
        // the driver refuses is passed over.
        if (d.Long(ZEL_TAG_SAMPLES_PER_PIXEL) != spp && d.SetLong(ZEL_TAG_SAMPLES_PER_PIXEL, spp) != 0) continue;
        Driver::Choices bits;
        std::vector<double> bitValues;
        if (d.ChoicesOf(ZEL_TAG_BITS_PER_SAMPLE, &bits) && !bits.range) bitValues = bits.values;
        else bitValues = {static_cast<double>(d.Long(ZEL_TAG_BITS_PER_SAMPLE, 8))};
        // One mode each: lineart (one bit), gray and colour (eight bits).
        for (double b : bitValues) {
            // For instance, 1 and 8 bits for one sample and 8 for three give (1,1), (1,8) and
            // (3,8). Depths outside the test below are dropped, as is one bit with three samples.
            const int32_t bps = static_cast<int32_t>(b);
            if ((spp == 1 && (bps == 1 || bps == 8 || bps == 16)) || (spp == 3 && (bps == 8 || bps == 16)))
                device.modes.emplace_back(spp, bps);
        }
    }
    // BuildOptions depends on this order: it keeps the first mode of each name, so 8 bits come
    // before 16 as the depth a mode starts with, and the strings run lineart, gray, colour.
    std::sort(device.modes.begin(), device.modes.end(), [](auto a, auto b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    return ZelTagRestoreValue(&device.driver, 0);
}

int32_t SetUpCompression(Device &device) {
    // Having no adapter is no error: the scan then simply has no compression to set up.
    if (!device.adapter.lpfnProc) return 0;
    return ZelDrvInitialize(&device.adapter, 0, reinterpret_cast<uintptr_t>(&device.driver));
}

// Reads the driver afresh and changes nothing on it. The order matters: SANE addresses options by
// index, and SetOption compares the old and new lists place by place.
std::vector<std::unique_ptr<Option>> BuildOptions(const Device &device) {
    const Driver d{&device.driver};
    std::vector<std::unique_ptr<Option>> options;
    // SANE expects option 0 to hold the number of options. GetOption answers with the size of the
    // list, so this one and the groups are counted too.
    auto count = Make(Option::Kind::Count, "", SANE_TITLE_NUM_OPTIONS, SANE_DESC_NUM_OPTIONS);
    count->descriptor.type = SANE_TYPE_INT;
    count->descriptor.size = sizeof(SANE_Word);
    count->descriptor.cap = SANE_CAP_SOFT_DETECT;
    options.push_back(std::move(count));

    options.push_back(Group(SANE_TITLE_STANDARD));
    if (!device.modes.empty()) {
        auto mode = Make(Option::Kind::Mode, SANE_NAME_SCAN_MODE, SANE_TITLE_SCAN_MODE, SANE_DESC_SCAN_MODE);
        size_t longest = 0;
        // One mode per kind; the depth option chooses among the bits of
        // gray and colour.
        for (auto [samples, bits] : device.modes) {
            const std::string name = ModeName(samples, bits);
            // Of (1,8) and (1,16), both gray, only the first is entered; the modes beside the
            // strings skip the same one, so the indexes still match.
            if (std::find(mode->strings.begin(), mode->strings.end(), name) != mode->strings.end()) continue;
            mode->strings.push_back(name);
            mode->modes.emplace_back(samples, bits);
            longest = std::max(longest, mode->strings.back().size());
        }
        mode->descriptor.type = SANE_TYPE_STRING;
        mode->descriptor.size = static_cast<SANE_Int>(longest + 1);
        mode->descriptor.constraint_type = SANE_CONSTRAINT_STRING_LIST;
        options.push_back(std::move(mode));
    }
    // The bits of the current mode, where the driver offers more than one
    // (8 and 16): SANE's depth option.
    const int32_t samplesNow = d.Long(ZEL_TAG_SAMPLES_PER_PIXEL, 1), bitsNow = d.Long(ZEL_TAG_BITS_PER_SAMPLE, 8);
    // The depths of the current mode: the same samples, and one bit kept apart from the deeper
    // ones. In gray that may give 8 and 16, in black and white just 1.
    std::vector<SANE_Word> depths;
    for (auto [samples, bits] : device.modes)
        if (samples == samplesNow && (bits == 1) == (bitsNow == 1)) depths.push_back(bits);
    // Asks about all modes, not the current one, so that the option's presence doesn't change with
    // the mode and shift those after it; only its inactive flag does.
    const bool anyDeep = std::any_of(device.modes.begin(), device.modes.end(), [](auto m) { return m.second == 16; });
    if (anyDeep) {
        auto depth = Make(Option::Kind::Depth, SANE_NAME_BIT_DEPTH, SANE_TITLE_BIT_DEPTH, SANE_DESC_BIT_DEPTH, SANE_UNIT_BIT);
        depth->descriptor.type = SANE_TYPE_INT;
        depth->descriptor.size = sizeof(SANE_Word);
        depth->words.assign(1, static_cast<SANE_Word>(depths.size()));
        depth->words.insert(depth->words.end(), depths.begin(), depths.end());
        depth->descriptor.constraint_type = SANE_CONSTRAINT_WORD_LIST;
        depth->descriptor.constraint.word_list = depth->words.data();
        // Black and white has its one bit: nothing to choose.
        if (depths.size() < 2) depth->descriptor.cap |= SANE_CAP_INACTIVE;
        options.push_back(std::move(depth));
    }
    Driver::Choices resolutions;
    // The horizontal resolution stands for both directions: its choices make the option, and
    // SetOption sets the vertical one to the same value.
    if (d.Has(ZEL_TAG_X_RESOLUTION) && d.ChoicesOf(ZEL_TAG_X_RESOLUTION, &resolutions)) {
        auto o = Make(Option::Kind::Resolution, SANE_NAME_SCAN_RESOLUTION, SANE_TITLE_SCAN_RESOLUTION,
                      SANE_DESC_SCAN_RESOLUTION, SANE_UNIT_DPI);
        Constrain(*o, AllWhole(resolutions) ? SANE_TYPE_INT : SANE_TYPE_FIXED, resolutions);
        options.push_back(std::move(o));
    }
    // Here, in every mode (inactive but in black and white), so that the
    // options after it do not move when the mode changes.
    if (auto o = CompressionOption(device)) options.push_back(std::move(o));

    std::vector<std::unique_ptr<Option>> area;
    area.push_back(AreaOption(d, Option::Kind::TopLeftX, kAcross, SANE_NAME_SCAN_TL_X, SANE_TITLE_SCAN_TL_X, SANE_DESC_SCAN_TL_X));
    area.push_back(AreaOption(d, Option::Kind::TopLeftY, kDown, SANE_NAME_SCAN_TL_Y, SANE_TITLE_SCAN_TL_Y, SANE_DESC_SCAN_TL_Y));
    area.push_back(AreaOption(d, Option::Kind::BottomRightX, kAcross, SANE_NAME_SCAN_BR_X, SANE_TITLE_SCAN_BR_X, SANE_DESC_SCAN_BR_X));
    area.push_back(AreaOption(d, Option::Kind::BottomRightY, kDown, SANE_NAME_SCAN_BR_Y, SANE_TITLE_SCAN_BR_Y, SANE_DESC_SCAN_BR_Y));
    // The four edges come together or not at all, because a front end can't do much with part of a
    // rectangle.
    if (std::all_of(area.begin(), area.end(), [](const auto &o) { return o != nullptr; })) {
        options.push_back(Group(SANE_TITLE_GEOMETRY));
        for (auto &o : area) options.push_back(std::move(o));
    }

    std::vector<std::unique_ptr<Option>> more;
    // These two are asked for by name and so come first in their group, whether or not the
    // driver's tag list mentions them.
    for (uint16_t tag : {ZEL_TAG_BRIGHTNESS, ZEL_TAG_CONTRAST})
        if (auto o = TagOption(d, tag)) more.push_back(std::move(o));
    uint32_t tags = 0;
    if (ZelTagGetLength(d.h, ZEL_TAG_LIST, &tags) == 0) {
        // The index passed on is 16 bits wide, hence the second limit.
        for (uint32_t i = 0; i < tags && i < 0xFFFF; ++i) {
            int32_t tag = 0;
            if (ZelTagGetLong(d.h, ZEL_TAG_LIST, static_cast<uint16_t>(i), &tag) != 0) continue;
            if (Mapped(static_cast<uint16_t>(tag))) continue;
            if (auto o = TagOption(d, static_cast<uint16_t>(tag))) more.push_back(std::move(o));
        }
    }
    if (!more.empty()) {
        options.push_back(Group(SANE_TITLE_ENHANCEMENT));
        for (auto &o : more) options.push_back(std::move(o));
    }
    // Done once nothing is added to any option any more. Moving the unique_ptrs afterwards is
    // harmless, as the options themselves stay where they are.
    for (auto &o : options) Finish(*o);
    return options;
}

SANE_Parameters ParametersFromTags(const Device &device) {
    const Driver d{&device.driver};
    SANE_Parameters p{};
    const int32_t samples = d.Long(ZEL_TAG_SAMPLES_PER_PIXEL, 1), bits = d.Long(ZEL_TAG_BITS_PER_SAMPLE, 8);
    // Colour comes as one interleaved frame, not as three, which is why last_frame is set in
    // either case.
    p.format = samples == 3 ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
    p.last_frame = SANE_TRUE;
    p.depth = bits;
    p.pixels_per_line = d.Long(ZEL_TAG_IMAGE_WIDTH);
    // -1 is SANE's sign for an unknown number of lines: a coded stream can't be divided into them.
    p.lines = CompressionOf(device) == 1 ? d.Long(ZEL_TAG_IMAGE_LENGTH) : -1;
    // Lines are rounded up to whole bytes: 2550 pixels of one bit take 319 bytes, and of three
    // 8-bit samples 7650. The product is formed in 64 bits so that wide, deep lines don't overflow
    // it.
    p.bytes_per_line = static_cast<SANE_Int>((int64_t{p.pixels_per_line} * samples * bits + 7) / 8);
    return p;
}

// Values are read from the tags at each call and not stored in the option, so they show what the
// driver really holds. The caller's buffer must have room for descriptor.size bytes.
SANE_Status GetOption(Device &device, const Option &o, void *value) {
    const Driver d{&device.driver};
    auto *word = static_cast<SANE_Word *>(value);
    switch (o.kind) {
    case Option::Kind::Count: *word = static_cast<SANE_Word>(device.options.size()); return SANE_STATUS_GOOD;
    case Option::Kind::Group: return SANE_STATUS_INVAL;
    case Option::Kind::Mode: {
        const char *mode = ModeName(d.Long(ZEL_TAG_SAMPLES_PER_PIXEL, 1), d.Long(ZEL_TAG_BITS_PER_SAMPLE, 8));
        std::snprintf(static_cast<char *>(value), static_cast<size_t>(o.descriptor.size), "%s", mode);
        return SANE_STATUS_GOOD;
    }
    case Option::Kind::Depth: *word = d.Long(ZEL_TAG_BITS_PER_SAMPLE, 8); return SANE_STATUS_GOOD;
    case Option::Kind::Resolution: *word = ToWord(o.descriptor.type, d.Rational(ZEL_TAG_X_RESOLUTION)); return SANE_STATUS_GOOD;
    // Positions and edges are converted at the resolution of the moment, so the same pixels read
    // as other millimetres once the resolution changes.
    case Option::Kind::TopLeftX: *word = SANE_FIX(Millimetres(d, kAcross, d.Long(ZEL_TAG_X_POSITION))); return SANE_STATUS_GOOD;
    case Option::Kind::TopLeftY: *word = SANE_FIX(Millimetres(d, kDown, d.Long(ZEL_TAG_Y_POSITION))); return SANE_STATUS_GOOD;
    case Option::Kind::BottomRightX:
        *word = SANE_FIX(Millimetres(d, kAcross, d.Long(ZEL_TAG_X_POSITION) + d.Long(ZEL_TAG_IMAGE_WIDTH)));
        return SANE_STATUS_GOOD;
    case Option::Kind::BottomRightY:
        *word = SANE_FIX(Millimetres(d, kDown, d.Long(ZEL_TAG_Y_POSITION) + d.Long(ZEL_TAG_IMAGE_LENGTH)));
        return SANE_STATUS_GOOD;
    case Option::Kind::Compression:
        std::snprintf(static_cast<char *>(value), static_cast<size_t>(o.descriptor.size), "%s",
                      CompressionName(CompressionOf(device)).c_str());
        return SANE_STATUS_GOOD;
    case Option::Kind::Tag:
        if (o.descriptor.type == SANE_TYPE_STRING) {
            std::snprintf(static_cast<char *>(value), static_cast<size_t>(o.descriptor.size), "%s", d.Text(o.tag).c_str());
        } else if (o.tagType == ZEL_TYPE_RATIONAL) {
            *word = ToWord(o.descriptor.type, d.Rational(o.tag));
        } else {
            *word = d.Long(o.tag);
        }
        return SANE_STATUS_GOOD;
    }
    return SANE_STATUS_INVAL;
}

// A string must match one of the choices, while a number is brought to the nearest allowed one.
// After the set the driver is asked what it kept, and the options are built again to see whether
// any of them changed.
SANE_Status SetOption(Device &device, const Option &o, void *value, SANE_Int *info) {
    const Driver d{&device.driver};
    bool inexact = false;
    int32_t r = 0;
    if (o.descriptor.type == SANE_TYPE_STRING) {
        const char *asked = static_cast<const char *>(value);
        // The exact spelling goes first, so that a choice differing only in case can't take its
        // place.
        auto it = std::find(o.strings.begin(), o.strings.end(), std::string(asked));
        if (it == o.strings.end()) {
            // Like SANE's backends: a string that names one choice without
            // regard to case, or is the start of exactly one.
            auto same = [asked](const std::string &s) { return strcasecmp(s.c_str(), asked) == 0; };
            it = std::find_if(o.strings.begin(), o.strings.end(), same);
        }
        if (it == o.strings.end()) return SANE_STATUS_INVAL;
        if (o.kind == Option::Kind::Mode) {
            const auto [samples, bits] = o.modes[static_cast<size_t>(it - o.strings.begin())];
            // The depth stays where the new mode offers it (16-bit gray to
            // 16-bit colour).
            const int32_t now = d.Long(ZEL_TAG_BITS_PER_SAMPLE);
            // From 16-bit gray to colour the depth stays 16 if (3,16) was learnt, else it becomes
            // the mode's own, usually 8. To or from black and white it isn't kept, since one bit
            // and the deeper ones don't carry over.
            const bool keeps = bits != 1 && now != 1 &&
                               std::find(device.modes.begin(), device.modes.end(), std::make_pair(samples, now)) !=
                                   device.modes.end();
            const int32_t wanted = keeps ? now : bits;
            // Worked out before the tags are set; afterwards the samples would match in any case
            // and the conversions would not be renewed.
            const bool same = d.Long(ZEL_TAG_SAMPLES_PER_PIXEL) == samples && now == wanted;
            // Samples go first because the bits allowed may depend on them. The bits are then read
            // again, as the driver may have adjusted them itself, and set only if they still
            // differ.
            r = d.SetLong(ZEL_TAG_SAMPLES_PER_PIXEL, samples);
            if (r == 0 && d.Long(ZEL_TAG_BITS_PER_SAMPLE) != wanted) r = d.SetLong(ZEL_TAG_BITS_PER_SAMPLE, wanted);
            // Another mode needs other conversions, found anew: the data
            // is uncompressed again until a compression is chosen.
            if (r == 0 && !same) r = SetUpCompression(device);
        } else if (o.kind == Option::Kind::Compression) {
            // This tag is set on the adapter and not on the driver, the same place CompressionOf
            // reads it from.
            r = ZelTagSetLong(&device.adapter, ZEL_TAG_COMPRESSION, 0,
                              o.compressions[static_cast<size_t>(it - o.strings.begin())]);
        } else {
            // Passes on the option's own spelling, which may differ in case from what the caller
            // wrote.
            r = ZelTagSetAscii(&device.driver, o.tag, it->c_str());
        }
    } else {
        auto *word = static_cast<SANE_Word *>(value);
        if (o.descriptor.type == SANE_TYPE_BOOL || o.descriptor.type == SANE_TYPE_INT ||
            o.descriptor.type == SANE_TYPE_FIXED)
            inexact = ConstrainWord(o.descriptor, word);
        // The value in its natural unit, for resolutions, millimetres and rationals; tags that
        // hold longs take the word itself.
        const double v = FromWord(o.descriptor.type, *word);
        switch (o.kind) {
        case Option::Kind::Depth:
            r = d.SetLong(ZEL_TAG_BITS_PER_SAMPLE, *word);
            // Other bits need other conversions, as another mode does.
            if (r == 0) r = SetUpCompression(device);
            break;
        case Option::Kind::Resolution:
            r = d.SetRational(ZEL_TAG_X_RESOLUTION, v);
            // Both directions get the same resolution. A driver without a vertical one is left
            // with the horizontal alone.
            if (r == 0 && d.Has(ZEL_TAG_Y_RESOLUTION)) r = d.SetRational(ZEL_TAG_Y_RESOLUTION, v);
            break;
        case Option::Kind::TopLeftX: r = SetArea(d, kAcross, true, v); break;
        case Option::Kind::TopLeftY: r = SetArea(d, kDown, true, v); break;
        case Option::Kind::BottomRightX: r = SetArea(d, kAcross, false, v); break;
        case Option::Kind::BottomRightY: r = SetArea(d, kDown, false, v); break;
        case Option::Kind::Tag:
            r = o.tagType == ZEL_TYPE_RATIONAL ? d.SetRational(o.tag, v) : d.SetLong(o.tag, *word);
            break;
        default:
            return SANE_STATUS_INVAL;
        }
        if (r == 0) {
            // What the driver kept is the value; SANE hears when it is not
            // what was asked.
            SANE_Word kept = *word;
            // Reads the option back through the same conversion a front end would see, so the two
            // words can be compared directly.
            GetOption(device, o, &kept);
            const bool area = o.kind != Option::Kind::Tag && o.kind != Option::Kind::Resolution &&
                              o.kind != Option::Kind::Depth;
            // Millimetres come back from whole pixels: within half a pixel
            // counts as kept.
            const double slack = area ? SANE_FIX(std::max(0.0, Millimetres(d, o.kind == Option::Kind::TopLeftX ||
                                                                                      o.kind == Option::Kind::BottomRightX
                                                                                  ? kAcross
                                                                                  : kDown,
                                                                              0.5)))
                                      : 0;
            // At 300 per inch half a pixel is about 0.042 mm, or 2774 in fixed units; a difference
            // up to that comes from rounding to whole pixels. Other options have no slack. A
            // change made by the constraint has already been noted in inexact.
            if (std::llabs(int64_t{kept} - *word) > slack) inexact = true;
            *word = kept;
        }
    }
    // After a failed set the option list and *info stay as they were.
    if (r != 0) return StatusFor(r);
    // One set can alter other options: a new mode turns compression active or inactive, and a new
    // position shifts the limits of the area.
    auto rebuilt = BuildOptions(device);
    bool reload = rebuilt.size() != device.options.size();
    for (size_t i = 0; !reload && i < rebuilt.size(); ++i) reload = rebuilt[i]->signature != device.options[i]->signature;
    // Replacing the list destroys the old options, o among them, so o must not be used from here
    // on. When nothing differs the old list is kept, and descriptors already handed out remain
    // valid.
    if (reload) device.options = std::move(rebuilt);
    // The reload of the parameters is announced after each successful set, without checking
    // whether the image really changed.
    if (info) *info = (inexact ? SANE_INFO_INEXACT : 0) | (reload ? SANE_INFO_RELOAD_OPTIONS : 0) | SANE_INFO_RELOAD_PARAMS;
    return SANE_STATUS_GOOD;
}

}  // namespace zelback
