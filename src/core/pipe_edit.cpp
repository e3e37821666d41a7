// Editing a pipe: finding its tail, appending to it, cutting it. Only the
// link messages are used, so a driver that answers them itself (a filter
// host, for one) is walked like any other.
//
// A pipe must not run in a circle: every pass down the pipe would then go
// round until the stack overflows. Appending refuses what would close a
// circle, and every walk keeps the records it met, so that a circle made
// by hand ends the walk instead of looping forever.

#include <zel/errors.h>
#include <zel/messages.h>
#include <zel/pipe.h>

#include <algorithm>
#include <vector>

#include "platform/common.h"
#include "runtime/c_boundary.h"

namespace {

using zel::Address;

// A link designates a driver when it can be sent to: Self is the record,
// the procedure what receives the messages.
bool Designates(const ZelDrvHandle &link) { return link.lpfnProc && link.Self; }

// The records one walk has met.
class Walk {
public:
    // False when record was met before or the walk is longer than a pipe
    // may be.
    bool Enter(const ZelDrvD *record) {
        if (Holds(record) || records_.size() >= ZEL_PIPE_DRIVERS_MAX) return false;
        records_.push_back(record);
        return true;
    }
    bool Holds(const ZelDrvD *record) const {
        return std::find(records_.begin(), records_.end(), record) != records_.end();
    }
    bool Shares(const Walk &other) const {
        return std::any_of(records_.begin(), records_.end(),
                           [&](const ZelDrvD *record) { return other.Holds(record); });
    }
    size_t size() const { return records_.size(); }

private:
    std::vector<const ZelDrvD *> records_;
};

int32_t AskLink(const ZelDrvHandle &driver, ZelDrvHandle *next) {
    *next = ZelDrvHandle{};
    return ZelDrvSend(&driver, ZM_GET_LINK, 0, Address(next));
}

// Walks from start to the last driver of its chain; *tail receives it and
// walk every record met. start must designate a driver.
int32_t FindTail(const ZelDrvHandle &start, Walk &walk, ZelDrvHandle *tail) {
    ZelDrvHandle current = start;
    if (!walk.Enter(current.Self)) return ZERR_BAD_PARAM;
    for (;;) {
        ZelDrvHandle next;
        if (int32_t status = AskLink(current, &next)) return status;
        if (!Designates(next)) break;
        if (!walk.Enter(next.Self)) return ZERR_BAD_PARAM;
        current = next;
    }
    *tail = current;
    return 0;
}

int32_t GetTail(const ZelDrvHandle *head, ZelDrvHandle *tail) {
    if (!head || !tail) return ZERR_BAD_PARAM;
    // A head without procedure designates no driver and is its own tail.
    if (!head->lpfnProc) {
        *tail = *head;
        return 0;
    }
    Walk walk;
    ZelDrvHandle found;
    if (int32_t status = FindTail(*head, walk, &found)) return status;
    *tail = found;
    return 0;
}

int32_t Append(const ZelDrvHandle *head, const ZelDrvHandle *added) {
    if (!head || !added) return ZERR_BAD_PARAM;
    if (!head->lpfnProc || !Designates(*added)) return ZERR_NOT_LOADED;
    Walk pipe;
    ZelDrvHandle tail;
    if (int32_t status = FindTail(*head, pipe, &tail)) return status;
    // The driver appended brings its own destinations along: none of them
    // may lie in the pipe already.
    Walk behind;
    ZelDrvHandle addedTail;
    if (int32_t status = FindTail(*added, behind, &addedTail)) return status;
    if (behind.Shares(pipe)) return ZERR_BAD_PARAM;
    if (pipe.size() + behind.size() > ZEL_PIPE_DRIVERS_MAX) return ZERR_BAD_PARAM;
    return ZelDrvSend(&tail, ZM_LINK, Address(added), 0);
}

int32_t ChopBefore(const ZelDrvHandle *head, const ZelDrvHandle *target) {
    if (!head || !target) return ZERR_BAD_PARAM;
    if (!head->lpfnProc) return ZERR_NOT_IN_PIPE;
    Walk walk;
    ZelDrvHandle current = *head;
    walk.Enter(current.Self);
    for (;;) {
        ZelDrvHandle next;
        if (int32_t status = AskLink(current, &next)) return status;
        if (!Designates(next)) return ZERR_NOT_IN_PIPE;
        // The record decides: a splice may have put another procedure in
        // front of the target since its handle was copied into the link.
        if (next.Self == target->Self) break;
        if (!walk.Enter(next.Self)) return ZERR_BAD_PARAM;
        current = next;
    }
    return ZelDrvSend(&current, ZM_LINK, 0, 0);
}


const ZelDrvHandle *AsHandle(const void *handle) { return static_cast<const ZelDrvHandle *>(handle); }

}  // namespace

ZEL_API int32_t ZEL_CALL ZelDrvGetTail(const void *head, ZelDrvHandle *pTail) {
    return zel::StatusOf([&] { return GetTail(AsHandle(head), pTail); });
}

ZEL_API int32_t ZEL_CALL ZelDrvAppend(const void *head, const ZelDrvHandle *pNew) {
    return zel::StatusOf([&] { return Append(AsHandle(head), pNew); });
}

ZEL_API int32_t ZEL_CALL ZelDrvChopBeforeDriver(const void *head, const ZelDrvHandle *pTarget) {
    return zel::StatusOf([&] { return ChopBefore(AsHandle(head), pTarget); });
}

ZEL_API int32_t ZEL_CALL ZelDrvChopTail(const void *head) {
    return zel::StatusOf([&] {
        ZelDrvHandle tail;
        if (int32_t status = GetTail(AsHandle(head), &tail)) return status;
        return ChopBefore(AsHandle(head), &tail);
    });
}
