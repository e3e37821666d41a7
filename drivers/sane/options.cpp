// SANE options as tags and choices.
//
// The device's options are the truth: a tag set from outside is sent to
// SANE, and whatever SANE then holds (rounded to its steps, clamped to its
// range, or changed along with another option) is read back into the
// tags. The choices are rebuilt from the option descriptors after every
// change, so a reload notice or a range that follows the mode shows at
// once.
//
// The mode and depth options become SamplesPerPixel and BitsPerSample; the
// device is asked, mode by mode, which frame format each mode gives. The
// area options (tl-x, tl-y, br-x, br-y, in millimetres) become positions
// and sizes in pixels at the resolution the tags hold, so a new resolution
// keeps the area's size on paper.

#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "zelsane.h"

namespace zelsane {
namespace {

// Used by WordToPixels and PixelsToWord, which must divide and multiply by the same figure so that
// an area survives the trip from the tags to SANE and back.
constexpr double kMillimetresPerInch = 25.4;
// SANE's fixed-point words carry 16 fraction bits, so this is 65536. It is 64 bits wide so that it
// can go straight into Reduced as a denominator.
constexpr int64_t kFixedOne = 1 << SANE_FIXED_SCALE_SHIFT;

// ---- Values --------------------------------------------------------------

struct Rational {
    // The parts are wide for the arithmetic; they are narrowed to 32 bits where a choice or a tag
    // pair is filled.
    int64_t n = 0, d = 1;
};

// Lowest terms with a positive denominator. The fixed-point word for 2.5 is 163840, and
// 163840/65536 shares the divisor 32768, which gives 5/2. Zero over 65536 becomes 0/1.
Rational Reduced(int64_t n, int64_t d) {
    if (d < 0) n = -n, d = -d;
    const int64_t g = std::gcd(n, d);
    return g > 1 ? Rational{n / g, d / g} : Rational{n, d};
}

// Compares by cross products, so 600/2 equals 300/1 without reducing either. The products are
// taken in 64 bits because two 32-bit factors can overflow 32 bits.
bool SameRational(const int32_t *a, const int32_t *b) {
    return int64_t{a[0]} * b[1] == int64_t{b[0]} * a[1];
}

// Exact in both cases: a fixed-point word becomes a reduced fraction and an integer word stands
// over 1. RationalToWord is the way back, and it has to round.
Rational WordToRational(const OptionInfo &o, SANE_Word w) {
    return o.type == SANE_TYPE_FIXED ? Reduced(w, kFixedOne) : Rational{w, 1};
}

// For 300/1 an integer option gets 300 and a fixed-point one 19660800. A zero denominator gives 0
// instead of a division by zero.
SANE_Word RationalToWord(const OptionInfo &o, const int32_t *r) {
    if (r[1] == 0) return 0;
    const double value = static_cast<double>(r[0]) / r[1];
    return static_cast<SANE_Word>(std::lround(o.type == SANE_TYPE_FIXED ? value * kFixedOne : value));
}

// Fixed-point values are rounded to the nearest whole number, so a fraction the device holds does
// not show in a long tag.
int32_t WordToLong(const OptionInfo &o, SANE_Word w) {
    return o.type == SANE_TYPE_FIXED ? static_cast<int32_t>(std::lround(SANE_UNFIX(w))) : w;
}

SANE_Word LongToWord(const OptionInfo &o, int32_t v) {
    return o.type == SANE_TYPE_FIXED ? SANE_FIX(v) : v;
}

// A usable resolution or 0. Callers test for a value above 0 before they convert lengths, so an
// unset or negative pair turns the conversion off.
double Dpi(const int32_t *r) { return r[1] > 0 && r[0] > 0 ? static_cast<double>(r[0]) / r[1] : 0; }

// A length option's value in pixels at dpi: millimetres are converted,
// pixels taken as they are.
double WordToPixels(const OptionInfo &o, SANE_Word w, double dpi) {
    // For a millimetre option at 300 dpi, 215.9 mm is 8.5 inches and so 2550 pixels. The result is
    // not rounded here, so callers can subtract two edges before rounding.
    const double value = o.type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : w;
    return o.unit == SANE_UNIT_PIXEL ? value : value / kMillimetresPerInch * dpi;
}

// The inverse of WordToPixels: 2550 pixels at 300 dpi give 215.9 mm, stored as a fixed-point word
// or rounded to a whole one. The test on dpi keeps the division from meeting zero.
SANE_Word PixelsToWord(const OptionInfo &o, double pixels, double dpi) {
    const double value = o.unit == SANE_UNIT_PIXEL || dpi <= 0 ? pixels : pixels * kMillimetresPerInch / dpi;
    return static_cast<SANE_Word>(std::lround(o.type == SANE_TYPE_FIXED ? value * kFixedOne : value));
}

// Smallest and largest value an option's constraint allows.
bool Limits(const OptionInfo &o, SANE_Word *min, SANE_Word *max) {
    // The option's own step is not looked at here; the area choices built from these limits count
    // in single pixels.
    if (o.constraint == SANE_CONSTRAINT_RANGE) {
        *min = o.range.min;
        *max = o.range.max;
        return true;
    }
    // The whole list is searched, so its values may come in any order.
    if (o.constraint == SANE_CONSTRAINT_WORD_LIST && !o.words.empty()) {
        *min = *std::min_element(o.words.begin(), o.words.end());
        *max = *std::max_element(o.words.begin(), o.words.end());
        return true;
    }
    // Without a numeric constraint there are no limits to report, and min and max are left
    // untouched.
    return false;
}

// ---- Tags ------------------------------------------------------------------

// The tag store's answers, bypassing this driver's own handling of sets.
int32_t StoreLong(ZelDrvD *driver, uint16_t tag, int32_t v) {
    // The value goes through uint32_t first so that a negative number is not sign-extended to the
    // width of uintptr_t: -1 is passed as 0xFFFFFFFF.
    return ZelDrvDefault2(driver, ZM_TAG_SET_LONG, ZEL_PACK(tag, 0),
                          static_cast<uintptr_t>(static_cast<uint32_t>(v)));
}

int32_t StoreRational(ZelDrvD *driver, uint16_t tag, const int32_t *pair) {
    return ZelDrvDefault2(driver, ZM_TAG_SET_RATIONAL, ZEL_PACK(tag, 0), reinterpret_cast<uintptr_t>(pair));
}

int32_t StoreText(ZelDrvD *driver, uint16_t tag, const std::string &text) {
    return ZelDrvDefault2(driver, ZM_TAG_SET_ASCII, tag, reinterpret_cast<uintptr_t>(text.c_str()));
}

int32_t Create(ZelDrvD *driver, uint16_t tag, uint16_t type) {
    return ZelDrvDefault2(driver, ZM_TAG_CREATE, 0, ZEL_PACK(tag, type));
}

// Any error from the library, such as a tag that does not exist, yields the fallback, so a caller
// cannot tell it from a stored value.
int32_t TagLong(ZelDrvD *driver, uint16_t tag, int32_t fallback) {
    int32_t v = 0;
    return ZelTagGetLong(driver, tag, 0, &v) == 0 ? v : fallback;
}

// ---- Choices ---------------------------------------------------------------

// Places the items of one choice graph on a record, each new item at the
// next id; the first failure is kept and ends the building.
class Choices {
public:
    // The record should hold no choices yet: ids are counted from 1 here, and BuildChoices deletes
    // the old graph before it makes this object.
    explicit Choices(ZelDrvD *record) : record_(record) {}

