// The protocol of a filter: the messages a filter module answers for its
// module, and the records on which the kit keeps a zone's format and
// conversion.

#include <algorithm>
#include <cstring>
#include <string>

#include "zelfilter.h"

ZEL_TEXT(1001, "This filter cannot take image data in this form.");
ZEL_TEXT(1002, "The filter was given an argument it does not know.");
ZEL_TEXT(1003, "The compressed image data is damaged.");
ZEL_TEXT(1004, "The image data ended before the image was complete.");
ZEL_TEXT(1005, "There is more image data than the image holds.");
ZEL_TEXT(1006, "The image data does not agree with the format its tags give.");
ZEL_TEXT(1007, "The filter could not keep the image in a temporary file.");

namespace zelkit {

// The kit's side of a Filter: its driver record and the settings whose
// sets it checks.
struct FilterAccess {
    // StartDriver calls this before CreateContract, so the filter already has its record when its
    // own CreateSettings runs.
    static void Attach(Filter &filter, ZelDrvD *driver) { filter.driver_ = driver; }
    // Dispatch adds a tag here once its choices are created on the driver record, each tag a
    // single time and never a contract tag. Acceptable looks only at sets of the tags listed, and
    // ShowAcceptedForms uses the list to decide whether the forms' choice links on to the
    // settings'.
    static std::vector<uint16_t> &Checked(Filter &filter) { return filter.checked_; }
    // Turned on at the end of CreateContract. While it is off, Acceptable lets every set through,
    // so the settings' first values are stored unchecked.
    static bool &Checking(Filter &filter) { return filter.checking_; }
};

namespace {

// What one zone needs between its messages. Configure fills the formats and the form,
// StartConversion the output and the conversion; once the conversion exists, neither changes
// anything more, so the format cannot shift under data already converted. StateOf allocates it and
// EndZone frees it.
struct ZoneState {
    Format in, out;
    std::vector<Form> forms;
    // Index into forms of the one that matched; it means something only while configured is true.
    size_t form = 0;
    bool configured = false;
    // Declared before conversion because members are destroyed in reverse order: the conversion
    // goes first, while the output it was given still exists.
    std::unique_ptr<Output> output;
    std::unique_ptr<Conversion> conversion;
};

// The private bytes of a driver record. The pointer owns the filter from the end of StartDriver
// until ZM_END_DRIVER takes it back; while it is null, Dispatch leaves the record's messages to
// the default handler.
struct DriverArea {
    Filter *filter;
};
// The private bytes of a stack record. started says that StackStarted was called, not that it
// succeeded, so EndStack calls StackEnded after a failed start too; object is whatever the filter
// put there and may be null.
struct StackArea {
    void *object;
    bool started;
};
// The private bytes of a zone record. StateOf takes a null pointer as "not made yet", so the area
// has to start out zeroed.
struct ZoneArea {
    ZoneState *state;
};

// A plain code (ZERR_*, ZEL_FILTER_ERR_*) as this record's own: packed
// with the module's source identifier, so that its text is looked up in
// the module first and found through any handle of the pipe. Codes that
// already carry a source pass unchanged.
int32_t Packed(const ZelDrvD *record, int32_t code) {
    // A plain negative code has 0xFFFF in its upper half. With an Error of 0x0012, -5 (0xFFFFFFFB)
    // becomes 0xFFFB0012: the code moves to the upper half, the source fills the lower, and the
    // result is still negative. Packing that again changes nothing, as its upper half is now
    // 0xFFFB. Zero and positive results pass as they are; without a record the source is 0.
    if (code >= 0 || (static_cast<uint32_t>(code) >> 16) != 0xFFFFu) return code;
    return static_cast<int32_t>((static_cast<uint32_t>(code) << 16) | (record ? record->Error : 0u));
}

// Expects the message without its flag bits, as ZM_MESSAGE leaves it in Dispatch. Setting a length
// counts as a set too, so it is routed like the values that follow it.
bool IsSet(uint32_t m) {
    switch (m) {
    case ZM_TAG_SET_ASCII:
    case ZM_TAG_SET_LONG:
    case ZM_TAG_SET_RATIONAL:
    case ZM_TAG_SET_LENGTH:
    case ZM_TAG_SET_LONG_MANY:
    case ZM_TAG_SET_SHORT_MANY:
    case ZM_TAG_SET_BYTE_MANY:
        return true;
    default:
        return false;
    }
}

// These two tags describe this one filter, so Dispatch keeps their sets in the driver record and
// drops those that arrive at any other record.
bool IsContractTag(uint16_t tag) { return tag == ZEL_FILTER_TAG_ACCEPTED || tag == ZEL_FILTER_TAG_OWNED; }

// Asks the filter for its list at each call, so the answer follows whatever SettingTags gives at
// that moment.
bool IsSettingTag(const Filter &filter, uint16_t tag) {
    const std::vector<uint16_t> tags = filter.SettingTags();
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// ---- Settings checked against their choices ----------------------------------

bool InLongChoices(ZelDrvD *driver, uint16_t tag, int32_t value) {
    // When the choices cannot be read the answer is true: a set is refused only on the evidence of
    // choices that were read.
    uint32_t flags = 0;
    if (ZelChoiceGetFlags(driver, tag, &flags) != 0) return true;
    if (flags & ZEL_CHOICE_RANGE) {
        int32_t low = 0, step = 0, high = 0;
        if (ZelChoiceGetLong(driver, tag, ZEL_CHOICE_FIRST, &low) || ZelChoiceGetLong(driver, tag, ZEL_CHOICE_STEP, &step) ||
            ZelChoiceGetLong(driver, tag, ZEL_CHOICE_LAST, &high))
            return true;
        if (value < low || value > high) return false;
        // With low 100, step 50 and high 600, 250 passes (150 % 50 is 0) and 260 does not (160 %
        // 50 is 10). The subtraction is done in 64 bits because the distance between two 32-bit
        // values can overflow 32. A step of 0 would divide by zero, so it is handled apart and
        // admits low alone.
        return step == 0 ? value == low : (int64_t{value} - low) % step == 0;
    }
    uint16_t count = 0;
    if (ZelChoiceGetCount(driver, tag, &count) != 0) return true;
    for (uint16_t i = 0; i < count; ++i) {
        int32_t choice = 0;
        // An entry that cannot be read is passed over; an empty list therefore accepts no value.
        if (ZelChoiceGetLong(driver, tag, i, &choice) == 0 && choice == value) return true;
    }
    return false;
}

// Rationals compare by cross-multiplying.
bool InRationalChoices(ZelDrvD *driver, uint16_t tag, const int32_t *value) {
    const int64_t n = value[0], d = value[1];
    // Cross-multiplying keeps the direction of a comparison only when both denominators are
    // positive, so such a value is refused here, and a range with such an end is not applied
    // below.
    if (d <= 0) return false;
    uint32_t flags = 0;
    if (ZelChoiceGetFlags(driver, tag, &flags) != 0) return true;
    if (flags & ZEL_CHOICE_RANGE) {
        int32_t low[2], high[2];
        if (ZelChoiceGetRational(driver, tag, ZEL_CHOICE_FIRST, low) ||
            ZelChoiceGetRational(driver, tag, ZEL_CHOICE_LAST, high) || low[1] <= 0 || high[1] <= 0)
            return true;
        // 601/2 against the range 72/1 to 300/1: 601 * 1 >= 72 * 2 holds, but 601 * 1 <= 300 * 2
        // does not, so it is refused without any rounding. Products of two 32-bit numbers fit in
        // 64 bits. Only the two ends are compared; no step is read.
        return n * low[1] >= int64_t{low[0]} * d && n * high[1] <= int64_t{high[0]} * d;
    }
    uint16_t count = 0;
    if (ZelChoiceGetCount(driver, tag, &count) != 0) return true;
    for (uint16_t i = 0; i < count; ++i) {
        int32_t c[2] = {0, 1};
        // Equal values match in any notation: 600/2 equals the choice 300/1, as 600 * 1 == 300 *
        // 2.
        if (ZelChoiceGetRational(driver, tag, i, c) == 0 && n * c[1] == int64_t{c[0]} * d) return true;
    }
    return false;
}

// Texts must match exactly, case included. Entries that are empty or cannot be read are skipped,
// and choices that cannot be counted accept the text.
bool InTextChoices(ZelDrvD *driver, uint16_t tag, const char *text) {
    uint16_t count = 0;
    if (ZelChoiceGetCount(driver, tag, &count) != 0) return true;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t length = 0;
        if (ZelChoiceGetAsciiLen(driver, tag, i, &length) != 0 || length == 0) continue;
        std::string choice(length, '\0');
        if (ZelChoiceGetAscii(driver, tag, i, choice.data()) != 0) continue;
        // The string was made as long as the stored length, which may take in a terminator.
        // Without this cut the trailing zero bytes would count in the comparison, and equal texts
        // would differ.
        choice.resize(strnlen(choice.c_str(), choice.size()));
        if (choice == text) return true;
    }
    return false;
}

// Whether a set of one of the driver's checked settings takes a value of
// its choices. Only element 0 of long, rational and text tags is checked.
bool Acceptable(ZelDrvD *driver, Filter &filter, uint32_t message, uint16_t tag, uintptr_t p1, uintptr_t p2) {
    const std::vector<uint16_t> &checked = FilterAccess::Checked(filter);
    if (!FilterAccess::Checking(filter) || ZEL_HIWORD(p1) != 0 ||
        std::find(checked.begin(), checked.end(), tag) == checked.end())
        return true;
    // p2 holds a long itself but points to a rational or a text. A null pointer is not judged
    // here; it goes on to the default handler with the rest of the set.
    switch (message) {
    case ZM_TAG_SET_LONG:
        return InLongChoices(driver, tag, static_cast<int32_t>(static_cast<uint32_t>(p2)));
    case ZM_TAG_SET_RATIONAL:
        return !p2 || InRationalChoices(driver, tag, reinterpret_cast<const int32_t *>(p2));
    case ZM_TAG_SET_ASCII:
        return !p2 || InTextChoices(driver, tag, reinterpret_cast<const char *>(p2));
    default:
        return true;
    }
}

// A set that stays in this record: the default handler would pass it
// down the pipe, so the links are out of its sight for the call.
int32_t SetHere(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    // Both links must be put back whatever the default handler answers, so nothing may return
    // between the two pairs of assignments; otherwise the record would stay cut off from the pipe.
    ZelDrvD *const dup = record->Dup.Self, *const destination = record->Destination.Self;
    record->Dup.Self = nullptr;
    record->Destination.Self = nullptr;
    const int32_t r = ZelDrvDefault2(record, message, p1, p2);
    record->Dup.Self = dup;
    record->Destination.Self = destination;
    return r;
}

// A set that passes this record by: the tags it names live in the
// filter's driver record, whose own values a set arriving at a zone must
// not change.
int32_t PassBy(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    // The duplicate branch is served first, unless the message forbids the split, and gets the
    // message with bits 12 to 15 cleared. Any result from it other than 0 ends the set before the
    // destination sees it.
    if (!(message & ZM_NO_SPLIT) && record->Dup.Self) {
        if (int32_t r = ZelDrvSend(&record->Dup, message & ~0xF000u, p1, p2)) return r;
    }
    return ZelDrvSendDest(record, message, p1, p2);
}

// Values of up to 4 bytes travel inside the word itself, longer ones by pointer: two shorts are
// packed, three are pointed to. ReadFormat undoes the same convention for the colour map. The
// length is set first, so that the tag has room for the count that follows.
int32_t SetShorts(const void *record, uint16_t tag, const std::vector<uint16_t> &values) {
    const auto count = static_cast<uint16_t>(values.size());
    if (int32_t r = ZelTagSetLength(record, tag, count)) return r;
    uintptr_t word = reinterpret_cast<uintptr_t>(values.data());
    if (values.size() * sizeof(uint16_t) <= 4) {
        uint32_t packed = 0;
        std::memcpy(&packed, values.data(), values.size() * sizeof(uint16_t));
        word = packed;
    }
    return ZelTagSetShortMany(record, tag, count, word);
}

// ---- The driver record: the contract -----------------------------------------

// Tag 0x5F0's choices: the texts of the accepted forms.
int32_t ShowAcceptedForms(ZelDrvD *driver, Filter &filter) {
    // Runs in CreateContract and again in Initialize, since an argument may change the forms the
    // filter gives. No forms at all, or more than the 16-bit count can express, is an error.
    const std::vector<Form> forms = filter.Forms();
    if (forms.empty() || forms.size() > 0xFFFF) return ZERR_CONTROL_SOFTWARE;
    // Links this choice to the first of the settings' choices, or to none. It reads the list of
    // checked tags, so in CreateContract the settings have to be created before it.
    const uint16_t next = FilterAccess::Checked(filter).empty() ? 0 : Filter::kFirstSettingChoice;
    int32_t r = ZelChoiceCreate1(driver, ZEL_CHOICE_LIST, ZEL_TYPE_ASCII, static_cast<uint16_t>(forms.size()));
    if (r == 0) r = ZelChoiceCreate2(driver, 1, ZEL_FILTER_TAG_ACCEPTED, next);
    for (size_t i = 0; i < forms.size() && r == 0; ++i)
        r = ZelChoiceSetAscii(driver, 1, static_cast<uint16_t>(i), FormText(forms[i]).c_str());
    // The first form becomes the tag's current value.
    if (r == 0) r = ZelTagSetAscii(driver, ZEL_FILTER_TAG_ACCEPTED, FormText(forms.front()).c_str());
    return r;
}

// Each step runs only if those before it succeeded, and the first error is what StartDriver gets.
int32_t CreateContract(ZelDrvD *driver, Filter &filter) {
    int32_t r = ZelTagCreate(driver, 0, ZEL_FILTER_TAG_ACCEPTED, ZEL_TYPE_ASCII);
    if (r == 0) r = ZelTagCreate(driver, 0, ZEL_FILTER_TAG_OWNED, ZEL_TYPE_SHORT);
    if (r == 0) {
        std::vector<uint16_t> owned = filter.SettingTags();
        // 0xFFFF closes the list, so a filter without settings still has one value to store.
        owned.push_back(0xFFFF);
        r = SetShorts(driver, ZEL_FILTER_TAG_OWNED, owned);
    }
    if (r == 0) r = filter.CreateSettings(driver);
    if (r == 0) r = ShowAcceptedForms(driver, filter);
    // The settings' own first values are in place: from now on a set is
    // checked against the choices.
    FilterAccess::Checking(filter) = true;
    return r;
}

// The default handler makes the record and returns it through the handle at p2; only then is there
// a private area to hold the filter. If the contract fails, the new record is ended again and the
// handle cleared, so the caller is not left with a half-made driver.
int32_t StartDriver(std::unique_ptr<Filter> (*make)(), uint32_t message, uintptr_t p1, uintptr_t p2) {
    int32_t r = ZelDrvDefault2(nullptr, message, p1, p2);
    auto *handle = reinterpret_cast<ZelDrvHandle *>(p2);
    if (r != 0 || !handle || !handle->Self) return r;
    ZelDrvD *driver = handle->Self;
    std::unique_ptr<Filter> filter = make();
    FilterAccess::Attach(*filter, driver);
    // Stored before CreateContract, because Dispatch needs to find the filter when the settings'
    // choices are created on this record; without it their tags would not be noted as checked.
    zel::PrivateArea<DriverArea>(driver)->filter = filter.get();
    r = CreateContract(driver, *filter);
    if (r != 0) {
        // Cleared before the record ends, since the unique_ptr still owns the filter and deletes
        // it on return. The error is packed without a record because the driver is gone by then.
        zel::PrivateArea<DriverArea>(driver)->filter = nullptr;
        ZelDrvDefault2(driver, ZM_END_DRIVER, 0, 0);
        handle->Self = nullptr;
        return Packed(nullptr, r);
    }
    // From here the driver's private area owns the filter.
    filter.release();
    return 0;
}

// ZM_INITIALIZE: p1 is the element of the pipe text ("ZFGRAY,1"), or null.
int32_t Initialize(ZelDrvD *driver, Filter &filter, uintptr_t p1) {
    if (p1) {
        const std::string_view element(reinterpret_cast<const char *>(p1),
                                       strnlen(reinterpret_cast<const char *>(p1), ZEL_NAME_SIZE));
        // "ZFGRAY,1" gives the argument "1"; "ZFGRAY" and "ZFGRAY," both give an empty one.
        // SetArgument is called in each case, but not when p1 is null.
        const size_t comma = element.find(',');
        const std::string_view argument = comma == std::string_view::npos ? std::string_view() : element.substr(comma + 1);
        if (int32_t r = filter.SetArgument(argument); r < 0) return Packed(driver, r);
    }
    return Packed(driver, ShowAcceptedForms(driver, filter));
}

// ---- Zones ------------------------------------------------------------------

int32_t CreateFormatTags(ZelDrvD *zone) {
    // Run at ZM_ZONE_STARTED, so that the tags exist when the driver in front sets them. Created
    // is not the same as given: Received tells the two apart.
    for (uint16_t tag : kFormatTags)
        if (int32_t r = ZelTagCreate(zone, 0, tag, ZEL_TYPE_LONG)) return r;
    for (uint16_t tag : {kXResolution, kYResolution})
        if (int32_t r = ZelTagCreate(zone, 0, tag, ZEL_TYPE_RATIONAL)) return r;
    return ZelTagCreate(zone, 0, kColorMap, ZEL_TYPE_SHORT);
}

// Whether the driver in front set the zone's tag (the store records a
// tag's default at its first set).
bool Received(ZelDrvD *zone, uint16_t tag) {
    uint32_t flags = 0;
    return ZelTagGetFlags(zone, tag, &flags) == 0 && (flags & ZEL_TAGF_DEFAULT_SET);
}

// Tags that exist but were never set stay absent from the Format, so a default value is not
// mistaken for something the image says.
Format ReadFormat(ZelDrvD *zone) {
    Format format;
    for (uint16_t tag : kFormatTags) {
        int32_t value = 0;
        if (Received(zone, tag) && ZelTagGetLong(zone, tag, 0, &value) == 0) format.Set(tag, value);
    }
    for (uint16_t tag : {kXResolution, kYResolution}) {
        int32_t pair[2] = {0, 1};
        if (Received(zone, tag) && ZelTagGetRational(zone, tag, 0, pair) == 0)
            (tag == kXResolution ? format.xResolution : format.yResolution) = Rational{pair[0], pair[1]};
    }
    uint32_t length = 0;
    uint16_t type = 0;
    if (Received(zone, kColorMap) && ZelTagGetLength(zone, kColorMap, &length) == 0 && length > 0 &&
        length <= 0xFFFF && ZelTagGetType(zone, kColorMap, &type) == 0 && type == ZEL_TYPE_SHORT) {
        uintptr_t word = 0;
        if (ZelTagGetLongMany(zone, kColorMap, static_cast<uint16_t>(length), &word) == 0) {
            format.colorMap.resize(length);
            // A map of two entries (4 bytes) lies in the word itself, one of 768 entries (1536
            // bytes) behind the pointer in it. The values are copied into the Format either way.
            const void *source = length * sizeof(uint16_t) <= 4 ? static_cast<const void *>(&word)
                                                                 : reinterpret_cast<const void *>(word);
            std::memcpy(format.colorMap.data(), source, length * sizeof(uint16_t));
        }
    }
    return format;
}

// The output format to the next driver: every tag it holds, and an empty
// value for what the input held and the output no longer does, and for a
// setting of the filter's driver record of a format tag's number (the
// forward of the records sent it just before) that the output lacks.
int32_t SendFormat(const ZelDrvHandle *target, ZelDrvD *driver, const Format &in, const Format &out) {
    for (uint16_t tag : kFormatTags) {
        int32_t r = 0;
        uint16_t type = 0;
        if (out.Has(tag)) {
            r = ZelTagSetLength(target, tag, 1);
            if (r == 0) r = ZelTagSetLong(target, tag, 0, out.Value(tag));
        } else if (in.Has(tag) || ZelTagGetType(driver, tag, &type) == 0) {
            r = ZelTagSetLength(target, tag, 0);
        }
        if (r != 0) return r;
    }
    const std::pair<uint16_t, const std::optional<Rational> *> resolutions[] = {
        {kXResolution, &out.xResolution}, {kYResolution, &out.yResolution}};
    for (const auto &[tag, value] : resolutions) {
        // Unlike the long tags and the colour map, a resolution missing from the output is not
        // withdrawn from the target: nothing is sent for it.
        if (!*value) continue;
        const int32_t pair[2] = {(*value)->numerator, (*value)->denominator};
        int32_t r = ZelTagSetLength(target, tag, 1);
        if (r == 0) r = ZelTagSetRational(target, tag, 0, pair);
        if (r != 0) return r;
    }
    if (!out.colorMap.empty()) return SetShorts(target, kColorMap, out.colorMap);
    if (!in.colorMap.empty()) return ZelTagSetLength(target, kColorMap, 0);
    return 0;
}

// Made at the first message that needs it. A zone that ends before any such message has no state,
// which EndZone allows for.
ZoneState *StateOf(ZelDrvD *zone) {
    ZoneArea *area = zel::PrivateArea<ZoneArea>(zone);
    if (!area->state) area->state = new ZoneState();
    return area->state;
}

// The stack record of a zone's page, or null.
ZelDrvD *StackOf(ZelDrvD *zone) {
    // The type is checked because a zone's grandparent need not be a stack. StartConversion then
    // starts the filter with a null stack object.
    ZelDrvD *page = zone->Parent;
    ZelDrvD *stack = page ? page->Parent : nullptr;
    return stack && stack->wType == ZEL_RECORD_STACK ? stack : nullptr;
}

// May run several times before the conversion starts, reading the tags afresh at each forward;
// afterwards it does nothing.
int32_t Configure(ZelDrvD *zone, Filter &filter, ZoneState &state) {
    if (state.conversion) return 0;
    state.configured = false;
    state.in = ReadFormat(zone);
    state.forms = filter.Forms();
    // The first form that matches wins, so the order of the filter's forms is their precedence.
    const auto match = std::find_if(state.forms.begin(), state.forms.end(),
                                    [&](const Form &form) { return Matches(form, state.in); });
    if (match == state.forms.end()) return ZEL_FILTER_ERR_FORMAT;
    state.form = static_cast<size_t>(match - state.forms.begin());
    state.out = Apply(*match, state.in);
    if (int32_t r = filter.Describe(state.in, *match, state.out); r < 0) return r;
    // Set only after Describe has agreed. After a failure it stays false, and StartConversion
    // configures the zone again instead of using a half-filled state.
    state.configured = true;
    return 0;
}

// Reached from ZM_DATA_STARTED and from each ZM_PUT_DATA, whichever comes first; later calls
// return at once.
int32_t StartConversion(ZelDrvD *zone, Filter &filter, ZoneState &state) {
    if (state.conversion) return 0;
    if (!state.configured)
        if (int32_t r = Configure(zone, filter, state)) return r;
    void *stackObject = nullptr;
    if (ZelDrvD *stack = StackOf(zone)) {
        StackArea *area = zel::PrivateArea<StackArea>(stack);
        if (!area->started) {
            // Marked before the call, so StackStarted runs once per stack, at the first zone to
            // start a conversion, even if it fails.
            area->started = true;
            if (int32_t r = filter.StackStarted(stack, &area->object); r < 0) return r;
        }
        stackObject = area->object;
    }
    const Zone info{state.in, state.out, state.forms[state.form], zone, stackObject};
    StartResult started = filter.Start(info);
    if (started.refused()) return started.error();
    state.output = std::make_unique<Output>(zone);
    // Assigned last: a conversion that exists implies an output, which PutData and EndZone use
    // without checking.
    state.conversion = started.Take();
    return 0;
}

// ZM_FORWARD at the zone: the settings of its own records (not the input
// format the zone holds), then the output format, which thus wins over
// anything its records hold of the same tags; then on, as the default
// handler goes on.
int32_t Forward(ZelDrvD *zone, Filter &filter, uint32_t message, uintptr_t p1, uintptr_t p2) {
    ZoneState &state = *StateOf(zone);
    if (int32_t r = Configure(zone, filter, state)) return Packed(zone, r);
    // With p1 the caller names the target; otherwise it is the zone's own destination. The parent
    // is handed the target explicitly, so that its settings reach the same place. Only a forward
    // without p1 travels on beyond the target and down the duplicate branch.
    const auto *target = p1 ? reinterpret_cast<const ZelDrvHandle *>(p1) : &zone->Destination;
    if (target->Self) {
        if (zone->Parent) {
            if (int32_t r = ZelDrvSend(zone->Parent, message, reinterpret_cast<uintptr_t>(target), p2)) return r;
        }
        if (int32_t r = SendFormat(target, ZelDrvDDriver(zone), state.in, state.out)) return r;
        if (!p1) {
            if (int32_t r = ZelDrvSend(target, message, 0, 0); r < 0) return r;
        }
    }
    if (!p1 && zone->Dup.Self) return ZelDrvSend(&zone->Dup, message, 0, p2);
    return 0;
}

int32_t PutData(ZelDrvD *zone, Filter &filter, uint32_t message, uintptr_t p1, uintptr_t p2) {
    // The duplicate branch gets the data as they came in, before any conversion.
    if (zone->Dup.Self) {
        if (int32_t r = ZelDrvSend(&zone->Dup, message, p1, p2); r < 0) return r;
    }
    const size_t count = ZEL_LOWORD(p1);
    // An empty put ends here, before the pointer is looked at and without starting a conversion.
    if (count == 0) return 0;
    if (!p2) return Packed(zone, ZERR_BAD_PARAM);
    ZoneState &state = *StateOf(zone);
    if (int32_t r = StartConversion(zone, filter, state)) return Packed(zone, r);
    int32_t r = state.conversion->Put(reinterpret_cast<const uint8_t *>(p2), count, *state.output);
    // Flushed even when Put failed, so that what was made before the error still goes out. Put's
    // own error takes precedence over the flush's, and positive results become 0.
    const int32_t flushed = state.output->Flush();
    if (r >= 0 && flushed < 0) r = flushed;
    return Packed(zone, r < 0 ? r : 0);
}

int32_t EndZone(ZelDrvD *zone, uint32_t message, uintptr_t p1, uintptr_t p2) {
    ZoneArea *area = zel::PrivateArea<ZoneArea>(zone);
    // Taken out of the area at once, so the state is freed on return whatever happens below and
    // the record no longer points to it.
    std::unique_ptr<ZoneState> state(area->state);
    area->state = nullptr;
    int32_t r = 0;
    if (state && state->conversion) {
        // The conversion's last bytes have to leave before the default handler ends the zone. That
        // handler runs even after an error here, so the record still ends, and the earlier error
        // is the one reported.
        r = state->conversion->End(*state->output);
        const int32_t flushed = state->output->Flush();
        if (r >= 0 && flushed < 0) r = flushed;
        r = Packed(zone, r);
    }
    const int32_t ended = ZelDrvDefault2(zone, message, p1, p2);
    return r < 0 ? r : ended;
}

// The children of a stack or page end before the module hears of its end,
// so that a stack's object outlives every zone that uses it.
int32_t EndChildren(ZelDrvD *record, uint32_t childEnd) {
    int32_t r = 0;
    // Child is read anew each time round, because a child that ends drops out of the list. The
    // first error is kept, but the remaining children are still ended.
    while (ZelDrvD *child = record->Child) {
        const int32_t ended = ZelDrvSend(child, childEnd, 0, 0);
        if (r >= 0) r = ended;
        if (record->Child == child) break;  // it did not go: leave the rest to the default
    }
    return r;
}

// The order is pages, then StackEnded with its output, then the stack record itself. Each step
// runs whatever the one before answered, and the first error is returned.
int32_t EndStack(ZelDrvD *stack, Filter &filter, uint32_t message, uintptr_t p1, uintptr_t p2) {
    int32_t r = EndChildren(stack, ZM_END_PAGE);
    StackArea *area = zel::PrivateArea<StackArea>(stack);
    if (area->started) {
        area->started = false;
        // The stack's own bytes leave on the stack record, while the
        // drivers behind still hold their stacks.
        Output out(stack);
        int32_t ended = filter.StackEnded(stack, area->object, out);
        const int32_t flushed = out.Flush();
        if (ended >= 0 && flushed < 0) ended = flushed;
        ended = Packed(stack, ended);
        area->object = nullptr;
        if (r >= 0 && ended < 0) r = ended;
    }
    const int32_t ended = ZelDrvDefault2(stack, message, p1, p2);
    return r < 0 ? r : ended;
}

// PageEnded is called once the page's zones have been told to end, so their conversions have
// already finished, and before the page record itself goes.
int32_t EndPage(ZelDrvD *page, Filter &filter, uint32_t message, uintptr_t p1, uintptr_t p2) {
    int32_t r = EndChildren(page, ZM_END_ZONE);
    const int32_t ended = Packed(page, filter.PageEnded(page));
    if (r >= 0 && ended < 0) r = ended;
    const int32_t done = ZelDrvDefault2(page, message, p1, p2);
    return r < 0 ? r : done;
}

}  // namespace

// Messages fall into three groups: those answered without a filter (instance, sizes of the private
// areas, start), sets and choice creations, which are routed by tag and record type, and the
// events in the life of a page, zone or stack. What is not taken goes to the default handler.
// Comparisons use m, without flags; the handlers get the full message, whose flags they still
// need.
int32_t Dispatch(std::unique_ptr<Filter> (*make)(), ZelDrvD *record, uint32_t message, uintptr_t p1,
                 uintptr_t p2) {
    const uint32_t m = ZM_MESSAGE(message);
    switch (m) {
    case ZM_GET_INSTANCE:
        if (!p2) return Packed(record, ZERR_BAD_PARAM);
        *reinterpret_cast<const void **>(p2) = ZEL_MODULE_INSTANCE;
        return 0;
    case ZM_DRIVER_EXTRA:
        return static_cast<int32_t>(sizeof(DriverArea));
    case ZM_STACK_EXTRA:
        return static_cast<int32_t>(sizeof(StackArea));
    case ZM_ZONE_EXTRA:
        return static_cast<int32_t>(sizeof(ZoneArea));
    case ZM_START_DRIVER:
        return StartDriver(make, message, p1, p2);
    default:
        break;
    }
    ZelDrvD *driver = record ? ZelDrvDDriver(record) : nullptr;
    Filter *filter = driver ? zel::PrivateArea<DriverArea>(driver)->filter : nullptr;
    // True for a missing record and for a driver whose filter is not stored yet, or was taken out
    // again after a failed start.
    if (!filter) return ZelDrvDefault2(record, message, p1, p2);
    const uint16_t type = record->wType;

    if (IsSet(m)) {
        const uint16_t tag = ZEL_LOWORD(p1);
        if (type == ZEL_RECORD_DRIVER) {
            if (IsContractTag(tag)) return SetHere(record, message, p1, p2);
            // Choices bind the driver record's sets alone; a format tag set at a zone is judged
            // later, when Configure matches it against the forms.
            if (!Acceptable(record, *filter, m, tag, p1, p2)) return Packed(record, ZERR_BAD_SCANNER_PARAMS);
        } else if (IsContractTag(tag)) {
            return 0;  // another element's contract: nothing for the drivers behind
        } else if (IsSettingTag(*filter, tag) && !IsFormatTag(tag)) {
            // (A format tag of the same number is the zone's own: it lands.)
            return PassBy(record, message, p1, p2);
        }
        return ZelDrvDefault2(record, message, p1, p2);
    }
    if (m == ZM_CHOICE_CREATE2 && type == ZEL_RECORD_DRIVER) {
        const int32_t r = ZelDrvDefault2(record, message, p1, p2);
        const uint16_t tag = ZEL_HIWORD(p1);
        std::vector<uint16_t> &checked = FilterAccess::Checked(*filter);
        // Noted only after the default handler has made the choice, and once per tag however often
        // its choices are created again.
        if (r == 0 && !IsContractTag(tag) && std::find(checked.begin(), checked.end(), tag) == checked.end())
            checked.push_back(tag);
        return r;
    }

    switch (m) {
    case ZM_END_DRIVER:
        if (type == ZEL_RECORD_DRIVER) {
            // The filter is deleted when this goes out of scope, after the default handler has
            // returned, so it is still there while the driver record ends.
            std::unique_ptr<Filter> owned(filter);
            return ZelDrvDefault2(record, message, p1, p2);
        }
        break;
    case ZM_INITIALIZE:
        if (type == ZEL_RECORD_DRIVER) return Initialize(record, *filter, p1);
        break;
    case ZM_PAGE_STARTED:
        if (type == ZEL_RECORD_PAGE) {
            if (int32_t r = filter->PageStarted(record); r < 0) return Packed(record, r);
        }
        break;
    case ZM_ZONE_STARTED:
        if (type == ZEL_RECORD_ZONE) {
            if (int32_t r = CreateFormatTags(record)) return r;
        }
        break;
    case ZM_FORWARD:
        if (type == ZEL_RECORD_ZONE) return Forward(record, *filter, message, p1, p2);
        break;
    case ZM_DATA_STARTED:
        if (type == ZEL_RECORD_ZONE) {
            // Starting here, not just at the first data, gives a zone that receives no bytes a
            // conversion too, so EndZone calls its End.
            if (int32_t r = StartConversion(record, *filter, *StateOf(record)); r < 0) return Packed(record, r);
        }
        break;
    case ZM_PUT_DATA:
        if (type == ZEL_RECORD_ZONE) return PutData(record, *filter, message, p1, p2);
        break;
    case ZM_END_ZONE:
        if (type == ZEL_RECORD_ZONE) return EndZone(record, message, p1, p2);
        break;
    case ZM_END_PAGE:
        if (type == ZEL_RECORD_PAGE) return EndPage(record, *filter, message, p1, p2);
        break;
    case ZM_END_STACK:
        if (type == ZEL_RECORD_STACK) return EndStack(record, *filter, message, p1, p2);
        break;
    default:
        break;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

// ---- Settings ---------------------------------------------------------------

int32_t ReadLong(ZelDrvD *record, uint16_t tag, int32_t fallback) {
    // The fallback serves whenever the read fails, for instance for a tag that is not there.
    int32_t value = 0;
    return ZelTagGetLong(record, tag, 0, &value) == 0 ? value : fallback;
}

std::string ReadText(ZelDrvD *record, uint16_t tag, std::string_view fallback) {
    // One byte fewer than the buffer is offered, so the zero filled in at the end still terminates
    // a text of 255 characters.
    char text[256] = {};
    if (ZelTagGetAscii(record, tag, sizeof text - 1, text) != 0) return std::string(fallback);
    return text;
}

// The order matters: the tag, a list of the right size, its binding to the tag under id, the
// entries, which are addressed by that id, and the value last. next is the id of the choice that
// follows, as in ShowAcceptedForms. Creating the choice on the driver record is also what makes
// Dispatch check later sets of the tag.
int32_t CreateTextSetting(ZelDrvD *driver, uint16_t tag, uint16_t id, uint16_t next,
                          const std::vector<std::string> &choices, std::string_view value) {
    int32_t r = ZelTagCreate(driver, 0, tag, ZEL_TYPE_ASCII);
    if (r == 0) r = ZelChoiceCreate1(driver, ZEL_CHOICE_LIST, ZEL_TYPE_ASCII, static_cast<uint16_t>(choices.size()));
    if (r == 0) r = ZelChoiceCreate2(driver, id, tag, next);
    for (size_t i = 0; i < choices.size() && r == 0; ++i)
        r = ZelChoiceSetAscii(driver, id, static_cast<uint16_t>(i), choices[i].c_str());
    if (r == 0) r = ZelTagSetAscii(driver, tag, std::string(value).c_str());
    return r;
}

// The same sequence as CreateTextSetting, for long values.
int32_t CreateLongSetting(ZelDrvD *driver, uint16_t tag, uint16_t id, uint16_t next,
                          const std::vector<int32_t> &choices, int32_t value) {
    int32_t r = ZelTagCreate(driver, 0, tag, ZEL_TYPE_LONG);
    if (r == 0) r = ZelChoiceCreate1(driver, ZEL_CHOICE_LIST, ZEL_TYPE_LONG, static_cast<uint16_t>(choices.size()));
    if (r == 0) r = ZelChoiceCreate2(driver, id, tag, next);
    for (size_t i = 0; i < choices.size() && r == 0; ++i)
        r = ZelChoiceSetLong(driver, id, static_cast<uint16_t>(i), choices[i]);
    if (r == 0) r = ZelTagSetLong(driver, tag, 0, value);
    return r;
}

// Offers the four combinations of the two option bits and starts with neither, matching the
// fallback in Group3OptionsOf.
int32_t CreateGroup3Options(ZelDrvD *driver, uint16_t id, uint16_t next) {
    return CreateLongSetting(driver, kGroup3Options, id, next,
                             {0, kG3TwoDimensional, kG3FillBits, kG3TwoDimensional | kG3FillBits}, 0);
}

// The image's own tag wins over the driver's setting, and 0 stands in when neither is there. Any
// bit besides the two known ones is an error, in which case *options is left untouched.
int32_t Group3OptionsOf(const Format &in, ZelDrvD *driver, uint32_t *options) {
    const int32_t value = in.Has(kGroup3Options) ? in.Value(kGroup3Options) : ReadLong(driver, kGroup3Options, 0);
    if (value & ~(kG3TwoDimensional | kG3FillBits)) return ZERR_BAD_SCANNER_PARAMS;
    *options = static_cast<uint32_t>(value);
    return 0;
}

}  // namespace zelkit
