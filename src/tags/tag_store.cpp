// The tag store of a driver record.
//
// Values of at most 4 bytes live in the slot's value word itself, packed
// from its lowest byte; larger ones in a ZelMemAlloc buffer the slot owns.
// Every operation leaves an entry as it was when memory runs short.

#include "tags/tag_store.h"

#include <zel/errors.h>
#include <zel/memory.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "runtime/hooks.h"
#include "runtime/memory_internal.h"

namespace zel::tags {
namespace {

// Bytes addresses the value word as an array of elements, and SetMany reads its packed argument
// the same way; with the other byte order, element 0 would be at the wrong end.
static_assert(std::endian::native == std::endian::little,
              "in-place tag values are packed from the lowest byte of the value word");

// The guard that turns the resets requested from inside a running
// ZM_TAG_SET_DEFAULT (the choice check asks for them through the record's
// procedure, which may lead to another record of the pipe) into no-ops.
// Those requests come on the thread that runs the reset, so the guard is
// the thread's: a reset of another pipe on another thread runs.
thread_local bool resettingDefaults = false;

// The flag is cleared on each way out of a reset, failures included. The guard does not nest,
// since an inner one would clear the flag while the outer reset still runs; that is why SetDefault
// tests the flag before making one. Copying is ruled out for the same reason.
class ResetGuard {
public:
    ResetGuard() { resettingDefaults = true; }
    ~ResetGuard() { resettingDefaults = false; }
    ResetGuard(const ResetGuard &) = delete;
    ResetGuard &operator=(const ResetGuard &) = delete;
};

// The tags in the order that every walk of a record's tags sees them.
constexpr uint16_t kOrderTable[] = {
    ZEL_TAG_REGION,           ZEL_TAG_REGION_ALT,   ZEL_TAG_SAMPLES_PER_PIXEL,
    ZEL_TAG_BITS_PER_SAMPLE,  ZEL_TAG_DITHER,       ZEL_TAG_BRIGHTNESS,
    ZEL_TAG_CONTRAST,         ZEL_TAG_PAGE_SIZE,    ZEL_TAG_X_RESOLUTION,
    ZEL_TAG_Y_RESOLUTION,     ZEL_TAG_X_POSITION,   ZEL_TAG_Y_POSITION,
    ZEL_TAG_IMAGE_LENGTH,     ZEL_TAG_IMAGE_WIDTH,  ZEL_TAG_OUTLINE,
    ZEL_TAG_EMPHASIS,         ZEL_TAG_MIXED_SCAN,   ZEL_TAG_KFACTOR,
    ZEL_TAG_GROUP3_OPTIONS,
};
// The order of a tag that is not in the table, which puts it behind all that are. It has to equal
// the size of the table, and the assertion below ties the two together.
constexpr uint16_t kOrderOfOthers = 19;
static_assert(std::size(kOrderTable) == kOrderOfOthers);

// Two shorts or "abc" with its terminator fit in the word; three shorts or "abcd" need a buffer. A
// rational element takes 8 bytes and so needs one too.
constexpr uint64_t kInPlaceBytes = 4;

bool IsInteger(uint16_t type) {
    return type == ZEL_TYPE_BYTE || type == ZEL_TYPE_SHORT || type == ZEL_TYPE_LONG;
}

// Computed in 64 bits, because a 32-bit count times 8 can exceed 32 bits.
uint64_t ByteSize(const ZelTagValue &value) {
    return uint64_t{value.dwCount} * ElementSize(value.wFieldType);
}

// Where a value lives is not stored but follows from its type and count. Changing dwCount before
// the bytes have been moved would make a packed word be taken for an address, or a buffer be lost.
bool InPlace(const ZelTagValue &value) { return ByteSize(value) <= kInPlaceBytes; }

// For a small value the result points into the slot itself, so it does not outlive the slot or a
// move of the slot array.
unsigned char *Bytes(ZelTagValue &value) {
    if (InPlace(value)) return reinterpret_cast<unsigned char *>(&value.dwValue);
    return reinterpret_cast<unsigned char *>(value.dwValue);
}

const unsigned char *Bytes(const ZelTagValue &value) {
    return Bytes(const_cast<ZelTagValue &>(value));
}

// Frees the slot's buffer (decided by its count as it stands) and clears
// the value word.
void ReleaseBuffer(ZelTagValue &value) {
    // The count is left as it was, so the caller has to store a matching word and count before the
    // slot is read again.
    if (!InPlace(value) && value.dwValue) ZelMemFree(reinterpret_cast<void *>(value.dwValue));
    value.dwValue = 0;
}

// A copy of source that owns a buffer of its own; false when memory is
// short (copy is then untouched).
bool CopyValue(const ZelTagValue &source, ZelTagValue *copy) {
    // The plain copy brings over tag, type, count and a packed word. A larger value must then get
    // its own buffer, or two slots would free the same one.
    ZelTagValue made = source;
    if (!InPlace(source)) {
        auto size = static_cast<uint32_t>(ByteSize(source));
        void *buffer = ZelMemAlloc(size, ZEL_MEM_ZERO);
        if (!buffer) return false;
        // A source without a buffer is copied as zeros.
        if (source.dwValue) std::memcpy(buffer, reinterpret_cast<const void *>(source.dwValue), size);
        made.dwValue = reinterpret_cast<uintptr_t>(buffer);
    }
    *copy = made;
    return true;
}

// An element of 1, 2 or 4 bytes, zero-extended.
uint32_t ReadUnsigned(const unsigned char *at, uint32_t bytes) {
    switch (bytes) {
    case 1:
        return *at;
    case 2: {
        // Copied byte by byte because the address may come from a caller and need not be aligned.
        uint16_t element;
        std::memcpy(&element, at, sizeof element);
        return element;
    }
    default: {
        uint32_t element;
        std::memcpy(&element, at, sizeof element);
        return element;
    }
    }
}

// An element of a byte, short or long value, sign-extended.
int32_t ReadElement(const ZelTagValue &value, uint32_t index) {
    uint32_t size = ElementSize(value.wFieldType);
    uint32_t element = ReadUnsigned(Bytes(value) + uint64_t{index} * size, size);
    // A stored byte 0xFF reads as -1, and a stored short 0xFFFF does too.
    if (size == 1) return static_cast<int8_t>(element);
    if (size == 2) return static_cast<int16_t>(element);
    return static_cast<int32_t>(element);
}

// Keeps the low bytes that fit the type, so 0x1FF becomes 0xFF in a byte value. The index is not
// checked here; callers compare it with the count first.
void WriteElement(ZelTagValue &value, uint32_t index, uint32_t element) {
    unsigned char *at = Bytes(value) + uint64_t{index} * ElementSize(value.wFieldType);
    switch (value.wFieldType) {
    case ZEL_TYPE_BYTE:
        *at = static_cast<uint8_t>(element);
        break;
    case ZEL_TYPE_SHORT: {
        auto narrow = static_cast<uint16_t>(element);
        std::memcpy(at, &narrow, sizeof narrow);
        break;
    }
    default:
        std::memcpy(at, &element, sizeof element);
        break;
    }
}

// Resizes a slot keeping its leading elements (new elements 0): how the
// default follows the current value's length while it is being recorded.
int32_t ResizeKeeping(ZelTagValue &value, uint32_t count) {
    uint64_t oldSize = ByteSize(value);
    uint64_t newSize = uint64_t{count} * ElementSize(value.wFieldType);
    if (newSize > std::numeric_limits<uint32_t>::max()) return ZERR_NO_MEMORY;
    uint64_t kept = std::min(oldSize, newSize);
    // The kept bytes are gathered in a local word first, since they may lie in the buffer that is
    // about to be freed. Going from three shorts to two copies 4 of the 6 bytes and then drops the
    // buffer.
    if (newSize <= kInPlaceBytes) {
        uintptr_t word = 0;
        if (kept) std::memcpy(&word, Bytes(value), kept);
        ReleaseBuffer(value);
        value.dwValue = word;
    } else {
        void *buffer = ZelMemAlloc(static_cast<uint32_t>(newSize), ZEL_MEM_ZERO);
        if (!buffer) return ZERR_NO_MEMORY;
        if (kept) std::memcpy(buffer, Bytes(value), kept);
        ReleaseBuffer(value);
        value.dwValue = reinterpret_cast<uintptr_t>(buffer);
    }
    // Set last, because Bytes and ReleaseBuffer above still have to see the old count.
    value.dwCount = count;
    return 0;
}

// Covers the current value, the default and whatever saved values are left. The entry must already
// be out of the list and out of the record's cache.
void FreeEntry(ZelTagD *entry) {
    for (int32_t i = 0; i < entry->nValues; ++i) ReleaseBuffer(entry->lpValues[i]);
    ZelMemFreePtr(entry->lpValues);
    ZelMemFree(entry->lpAffect);
    ZelMemFreePtr(entry);
}

// While the default is not recorded, a set writes slot 1 first (made as
// long as slot 0 for the element types); complete says whether this set
// writes the whole value, after which the default is recorded for good.
template <typename Set>
int32_t RecordDefault(ZelTagD *entry, bool complete, Set set) {
    // Slot 0 is the current value and slot 1 the default. With three elements set in the order 0,
    // 1, 2, each set writes both slots, and the one at index 2 marks the default as recorded;
    // later sets change slot 0 only.
    if (entry->dwFlags & ZEL_TAGF_DEFAULT_SET) return 0;
    ZelTagValue &current = entry->lpValues[0];
    ZelTagValue &fallback = entry->lpValues[1];
    // Text is left out because its setter replaces the bytes and the count together.
    if ((IsInteger(current.wFieldType) || current.wFieldType == ZEL_TYPE_RATIONAL) &&
        fallback.dwCount != current.dwCount) {
        if (int32_t status = ResizeKeeping(fallback, current.dwCount)) return status;
    }
    int32_t status = set(fallback);
    // An unchanged slot is no failure: setting 0 on a new tag finds 0 already there, and that
    // still counts as recording the default.
    if (status != 0 && status != ZERR_TAG_UNCHANGED) return status;
    if (complete) entry->dwFlags |= ZEL_TAGF_DEFAULT_SET;
    return 0;
}

int32_t SetLongIn(ZelTagValue &value, uint32_t index, uint32_t element) {
    if (ReadElement(value, index) == static_cast<int32_t>(element)) return ZERR_TAG_UNCHANGED;
    WriteElement(value, index, element);
    return 0;
}

// The bytes are compared, not the fractions, so replacing 1/2 by 2/4 counts as a change.
int32_t SetRationalIn(ZelTagValue &value, uint32_t index, const int32_t *pair) {
    unsigned char *at = Bytes(value) + uint64_t{index} * 8;
    if (std::memcmp(at, pair, 8) == 0) return ZERR_TAG_UNCHANGED;
    std::memcpy(at, pair, 8);
    return 0;
}

int32_t SetAsciiIn(ZelTagValue &value, const char *text, uint32_t length) {
    // The count is compared first so that memcmp stays within the stored value.
    if (value.dwCount == length && std::memcmp(Bytes(value), text, length) == 0)
        return ZERR_TAG_UNCHANGED;
    // The new text is complete before the old one is released. This keeps the old value when
    // memory is short, and also works if text points into the buffer being replaced.
    uintptr_t word = 0;
    if (length <= kInPlaceBytes) {
        std::memcpy(&word, text, length);
    } else {
        void *buffer = ZelMemAlloc(length, 0);
        // The text keeps its old value, and the caller hears why.
        if (!buffer) return ZERR_NO_MEMORY;
        std::memcpy(buffer, text, length);
        word = reinterpret_cast<uintptr_t>(buffer);
    }
    ReleaseBuffer(value);
    value.dwValue = word;
    value.dwCount = length;
    return 0;
}

ZelTagD *NthOwnEntry(const ZelDrvD *record, uint32_t index) {
    ZelTagD *entry = record->Tags;
    for (uint32_t k = 0; entry && k < index; ++k) entry = entry->lpNext;
    return entry;
}

uint32_t OwnEntryCount(const ZelDrvD *record) {
    uint32_t count = 0;
    for (const ZelTagD *entry = record->Tags; entry; entry = entry->lpNext) ++count;
    return count;
}

// Tells the record's procedure the restored element 0, so that the driver
// and the drivers down the pipe see it. Its answer does not matter.
void AnnounceRestored(ZelDrvD *record, uint16_t tag, const ZelTagValue &value) {
    // For numbers only element 0 is sent, while a text goes out whole. The store already holds the
    // restored value, so a number that comes back to it through the procedure is found unchanged.
    if (value.dwCount == 0) return;
    if (IsInteger(value.wFieldType)) {
        auto element = static_cast<uint32_t>(ReadElement(value, 0));
        AskRecord(record, ZM_TAG_SET_LONG, ZEL_PACK(tag, 0), element);
    } else if (value.wFieldType == ZEL_TYPE_RATIONAL) {
        int32_t pair[2];
        // A local copy is sent, so the message does not point into a buffer that a set made by the
        // driver could release.
        std::memcpy(pair, Bytes(value), sizeof pair);
        AskRecord(record, ZM_TAG_SET_RATIONAL, ZEL_PACK(tag, 0), reinterpret_cast<uintptr_t>(pair));
    } else if (value.wFieldType == ZEL_TYPE_ASCII) {
        // One byte more than the value, so that a text whose length was
        // cut below its terminator still goes out terminated.
        uint64_t size = uint64_t{value.dwCount} + 1;
        if (size > std::numeric_limits<uint32_t>::max()) return;
        memory::SharedBlock<char> text(
            static_cast<char *>(ZelMemAlloc(static_cast<uint32_t>(size), ZEL_MEM_ZERO)));
        if (!text) return;
        std::memcpy(text.get(), Bytes(value), value.dwCount);
        AskRecord(record, ZM_TAG_SET_ASCII, tag, reinterpret_cast<uintptr_t>(text.get()));
    }
}

// The slots from index 2 on form a stack of saved values, and this pushes a copy of the current
// one. The copy is made before the array grows, so either failure leaves the entry with the values
// it had.
int32_t SaveOne(ZelDrvD *record, uint16_t tag) {
    ZelTagD *entry;
    if (int32_t status = Find(record, tag, &entry)) return status;
    ZelTagValue copy;
    if (!CopyValue(entry->lpValues[0], &copy)) return ZERR_NO_MEMORY;
    if (entry->nValues == entry->nValuesMax) {
        int32_t grown = entry->nValues + 2;
        // Room grows by two slots at a time, from 2 to 4 to 6. The array may move, which ends any
        // reference into the old one.
        void *slots = ZelMemReallocPtr(entry->lpValues, static_cast<uint32_t>(grown * sizeof(ZelTagValue)),
                                       ZEL_MEM_ZERO);
        if (!slots) {
            // The copy is not in a slot yet, so nobody else would free its buffer.
            ReleaseBuffer(copy);
            return ZERR_NO_MEMORY;
        }
        entry->lpValues = static_cast<ZelTagValue *>(slots);
        entry->nValuesMax = grown;
    }
    entry->lpValues[entry->nValues++] = copy;
    return 0;
}

int32_t FlushOne(ZelDrvD *record, uint16_t tag) {
    ZelTagD *entry;
    if (int32_t status = Find(record, tag, &entry)) return status;
    // Slots 0 and 1 are not saved values, so fewer than three slots means there is nothing to pop.
    if (entry->nValues < 3) return ZERR_BAD_PARAM;
    ZelTagValue &top = entry->lpValues[--entry->nValues];
    ReleaseBuffer(top);
    // An empty slot has count 0 and no buffer, so it no longer refers to the one just freed.
    top = ZelTagValue{};
    return 0;
}

int32_t RestoreOne(ZelDrvD *record, uint16_t tag) {
    ZelTagD *entry;
    if (int32_t status = Find(record, tag, &entry)) return status;
    if (entry->nValues < 3) return ZERR_BAD_PARAM;
    ZelTagValue &current = entry->lpValues[0];
    ZelTagValue &top = entry->lpValues[--entry->nValues];
    ReleaseBuffer(current);
    // The buffer changes owner instead of being copied, so a restore cannot run out of memory. The
    // top slot is cleared next so that only one slot owns it.
    current = top;
    top = ZelTagValue{};
    AnnounceRestored(record, tag, current);
    return 0;
}

// Takes the length of the default along with its contents. The default is copied, not moved, so it
// can be used again. A tag that has never been set goes back to a single zero element. Unlike
// RestoreOne, this tells the procedure nothing.
int32_t ResetOne(ZelDrvD *record, uint16_t tag) {
    ZelTagD *entry;
    if (int32_t status = Find(record, tag, &entry)) return status;
    ZelTagValue copy;
    if (!CopyValue(entry->lpValues[1], &copy)) return ZERR_NO_MEMORY;
    ReleaseBuffer(entry->lpValues[0]);
    entry->lpValues[0] = copy;
    return 0;
}

// Writes one field of the tag's entry to *out.
template <typename T, typename Read>
int32_t ReadEntry(ZelDrvD *record, uint16_t tag, T *out, Read read) {
    // An unknown tag is reported before a null out pointer, so the status names the missing tag
    // when both apply.
    ZelTagD *entry;
    if (int32_t status = Find(record, tag, &entry)) return status;
    if (!out) return ZERR_BAD_PARAM;
    *out = read(*entry);
    return 0;
}

// Applies one saved-value operation to a tag, or with tag 0 to every tag
// the record's procedure enumerates (whose single results do not count).
template <typename Operation>
int32_t OneOrEvery(ZelDrvD *record, uint16_t tag, Operation operation) {
    if (tag != ZEL_TAG_LIST) return operation(record, tag);
    ForEachEnumeratedTag(record, [&](uint16_t each) {
        operation(record, each);
        return 0;
    });
    return 0;
}

}  // namespace

// A size of 0 marks a type the store does not hold, and Create refuses it.
uint32_t ElementSize(uint16_t fieldType) {
    switch (fieldType) {
    case ZEL_TYPE_BYTE:
    case ZEL_TYPE_ASCII:
        return 1;
    case ZEL_TYPE_SHORT:
        return 2;
    case ZEL_TYPE_LONG:
        return 4;
    case ZEL_TYPE_RATIONAL:
        return 8;
    default:
        return 0;
    }
}

uint16_t OrderOf(uint16_t tag) {
    for (uint16_t order = 0; order < kOrderOfOthers; ++order)
        if (kOrderTable[order] == tag) return order;
    return kOrderOfOthers;
}

// A record without a procedure of its own is answered by the default handler. The message carries
// the record named by Self where there is one, so the procedure may see a different pointer from
// the one passed in here.
int32_t AskRecord(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    ZelDrvProc procedure = record->lpfnProc ? record->lpfnProc : hooks::defaultHandler.Get();
    if (!procedure) return ZERR_NO_FUNCTION;
    ZelDrvD *self = record->Self ? record->Self : record;
    return ZelErrorNumber(procedure(self, message, p1, p2));
}

// Looks in the record itself first and then up through its parents, so a tag of the record hides
// one of the same number further up. The result stays owned by the store and ends with the tag's
// deletion.
int32_t Find(ZelDrvD *record, uint16_t tag, ZelTagD **entry) {
    if (!record || tag == ZEL_TAG_LIST) return ZERR_TAG_NOT_FOUND;
    // While a chain's host is in place, the tag is the element's that owns it.
    if (record->FilterMain && record->FilterMain == record->lpfnProc) {
        if (auto owner = hooks::filterTagOwner.Get()) {
            if (ZelDrvD *start = owner(record, tag)) record = start;
        }
    }
    // One entry per record is remembered, which spares the walk when the same tag is asked for
    // repeatedly.
    if (record->wTagCache == tag && record->hTagCache) {
        *entry = record->hTagCache;
        return 0;
    }
    for (ZelDrvD *holder = record; holder; holder = holder->Parent) {
        for (ZelTagD *candidate = holder->Tags; candidate; candidate = candidate->lpNext) {
            if (candidate->lpValues[0].wTag == tag) {
                // The cache is filled in the record that holds the entry, not in the one that was
                // asked. Deleting the tag there then needs to clear only that one cache, and no
                // child is left with a stale pointer.
                holder->wTagCache = tag;
                holder->hTagCache = candidate;
                *entry = candidate;
                return 0;
            }
        }
    }
    return ZERR_TAG_NOT_FOUND;
}

int32_t Create(ZelDrvD *record, uint32_t flags, uint16_t tag, uint16_t fieldType) {
    // Tag 0 is the list itself: deleting "it" first would drop every tag.
    if (!record || tag == ZEL_TAG_LIST || ElementSize(fieldType) == 0) return ZERR_BAD_PARAM;
    // A tag the record already has is replaced, together with its default and saved values. The
    // status is dropped because having nothing to delete is the usual case.
    Delete(record, tag);

    // Both blocks are owned until release, so each early return below frees them.
    memory::PointerBlock<ZelTagD> entry(
        static_cast<ZelTagD *>(ZelMemAllocPtr(sizeof(ZelTagD), ZEL_MEM_ZERO)));
    memory::PointerBlock<ZelTagValue> slots(
        static_cast<ZelTagValue *>(ZelMemAllocPtr(2 * sizeof(ZelTagValue), ZEL_MEM_ZERO)));
    if (!entry || !slots) return ZERR_NO_MEMORY;
    for (int i = 0; i < 2; ++i) {
        slots.get()[i] = ZelTagValue{tag, fieldType, 1, 0};
        // One element of the other types fits in the zero word set above; a rational needs its 8
        // bytes from the start.
        if (fieldType == ZEL_TYPE_RATIONAL) {
            void *buffer = ZelMemAlloc(8, ZEL_MEM_ZERO);
            if (!buffer) {
                // The block owner frees the slot array but not the buffers its slots point to. If
                // the second buffer fails, the first must be freed here; if the first fails, this
                // does nothing.
                ReleaseBuffer(slots.get()[0]);
                return ZERR_NO_MEMORY;
            }
            slots.get()[i].dwValue = reinterpret_cast<uintptr_t>(buffer);
        }
    }

    ZelTagD *made = entry.release();
    made->lpValues = slots.release();
    made->nValues = made->nValuesMax = 2;
    made->dwFlags = flags;
    made->wOrder = OrderOf(tag);
    // The new entry goes in front of the first one whose order is not lower. Tags outside the
    // order table share the order 19, so among them the newest comes first.
    ZelTagD **link = &record->Tags;
    while (*link && (*link)->wOrder < made->wOrder) link = &(*link)->lpNext;
    made->lpNext = *link;
    *link = made;
    record->wTagCache = tag;
    record->hTagCache = made;
    return 0;
}

// Deletes only from the record's own list. A tag that a parent holds is not touched and is
// reported as missing.
int32_t Delete(ZelDrvD *record, uint16_t tag) {
    if (!record) return ZERR_BAD_PARAM;
    if (tag == ZEL_TAG_LIST) {
        while (ZelTagD *entry = record->Tags) {
            record->Tags = entry->lpNext;
            FreeEntry(entry);
        }
        record->hTagCache = nullptr;
        record->wTagCache = 0;
        return 0;
    }
    // Walking the links instead of the entries lets the head be taken out like any other entry.
    for (ZelTagD **link = &record->Tags; *link; link = &(*link)->lpNext) {
        ZelTagD *entry = *link;
        if (entry->lpValues[0].wTag != tag) continue;
        *link = entry->lpNext;
        // Find trusts the cache without a look at the list, so an entry left there would be used
        // after it is freed.
        if (record->hTagCache == entry) {
            record->hTagCache = nullptr;
            record->wTagCache = 0;
        }
        FreeEntry(entry);
        return 0;
    }
    return ZERR_POOR_MESSAGE;
}

int32_t GetLong(ZelDrvD *record, uint16_t tag, uint32_t index, int32_t *value, Slot slot) {
    // Tag 0 reads as an array of the record's own tag numbers in list order. GetLength with tag 0
    // gives its size, and parents are not included in either.
    if (tag == ZEL_TAG_LIST && slot == Slot::Current && record) {
        ZelTagD *entry = NthOwnEntry(record, index);
        if (!entry) return ZERR_POOR_MESSAGE;
        if (!value) return ZERR_BAD_PARAM;
        *value = entry->lpValues[0].wTag;
        return 0;
    }
    ZelTagD *entry;
    if (int32_t status = Find(record, tag, &entry)) return status;
    const ZelTagValue &read = entry->lpValues[static_cast<int>(slot)];
    // A wrong type and an index past the end give the same status.
    if (!IsInteger(read.wFieldType) || index >= read.dwCount) return ZERR_POOR_MESSAGE;
    if (!value) return ZERR_BAD_PARAM;
    *value = ReadElement(read, index);
    return 0;
}

int32_t GetRational(ZelDrvD *record, uint16_t tag, uint32_t index, int32_t *pair, Slot slot) {
    ZelTagD *entry;
    if (int32_t status = Find(record, tag, &entry)) return status;
    const ZelTagValue &read = entry->lpValues[static_cast<int>(slot)];
    if (read.wFieldType != ZEL_TYPE_RATIONAL || index >= read.dwCount) return ZERR_POOR_MESSAGE;
    if (!pair) return ZERR_BAD_PARAM;
    std::memcpy(pair, Bytes(read) + uint64_t{index} * 8, 8);
    return 0;
}

int32_t GetAscii(ZelDrvD *record, uint16_t tag, uint32_t size, char *buffer, Slot slot) {
    ZelTagD *entry;
    if (int32_t status = Find(record, tag, &entry)) return status;
    const ZelTagValue &read = entry->lpValues[static_cast<int>(slot)];
    if (read.wFieldType != ZEL_TYPE_ASCII) return ZERR_POOR_MESSAGE;
    // At most size bytes are copied and no terminator is added: with size 4, "abcdef" gives "abcd"
    // and nothing after it. A caller that wants the whole text asks GetLength first, whose count
    // includes the terminator.
    uint32_t copied = std::min(size, read.dwCount);
    if (copied == 0) return 0;
    if (!buffer) return ZERR_BAD_PARAM;
    std::memcpy(buffer, Bytes(read), copied);
    return 0;
}

int32_t GetLength(ZelDrvD *record, uint16_t tag, uint32_t *length, Slot slot) {
    if (tag == ZEL_TAG_LIST && slot == Slot::Current && record) {
        if (!length) return ZERR_BAD_PARAM;
        *length = OwnEntryCount(record);
        return 0;
    }
    return ReadEntry(record, tag, length,
                     [slot](const ZelTagD &entry) { return entry.lpValues[static_cast<int>(slot)].dwCount; });
}

// Hands out the value word as it stands: the packed elements for up to 4 bytes, otherwise the
// address of the store's own buffer. That address must not be freed, and it may end with the next
// change of the tag. For a text the count is not looked at.
int32_t GetLongMany(ZelDrvD *record, uint16_t tag, uint32_t count, uintptr_t *value) {
    ZelTagD *entry;
    if (int32_t status = Find(record, tag, &entry)) return status;
    const ZelTagValue &current = entry->lpValues[0];
    if (current.wFieldType != ZEL_TYPE_ASCII && count > current.dwCount) return ZERR_POOR_MESSAGE;
    if (!value) return ZERR_BAD_PARAM;
    *value = current.dwValue;
    return 0;
}

int32_t GetFlags(ZelDrvD *record, uint16_t tag, uint32_t *flags) {
    return ReadEntry(record, tag, flags, [](const ZelTagD &entry) { return entry.dwFlags; });
}

int32_t GetType(ZelDrvD *record, uint16_t tag, uint16_t *fieldType) {
    return ReadEntry(record, tag, fieldType, [](const ZelTagD &entry) { return entry.lpValues[0].wFieldType; });
}

int32_t SetLong(ZelDrvD *record, uint16_t tag, uint32_t index, uint32_t value) {
    ZelTagD *entry;
    if (int32_t status = Find(record, tag, &entry)) return status;
    const ZelTagValue &current = entry->lpValues[0];
    if (!IsInteger(current.wFieldType) || index >= current.dwCount) return ZERR_POOR_MESSAGE;
    bool last = uint64_t{index} + 1 == current.dwCount;
    // The default is written before the current value, so a default that cannot get its memory
    // leaves the current value alone. The status returned at the end is that of the current value,
    // where ZERR_TAG_UNCHANGED tells the caller that nothing changed.
    if (int32_t status = RecordDefault(entry, last, [&](ZelTagValue &slot) {
            return SetLongIn(slot, index, value);
        }))
        return status;
    return SetLongIn(entry->lpValues[0], index, value);
}

int32_t SetRational(ZelDrvD *record, uint16_t tag, uint32_t index, const int32_t *pair) {
    ZelTagD *entry;
    if (int32_t status = Find(record, tag, &entry)) return status;
    const ZelTagValue &current = entry->lpValues[0];
    if (current.wFieldType != ZEL_TYPE_RATIONAL || index >= current.dwCount) return ZERR_POOR_MESSAGE;
    if (!pair) return ZERR_BAD_PARAM;
    bool last = uint64_t{index} + 1 == current.dwCount;
    if (int32_t status = RecordDefault(entry, last, [&](ZelTagValue &slot) {
            return SetRationalIn(slot, index, pair);
        }))
        return status;
    return SetRationalIn(entry->lpValues[0], index, pair);
}

int32_t SetAscii(ZelDrvD *record, uint16_t tag, const char *text) {
    ZelTagD *entry;
    if (int32_t status = Find(record, tag, &entry)) return status;
    if (entry->lpValues[0].wFieldType != ZEL_TYPE_ASCII) return ZERR_POOR_MESSAGE;
    if (!text) return ZERR_BAD_PARAM;
    // The terminator is part of the stored value, so "abc" has the length 4 and an empty text the
    // length 1.
    size_t length = std::strlen(text) + 1;
    if (length > std::numeric_limits<uint32_t>::max()) return ZERR_BAD_PARAM;
    auto bytes = static_cast<uint32_t>(length);
    // One call brings the whole text, so the first set of a text tag already completes its
    // default.
    if (int32_t status = RecordDefault(entry, true, [&](ZelTagValue &slot) {
            return SetAsciiIn(slot, text, bytes);
        }))
        return status;
    return SetAsciiIn(entry->lpValues[0], text, bytes);
}

// The meaning of values depends on the total size: up to 4 bytes it holds the elements themselves,
// above that it is their address. Two elements of 2 bytes in 0x00020001 are 1 and 2.
int32_t SetMany(ZelDrvD *record, uint16_t tag, uint32_t count, uintptr_t values,
                uint32_t elementBytes) {
    ZelTagD *entry;
    if (int32_t status = Find(record, tag, &entry)) return status;
    const ZelTagValue &current = entry->lpValues[0];
    bool text = current.wFieldType == ZEL_TYPE_ASCII;
    if (!text && count > current.dwCount) return ZERR_POOR_MESSAGE;

    auto packed = static_cast<uint32_t>(values);
    const unsigned char *source = reinterpret_cast<const unsigned char *>(&packed);
    // Decided by the element size of the caller, which may differ from that of the tag: two shorts
    // come packed even when the tag stores them as longs in a buffer.
    if (uint64_t{count} * elementBytes > kInPlaceBytes) {
        source = reinterpret_cast<const unsigned char *>(values);
        if (!source) return ZERR_BAD_PARAM;
    }
    auto copy = [&](ZelTagValue &slot) {
        if (!IsInteger(slot.wFieldType)) return 0;
        for (uint32_t k = 0; k < count; ++k)
            WriteElement(slot, k, ReadUnsigned(source + uint64_t{k} * elementBytes, elementBytes));
        return 0;
    };
    // The default counts as recorded only when the call covers the full length; a shorter call
    // writes the leading elements and leaves it open.
    if (int32_t status = RecordDefault(entry, text || count == current.dwCount, copy)) return status;
    copy(entry->lpValues[0]);
    return 0;
}

// Changes the current value only. While the default is still open, the next set of a numeric tag
// brings it to the same length.
int32_t SetLength(ZelDrvD *record, uint16_t tag, uint32_t count) {
    ZelTagD *entry;
    if (int32_t status = Find(record, tag, &entry)) return status;
    ZelTagValue &current = entry->lpValues[0];
    uint64_t oldSize = ByteSize(current);
    uint64_t newSize = uint64_t{count} * ElementSize(current.wFieldType);
    if (newSize == oldSize) return 0;
    if (newSize <= kInPlaceBytes) {
        // A value that becomes small starts over from zeros.
        ReleaseBuffer(current);
    } else {
        if (newSize > std::numeric_limits<uint32_t>::max()) return ZERR_NO_MEMORY;
        void *buffer = ZelMemAlloc(static_cast<uint32_t>(newSize), ZEL_MEM_ZERO);
        if (!buffer) return ZERR_NO_MEMORY;
        // A packed value gives all 4 bytes of its word, even if its elements use fewer. Those past
        // the elements are 0, because a word starts from 0 whenever it is filled. One short grown
        // to three therefore keeps its value and is followed by zeros.
        uint64_t kept = std::min(InPlace(current) ? kInPlaceBytes : oldSize, newSize);
        if (kept) std::memcpy(buffer, Bytes(current), kept);
        ReleaseBuffer(current);
        current.dwValue = reinterpret_cast<uintptr_t>(buffer);
    }
    current.dwCount = count;
    return 0;
}

int32_t SaveValue(ZelDrvD *record, uint16_t tag) { return OneOrEvery(record, tag, SaveOne); }
int32_t FlushValue(ZelDrvD *record, uint16_t tag) { return OneOrEvery(record, tag, FlushOne); }
int32_t RestoreValue(ZelDrvD *record, uint16_t tag) { return OneOrEvery(record, tag, RestoreOne); }

int32_t SetDefault(ZelDrvD *record, uint16_t tag) {
    // A request from inside a running reset succeeds without doing anything. Otherwise a default
    // outside its choices would make the check ask for the default again without end.
    if (resettingDefaults) return 0;
    ResetGuard guard;
    if (tag != ZEL_TAG_LIST) {
        if (int32_t status = ResetOne(record, tag)) return status;
        return CheckChoices(record, tag);
    }
    // The first tag that fails gives the status. The call after the walk checks all tags again,
    // since the first check of a tag ran while those behind it still had their old values.
    if (int32_t status = ForEachEnumeratedTag(record, [&](uint16_t each) {
            if (int32_t reset = ResetOne(record, each)) return reset;
            return CheckChoices(record, each);
        }))
        return status;
    return CheckChoices(record, ZEL_TAG_LIST);
}

int32_t SetAffectCount(ZelDrvD *record, uint16_t tag, uint16_t count) {
    // A count of 0 succeeds before the tag is even looked up, and leaves an existing list in
    // place.
    if (count == 0) return 0;
    ZelTagD *entry;
    if (int32_t status = Find(record, tag, &entry)) return status;
    void *list = ZelMemAlloc(count * sizeof(uint16_t), ZEL_MEM_ZERO);
    if (!list) return ZERR_NO_MEMORY;
    // The old list is freed only once the new one exists. The new list is all zeros, and earlier
    // entries are not carried over.
    ZelMemFree(entry->lpAffect);
    entry->lpAffect = static_cast<uint16_t *>(list);
    entry->nAffect = count;
    return 0;
}

int32_t SetAffect(ZelDrvD *record, uint16_t tag, uint16_t index, uint16_t affected) {
    ZelTagD *entry;
    if (int32_t status = Find(record, tag, &entry)) return status;
    // SetAffectCount has to come first: until it has made a list, nAffect is 0 and each index is
    // refused.
    if (index >= entry->nAffect) return ZERR_BAD_PARAM;
    entry->lpAffect[index] = affected;
    return 0;
}

int32_t GetAffectCount(ZelDrvD *record, uint16_t tag, uint16_t *count) {
    return ReadEntry(record, tag, count, [](const ZelTagD &entry) { return entry.nAffect; });
}

int32_t GetAffect(ZelDrvD *record, uint16_t tag, uint16_t index, uint16_t *affected) {
    ZelTagD *entry;
    if (int32_t status = Find(record, tag, &entry)) return status;
    if (index >= entry->nAffect) return ZERR_BAD_PARAM;
    if (!affected) return ZERR_BAD_PARAM;
    *affected = entry->lpAffect[index];
    return 0;
}

}  // namespace zel::tags
