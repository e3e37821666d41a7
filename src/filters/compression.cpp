// The compression adapter: takes over tag 259 for the driver in front of it
// (its source) and offers the source's compressions together with those it
// makes itself through a conversion pipe of the installed filters.
//
// The pipes are searched and loaded once, when the adapter is initialized,
// and stay loaded beside it. Choosing a compression relinks the adapter's
// driver record: straight to the destination the pipe gave it, or to the
// head of a conversion pipe whose tail leads to that destination. Stacks,
// pages and zones follow the links that the driver records have when they
// start, as in every pipe, so a stack runs with the compression it started
// with.
//
// Everything lives in the private areas of the adapter's records; child
// records start with a copy of their parent's, but only the driver record's
// area is ever acted on (the pipes, the links, the choice), so a copy that
// a child holds is never written back over it.

#include <zel/autopipe.h>
#include <zel/errors.h>
#include <zel/filters.h>
#include <zel/loader.h>
#include <zel/messages.h>
#include <zel/pipe.h>
#include <zel/tags.h>

#include <cstring>
#include <vector>

#include "core/default_handler.h"
#include "runtime/c_boundary.h"
#include "runtime/startup.h"
#include "tags/tag_store.h"

namespace zel::compression {
namespace {

constexpr uint16_t kTagAccepted = 0x5F0;
constexpr uint16_t kTagOwned = 0x5F1;
constexpr uint16_t kTagCompression = ZEL_TAG_COMPRESSION;
constexpr uint16_t kCompressionChoiceId = 1;
// The compressions the adapter may make itself, in the order it offers
// them after the source's own.
constexpr int32_t kProvided[] = {1, 4, 3};
constexpr size_t kEntriesMax = sizeof kProvided / sizeof kProvided[0];

struct Entry {
    int32_t compression;        // what leaves the adapter through this entry
    int32_t sourceCompression;  // what the source must deliver for it
    ZelDrvHandle head;          // the conversion pipe's first driver; its record points
                                // back here (ChoiceDriver), so the handle stays in place
    ZelDrvHandle tail;          // its last driver
};

// The private area of every record of the adapter.
struct Area {
    ZelDrvHandle source;       // the driver that answers tag 259 in front of the adapter
    ZelDrvHandle destination;  // where the pipe linked the adapter; null procedure: unlinked
    uint32_t busy;             // a choice of tag 259 is being carried out
    uint32_t relinking;        // the adapter links itself: its links are plain ones
    int32_t current;           // the compression last chosen at the driver record
    Entry entries[kEntriesMax];
    uint32_t entryCount;       // entries in use, 0 to kEntriesMax
};

uintptr_t Word(int32_t value) { return static_cast<uint32_t>(value); }
template <typename T>
uintptr_t Address(T *pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

int32_t Failure(const ZelDrvD *record, int32_t code) {
    return static_cast<int32_t>(static_cast<uint32_t>(code) << 16 | (record ? record->Error : 0));
}

Area &AreaOf(ZelDrvD *record) { return *static_cast<Area *>(ZelDrvDPrivate(record)); }

uint32_t EntryCount(const Area &area) {
    return area.entryCount <= kEntriesMax ? area.entryCount : static_cast<uint32_t>(kEntriesMax);
}

bool HasPipe(const Entry &entry) { return entry.head.lpfnProc && entry.head.Self; }

// The entry of a compression, the last that matches.
Entry *EntryFor(Area &area, int32_t compression) {
    Entry *found = nullptr;
    for (uint32_t i = 0; i < EntryCount(area); ++i)
        if (area.entries[i].compression == compression) found = &area.entries[i];
    return found;
}

// The link message to a driver for a handle that may be empty: null then,
// so that the receiver clears its link rather than copy a half-empty one.
int32_t LinkTo(const void *driver, const ZelDrvHandle &target) {
    const bool empty = !target.lpfnProc || !target.Self;
    return ZelDrvSend(driver, ZM_LINK, empty ? 0 : Address(&target), 0);
}

// Links the driver record to its destination, through the pipe of the
// chosen compression when it needs one; the pipes not in use lead nowhere.
int32_t Relink(ZelDrvD *record) {
    Area &area = AreaOf(record);
    Entry *chosen = EntryFor(area, area.current);
    if (chosen && !HasPipe(*chosen)) chosen = nullptr;
    area.relinking = 1;
    int32_t r = 0;
    for (uint32_t i = 0; i < EntryCount(area); ++i) {
        Entry &entry = area.entries[i];
        if (&entry != chosen && HasPipe(entry) && entry.tail.lpfnProc) LinkTo(&entry.tail, ZelDrvHandle{});
    }
    if (chosen) {
        r = LinkTo(record, chosen->head);
        if (r == 0) r = LinkTo(&chosen->tail, area.destination);
    } else {
        r = LinkTo(record, area.destination);
    }
    area.relinking = 0;
    return r;
}

void UnloadPipes(ZelDrvD *record) {
    Area &area = AreaOf(record);
    for (uint32_t i = EntryCount(area); i-- > 0;) {
        Entry &entry = area.entries[i];
        // The tail first leaves the destination, so that unloading the pipe
        // stops at its own last driver.
        if (entry.tail.lpfnProc && entry.tail.Self) LinkTo(&entry.tail, ZelDrvHandle{});
        entry.tail = ZelDrvHandle{};
        if (entry.head.lpfnProc) ZelDrvUnloadPipe(&entry.head);
        entry.head = ZelDrvHandle{};
    }
}

// ---- Set-up -------------------------------------------------------------------

int32_t ReadCompression(const ZelDrvHandle &source, int32_t *value) {
    return ZelDrvSend(&source, ZM_TAG_GET_LONG, kTagCompression, Address(value));
}

// The conversion pipe that brings the source's data to the entry's
// compression. A compression that no installed filters reach is no entry;
// every other failure is the set-up's.
int32_t FindPipe(Area &area, Entry &entry, bool *reachable) {
    *reachable = true;
    int32_t before = 0;
    const bool hadCompression = ReadCompression(area.source, &before) == 0;
    const int32_t target[] = {1, kTagCompression, entry.compression};
    char text[ZEL_AUTOPIPE_TEXT_SIZE] = {};
    const int32_t found = ZelAutoPipeVorn(&area.source, target, text);
    int32_t chosen = before;
    if (found >= 0 && text[0] && ReadCompression(area.source, &chosen) != 0) chosen = 1;
    // The search leaves the source set to what the pipe needs; the source
    // keeps delivering what it did until a compression is chosen.
    int32_t after = 0;
    if (hadCompression && ReadCompression(area.source, &after) == 0 && after != before)
        ZelDrvSend(&area.source, ZM_TAG_SET_LONG, kTagCompression, Word(before));
    if (found < 0) {
        if (ZelErrorNumber(found) == ZERR_BAD_PARAM) *reachable = false;
        return *reachable ? found : 0;
    }
    if (!text[0]) return 0;  // the source delivers it as it is
    entry.sourceCompression = chosen;
    int32_t r = ZelDrvLoadInitPipe(nullptr, text, &entry.head, ZEL_LOAD_NO_FILTERS);
    if (r != 0) {
        entry.head = ZelDrvHandle{};
        return r;
    }
    r = ZelDrvGetTail(&entry.head, &entry.tail);
    if (r != 0) {
        ZelDrvUnloadPipe(&entry.head);
        entry.head = ZelDrvHandle{};
        entry.tail = ZelDrvHandle{};
    }
    return r;
}

int32_t CreateContract(ZelDrvD *record) {
    int32_t r = ZelDrvDefault2(record, ZM_TAG_CREATE, ZEL_TAGF_NO_CHECK, ZEL_PACK(kTagAccepted, ZEL_TYPE_ASCII));
    if (r == 0) r = ZelDrvDefault2(record, ZM_TAG_SET_ASCII, kTagAccepted, Address(""));
    if (r == 0)
        r = ZelDrvDefault2(record, ZM_TAG_CREATE, ZEL_TAGF_NO_CHECK, ZEL_PACK(kTagOwned, ZEL_TYPE_SHORT));
    if (r == 0) {
        // Two shorts travel packed in the value word.
        const uint16_t owned[2] = {kTagCompression, 0xFFFF};
        uint32_t packed = 0;
        std::memcpy(&packed, owned, sizeof owned);
        r = ZelDrvDefault2(record, ZM_TAG_SET_LENGTH, kTagOwned, 2);
        if (r == 0) r = ZelDrvDefault2(record, ZM_TAG_SET_SHORT_MANY, ZEL_PACK(kTagOwned, 2), packed);
    }
    return r;
}

int32_t CreateCompressionTag(ZelDrvD *record, const std::vector<int32_t> &offered, int32_t value) {
    int32_t r = ZelDrvDefault2(record, ZM_TAG_CREATE, 0, ZEL_PACK(kTagCompression, ZEL_TYPE_LONG));
    if (r == 0) r = ZelDrvDefault2(record, ZM_TAG_SET_LONG, kTagCompression, Word(value));
    if (r != 0 || offered.empty() || offered.size() > 0xFFFF) return r;
    r = ZelDrvDefault2(record, ZM_CHOICE_CREATE1, ZEL_CHOICE_LIST,
                       ZEL_PACK(ZEL_TYPE_LONG, static_cast<uint16_t>(offered.size())));
    if (r == 0)
        r = ZelDrvDefault2(record, ZM_CHOICE_CREATE2, ZEL_PACK(kCompressionChoiceId, kTagCompression),
                           kCompressionChoiceId + 1u);
    for (size_t j = 0; j < offered.size() && r == 0; ++j)
        r = ZelDrvDefault2(record, ZM_CHOICE_SET_LONG, ZEL_PACK(kCompressionChoiceId, j), Word(offered[j]));
    return r;
}

int32_t SetUp(ZelDrvD *record, uintptr_t p2) {
    Area &area = AreaOf(record);
    const auto *source = reinterpret_cast<const ZelDrvHandle *>(p2);
    if (!source || !source->lpfnProc || !source->Self) return Failure(record, ZERR_BAD_PARAM);
    // Changes of the source's tag 259 that the set-up makes come back down
    // the pipe; none of them is a choice.
    area.busy = 1;
    UnloadPipes(record);
    area.source = *source;
    area.entryCount = 0;
    for (int32_t compression : kProvided) area.entries[area.entryCount++] = Entry{compression, compression, {}, {}};

    int32_t r = CreateContract(record);

    // The source's own compressions: the adapter has nothing to add to them.
    std::vector<int32_t> offered;
    uint16_t count = 0;
    if (r == 0 && ZelDrvSend(&area.source, ZM_CHOICE_GET_COUNT, kTagCompression, Address(&count)) != 0) count = 0;
    for (uint16_t i = 0; r == 0 && i < count; ++i) {
        int32_t choice = 0;
        if (ZelDrvSend(&area.source, ZM_CHOICE_GET_LONG, ZEL_PACK(kTagCompression, i), Address(&choice)) != 0) break;
        offered.push_back(choice);
        if (Entry *same = EntryFor(area, choice)) *same = area.entries[--area.entryCount];
    }

    if (r == 0) r = ZelAutoPipeInit();
    for (uint32_t i = 0; r == 0 && i < area.entryCount;) {
        bool reachable = true;
        r = FindPipe(area, area.entries[i], &reachable);
        if (r == 0 && !reachable) {
            // Nothing installed makes it: not offered, rather than offered
            // and refused by the source when chosen.
            for (uint32_t k = i + 1; k < area.entryCount; ++k) area.entries[k - 1] = area.entries[k];
            area.entries[--area.entryCount] = Entry{};
            continue;
        }
        ++i;
    }

    int32_t delivered = 1;
    if (ReadCompression(area.source, &delivered) != 0) delivered = 1;
    area.current = delivered;
    if (r == 0) {
        for (uint32_t i = 0; i < area.entryCount; ++i) offered.push_back(area.entries[i].compression);
        r = CreateCompressionTag(record, offered, delivered);
    }
    if (r == 0) r = Relink(record);
    if (r != 0) {
        UnloadPipes(record);
        area.entryCount = 0;
        area.current = delivered;
        Relink(record);
    }
    area.busy = 0;
    return r;
}

// ---- Choosing a compression -------------------------------------------------------

bool Offered(ZelDrvD *record, int32_t compression) {
    uint16_t count = 0;
    if (ZelDrvDefault2(record, ZM_CHOICE_GET_COUNT, kTagCompression, Address(&count)) != 0) return false;
    for (uint16_t i = 0; i < count; ++i) {
        int32_t choice = 0;
        if (ZelDrvDefault2(record, ZM_CHOICE_GET_LONG, ZEL_PACK(kTagCompression, i), Address(&choice)) == 0 &&
            choice == compression)
            return true;
    }
    return false;
}

int32_t Choose(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    Area &area = AreaOf(record);
    if (area.busy) return 0;
    if (!area.source.lpfnProc) return ZelDrvDefault2(record, message, p1, p2);  // not set up
    const auto chosen = static_cast<int32_t>(static_cast<uint32_t>(p2));
    if (chosen == area.current) return ZelDrvDefault2(record, message, p1, p2);
    if (!Offered(record, chosen)) return Failure(record, ZERR_BAD_PARAM);
    // A stack that is open keeps its links; a new compression would leave
    // its data labelled with one and made with another.
    if (record->Child) return Failure(record, ZERR_INVALID_STATE);

    area.busy = 1;
    const int32_t before = area.current;
    const Entry *entry = EntryFor(area, chosen);
    const int32_t needed = entry ? entry->sourceCompression : chosen;
    area.current = chosen;
    int32_t r = Relink(record);
    if (r == 0) {
        r = ZelDrvSend(&area.source, ZM_TAG_SET_LONG, kTagCompression, Word(needed));
        // A source without tag 259 delivers uncompressed data and takes
        // the set as a message for the drivers behind it.
        if (ZelErrorNumber(r) == ZERR_TAG_NOT_FOUND || ZelErrorNumber(r) == ZERR_TAG_UNCHANGED) r = 0;
    }
    if (r < 0) {
        area.current = before;
        Relink(record);
        area.busy = 0;
        return r;
    }
    area.busy = 0;
    return ZelDrvDefault2(record, message, p1, p2);
}

// ---- Records -------------------------------------------------------------------

bool IsTagSet(uint32_t m) {
    switch (m) {
    case ZM_TAG_SET_ASCII: case ZM_TAG_SET_LONG: case ZM_TAG_SET_RATIONAL: case ZM_TAG_SET_LENGTH:
    case ZM_TAG_SET_LONG_MANY: case ZM_TAG_SET_SHORT_MANY: case ZM_TAG_SET_BYTE_MANY:
        return true;
    default:
        return false;
    }
}

int32_t EndDriver(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    // The stacks end while every link still leads where it did, so that
    // their ends reach the pipes' records before the pipes go.
    while (ZelDrvD *child = record->Child) {
        const uint32_t end =
            child->wType >= ZEL_RECORD_STACK && child->wType <= ZEL_RECORD_ZONE ? ZM_END_DRIVER + child->wType : ZM_END_STACK;
        CompressionZelMain(child, end, 0, 0);
        if (record->Child == child) break;
    }
    Area &area = AreaOf(record);
    area.current = 0;
    area.busy = 1;
    Relink(record);  // straight to the destination: no pipe in between
    UnloadPipes(record);
    area.entryCount = 0;
    return ZelDrvDefault2(record, message, p1, p2);
}

int32_t Forward(ZelDrvD *record, uintptr_t p1, uintptr_t p2) {
    if (p1) return ZelDrvDefault2(record, ZM_FORWARD, p1, p2);
    if (record->Destination.Self) {
        const int32_t r = ZelDrvSend(&record->Destination, ZM_FORWARD, 0, 0);
        if (r < 0) return r;
    }
    if (record->Dup.Self) return ZelDrvSend(&record->Dup, ZM_FORWARD, 0, p2);
    return 0;
}

int32_t Dispatch(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    const uint32_t m = message & 0xFFFFu;
    switch (m) {
    case ZM_DRIVER_EXTRA:
    case ZM_STACK_EXTRA:
    case ZM_PAGE_EXTRA:
    case ZM_ZONE_EXTRA:
        return static_cast<int32_t>(sizeof(Area));
    case ZM_GET_INSTANCE:
        if (!p2) return Failure(record, ZERR_BAD_PARAM);
        *reinterpret_cast<void **>(p2) = startup::LibraryInstance();
        return 0;
    default:
        break;
    }
    if (!record) return ZelDrvDefault2(record, message, p1, p2);
    Area &area = AreaOf(record);
    const bool driver = record->wType == ZEL_RECORD_DRIVER;
    if (!driver && IsTagSet(m) && !tags::IsLocalTag(static_cast<uint16_t>(p1))) {
        // The settings handed down to a stack, page or zone describe the
        // data that passes: they go on to the drivers behind, and none of
        // them lands in the adapter's own tags, which its children would
        // otherwise find in the driver record.
        return handler::PassDown(record, message, p1, p2, 0);
    }
    switch (m) {
    case ZM_INITIALIZE:
        if (!driver) break;
        if (int32_t r = SetUp(record, p2)) return r;
        break;
    case ZM_LINK:
        if (!driver || area.relinking) break;
        // Nothing of a link without a procedure or a record stays: a
        // procedure kept beside a cleared record is a link to nowhere.
        area.destination = ZelDrvHandle{};
        if (const auto *next = reinterpret_cast<const ZelDrvHandle *>(p1); next && next->lpfnProc && next->Self)
            area.destination = *next;
        return Relink(record);
    case ZM_GET_LINK:
        if (!driver || area.relinking) break;
        if (!p2) return Failure(record, ZERR_BAD_PARAM);
        *reinterpret_cast<ZelDrvHandle *>(p2) = area.destination.Self ? area.destination : ZelDrvHandle{};
        return 0;
    case ZM_TAG_SET_LONG:
        if (driver && static_cast<uint16_t>(p1) == kTagCompression && ZEL_HIWORD(p1) == 0)
            return Choose(record, message, p1, p2);
        break;
    case ZM_STACK_STARTED:
    case ZM_PAGE_STARTED:
    case ZM_ZONE_STARTED:
        if (record->Parent) {
            area = AreaOf(record->Parent);
            area.busy = 0;
            area.relinking = 0;
        }
        break;
    case ZM_END_DRIVER:
        if (driver) return EndDriver(record, message, p1, p2);
        break;
    case ZM_FORWARD:
        return Forward(record, p1, p2);
    case ZM_PUT_DATA:
        // A zone's data: the default gives the split its copy. A stack's
        // own bytes the default passes on down the pipe by itself.
        if (record->wType == ZEL_RECORD_ZONE && record->Destination.Self) {
            const int32_t r = ZelDrvSend(&record->Destination, message, p1, p2);
            if (r != 0) return r;
        }
        break;
    default:
        break;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

}  // namespace
}  // namespace zel::compression

using namespace zel;

ZEL_API int32_t ZEL_CALL CompressionZelMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    return StatusOf([&] { return compression::Dispatch(record, message, p1, p2); }, ZERR_CONTROL_SOFTWARE);
}
