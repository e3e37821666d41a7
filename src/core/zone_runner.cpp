// Running one zone through a pipe: a stack, a page and a zone started at
// the head, the settings forwarded, the data started and pulled until the
// zone ends, then the three ended again. ZelRunZone does it in one call;
// the step-wise functions let the application look at every buffer.
//
// The two forms combine their end answers differently, and callers rely
// on both: the one-call form keeps the first negative answer (a later
// non-negative answer replaces an earlier non-negative one), the step-wise
// form keeps the first non-zero answer.

#include <zel/errors.h>
#include <zel/memory.h>
#include <zel/messages.h>
#include <zel/pipe.h>

#include "platform/common.h"
#include "runtime/c_boundary.h"

namespace {

using zel::Address;

bool Started(const ZelDrvHandle &level) { return level.lpfnProc != nullptr; }

// "End of zone." in whatever form the driver answers it.
bool EndsZone(int32_t answer) { return ZelErrorNumber(answer) == ZERR_END_OF_ZONE; }

// Starts one level through parent into *level. A start that claims success
// but leaves the handle without a driver gives nothing to send to: it
// counts as a failure of the driver's software. On failure the handle is
// left clear, so that nothing is ended through it.
int32_t StartLevel(const ZelDrvHandle &parent, uint32_t start, ZelDrvHandle *level, bool zeroOnly) {
    *level = ZelDrvHandle{};
    int32_t answer = ZelDrvSend(&parent, start, 0, Address(level));
    bool failed = zeroOnly ? answer != 0 : answer < 0;
    if (!failed && !(level->lpfnProc && level->Self)) {
        answer = ZERR_CONTROL_SOFTWARE;
        failed = true;
    }
    if (failed) *level = ZelDrvHandle{};
    return answer;
}

int32_t RunZone(const ZelDrvHandle *head, void *buffer, uint16_t count) {
    if (!head) return ZERR_BAD_PARAM;
    if (!head->lpfnProc) return ZERR_NOT_LOADED;
    ZelDrvHandle stack{}, page{}, zone{};
    int32_t r = StartLevel(*head, ZM_START_STACK, &stack, false);
    if (r < 0) return r;
    r = StartLevel(stack, ZM_START_PAGE, &page, false);
    if (r >= 0) r = StartLevel(page, ZM_START_ZONE, &zone, false);
    if (r >= 0) {
        r = ZelDrvSend(&zone, ZM_FORWARD, 0, 0);
        if (r >= 0) r = ZelDrvSend(&zone, ZM_START_DATA, 0, 0);
        if (r >= 0) {
            int32_t answer;
            do {
                answer = ZelDrvSend(&zone, ZM_PUT_DATA, ZEL_PACK(count, 0), Address(buffer));
            } while (answer >= 0);
            r = EndsZone(answer) ? 0 : answer;
        }
    }
    auto end = [&r](const ZelDrvHandle &level, uint32_t message) {
        if (!Started(level)) return;
        int32_t answer = ZelDrvSend(&level, message, 0, 0);
        if (r >= 0) r = answer;
    };
    end(zone, ZM_END_ZONE);
    end(page, ZM_END_PAGE);
    end(stack, ZM_END_STACK);
    return r;
}

int32_t RunDone(ZelDrvRunContext *context) {
    if (!context) return ZERR_CONTROL_SOFTWARE;
    int32_t r = 0;
    auto end = [&r](const ZelDrvHandle &level, uint32_t message) {
        if (!Started(level)) return;
        int32_t answer = ZelDrvSend(&level, message, 0, 0);
        if (r == 0) r = answer;
    };
    end(context->Zone, ZM_END_ZONE);
    end(context->Page, ZM_END_PAGE);
    end(context->Stack, ZM_END_STACK);
    ZelMemFreePtr(context);
    return r;
}

int32_t RunStart(const ZelDrvHandle *head, ZelDrvRunContext **out) {
    if (!out) return ZERR_BAD_PARAM;
    *out = nullptr;
    if (!head) return ZERR_BAD_PARAM;
    if (!head->lpfnProc) return ZERR_NOT_LOADED;
    auto *context = static_cast<ZelDrvRunContext *>(ZelMemAllocPtr(sizeof(ZelDrvRunContext), ZEL_MEM_ZERO));
    if (!context) return ZERR_NO_MEMORY;
    int32_t r = StartLevel(*head, ZM_START_STACK, &context->Stack, true);
    if (r == 0) r = StartLevel(context->Stack, ZM_START_PAGE, &context->Page, true);
    if (r == 0) r = StartLevel(context->Page, ZM_START_ZONE, &context->Zone, true);
    if (r == 0) {
        *out = context;
        return 0;
    }
    RunDone(context);
    return r;
}

int32_t RunStep(ZelDrvRunContext *context, void *buffer, uint16_t a, uint16_t b) {
    if (!context || !Started(context->Zone)) return ZERR_CONTROL_SOFTWARE;
    if (!context->DataStarted) {
        if (int32_t r = ZelDrvSend(&context->Zone, ZM_FORWARD, 0, 0)) return r;
        if (int32_t r = ZelDrvSend(&context->Zone, ZM_START_DATA, 0, 0)) return r;
        context->DataStarted = 1;
    }
    return ZelDrvSend(&context->Zone, ZM_PUT_DATA, ZEL_PACK(a, b), Address(buffer));
}


}  // namespace

ZEL_API int32_t ZEL_CALL ZelRunZone(const void *head, void *buffer, uint16_t count) {
    return zel::StatusOf([&] { return RunZone(static_cast<const ZelDrvHandle *>(head), buffer, count); });
}

ZEL_API int32_t ZEL_CALL ZelDrvRunStart(const void *head, ZelDrvRunContext **ppContext) {
    return zel::StatusOf([&] { return RunStart(static_cast<const ZelDrvHandle *>(head), ppContext); });
}

ZEL_API int32_t ZEL_CALL ZelDrvRunStep(ZelDrvRunContext *context, void *buffer, uint16_t a, uint16_t b) {
    return zel::StatusOf([&] { return RunStep(context, buffer, a, b); });
}

ZEL_API int32_t ZEL_CALL ZelDrvRunDone(ZelDrvRunContext *context) {
    return zel::StatusOf([&] { return RunDone(context); });
}
