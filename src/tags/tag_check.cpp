// The check of a tag's current value against its choices, and its repair.
//
// The current value is read through the record's own procedure, so a
// driver that answers a tag itself is checked by its own answer; repairs
// are stored straight into the store, which neither passes them down the
// pipe nor follows affect lists. Once the tag and its choice flags are
// known, a check never fails: a value that cannot be read or repaired is
// left as it is.

#include <zel/errors.h>
#include <zel/memory.h>
#include <zel/messages.h>

#include <cstring>

#include "platform/common.h"
#include "runtime/memory_internal.h"
#include "tags/choices.h"
#include "tags/tag_store.h"

namespace zel::tags {
namespace {


// The request goes through the procedure so that a driver can answer it. While the store's
// SetDefault is running on this thread, the store turns the request into a no-op, so callers look
// at the value again instead of relying on the status.
int32_t AskResetToDefault(ZelDrvD *record, uint16_t tag) {
    return AskRecord(record, ZM_TAG_SET_DEFAULT, tag, 0);
}

// ---- Byte, short and long tags -------------------------------------------

struct IntegerRange {
    // The bounds are 32-bit values held in 64 bits, so that high - low cannot overflow even
    // between the two extremes.
    int64_t low = 0, high = 0, step = 0;

    // A step of 0 offers a single choice, the minimum.
    bool Holds(int64_t value) const {
        if (value < low || value > high) return false;
        // With low 100 and step 100, 300 is held because 200 % 100 is 0, and 250 is not because 50
        // remains.
        return step == 0 ? value == low : (value - low) % step == 0;
    }
    // The middle of the range, on a step.
    int32_t Middle() const {
        if (step == 0) return static_cast<int32_t>(low);
        // Counting whole steps and halving that count keeps the result on a step: 100 to 400 by
        // 100 has 3 steps, half of them is 1, and the middle is 200.
        return static_cast<int32_t>(low + ((high - low) / step / 2) * step);
    }
};

bool ReadIntegerRange(ZelDrvD *record, uint16_t tag, IntegerRange *range) {
    int32_t low, high, step;
    if (choices::GetLong(record, tag, ZEL_CHOICE_FIRST, &low) ||
        choices::GetLong(record, tag, ZEL_CHOICE_LAST, &high) ||
        choices::GetLong(record, tag, ZEL_CHOICE_STEP, &step))
        return false;
    *range = IntegerRange{low, high, step};
    return true;
}

// Hands back the number of choices as well, since the caller treats a list of one differently. A
// choice that cannot be read is passed over and the search goes on.
bool IsListedLong(ZelDrvD *record, uint16_t tag, int32_t value, uint16_t *count) {
    *count = 0;
    if (choices::GetCount(record, tag, count)) return false;
    for (uint32_t k = 0; k < *count; ++k) {
        int32_t choice;
        if (choices::GetLong(record, tag, static_cast<uint16_t>(k), &choice) == 0 && choice == value)
            return true;
    }
    return false;
}

void StoreChoiceLong(ZelDrvD *record, uint16_t tag, uint16_t index) {
    int32_t choice;
    if (choices::GetLong(record, tag, index, &choice) == 0)
        SetLong(record, tag, 0, static_cast<uint32_t>(choice));
}

bool ReadCurrentLong(ZelDrvD *record, uint16_t tag, int32_t *value) {
    return AskRecord(record, ZM_TAG_GET_LONG, tag, Address(value)) == 0;
}

// Repairs go from the mildest to the last resort: a value among the choices stays, a single
// possible choice is stored at once, otherwise the default is asked for, and only if that does not
// fit either is the first choice or the middle of the range stored.
void CheckInteger(ZelDrvD *record, uint16_t tag, uint32_t choiceFlags) {
    int32_t value = 0;
    if (!ReadCurrentLong(record, tag, &value)) return;
    if (choiceFlags & ZEL_CHOICE_LIST) {
        uint16_t count;
        if (IsListedLong(record, tag, value, &count)) return;
        if (count == 1) return StoreChoiceLong(record, tag, 0);
        AskResetToDefault(record, tag);
        // The default may itself lie outside the list, or the reset may have done nothing, so the
        // value is read and judged again.
        if (!ReadCurrentLong(record, tag, &value)) return;
        if (IsListedLong(record, tag, value, &count)) return;
        return StoreChoiceLong(record, tag, 0);
    }
    IntegerRange range;
    if (!ReadIntegerRange(record, tag, &range)) return;
    if (range.Holds(value)) return;
    if (range.low == range.high) {
        SetLong(record, tag, 0, static_cast<uint32_t>(range.low));
        return;
    }
    AskResetToDefault(record, tag);
    if (!ReadCurrentLong(record, tag, &value)) return;
    if (range.Holds(value)) return;
    SetLong(record, tag, 0, static_cast<uint32_t>(range.Middle()));
}

// ---- Rational tags ----------------------------------------------------------

// Equal as fractions: n1/d1 = n2/d2 cross-multiplied.
bool SameFraction(const int32_t *a, const int32_t *b) {
    // The products of two 32-bit numbers fit in 64 bits, so the comparison is exact: 1/2 and 2/4
    // both give 4.
    return int64_t{a[0]} * b[1] == int64_t{b[0]} * a[1];
}

bool IsListedRational(ZelDrvD *record, uint16_t tag, const int32_t *value, uint16_t *count) {
    *count = 0;
    if (choices::GetCount(record, tag, count)) return false;
    for (uint32_t k = 0; k < *count; ++k) {
        int32_t choice[2];
        if (choices::GetRational(record, tag, static_cast<uint16_t>(k), choice) == 0 &&
            SameFraction(choice, value))
            return true;
    }
    return false;
}

// Tests low <= value <= high and that (value - low) / step is whole, without dividing; the
// directions of the comparisons rely on positive denominators. For low 1/2, step 1/4 and value
// 5/4, offset is (10 - 4) * 4 = 24 and stride is 1 * 4 * 2 = 8, which is three steps. The products
// have three 32-bit factors, which is more than 64 bits can hold.
bool InRationalRange(const int32_t *value, const int32_t *low, const int32_t *high,
                     const int32_t *step) {
    const __int128 n = value[0], d = value[1];
    const __int128 mn = low[0], md = low[1], xn = high[0], xd = high[1], sn = step[0], sd = step[1];
    if (!(d * mn <= md * n) || !(xd * n <= xn * d)) return false;
    __int128 offset = (md * n - d * mn) * sd;
    __int128 stride = sn * d * md;
    // Without a stride only the minimum itself is on the range.
    return stride == 0 ? offset == 0 : offset % stride == 0;
}

// Works like CheckInteger up to the reset, but does not judge the value again afterwards: whatever
// the reset leaves is kept.
void CheckRational(ZelDrvD *record, uint16_t tag, uint32_t choiceFlags) {
    int32_t value[2] = {0, 0};
    if (AskRecord(record, ZM_TAG_GET_RATIONAL, tag, Address(value))) return;
    if (choiceFlags & ZEL_CHOICE_LIST) {
        uint16_t count;
        if (IsListedRational(record, tag, value, &count)) return;
        int32_t only[2];
        if (count == 1 && choices::GetRational(record, tag, 0, only) == 0)
            SetRational(record, tag, 0, only);
        else
            AskResetToDefault(record, tag);
        return;
    }
    int32_t low[2], high[2], step[2];
    if (choices::GetRational(record, tag, ZEL_CHOICE_FIRST, low) ||
        choices::GetRational(record, tag, ZEL_CHOICE_LAST, high) ||
        choices::GetRational(record, tag, ZEL_CHOICE_STEP, step))
        return;
    if (InRationalRange(value, low, high, step)) return;
    if (SameFraction(low, high))
        SetRational(record, tag, 0, low);
    else
        AskResetToDefault(record, tag);
}

// ---- Text tags --------------------------------------------------------------

using TextBlock = memory::SharedBlock<char>;

// An empty text still gets one byte, so a null block means only that no memory could be had or
// that the size does not fit in 32 bits.
TextBlock NewText(uint64_t size) {
    if (size == 0) size = 1;
    if (size > 0xFFFFFFFFu) return nullptr;
    return TextBlock(static_cast<char *>(ZelMemAlloc(static_cast<uint32_t>(size), ZEL_MEM_ZERO)));
}

// The tag's current text through the procedure, in a block of its length.
bool ReadCurrentText(ZelDrvD *record, uint16_t tag, uint32_t *length, TextBlock *text) {
    *length = 0;
    if (AskRecord(record, ZM_TAG_GET_LENGTH, tag, Address(length))) return false;
    *text = NewText(*length);
    if (!*text) return false;
    return AskRecord(record, ZM_TAG_GET_ASCII, ZEL_PACK(tag, *length), Address(text->get())) == 0;
}

bool IsListedText(ZelDrvD *record, uint16_t tag, const char *text, uint32_t length, uint16_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        uint16_t choiceLength = 0;
        if (AskRecord(record, ZM_CHOICE_GET_ASCII_LEN, ZEL_PACK(tag, k), Address(&choiceLength)))
            continue;
        // Equal lengths are required before the bytes are compared, which keeps memcmp inside the
        // block of the current text.
        if (choiceLength != length) continue;
        TextBlock choice = NewText(uint64_t{choiceLength} + 1);
        if (!choice) return false;
        if (AskRecord(record, ZM_CHOICE_GET_ASCII, ZEL_PACK(tag, k), Address(choice.get())) == 0 &&
            std::memcmp(choice.get(), text, choiceLength) == 0)
            return true;
    }
    return false;
}

// Text choices are handled as a list whatever the choice flags say. The order is that of
// CheckInteger: keep, reset, look again, then store the first choice.
void CheckText(ZelDrvD *record, uint16_t tag) {
    uint32_t length;
    TextBlock text;
    if (!ReadCurrentText(record, tag, &length, &text)) return;
    uint16_t count = 0;
    AskRecord(record, ZM_CHOICE_GET_COUNT, tag, Address(&count));
    if (IsListedText(record, tag, text.get(), length, count)) return;
    AskResetToDefault(record, tag);
    if (!ReadCurrentText(record, tag, &length, &text)) return;
    if (IsListedText(record, tag, text.get(), length, count)) return;

    uint16_t firstLength = 0;
    if (AskRecord(record, ZM_CHOICE_GET_ASCII_LEN, tag, Address(&firstLength))) return;
    // The extra zero byte ends the text even if the driver's answer does not, because SetAscii
    // measures it with strlen.
    TextBlock first = NewText(uint64_t{firstLength} + 1);
    if (!first) return;
    if (AskRecord(record, ZM_CHOICE_GET_ASCII, tag, Address(first.get()))) return;
    SetAscii(record, tag, first.get());
}

}  // namespace