    // The id that the next placed item will get.
    uint16_t next() const { return next_; }
    int32_t status() const { return status_; }

    // A nonzero after makes the walk jump to that id instead of the following item; BuildChoices
    // uses this to leave a branch of the switch.
    void Longs(uint16_t tag, const std::vector<int32_t> &values, uint16_t after = 0) {
        if (!Place(ZEL_CHOICE_LIST, ZEL_TYPE_LONG, values.size(), tag, after)) return;
        for (size_t i = 0; i < values.size(); ++i) Keep(ZelChoiceSetLong(record_, id_, Index(i), values[i]));
    }
    // The last value is raised to min when max lies below it, so the range is never upside down.
    void LongRange(uint16_t tag, int32_t min, int32_t step, int32_t max) {
        if (!Place(ZEL_CHOICE_RANGE, ZEL_TYPE_LONG, 3, tag, 0)) return;
        Keep(ZelChoiceSetLong(record_, id_, ZEL_CHOICE_FIRST, min));
        Keep(ZelChoiceSetLong(record_, id_, ZEL_CHOICE_STEP, step));
        Keep(ZelChoiceSetLong(record_, id_, ZEL_CHOICE_LAST, std::max(min, max)));
    }
    void Rationals(uint16_t tag, const std::vector<Rational> &values) {
        if (!Place(ZEL_CHOICE_LIST, ZEL_TYPE_RATIONAL, values.size(), tag, 0)) return;
        for (size_t i = 0; i < values.size(); ++i) {
            // The narrowing loses nothing for values that come from a SANE word: numerator and
            // denominator then start within 32 bits and reducing can only shrink them.
            const int32_t pair[2] = {static_cast<int32_t>(values[i].n), static_cast<int32_t>(values[i].d)};
            Keep(ZelChoiceSetRational(record_, id_, Index(i), pair));
        }
    }
    void RationalRange(uint16_t tag, Rational min, Rational step, Rational max) {
        if (!Place(ZEL_CHOICE_RANGE, ZEL_TYPE_RATIONAL, 3, tag, 0)) return;
        const std::pair<uint16_t, Rational> parts[] = {
            {ZEL_CHOICE_FIRST, min}, {ZEL_CHOICE_STEP, step}, {ZEL_CHOICE_LAST, max}};
        for (const auto &[index, r] : parts) {
            const int32_t pair[2] = {static_cast<int32_t>(r.n), static_cast<int32_t>(r.d)};
            Keep(ZelChoiceSetRational(record_, id_, index, pair));
        }
    }
    void Texts(uint16_t tag, const std::vector<std::string> &texts) {
        if (!Place(ZEL_CHOICE_LIST, ZEL_TYPE_ASCII, texts.size(), tag, 0)) return;
        for (size_t i = 0; i < texts.size(); ++i)
            Keep(ZelChoiceSetAscii(record_, id_, Index(i), texts[i].c_str()));
    }
    // A switch on a long tag: value i continues the walk at branches[i];
    // no match continues at after.
    void Switch(uint16_t tag, const std::vector<int32_t> &values, const std::vector<uint16_t> &branches,
                uint16_t after) {
        // There must be a branch for every value, since branches is indexed with the same i and
        // its size is not checked.
        if (!Place(ZEL_CHOICE_SWITCH, ZEL_TYPE_LONG, values.size(), tag, after)) return;
        for (size_t i = 0; i < values.size(); ++i) {
            Keep(ZelChoiceSetLong(record_, id_, Index(i), values[i]));
            Keep(ZelChoiceSetNext(record_, id_, Index(i), branches[i]));
        }
    }

private:
    static uint16_t Index(size_t i) { return static_cast<uint16_t>(i); }
    // after = 0: the item after this one is the next id.
    bool Place(uint32_t flags, uint16_t type, size_t count, uint16_t tag, uint16_t after) {
        // After one failure nothing more is placed. Later items would otherwise get ids that no
        // longer match the ones counted here.
        if (status_ != 0) return false;
        // An empty list counts as an error, and the upper bound keeps the count and the indices
        // within 16 bits.
        if (count == 0 || count > 0xFFF0) {
            status_ = ZERR_BAD_PARAM;
            return false;
        }
        // ZelChoiceCreate1 is not given an id, so id_ is right only as long as items are created
        // one after another through this function. next_ moves on first, so that it already names
        // the following item when it is used below as the default successor.
        id_ = next_++;
        Keep(ZelChoiceCreate1(record_, flags, type, static_cast<uint16_t>(count)));
        if (status_ == 0) Keep(ZelChoiceCreate2(record_, id_, tag, after ? after : next_));
        return status_ == 0;
    }
    // Keeps the first error; later results do not overwrite it.
    void Keep(int32_t r) {
        if (status_ == 0 && r != 0) status_ = r;
    }

