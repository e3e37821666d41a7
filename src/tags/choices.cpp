// Choice lists of driver records.
//
// An item's value block holds wCount values of ValueSize bytes each; a
// switch item has 4 more bytes per value, of which its 16-bit branch ids
// take the first half, right after the values. Every position and offset
// is checked against that layout before the block is touched.

#include "tags/choices.h"

#include <zel/errors.h>
#include <zel/memory.h>
#include <zel/messages.h>

#include <pthread.h>

#include <cstring>

#include "runtime/memory_internal.h"
#include "tags/tag_store.h"

namespace zel::choices {
namespace {

void FreeItem(ZelChoiceD *item);

// The item that ZM_CHOICE_CREATE1 made and ZM_CHOICE_CREATE2 has not placed
// yet. The two messages come in a pair from one piece of code (a driver
// building its choices), and the first may name no record at all, so the
// item belongs to the thread that sends them: pipes on other threads make
// their choices at the same time with items of their own.
thread_local ZelChoiceD *pendingItem = nullptr;

// An item that a thread never placed goes when the thread ends, through a
// thread-specific value that mirrors pendingItem. (A thread_local object
// with a destructor would have the C library allocate at each thread's
// first use, and end the process when that allocation fails.) Without a
// key, which only a process that has used up its keys lacks, such an item
// stays allocated.
void FreeUnplacedItem(void *item) { FreeItem(static_cast<ZelChoiceD *>(item)); }

struct PendingKey {
    pthread_key_t key{};
    bool usable = pthread_key_create(&key, &FreeUnplacedItem) == 0;
};

void SetPending(ZelChoiceD *item) {
    static PendingKey slot;
    pendingItem = item;
    if (slot.usable) pthread_setspecific(slot.key, item);
}

constexpr uint16_t kUnplaced = 0xFFFF;
constexpr uint32_t kSwitchRoom = 4;
constexpr uint32_t kBranchIdBytes = 2;
// A walk that meets more items than there are ids runs in a cycle.
constexpr uint32_t kLongestWalk = 0x10000;

bool IsSwitch(const ZelChoiceD *item) { return (item->dwFlags & ZEL_CHOICE_SWITCH) != 0; }
bool IsRange(const ZelChoiceD *item) { return (item->dwFlags & ZEL_CHOICE_RANGE) != 0; }

bool IsInteger(uint16_t type) {
    return type == ZEL_TYPE_BYTE || type == ZEL_TYPE_SHORT || type == ZEL_TYPE_LONG;
}

uint64_t BlockSize(const ZelChoiceD *item) {
    return uint64_t{item->wCount} * (ValueSize(item->wFieldType) + (IsSwitch(item) ? kSwitchRoom : 0));
}

unsigned char *ValueAt(const ZelChoiceD *item, uint32_t position) {
    return static_cast<unsigned char *>(item->lpData) + uint64_t{position} * ValueSize(item->wFieldType);
}

ZelChoiceD **TableOf(const ZelDrvD *record) { return static_cast<ZelChoiceD **>(record->hChoiceList); }

ZelChoiceD *OwnItem(const ZelDrvD *record, uint32_t id) {
    ZelChoiceD **table = TableOf(record);
    return table && id < record->nChoiceSize ? table[id] : nullptr;
}

// The item at id: the record's own, else the nearest ancestor's.
ZelChoiceD *ItemAt(const ZelDrvD *record, uint32_t id) {
    for (const ZelDrvD *holder = record; holder; holder = holder->Parent)
        if (ZelChoiceD *item = OwnItem(holder, id)) return item;
    return nullptr;
}

char *TextAt(const ZelChoiceD *item, uint32_t position) {
    char *text;
    std::memcpy(&text, ValueAt(item, position), sizeof text);
    return text;
}

void FreeItem(ZelChoiceD *item) {
    if (!item) return;
    if (item->wFieldType == ZEL_TYPE_ASCII && item->lpData)
        for (uint32_t k = 0; k < item->wCount; ++k) ZelMemFree(TextAt(item, k));
    ZelMemFree(item->lpData);
    ZelMemFree(item);
}

// A stored value as a 32-bit integer: bytes and shorts sign-extended.
int32_t StoredLong(const ZelChoiceD *item, uint32_t position, int32_t *value) {
    if (position >= item->wCount) return ZERR_BAD_PARAM;
    const unsigned char *at = ValueAt(item, position);
    switch (item->wFieldType) {
    case ZEL_TYPE_BYTE:
        *value = static_cast<int8_t>(*at);
        return 0;
    case ZEL_TYPE_SHORT: {
        int16_t element;
        std::memcpy(&element, at, sizeof element);
        *value = element;
        return 0;
    }
    case ZEL_TYPE_LONG:
        std::memcpy(value, at, sizeof *value);
        return 0;
    default:
        return ZERR_POOR_MESSAGE;
    }
}

int32_t StoredRational(const ZelChoiceD *item, uint32_t position, int32_t *pair) {
    if (position >= item->wCount) return ZERR_BAD_PARAM;
    if (item->wFieldType != ZEL_TYPE_RATIONAL) return ZERR_POOR_MESSAGE;
    std::memcpy(pair, ValueAt(item, position), 8);
    return 0;
}

// The position a read names: the special indices follow the item's kind.
uint32_t ReadPosition(const ZelChoiceD *item, uint16_t index) {
    switch (index) {
    case ZEL_CHOICE_FIRST:
        return 0;
    case ZEL_CHOICE_LAST:
        return IsRange(item) ? 2u : uint32_t{item->wCount} - 1u;
    case ZEL_CHOICE_STEP:
        return 1;
    default:
        return index;
    }
}

// The position a write names: the special indices follow the range
// layout whatever the item.
uint32_t WritePosition(uint16_t index) {
    switch (index) {
    case ZEL_CHOICE_FIRST:
        return 0;
    case ZEL_CHOICE_STEP:
        return 1;
    case ZEL_CHOICE_LAST:
        return 2;
    default:
        return index;
    }
}

bool IsSpecial(uint16_t index) {
    return index == ZEL_CHOICE_FIRST || index == ZEL_CHOICE_LAST || index == ZEL_CHOICE_STEP;
}

// Switch tags are read through the handle the record names for it, so the
// driver's own answers count; a record without one asks itself.
int32_t AskChoiceDriver(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    const ZelDrvHandle *via = record->ChoiceDriver;
    if (via && via->lpfnProc && via->Self) return ZelErrorNumber(ZelDrvSend(via, message, p1, p2));
    return tags::AskRecord(record, message, p1, p2);
}

// Whether branch j's value equals the switch tag's current value.
class SwitchValue {
public:
    int32_t Read(ZelDrvD *record, const ZelChoiceD *item) {
        uint16_t tag = item->wTag;
        switch (item->wFieldType) {
        case ZEL_TYPE_BYTE:
        case ZEL_TYPE_SHORT:
        case ZEL_TYPE_LONG:
            return AskChoiceDriver(record, ZM_TAG_GET_LONG, tag, reinterpret_cast<uintptr_t>(&long_));
        case ZEL_TYPE_RATIONAL:
            return AskChoiceDriver(record, ZM_TAG_GET_RATIONAL, tag, reinterpret_cast<uintptr_t>(pair_));
        case ZEL_TYPE_ASCII: {
            if (int32_t status = AskChoiceDriver(record, ZM_TAG_GET_LENGTH, tag,
                                                 reinterpret_cast<uintptr_t>(&length_)))
                return status;
            text_.reset(static_cast<char *>(ZelMemAlloc(length_, ZEL_MEM_ZERO)));
            if (!text_) return ZERR_NO_MEMORY;
            return AskChoiceDriver(record, ZM_TAG_GET_ASCII, ZEL_PACK(tag, length_),
                                   reinterpret_cast<uintptr_t>(text_.get()));
        }
        default:
            return ZERR_POOR_MESSAGE;
        }
    }