int32_t CheckChoices(ZelDrvD *record, uint16_t tag) {
    if (tag == ZEL_TAG_LIST) {
        // With tag 0 each enumerated tag is checked in turn, and its status is dropped so that one
        // tag that cannot be found does not end the walk.
        return ForEachEnumeratedTag(record, [&](uint16_t each) {
            CheckChoices(record, each);
            return 0;
        });
    }
    ZelTagD *entry;
    if (int32_t status = Find(record, tag, &entry)) return status;
    if (entry->dwFlags & ZEL_TAGF_NO_CHECK) return 0;
    // The type comes from the store's entry, although the value that is checked comes from the
    // procedure.
    uint16_t type = entry->lpValues[0].wFieldType;
    uint32_t choiceFlags;
    // A tag without choices is always valid.
    if (choices::GetFlags(record, tag, &choiceFlags)) return 0;
    switch (type) {
    case ZEL_TYPE_BYTE:
    case ZEL_TYPE_SHORT:
    case ZEL_TYPE_LONG:
        CheckInteger(record, tag, choiceFlags);
        break;
    case ZEL_TYPE_RATIONAL:
        CheckRational(record, tag, choiceFlags);
        break;
    case ZEL_TYPE_ASCII:
        CheckText(record, tag);
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace zel::tags