    ZelDrvD *record_;
    uint16_t next_ = 1, id_ = 0;
    int32_t status_ = 0;
};

// Resolutions an option offers.
void ResolutionChoices(Choices &choices, uint16_t tag, const OptionInfo &o, const int32_t *current) {
    // A word list is offered as it stands, a range as a range, and an option without either as the
    // one value it holds now, so the tag has a choice in all three cases.
    if (o.constraint == SANE_CONSTRAINT_WORD_LIST) {
        std::vector<Rational> values;
        for (SANE_Word w : o.words) values.push_back(WordToRational(o, w));
        choices.Rationals(tag, values);
    } else if (o.constraint == SANE_CONSTRAINT_RANGE) {
        // A range without steps is offered in whole dots per inch.
        const Rational step = o.range.quant > 0 ? WordToRational(o, o.range.quant) : Rational{1, 1};
        choices.RationalRange(tag, WordToRational(o, o.range.min), step, WordToRational(o, o.range.max));
    } else {
        choices.Rationals(tag, {Rational{current[0], current[1]}});
    }
}

void LevelChoices(Choices &choices, uint16_t tag, const OptionInfo &o) {
    // An option without a numeric constraint places no item. The ids stay in order, because an id
    // is used up when an item is placed and not per option.
    if (o.constraint == SANE_CONSTRAINT_WORD_LIST) {
        std::vector<int32_t> values;
        for (SANE_Word w : o.words) values.push_back(WordToLong(o, w));
        choices.Longs(tag, values);
    } else if (o.constraint == SANE_CONSTRAINT_RANGE) {
        // A fixed-point step below one half rounds to 0, which would make a range that does not
        // advance; it is raised to 1.
        const int32_t step = o.range.quant > 0 ? std::max(1, WordToLong(o, o.range.quant)) : 1;
        choices.LongRange(tag, WordToLong(o, o.range.min), step, WordToLong(o, o.range.max));
    }
}

// Positions and sizes along one direction: the position from the top-left
// option's smallest value to the last pixel, the size up to the edge.
void AreaChoices(Choices &choices, uint16_t positionTag, uint16_t sizeTag, const OptionInfo *tl,
                 const OptionInfo *br, double dpi, int32_t position, int32_t size) {
    SANE_Word tlMin = 0, tlMax = 0, brMin = 0, brMax = 0;
    // When an edge is missing, inactive or unlimited, or the resolution is unknown, the current
    // position and size become the single choices.
    if (!tl || !br || !tl->Active() || !br->Active() || dpi <= 0 || !Limits(*tl, &tlMin, &tlMax) ||
        !Limits(*br, &brMin, &brMax)) {
        choices.Longs(positionTag, {position});
        choices.Longs(sizeTag, {size});
        return;
    }
    const int32_t first = static_cast<int32_t>(std::lround(WordToPixels(*tl, tlMin, dpi)));
    // With edges from 0 to 215.9 mm at 300 dpi, first is 0 and edge is 2550. Positions then run
    // from 0 to 2549, and at position 600 the width may go from 1 to 1950. The size range depends
    // on the current position, so the choices must be rebuilt when that moves.
    const int32_t edge = static_cast<int32_t>(std::lround(WordToPixels(*br, brMax, dpi)));
    choices.LongRange(positionTag, first, 1, std::max(first, edge - 1));
    choices.LongRange(sizeTag, 1, 1, std::max(1, edge - position));
}

int32_t BuildChoices(ZelDrvD *driver, const Scanner &scanner, const Settings &s) {
    // The old graph goes first because the builder numbers its items from 1.
    ZelChoiceDelete(driver);
    Choices choices(driver);
    std::vector<int32_t> samples;
    for (const ModeEntry &m : scanner.modes)
        if (std::find(samples.begin(), samples.end(), m.samples) == samples.end()) samples.push_back(m.samples);
    // With no learned modes the current values stand in, here and for the bits below, since an
    // empty list would stop the building.
    if (samples.empty()) samples.push_back(s.samples);
    // 1: samples; 2: the switch to the bits of each; then one list each.
    const uint16_t afterBits = static_cast<uint16_t>(3 + samples.size());
    choices.Longs(ZEL_TAG_SAMPLES_PER_PIXEL, samples);
    std::vector<uint16_t> branches;
    for (size_t i = 0; i < samples.size(); ++i) branches.push_back(static_cast<uint16_t>(3 + i));
    choices.Switch(ZEL_TAG_SAMPLES_PER_PIXEL, samples, branches, afterBits);
    for (int32_t spp : samples) {
        std::vector<int32_t> bits;
        for (const ModeEntry &m : scanner.modes)
            if (m.samples == spp && std::find(bits.begin(), bits.end(), m.bits) == bits.end())
                bits.push_back(m.bits);
        if (bits.empty()) bits.push_back(s.bits);
        // Continues at afterBits so that the walk passes over the bits lists of the other sample
        // counts.
        choices.Longs(ZEL_TAG_BITS_PER_SAMPLE, bits, afterBits);
    }

    const OptionMap &map = scanner.map;
    // Looks an option up and drops it when it is inactive. The pointers lead into scanner.options,
    // which stays unchanged while the choices are built.
    auto active = [&scanner](int index) {
        const OptionInfo *o = FindOption(scanner, index);
        return o && o->Active() ? o : nullptr;
    };
    if (scanner.hasResolution) {
        // The direction's own option comes first, then the common one. If neither is active the
        // tag still gets its present value as a choice.
        const OptionInfo *x = active(map.xResolution) ? active(map.xResolution) : active(map.resolution);
        const OptionInfo *y = active(map.yResolution) ? active(map.yResolution) : active(map.resolution);
        if (x) ResolutionChoices(choices, ZEL_TAG_X_RESOLUTION, *x, s.xResolution);
        else choices.Rationals(ZEL_TAG_X_RESOLUTION, {Rational{s.xResolution[0], s.xResolution[1]}});
        if (y) ResolutionChoices(choices, ZEL_TAG_Y_RESOLUTION, *y, s.yResolution);
        else choices.Rationals(ZEL_TAG_Y_RESOLUTION, {Rational{s.yResolution[0], s.yResolution[1]}});
    }
    if (const OptionInfo *o = active(map.brightness)) LevelChoices(choices, ZEL_TAG_BRIGHTNESS, *o);
    if (const OptionInfo *o = active(map.contrast)) LevelChoices(choices, ZEL_TAG_CONTRAST, *o);
    AreaChoices(choices, ZEL_TAG_X_POSITION, ZEL_TAG_IMAGE_WIDTH, active(map.tlX), active(map.brX),
                Dpi(s.xResolution), s.xPosition, s.width);
    AreaChoices(choices, ZEL_TAG_Y_POSITION, ZEL_TAG_IMAGE_LENGTH, active(map.tlY), active(map.brY),
                Dpi(s.yResolution), s.yPosition, s.length);
    if (const OptionInfo *o = active(map.source); o && !o->strings.empty())
        choices.Texts(kTagSource, o->strings);
    return choices.status();
}

// ---- Reading SANE ----------------------------------------------------------

int OptionNamed(const std::vector<OptionInfo> &options, const char *name,
                std::initializer_list<SANE_Value_Type> types) {
    // The type is checked along with the name, because the converters above understand only these
    // value types. The 0 returned for no match is what FindOption treats as absent.
    for (const OptionInfo &o : options)
        if (o.name == name && std::find(types.begin(), types.end(), o.type) != types.end()) return o.index;
    return 0;
}

// The map holds indices, not pointers, so it stays usable when the vector moves; it is rebuilt
// with every new set of descriptors.
OptionMap MapOptions(const std::vector<OptionInfo> &options) {
    OptionMap m;
    const auto number = {SANE_TYPE_INT, SANE_TYPE_FIXED};
    m.mode = OptionNamed(options, SANE_NAME_SCAN_MODE, {SANE_TYPE_STRING});
    m.depth = OptionNamed(options, SANE_NAME_BIT_DEPTH, {SANE_TYPE_INT});
    m.resolution = OptionNamed(options, SANE_NAME_SCAN_RESOLUTION, number);
    m.xResolution = OptionNamed(options, SANE_NAME_SCAN_X_RESOLUTION, number);
    m.yResolution = OptionNamed(options, SANE_NAME_SCAN_Y_RESOLUTION, number);
    m.tlX = OptionNamed(options, SANE_NAME_SCAN_TL_X, number);
    m.tlY = OptionNamed(options, SANE_NAME_SCAN_TL_Y, number);
    m.brX = OptionNamed(options, SANE_NAME_SCAN_BR_X, number);
    m.brY = OptionNamed(options, SANE_NAME_SCAN_BR_Y, number);
    m.brightness = OptionNamed(options, SANE_NAME_BRIGHTNESS, number);
    m.contrast = OptionNamed(options, SANE_NAME_CONTRAST, number);
    m.source = OptionNamed(options, SANE_NAME_SCAN_SOURCE, {SANE_TYPE_STRING});
    return m;
}

int32_t RefreshOptions(Scanner &scanner) {
    // The descriptors are read into a local list, so a failed read leaves the old list and map in
    // place. After a success, pointers obtained from FindOption before the call are dangling.
    std::vector<OptionInfo> options;
    if (int32_t r = scanner.device->ReadOptions(&options)) return r;
    scanner.options = std::move(options);
    scanner.map = MapOptions(scanner.options);
    return 0;
}

// Sets one option; a reload notice reads the descriptors again.
int32_t SetOption(Scanner &scanner, int index, const OptionValue &value, bool *changed = nullptr) {
    // A missing or unsettable option counts as success and leaves changed as it was, so callers
    // may send values without testing first. The pointer o must not be used after the refresh
    // below.
    const OptionInfo *o = FindOption(scanner, index);
    if (!o || !o->Settable()) return 0;
    SANE_Int info = 0;
    if (int32_t r = scanner.device->SetValue(*o, value, &info)) return r;
    if (changed) *changed = true;
    return info & SANE_INFO_RELOAD_OPTIONS ? RefreshOptions(scanner) : 0;
}

int32_t SetWord(Scanner &scanner, int index, SANE_Word word) {
    return SetOption(scanner, index, OptionValue{{word}, {}});
}

// The three single-colour frames count as 3 samples too, because the data side interleaves them
// into RGB rows.
int SamplesOf(SANE_Frame format) { return format == SANE_FRAME_GRAY ? 1 : 3; }

// Gray and colour of 8 and 16 bits, black and white of one sample.
bool Offered(int32_t samples, int32_t bits) { return bits == 8 || bits == 16 || (bits == 1 && samples == 1); }

// Relies on the mode having just been set, since the depth option's constraint and the parameters
// are those of the current mode. A colour mode with the depth list 8, 12, 16 adds two entries; 12
// is not offered.
void AddModes(Scanner &scanner, const std::string &mode, int samples, const SANE_Parameters &p) {
    auto add = [&](SANE_Word depth, int32_t bits) {
        if (!Offered(samples, bits)) return;
        for (const ModeEntry &m : scanner.modes)
            if (m.samples == samples && m.bits == bits) return;  // the first mode keeps it
        scanner.modes.push_back({mode, depth, samples, bits});
    };
    const OptionInfo *depth = FindOption(scanner, scanner.map.depth);
    if (depth && depth->Settable() && depth->constraint == SANE_CONSTRAINT_WORD_LIST) {
        for (SANE_Word d : depth->words) add(d, d);
    } else if (depth && depth->Settable() && depth->constraint == SANE_CONSTRAINT_RANGE) {
        for (SANE_Word d : {1, 8, 16})
            if (d >= depth->range.min && d <= depth->range.max) add(d, d);
    } else {
        // A depth of -1 marks an entry whose bits follow from the mode alone. PushTags then sends
        // no depth, and ReadSane matches it on the mode's name.
        add(-1, p.depth);
    }
}

// Asks the device which frames each mode gives, then puts the mode and
// depth back as they were.
int32_t LearnModes(Scanner &scanner) {
    scanner.modes.clear();
    const OptionInfo *mode = FindOption(scanner, scanner.map.mode);
    SANE_Parameters p{};
    // With no mode to switch there is one frame format to ask for. Its entries carry an empty mode
    // name, which tells PushTags not to send one.
    if (!mode || !mode->Settable() || mode->strings.empty()) {
        if (int32_t r = scanner.device->Parameters(&p)) return r;
        AddModes(scanner, "", SamplesOf(p.format), p);
        return 0;
    }
    std::vector<OptionValue> saved;
    if (int32_t r = scanner.device->GetValues(scanner.options, {scanner.map.mode, scanner.map.depth}, &saved))
        return r;
    // A copy, because setting a mode can reload the descriptors and destroy the list that mode
    // points to.
    const std::vector<std::string> names = mode->strings;
    for (const std::string &name : names) {
        // A mode the device refuses is left out of the list and does not end the setup.
        if (SetOption(scanner, scanner.map.mode, OptionValue{{}, name}) != 0) continue;
        if (int32_t r = scanner.device->Parameters(&p)) return r;
        AddModes(scanner, name, SamplesOf(p.format), p);
    }
    // The mode goes back before the depth, since changing the mode can change the depth or whether
    // it can be set.
    if (int32_t r = SetOption(scanner, scanner.map.mode, saved[0])) return r;
    if (!saved[1].words.empty())
        if (int32_t r = SetOption(scanner, scanner.map.depth, saved[1])) return r;
    return 0;
}

const ModeEntry *ModeFor(const Scanner &scanner, int32_t samples, int32_t bits) {
    // An exact match wins; otherwise the first entry with the same sample count does, so asking
    // for 3 samples of 1 bit picks a colour mode. Null means that no mode gives that sample count.
    for (const ModeEntry &m : scanner.modes)
        if (m.samples == samples && m.bits == bits) return &m;
    for (const ModeEntry &m : scanner.modes)
        if (m.samples == samples) return &m;
    return nullptr;
}

// SANE's values in tag terms.
int32_t ReadSane(Scanner &scanner, Settings *out) {
    const OptionMap &m = scanner.map;
    // The order must match the enum below, which indexes the returned values. out is written only
    // when both reads have succeeded.
    const std::vector<int> indices = {m.mode, m.depth, m.resolution, m.xResolution, m.yResolution, m.tlX,
                                      m.tlY,  m.brX,   m.brY,        m.brightness,  m.contrast,    m.source};
    std::vector<OptionValue> v;
    if (int32_t r = scanner.device->GetValues(scanner.options, indices, &v)) return r;
    SANE_Parameters p{};
    if (int32_t r = scanner.device->Parameters(&p)) return r;
    enum { kMode, kDepth, kRes, kXRes, kYRes, kTlX, kTlY, kBrX, kBrY, kBright, kContrast, kSource };
    // Null when the device gave no number for the slot; the code below takes that as an absent
    // option.
    auto word = [&v](int i) { return v[i].words.empty() ? nullptr : &v[i].words[0]; };
    Settings s;

    // The frame parameters are the starting point and stay when no learned entry fits. That
    // happens, for example, to a mode whose samples and bits an earlier mode had already claimed.
    s.samples = SamplesOf(p.format);
    s.bits = p.depth;
    const SANE_Word *depth = word(kDepth);
    for (const ModeEntry &e : scanner.modes) {
        if (e.mode == v[kMode].text && (e.depth < 0 || !depth || e.depth == *depth)) {
            s.samples = e.samples;
            s.bits = e.bits;
            break;
        }
    }

    // A direction of its own when the device has one, else the common one.
    auto resolution = [&](int slot, int index, int32_t *pair) {
        // Slot and index change together, since the word must be read with the type of the option
        // it came from.
        if (!word(slot)) slot = kRes, index = m.resolution;
        const OptionInfo *o = FindOption(scanner, index);
        if (!o || !word(slot)) return false;
        const Rational r = WordToRational(*o, *word(slot));
        pair[0] = static_cast<int32_t>(r.n);
        pair[1] = static_cast<int32_t>(r.d);
        return true;
    };
    const bool hasX = resolution(kXRes, m.xResolution, s.xResolution);
    const bool hasY = resolution(kYRes, m.yResolution, s.yResolution);
    // Once true it stays true, so resolution tags that were created remain mapped even if the
    // option later turns inactive.
    scanner.hasResolution = hasX || hasY || scanner.hasResolution;
    // A direction the device gives no value for keeps the last known resolution, which the area
    // conversion below then uses.
    if (!hasX) std::copy(scanner.synced.xResolution, scanner.synced.xResolution + 2, s.xResolution);
    if (!hasY) std::copy(scanner.synced.yResolution, scanner.synced.yResolution + 2, s.yResolution);

    auto area = [&](int tl, int br, int tlIndex, int brIndex, const int32_t *res, int32_t *position,
                    int32_t *size, int32_t fallbackSize) {
        const OptionInfo *a = FindOption(scanner, tlIndex), *b = FindOption(scanner, brIndex);
        // At 300 dpi, edges at 25.4 mm and 127 mm lie at pixels 300 and 1500, giving position 300
        // and size 1200. Edges in reverse order give the same result, and a size below 1 becomes
        // 1. Without usable edges the frame's own size is taken, where an unknown line count of -1
        // also becomes 1.
        if (a && b && word(tl) && word(br) && Dpi(res) > 0) {
            const double start = WordToPixels(*a, *word(tl), Dpi(res));
            const double end = WordToPixels(*b, *word(br), Dpi(res));
            *position = static_cast<int32_t>(std::lround(std::min(start, end)));
            *size = std::max<int32_t>(1, static_cast<int32_t>(std::lround(std::fabs(end - start))));
        } else {
            *position = 0;
            *size = std::max(1, fallbackSize);
        }
    };
    // Has to follow the resolution, as the millimetres are turned into pixels with it.
    area(kTlX, kBrX, m.tlX, m.brX, s.xResolution, &s.xPosition, &s.width, p.pixels_per_line);
    area(kTlY, kBrY, m.tlY, m.brY, s.yResolution, &s.yPosition, &s.length, p.lines);

    if (const OptionInfo *o = FindOption(scanner, m.brightness); o && word(kBright))
        s.brightness = WordToLong(*o, *word(kBright));
    if (const OptionInfo *o = FindOption(scanner, m.contrast); o && word(kContrast))
        s.contrast = WordToLong(*o, *word(kContrast));
    s.source = v[kSource].text;
    *out = std::move(s);
    return 0;
}

// Sends one direction of the area: the top-left and bottom-right options
// for a position and size in pixels at dpi. The edge that moves away from
// the other goes first, so the two never cross on the way.
int32_t SendArea(Scanner &scanner, int tl, int br, int32_t position, int32_t size, double dpi,
                 double oldEnd) {
    const OptionInfo *a = FindOption(scanner, tl), *b = FindOption(scanner, br);
    if (!a || !b || !a->Settable() || !b->Settable()) return 0;
    // Both words are computed before anything is sent, because the first set may reload the
    // options and invalidate a and b.
    const SANE_Word start = PixelsToWord(*a, position, dpi);
    const SANE_Word end = PixelsToWord(*b, static_cast<double>(position) + size, dpi);
    // Going from 0-1000 to 1200-1700, the end moves to 1700 first; a start of 1200 would lie
    // beyond the old end of 1000. Going from 1000-1500 to 0-500, the start moves first, since an
    // end of 500 would lie before the old start.
    if (position >= oldEnd) {
        if (int32_t r = SetWord(scanner, br, end)) return r;
        return SetWord(scanner, tl, start);
    }
    if (int32_t r = SetWord(scanner, tl, start)) return r;
    return SetWord(scanner, br, end);
}

// Puts SANE's values into the tags that differ from them (all of them the
// first time) and rebuilds the choices.
int32_t StoreSettings(ZelDrvD *driver, Scanner &scanner, const Settings &s, uint16_t force, bool all) {
    // The comparison is with what the tags hold, not with the previous SANE values, so a tag that
    // already shows the right value is not written again. force names one tag to be written even
    // then; 0 names none.
    const Settings held = all ? Settings{} : ReadTags(driver, scanner);
    int32_t r = 0;
    // Storing goes on after an error, and the first one is what the caller gets.
    auto keep = [&r](int32_t result) {
        if (r == 0 && result != 0) r = result;
    };
    auto storeLong = [&](uint16_t tag, int32_t now, int32_t before) {
        if (all || now != before || tag == force) keep(StoreLong(driver, tag, now));
    };
    storeLong(ZEL_TAG_SAMPLES_PER_PIXEL, s.samples, held.samples);
    storeLong(ZEL_TAG_BITS_PER_SAMPLE, s.bits, held.bits);
    if (scanner.hasResolution) {
        // Compared as fractions, so a tag holding 600/2 is not rewritten when the device reports
        // 300/1.
        if (all || !SameRational(s.xResolution, held.xResolution) || force == ZEL_TAG_X_RESOLUTION)
            keep(StoreRational(driver, ZEL_TAG_X_RESOLUTION, s.xResolution));
        if (all || !SameRational(s.yResolution, held.yResolution) || force == ZEL_TAG_Y_RESOLUTION)
            keep(StoreRational(driver, ZEL_TAG_Y_RESOLUTION, s.yResolution));
    }
    storeLong(ZEL_TAG_X_POSITION, s.xPosition, held.xPosition);
    storeLong(ZEL_TAG_Y_POSITION, s.yPosition, held.yPosition);
    storeLong(ZEL_TAG_IMAGE_WIDTH, s.width, held.width);
    storeLong(ZEL_TAG_IMAGE_LENGTH, s.length, held.length);
    if (scanner.hasBrightness) storeLong(ZEL_TAG_BRIGHTNESS, s.brightness, held.brightness);
    if (scanner.hasContrast) storeLong(ZEL_TAG_CONTRAST, s.contrast, held.contrast);
    if (scanner.hasSource && (all || s.source != held.source || force == kTagSource))
        keep(StoreText(driver, kTagSource, s.source));
    // Built from the values just stored, since the size limits depend on the position and
    // resolution.
    keep(BuildChoices(driver, scanner, s));
    // Becomes the baseline from which PushTags works out what changed, and is updated even if a
    // store failed, as it describes the device.
    scanner.synced = s;
    return r;
}

}  // namespace

const OptionInfo *FindOption(const Scanner &scanner, int index) {
    // Index 0 is SANE's option count and OptionNamed's answer for no match, so neither it nor a
    // negative number is looked up.
    if (index <= 0) return nullptr;
    for (const OptionInfo &o : scanner.options)
        if (o.index == index) return &o;
    return nullptr;
}

// Looks for a part of the name in any letter case: "Automatic Document Feeder" and "ADF Duplex"
// match, "Flatbed" does not. StackStarted uses the answer to allow more than one page per stack.
bool IsFeederSource(const std::string &source) {
    std::string lower(source);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("adf") != std::string::npos || lower.find("feeder") != std::string::npos ||
           lower.find("duplex") != std::string::npos;
}

bool MapsTag(const Scanner &scanner, uint16_t tag) {
    // The conditional answers follow the flags found during setup, so a tag the device has no
    // option for is not treated as one of this driver's.
    switch (tag) {
    case ZEL_TAG_SAMPLES_PER_PIXEL: case ZEL_TAG_BITS_PER_SAMPLE: case ZEL_TAG_X_POSITION:
    case ZEL_TAG_Y_POSITION: case ZEL_TAG_IMAGE_WIDTH: case ZEL_TAG_IMAGE_LENGTH:
        return true;
    case ZEL_TAG_X_RESOLUTION: case ZEL_TAG_Y_RESOLUTION: return scanner.hasResolution;
    case ZEL_TAG_BRIGHTNESS: return scanner.hasBrightness;
    case ZEL_TAG_CONTRAST: return scanner.hasContrast;
    case kTagSource: return scanner.hasSource;
    default: return false;
    }
}

Settings ReadTags(ZelDrvD *driver, const Scanner &scanner) {
    // Starts from the last values read from the device, so a long or text tag that cannot be read
    // appears unchanged to PushTags and sends nothing.
    Settings s = scanner.synced;
    s.samples = TagLong(driver, ZEL_TAG_SAMPLES_PER_PIXEL, s.samples);
    s.bits = TagLong(driver, ZEL_TAG_BITS_PER_SAMPLE, s.bits);
    if (scanner.hasResolution) {
        ZelTagGetRational(driver, ZEL_TAG_X_RESOLUTION, 0, s.xResolution);
        ZelTagGetRational(driver, ZEL_TAG_Y_RESOLUTION, 0, s.yResolution);
    }
    s.xPosition = TagLong(driver, ZEL_TAG_X_POSITION, s.xPosition);
    s.yPosition = TagLong(driver, ZEL_TAG_Y_POSITION, s.yPosition);
    s.width = TagLong(driver, ZEL_TAG_IMAGE_WIDTH, s.width);
    s.length = TagLong(driver, ZEL_TAG_IMAGE_LENGTH, s.length);
    if (scanner.hasBrightness) s.brightness = TagLong(driver, ZEL_TAG_BRIGHTNESS, s.brightness);
    if (scanner.hasContrast) s.contrast = TagLong(driver, ZEL_TAG_CONTRAST, s.contrast);
    if (scanner.hasSource) {
        // The buffer is zeroed and offered one byte short, which keeps a terminating zero at its
        // end.
        char text[ZEL_TEXT_SIZE] = {};
        if (ZelTagGetAscii(driver, kTagSource, sizeof text - 1, text) == 0) s.source = text;
    }
    return s;
}

int32_t SetUpTags(ZelDrvD *driver, Scanner &scanner) {
    // Stays false on each early return below, so a setup that stops halfway is not taken for a
    // finished one.
    scanner.ready = false;
    ZelChoiceDelete(driver);
    ZelTagDelete(driver, 0);
    if (int32_t r = RefreshOptions(scanner)) return r;
    // The order matters: learning the modes needs the option map from the refresh, and ReadSane
    // needs the modes to turn mode and depth into samples and bits.
    if (int32_t r = LearnModes(scanner)) return r;
    Settings s;
    if (int32_t r = ReadSane(scanner, &s)) return r;
    // A device left at 12 bits, say, is moved to an 8-bit entry with the same sample count. The
    // settings are then read again, as the device may have changed more than the depth.
    if (!Offered(s.samples, s.bits)) {
        // A depth the library does not take: the mode's 8 bits.
        if (const ModeEntry *m = ModeFor(scanner, s.samples, 8)) {
            if (m->depth >= 0)
                if (int32_t r = SetWord(scanner, scanner.map.depth, m->depth)) return r;
            if (int32_t r = ReadSane(scanner, &s)) return r;
        }
    }
    // A reference to the map inside scanner, which a refresh assigns in place, so it shows the
    // indices after any reload above.
    const OptionMap &m = scanner.map;
    // An option counts even while inactive, because another mode may activate it later and its tag
    // is created just once, here.
    scanner.hasBrightness = FindOption(scanner, m.brightness) != nullptr;
    scanner.hasContrast = FindOption(scanner, m.contrast) != nullptr;
    const OptionInfo *source = FindOption(scanner, m.source);
    // The source tag is offered as a list of texts, so an option without a string list gets no
    // tag.
    scanner.hasSource = source && source->constraint == SANE_CONSTRAINT_STRING_LIST;

    int32_t r = 0;
    // The remaining tags are still created after a failure; the first error is returned once they
    // are through.
    auto step = [&r](int32_t result) {
        if (r == 0) r = result;
    };
    step(Create(driver, ZEL_TAG_SAMPLES_PER_PIXEL, ZEL_TYPE_LONG));
    step(Create(driver, ZEL_TAG_BITS_PER_SAMPLE, ZEL_TYPE_LONG));
    if (scanner.hasResolution) {
        step(Create(driver, ZEL_TAG_X_RESOLUTION, ZEL_TYPE_RATIONAL));
        step(Create(driver, ZEL_TAG_Y_RESOLUTION, ZEL_TYPE_RATIONAL));
    }
    for (uint16_t tag : {ZEL_TAG_X_POSITION, ZEL_TAG_Y_POSITION, ZEL_TAG_IMAGE_LENGTH, ZEL_TAG_IMAGE_WIDTH})
        step(Create(driver, tag, ZEL_TYPE_LONG));
    if (scanner.hasBrightness) step(Create(driver, ZEL_TAG_BRIGHTNESS, ZEL_TYPE_LONG));
    if (scanner.hasContrast) step(Create(driver, ZEL_TAG_CONTRAST, ZEL_TYPE_LONG));
    if (scanner.hasSource) step(Create(driver, kTagSource, ZEL_TYPE_ASCII));
    if (r != 0) return r;
    // Everything is stored, since the new tags have no earlier values worth comparing with.
    if ((r = StoreSettings(driver, scanner, s, 0, true)) != 0) return r;
    scanner.ready = true;
    return 0;
}

int32_t PushTags(ZelDrvD *driver, Scanner &scanner, const Settings &wanted, uint16_t force, bool wholeSet) {
    // Changes are measured against the device's last known state, so an option whose value is not
    // altered is not sent.
    const Settings was = scanner.synced;
    int32_t r = 0;
    // Mode and depth go first, since they can change which other options are active. The mode
    // precedes the depth because the entry's depth was learned under that mode.
    if (wanted.samples != was.samples || wanted.bits != was.bits) {
        const ModeEntry *mode = ModeFor(scanner, wanted.samples, wanted.bits);
        if (!mode) {
            r = ZERR_BAD_SCANNER_PARAMS;
        } else {
            const ModeEntry chosen = *mode;  // the list stays, the pointer need not
            if (!chosen.mode.empty()) r = SetOption(scanner, scanner.map.mode, OptionValue{{}, chosen.mode});
            if (r == 0 && chosen.depth >= 0) r = SetWord(scanner, scanner.map.depth, chosen.depth);
        }
    }
    const OptionMap &m = scanner.map;
    // Looked up afresh at each use, as any set may replace the option list.
    auto settable = [&scanner](int index) {
        const OptionInfo *o = FindOption(scanner, index);
        return o && o->Settable() ? o : nullptr;
    };
    const bool newX = !SameRational(wanted.xResolution, was.xResolution);
    const bool newY = !SameRational(wanted.yResolution, was.yResolution);
    if (r == 0 && scanner.hasResolution && newX) {
        // The index is passed by value, so the reload that SetOption may do cannot affect it.
        if (const OptionInfo *o = settable(m.xResolution)) r = SetWord(scanner, o->index, RationalToWord(*o, wanted.xResolution));
        else if (const OptionInfo *o = settable(m.resolution)) r = SetWord(scanner, o->index, RationalToWord(*o, wanted.xResolution));
    }
    if (r == 0 && scanner.hasResolution && newY) {
        // When one common option serves both directions and both changed, x has already set it and
        // y is not sent. If y alone changed, it sets the common option, and reading back then
        // shows the new value in both tags.
        if (const OptionInfo *o = settable(m.yResolution)) r = SetWord(scanner, o->index, RationalToWord(*o, wanted.yResolution));
        else if (const OptionInfo *o = settable(m.resolution); o && !newX)
            r = SetWord(scanner, o->index, RationalToWord(*o, wanted.yResolution));
    }
    // Pixels count at the resolution beside them: a whole set of values with
    // a new resolution means its area at that resolution.
    if (r == 0 && (wanted.xPosition != was.xPosition || wanted.width != was.width || (wholeSet && newX)))
        r = SendArea(scanner, m.tlX, m.brX, wanted.xPosition, wanted.width, Dpi(wanted.xResolution),
                     static_cast<double>(was.xPosition) + was.width);
    // Take 3300 lines at 300 dpi, which are 279.4 mm. Setting just the resolution to 600 sends no
    // area; the device keeps its 279.4 mm and the length reads back as 6600. In a whole set, 3300
    // lines at 600 dpi are meant as such, so 139.7 mm is sent.
    if (r == 0 && (wanted.yPosition != was.yPosition || wanted.length != was.length || (wholeSet && newY)))
        r = SendArea(scanner, m.tlY, m.brY, wanted.yPosition, wanted.length, Dpi(wanted.yResolution),
                     static_cast<double>(was.yPosition) + was.length);
    if (r == 0 && scanner.hasBrightness && wanted.brightness != was.brightness)
        if (const OptionInfo *o = settable(m.brightness)) r = SetWord(scanner, o->index, LongToWord(*o, wanted.brightness));
    if (r == 0 && scanner.hasContrast && wanted.contrast != was.contrast)
        if (const OptionInfo *o = settable(m.contrast)) r = SetWord(scanner, o->index, LongToWord(*o, wanted.contrast));
    if (r == 0 && scanner.hasSource && wanted.source != was.source)
        r = SetOption(scanner, m.source, OptionValue{{}, wanted.source});

    // Whatever happened, the tags show what the device holds now.
    Settings now;
    // Runs after a failed set too, because earlier sets in this call may already have changed the
    // device.
    const int32_t read = ReadSane(scanner, &now);
    if (read != 0) return r ? r : read;
    // The forced write is for a successful push; after a failure just the tags that differ are
    // stored.
    const int32_t stored = StoreSettings(driver, scanner, now, r == 0 ? force : 0, false);
    // The error from setting the device comes before one from updating the tags.
    return r ? r : stored;
}

}  // namespace zelsane