    bool Matches(const ZelChoiceD *item, uint32_t branch) const {
        const unsigned char *at = ValueAt(item, branch);
        switch (item->wFieldType) {
        case ZEL_TYPE_BYTE:
            return *at == static_cast<uint8_t>(long_);
        case ZEL_TYPE_SHORT: {
            uint16_t value;
            std::memcpy(&value, at, sizeof value);
            return value == static_cast<uint16_t>(long_);
        }
        case ZEL_TYPE_LONG: {
            int32_t value;
            std::memcpy(&value, at, sizeof value);
            return value == long_;
        }
        case ZEL_TYPE_RATIONAL: {
            int32_t value[2];
            std::memcpy(value, at, sizeof value);
            return int64_t{pair_[0]} * value[1] == int64_t{value[0]} * pair_[1];
        }
        default: {
            const char *branchText = TextAt(item, branch);
            return std::strncmp(branchText ? branchText : "", text_.get(), length_) == 0;
        }
        }
    }

private:
    int32_t long_ = 0;
    int32_t pair_[2] = {0, 0};
    uint32_t length_ = 0;
    memory::SharedBlock<char> text_;
};

// The id the walk goes on with after a switch item.
int32_t FollowSwitch(ZelDrvD *record, const ZelChoiceD *item, uint32_t *id) {
    SwitchValue current;
    if (int32_t status = current.Read(record, item)) return status;
    for (uint32_t branch = 0; branch < item->wCount; ++branch) {
        if (!current.Matches(item, branch)) continue;
        uint16_t next;
        std::memcpy(&next, ValueAt(item, item->wCount) + uint64_t{branch} * kBranchIdBytes, sizeof next);
        *id = next;
        return 0;
    }
    *id = item->wNext;
    return 0;
}

// The list or range item that gives the tag's choices, from item 1.
int32_t Walk(ZelDrvD *record, uint16_t tag, const ZelChoiceD **found) {
    if (!record) return ZERR_TAG_NOT_FOUND;
    uint32_t id = 1;
    for (uint32_t steps = 0; steps < kLongestWalk; ++steps) {
        const ZelChoiceD *item = ItemAt(record, id);
        if (!item) return ZERR_TAG_NOT_FOUND;
        if (!IsSwitch(item)) {
            if (item->wTag == tag) {
                *found = item;
                return 0;
            }
            id = item->wNext;
        } else if (int32_t status = FollowSwitch(record, item, &id)) {
            return status;
        }
        if (id == 0) return ZERR_POOR_MESSAGE;
    }
    return ZERR_POOR_MESSAGE;
}

int32_t IntegerRangeCount(const ZelChoiceD *item, int64_t *count) {
    int32_t low, high, step;
    if (int32_t status = StoredLong(item, 0, &low)) return status;
    if (int32_t status = StoredLong(item, 2, &high)) return status;
    if (int32_t status = StoredLong(item, 1, &step)) return status;
    *count = step == 0 ? 1 : (int64_t{high} - low) / step + 1;
    return 0;
}

int32_t RationalRangeCount(const ZelChoiceD *item, int64_t *count) {
    int32_t low[2], high[2], step[2];
    if (int32_t status = StoredRational(item, 0, low)) return status;
    if (int32_t status = StoredRational(item, 2, high)) return status;
    if (int32_t status = StoredRational(item, 1, step)) return status;
    const __int128 mn = low[0], md = low[1], xn = high[0], xd = high[1], sn = step[0], sd = step[1];
    if (sn == 0) {
        *count = 1;
    } else if (md == xd && xd == sd) {
        *count = static_cast<int64_t>((xn - mn) / sn + 1);
    } else {
        __int128 divisor = xd * md * sn;
        *count = divisor == 0 ? 1 : static_cast<int64_t>(((xn * md - mn * xd) * sd) / divisor + 1);
    }
    return 0;
}

}  // namespace

uint32_t ValueSize(uint16_t fieldType) {
    // A text value is the address of the text's own block.
    return fieldType == ZEL_TYPE_ASCII ? sizeof(char *) : tags::ElementSize(fieldType);
}

void DiscardPending() {
    FreeItem(pendingItem);
    SetPending(nullptr);
}

int32_t CreatePending(uint32_t flags, uint16_t fieldType, uint16_t count) {
    DiscardPending();
    uint32_t valueSize = ValueSize(fieldType);
    if (valueSize == 0) return ZERR_BAD_PARAM;
    uint32_t blockSize = uint32_t{count} * (valueSize + ((flags & ZEL_CHOICE_SWITCH) ? kSwitchRoom : 0));
    memory::SharedBlock<ZelChoiceD> item(
        static_cast<ZelChoiceD *>(ZelMemAlloc(sizeof(ZelChoiceD), ZEL_MEM_ZERO)));
    if (!item) return ZERR_NO_MEMORY;
    item->lpData = ZelMemAlloc(blockSize, ZEL_MEM_ZERO);
    if (!item->lpData) return ZERR_NO_MEMORY;
    item->dwFlags = flags;
    item->wFieldType = fieldType;
    item->wCount = count;
    item->wTag = kUnplaced;
    item->wNext = kUnplaced;
    SetPending(item.release());
    return 0;
}

int32_t PlacePending(ZelDrvD *record, uint16_t id, uint16_t tag, uint16_t next) {
    if (!pendingItem || !record) return ZERR_BAD_PARAM;
    if (id >= record->nChoiceSize || !record->hChoiceList) {
        uint32_t size = uint32_t{id} + 5;
        auto *table = static_cast<ZelChoiceD **>(ZelMemAlloc(size * sizeof(ZelChoiceD *), ZEL_MEM_ZERO));
        if (!table) {
            DiscardPending();
            return ZERR_NO_MEMORY;
        }
        if (ZelChoiceD **old = TableOf(record)) {
            std::memcpy(table, old, record->nChoiceSize * sizeof(ZelChoiceD *));
            ZelMemFree(old);
        }
        record->hChoiceList = table;
        record->nChoiceSize = size;
    }
    ZelChoiceD *item = pendingItem;
    SetPending(nullptr);
    item->wTag = tag;
    item->wNext = next;
    ZelChoiceD **table = TableOf(record);
    FreeItem(table[id]);
    table[id] = item;
    return 0;
}

int32_t DeleteAll(ZelDrvD *record) {
    if (!record) return ZERR_BAD_PARAM;
    if (ZelChoiceD **table = TableOf(record)) {
        for (uint32_t k = record->nChoiceSize; k-- > 0;) FreeItem(table[k]);
        ZelMemFree(table);
    }
    record->hChoiceList = nullptr;
    record->nChoiceSize = 0;
    return 0;
}

int32_t MaxId(ZelDrvD *record, uint16_t *id) {
    if (!record || !id) return ZERR_BAD_PARAM;
    // A child record sees its ancestors' items, so their tables count too:
    // a free id must be free along the whole chain.
    uint32_t highest = 0;
    for (const ZelDrvD *holder = record; holder; holder = holder->Parent)
        if (holder->nChoiceSize > highest) highest = holder->nChoiceSize;
    for (uint32_t k = highest + 1; k-- > 0;) {
        if (ItemAt(record, k)) {
            *id = static_cast<uint16_t>(k);
            return 0;
        }
    }
    *id = 0;
    return ZERR_TAG_NOT_FOUND;
}

int32_t GetCount(ZelDrvD *record, uint16_t tag, uint16_t *count) {
    const ZelChoiceD *item;
    if (int32_t status = Walk(record, tag, &item)) return status;
    int64_t choices = item->wCount;
    if (IsRange(item) && IsInteger(item->wFieldType)) {
        if (int32_t status = IntegerRangeCount(item, &choices)) return status;
    } else if (IsRange(item) && item->wFieldType == ZEL_TYPE_RATIONAL) {
        if (int32_t status = RationalRangeCount(item, &choices)) return status;
    }
    if (!count) return ZERR_BAD_PARAM;
    *count = static_cast<uint16_t>(choices);
    return 0;
}

int32_t GetLong(ZelDrvD *record, uint16_t tag, uint16_t index, int32_t *value) {
    const ZelChoiceD *item;
    if (int32_t status = Walk(record, tag, &item)) return status;
    if (!value) return ZERR_BAD_PARAM;
    if (IsSpecial(index) || !IsRange(item)) return StoredLong(item, ReadPosition(item, index), value);
    int32_t low, step;
    if (int32_t status = StoredLong(item, 0, &low)) return status;
    if (int32_t status = StoredLong(item, 1, &step)) return status;
    *value = static_cast<int32_t>(static_cast<uint32_t>(low + int64_t{index} * step));
    return 0;
}

int32_t GetRational(ZelDrvD *record, uint16_t tag, uint16_t index, int32_t *pair) {
    const ZelChoiceD *item;
    if (int32_t status = Walk(record, tag, &item)) return status;
    if (!pair) return ZERR_BAD_PARAM;
    if (IsSpecial(index) || !IsRange(item)) return StoredRational(item, ReadPosition(item, index), pair);
    int32_t low[2], step[2];
    if (int32_t status = StoredRational(item, 0, low)) return status;
    if (int32_t status = StoredRational(item, 1, step)) return status;
    const int64_t i = index, mn = low[0], md = low[1], sn = step[0], sd = step[1];
    int64_t numerator = md == sd ? mn + i * sn : i * sn * md + mn * sd;
    int64_t denominator = md == sd ? md : sd * md;
    pair[0] = static_cast<int32_t>(static_cast<uint32_t>(numerator));
    pair[1] = static_cast<int32_t>(static_cast<uint32_t>(denominator));
    return 0;
}

int32_t GetAscii(ZelDrvD *record, uint16_t tag, uint16_t index, char *buffer) {
    const ZelChoiceD *item;
    if (int32_t status = Walk(record, tag, &item)) return status;
    uint32_t position = index == ZEL_CHOICE_FIRST  ? 0u
                        : index == ZEL_CHOICE_LAST ? uint32_t{item->wCount} - 1u
                                                   : index;
    if (position >= item->wCount) return ZERR_BAD_PARAM;
    if (item->wFieldType != ZEL_TYPE_ASCII) return ZERR_POOR_MESSAGE;
    if (!buffer) return ZERR_BAD_PARAM;
    const char *text = TextAt(item, position);
    if (!text) text = "";
    std::memcpy(buffer, text, std::strlen(text) + 1);
    return 0;
}

int32_t GetAsciiLength(ZelDrvD *record, uint16_t tag, uint16_t index, uint16_t *length) {
    const ZelChoiceD *item;
    if (int32_t status = Walk(record, tag, &item)) return status;
    if (index >= item->wCount) return ZERR_BAD_PARAM;
    if (item->wFieldType != ZEL_TYPE_ASCII) return ZERR_POOR_MESSAGE;
    if (!length) return ZERR_BAD_PARAM;
    const char *text = TextAt(item, index);
    *length = static_cast<uint16_t>((text ? std::strlen(text) : 0) + 1);
    return 0;
}

int32_t GetFlags(ZelDrvD *record, uint16_t tag, uint32_t *flags) {
    const ZelChoiceD *item;
    if (int32_t status = Walk(record, tag, &item)) return status;
    if (!flags) return ZERR_BAD_PARAM;
    *flags = item->dwFlags;
    return 0;
}

int32_t SetLong(ZelDrvD *record, uint16_t id, uint16_t index, uint32_t value) {
    ZelChoiceD *item = ItemAt(record, id);
    if (!item) return ZERR_TAG_NOT_FOUND;
    uint32_t position = WritePosition(index);
    if (position >= item->wCount) return ZERR_BAD_PARAM;
    unsigned char *at = ValueAt(item, position);
    switch (item->wFieldType) {
    case ZEL_TYPE_BYTE:
        *at = static_cast<uint8_t>(value);
        return 0;
    case ZEL_TYPE_SHORT: {
        auto narrow = static_cast<uint16_t>(value);
        std::memcpy(at, &narrow, sizeof narrow);
        return 0;
    }
    case ZEL_TYPE_LONG:
        std::memcpy(at, &value, sizeof value);
        return 0;
    default:
        return ZERR_POOR_MESSAGE;
    }
}

int32_t SetRational(ZelDrvD *record, uint16_t id, uint16_t index, const int32_t *pair) {
    ZelChoiceD *item = ItemAt(record, id);
    if (!item) return ZERR_TAG_NOT_FOUND;
    uint32_t position = WritePosition(index);
    if (position >= item->wCount) return ZERR_BAD_PARAM;
    // Eight bytes go only where values are eight bytes wide.
    if (item->wFieldType != ZEL_TYPE_RATIONAL) return ZERR_POOR_MESSAGE;
    if (!pair) return ZERR_BAD_PARAM;
    std::memcpy(ValueAt(item, position), pair, 8);
    return 0;
}

int32_t SetAscii(ZelDrvD *record, uint16_t id, uint16_t index, const char *text) {
    ZelChoiceD *item = ItemAt(record, id);
    if (!item) return ZERR_TAG_NOT_FOUND;
    uint32_t position = WritePosition(index);
    if (position >= item->wCount) return ZERR_BAD_PARAM;
    if (item->wFieldType != ZEL_TYPE_ASCII) return ZERR_POOR_MESSAGE;
    if (!text) return ZERR_BAD_PARAM;
    size_t size = std::strlen(text) + 1;
    if (size > 0xFFFFFFFFu) return ZERR_BAD_PARAM;
    char *copy = static_cast<char *>(ZelMemAlloc(static_cast<uint32_t>(size), 0));
    if (!copy) return ZERR_NO_MEMORY;
    std::memcpy(copy, text, size);
    ZelMemFree(TextAt(item, position));
    std::memcpy(ValueAt(item, position), &copy, sizeof copy);
    return 0;
}

int32_t SetNext(ZelDrvD *record, uint16_t id, uint16_t index, uint16_t branch) {
    ZelChoiceD *item = ItemAt(record, id);
    if (!item) return ZERR_TAG_NOT_FOUND;
    uint64_t values = IsRange(item) ? 3 : item->wCount;
    uint64_t offset = ValueSize(item->wFieldType) * values + uint64_t{kBranchIdBytes} * index;
    if (offset + kBranchIdBytes > BlockSize(item)) return ZERR_BAD_PARAM;
    std::memcpy(static_cast<unsigned char *>(item->lpData) + offset, &branch, sizeof branch);
    return 0;
}

}  // namespace zel::choices
