// The record lifecycle of the default handler: driver records, the stack,
// page and zone records started and ended down the whole pipe, starting
// the data, and forwarding a record's settings to the next driver.
//
// Starts and ends cascade: a start at the head of a pipe repeats itself at
// every driver through the links of the new child, and an end runs down
// the same links, so the handler re-enters itself to the depth of the pipe.

#include "core/default_handler.h"

#include <zel/errors.h>
#include <zel/limits.h>
#include <zel/memory.h>
#include <zel/messages.h>
#include <zel/tags.h>

#include "platform/common.h"
#include "runtime/hooks.h"
#include "runtime/memory_internal.h"
#include "tags/choices.h"
#include "tags/tag_store.h"

namespace zel::handler {
namespace {

constexpr uint32_t kExtraFromStart = ZM_START_STACK - ZM_STACK_EXTRA;
constexpr uint32_t kStartedFromStart = ZM_STACK_STARTED - ZM_START_STACK;
constexpr uint32_t kEndFromStart = ZM_END_STACK - ZM_START_STACK;


// A private-area size as the driver answered it: 0 when it is usable, else
// the answer to the start. The size arrives as a status, so a negative one
// is the driver's refusal and an absurd one is not allocated.
int32_t RefusedExtra(const ZelDrvD *record, int32_t extra) {
    if (extra < 0) return extra;
    if (extra > ZEL_PRIVATE_AREA_MAX) return LocalAnswer(record, ZERR_BAD_PARAM);
    return 0;
}

ZelDrvD *NewRecord(int32_t extra) {
    return static_cast<ZelDrvD *>(
        ZelMemAlloc(static_cast<uint32_t>(sizeof(ZelDrvD) + static_cast<uint32_t>(extra)), ZEL_MEM_ZERO));
}

// Removes child from the parent's list of children, wherever it is in it.
// False when the list does not hold it.
bool Unlink(ZelDrvD *parent, const ZelDrvD *child) {
    for (ZelDrvD **link = &parent->Child; *link; link = &(*link)->Sib) {
        if (*link == child) {
            *link = child->Sib;
            return true;
        }
    }
    return false;
}

// A child whose driver answered its end without letting the default end
// it stays alive, but it no longer belongs to a parent that goes away.
void Orphan(ZelDrvD *parent, ZelDrvD *child) {
    if (!Unlink(parent, child)) return;
    child->Parent = nullptr;
    child->Sib = nullptr;
}

void FreeRecord(ZelDrvD *record) {
    choices::DeleteAll(record);
    tags::Delete(record, ZEL_TAG_LIST);
    ZelMemFree(record);
}

// The end message for a child: the one of its own level.
uint32_t EndMessageFor(const ZelDrvD *child, uint32_t parentEnd) {
    if (child->wType >= ZEL_RECORD_STACK && child->wType <= ZEL_RECORD_ZONE)
        return ZM_END_DRIVER + child->wType;
    return parentEnd < ZM_END_ZONE ? parentEnd + 1 : ZM_END_ZONE;
}

// Takes back a child whose start failed: a child whose driver saw it
// started is ended like any other (its driver may have set things up);
// one whose start was refused is only unlinked and freed.
void UndoStart(ZelDrvD *parent, ZelDrvD *child, bool started, uint32_t start) {
    if (started) {
        SendThroughOwnProcedure(child, child, start + kEndFromStart, 0, 0);
        Orphan(parent, child);
        return;
    }
    Unlink(parent, child);
    FreeRecord(child);
}

// ---- Forwarding ---------------------------------------------------------------

int32_t ForwardIntegers(ZelDrvD *record, const ZelDrvHandle *target, uint16_t tag, uint16_t type,
                        uint32_t length) {
    if (length < 4) {
        for (uint32_t j = 0; j < length; ++j) {
            int32_t value = 0;
            if (int32_t status = SendToSelf(record, ZM_TAG_GET_LONG, ZEL_PACK(tag, j), Address(&value)))
                return status;
            if (int32_t status = ZelDrvSend(target, ZM_TAG_SET_LONG, ZEL_PACK(tag, j),
                                            static_cast<uint32_t>(value)))
                return status;
        }
        return 0;
    }
    uintptr_t values = 0;
    if (int32_t status = SendToSelf(record, ZM_TAG_GET_LONG_MANY, ZEL_PACK(tag, length), Address(&values)))
        return status;
    uint32_t set = type == ZEL_TYPE_BYTE    ? ZM_TAG_SET_BYTE_MANY
                   : type == ZEL_TYPE_SHORT ? ZM_TAG_SET_SHORT_MANY
                                            : ZM_TAG_SET_LONG_MANY;
    return ZelDrvSend(target, set, ZEL_PACK(tag, length), values);
}

int32_t ForwardText(ZelDrvD *record, const ZelDrvHandle *target, uint16_t tag, uint32_t length) {
    // One byte more than the value and zero-filled: the text read may be
    // cut below its terminator, or empty.
    uint64_t size = uint64_t{length} + 1;
    memory::SharedBlock<char> text(
        size <= 0xFFFFFFFFu ? static_cast<char *>(ZelMemAlloc(static_cast<uint32_t>(size), ZEL_MEM_ZERO))
                            : nullptr);
    if (!text) return LocalAnswer(record, ZERR_NO_MEMORY);
    if (int32_t status = SendToSelf(record, ZM_TAG_GET_ASCII, ZEL_PACK(tag, length), Address(text.get())))
        return status;
    return ZelDrvSend(target, ZM_TAG_SET_ASCII, tag, Address(text.get()));
}

int32_t ForwardRationals(ZelDrvD *record, const ZelDrvHandle *target, uint16_t tag, uint32_t length) {
    for (uint32_t j = 0; j < length; ++j) {
        int32_t pair[2] = {0, 0};
        if (int32_t status = SendToSelf(record, ZM_TAG_GET_RATIONAL, ZEL_PACK(tag, j), Address(pair)))
            return status;
        if (int32_t status = ZelDrvSend(target, ZM_TAG_SET_RATIONAL, ZEL_PACK(tag, j), Address(pair)))
            return status;
    }
    return 0;
}

// Copies the record's own tags (not its ancestors') to target.
int32_t ForwardOwnTags(ZelDrvD *record, const ZelDrvHandle *target) {
    uint32_t count = 0;
    if (int32_t status = SendToSelf(record, ZM_TAG_GET_LENGTH, ZEL_TAG_LIST, Address(&count))) return status;
    for (uint32_t i = 0; i < count && i <= 0xFFFF; ++i) {
        int32_t number = 0;
        if (int32_t status = SendToSelf(record, ZM_TAG_GET_LONG, ZEL_PACK(ZEL_TAG_LIST, i), Address(&number)))
            return status;
        auto tag = static_cast<uint16_t>(number);
        if (tags::IsLocalTag(tag)) continue;
        uint16_t type = 0;
        uint32_t length = 0;
        if (int32_t status = SendToSelf(record, ZM_TAG_GET_TYPE, tag, Address(&type))) return status;
        if (int32_t status = SendToSelf(record, ZM_TAG_GET_LENGTH, tag, Address(&length))) return status;
        if (int32_t status = ZelDrvSend(target, ZM_TAG_SET_LENGTH, tag, length)) return status;
        int32_t status = 0;
        switch (type) {
        case ZEL_TYPE_BYTE:
        case ZEL_TYPE_SHORT:
        case ZEL_TYPE_LONG:
            status = ForwardIntegers(record, target, tag, type, length);
            break;
        case ZEL_TYPE_ASCII:
            status = ForwardText(record, target, tag, length);
            break;
        case ZEL_TYPE_RATIONAL:
            status = ForwardRationals(record, target, tag, length);
            break;
        default:
            break;
        }
        if (status) return status;
    }
    return 0;
}

}  // namespace

int32_t StartDriver(ZelDrvHandle *loader) {
    if (!loader || !loader->lpfnProc) return LocalAnswer(nullptr, ZERR_BAD_PARAM);
    int32_t extra = loader->lpfnProc(loader->Self, ZM_DRIVER_EXTRA, 0, 0);
    if (int32_t refused = RefusedExtra(nullptr, extra)) return refused;
    ZelDrvD *record = NewRecord(extra);
    if (!record) return LocalAnswer(nullptr, ZERR_NO_MEMORY);
    record->wType = ZEL_RECORD_DRIVER;
    record->Size = sizeof(ZelDrvD);
    record->ChoiceDriver = loader;
    record->lpfnProc = loader->lpfnProc;
    record->Companion = loader->Companion;
    record->Self = record;
    loader->Self = record;
    return 0;
}

int32_t StartChild(ZelDrvD *parent, uint32_t message, uintptr_t p1, ZelDrvHandle *handle) {
    uint32_t start = ZM_MESSAGE(message);
    if (!handle) return LocalAnswer(parent, ZERR_BAD_PARAM);
    // Children of a record that hosts a filter chain run through the filter
    // host's child procedure, so that their data reaches the chain.
    ZelDrvProc childProcedure = parent->lpfnProc;
    if (parent->FilterMain) {
        childProcedure = hooks::filterChildMain.Get();
        if (!childProcedure) return LocalAnswer(parent, ZERR_NO_FUNCTION);
    }
    int32_t extra = SendToSelf(parent, start - kExtraFromStart, 0, 0);
    if (int32_t refused = RefusedExtra(parent, extra)) return refused;
    ZelDrvD *child = NewRecord(extra);
    if (!child) return LocalAnswer(parent, ZERR_NO_MEMORY);

    child->wType = static_cast<uint16_t>(start - ZM_START_DRIVER);
    child->lpfnProc = childProcedure;
    child->Self = child;
    child->Size = sizeof(ZelDrvD);
    child->Error = parent->Error;
    child->ChoiceDriver = parent->ChoiceDriver;
    child->Filter = parent->Filter;
    child->lpfnOld = parent->lpfnOld;
    child->FilterMain = parent->FilterMain;
    child->Parent = parent;
    child->Sib = parent->Child;
    parent->Child = child;
    *handle = *ZEL_RECORD_HANDLE(child);

    int32_t status = SendToSelf(child, start + kStartedFromStart, 0, 0);
    bool started = status == 0;
    if (status == 0 && parent->Dup.Self)
        status = ZelDrvSend(&parent->Dup, message, p1, Address(&child->Dup));
    if (status == 0 && parent->Destination.Self) {
        status = ZelDrvSend(&parent->Destination, message, p1, Address(&child->Destination));
        if (status != 0 && child->Dup.Self) {
            // The split side's child goes again, and with it the link to it.
            ZelDrvSend(&child->Dup, start + kEndFromStart, 0, 0);
            child->Dup = ZelDrvHandle{};
        }
    }
    if (status < 0) {
        UndoStart(parent, child, started, start);
        *handle = ZelDrvHandle{};
        return status;
    }
    return 0;
}

int32_t EndRecord(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    uint32_t end = ZM_MESSAGE(message);
    int32_t result = 0;
    auto keep = [&result](int32_t answer) {
        if (result >= 0) result = answer;
    };

    // Children first: a child's end runs down its own links, which lead to
    // the children of the records this one links to, so those must still
    // be alive when it does.
    while (ZelDrvD *child = record->Child) {
        keep(SendThroughOwnProcedure(record, child, EndMessageFor(child, end), 0, 0));
        if (record->Child == child) Orphan(record, child);
    }
    if (end != ZM_END_DRIVER) {
        if (record->Destination.Self) {
            keep(ZelDrvSend(&record->Destination, message, p1, p2));
            record->Destination.Self = nullptr;
        }
        if (record->Dup.Self) {
            keep(ZelDrvSend(&record->Dup, message, p1, p2));
            record->Dup.Self = nullptr;
        }
    }
    if (record->Parent) Unlink(record->Parent, record);
    FreeRecord(record);
    return result;
}

int32_t StartData(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    if (record->Destination.Self) {
        int32_t status = ZelDrvSend(&record->Destination, message, p1, p2);
        if (status < 0) return status;
    }
    int32_t status = SendToSelf(record, ZM_DATA_STARTED, p1, p2);
    if (status < 0 || !record->Dup.Self) return status;
    // The split's own start of the data tells it that the data started.
    return ZelDrvSend(&record->Dup, ZM_START_DATA, p1, p2);
}

int32_t Forward(ZelDrvD *record, const ZelDrvHandle *target, uintptr_t p2) {
    bool ownDestination = target == nullptr;
    if (ownDestination) target = &record->Destination;
    if (target->Self) {
        if (int32_t status = ForwardOwnTags(record, target)) return status;
        // The ancestors' tags follow, so a tag that the record and an
        // ancestor both hold arrives with the ancestor's value.
        if (record->Parent) {
            if (int32_t status = SendThroughOwnProcedure(record, record->Parent, ZM_FORWARD,
                                                         Address(target), p2))
                return status;
        }
        if (ownDestination) {
            int32_t status = ZelDrvSend(target, ZM_FORWARD, 0, 0);
            if (status < 0) return status;
        }
    }
    if (record->Dup.Self && ownDestination) return ZelDrvSend(&record->Dup, ZM_FORWARD, 0, p2);
    return 0;
}

}  // namespace zel::handler
