// Filter hosting: the splice, adding and removing a chain of filters
// behind a driver, and the three procedures of the host (the hosting
// driver record's, its children's and the callback driver's). The chain
// itself (routing, building, taking apart) is in host_chain.cpp.
//
// Everything lives in the State of the hosting record (its Filter field),
// which its stack, page and zone records share and the callback driver's
// records point to; no state is the process's.

#include <zel/errors.h>
#include <zel/filterhost.h>
#include <zel/filters.h>
#include <zel/limits.h>
#include <zel/loader.h>
#include <zel/messages.h>
#include <zel/tags.h>
#include <zel/ui.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "core/error_texts.h"
#include "filters/host_state.h"
#include "runtime/c_boundary.h"
#include "runtime/hooks.h"
#include "runtime/startup.h"

namespace zel::host {

int32_t Packed(const ZelDrvD *record, int32_t code) {
    if (code >= 0 || (static_cast<uint32_t>(code) >> 16) != 0xFFFFu) return code;
    return static_cast<int32_t>(static_cast<uint32_t>(code) << 16 | (record ? record->Error : 0u));
}

ZelDrvD *TagOwnerRecord(ZelDrvD *record, uint16_t tag) {
    State *state = StateOf(record);
    if (!state || !state->routesBuilt) return record;
    const int32_t owner = OwnerOf(*state, tag);
    if (owner < 0 || static_cast<uint32_t>(owner) >= state->nElements) return record;
    ZelDrvD *element = state->lpElements[owner].Self;
    return element ? element : record;
}

namespace {

constexpr uint32_t kEndOfZoneBoth = 0xEE56EE56u;

template <typename T>
T *Out(uintptr_t word) {
    return reinterpret_cast<T *>(word);
}

bool EndsZone(int32_t answer) { return ZelErrorNumber(answer) == ZERR_END_OF_ZONE; }

// ---- Questions ------------------------------------------------------------

std::string LibraryText(int number) { return std::string(texts::LibraryText(number).value_or("")); }

// "Filter Error": whether the user wants the filter setting removed. No
// UI in the program, or a question that cannot be shown, answers No.
bool UserRemovesFilter(const std::string &name) {
    hooks::PromptFunction ask = hooks::prompt.Get();
    if (!ask) return false;
    const std::string caption = LibraryText(4614);
    std::string text = LibraryText(4612);
    if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, name);
    ZelUiPromptInfo prompt{};
    prompt.cbSize = sizeof prompt;
    prompt.dwKind = ZEL_UI_PROMPT_YESNO;
    prompt.lpszCaption = caption.c_str();
    prompt.lpszText = text.c_str();
    char answer[ZEL_UI_ANSWER_SIZE] = {};
    return ask(&prompt, answer, sizeof answer) == ZEL_UI_YES;
}

// ---- Adding and removing -------------------------------------------------------

std::vector<std::string> SplitNames(std::string_view list) {
    std::vector<std::string> names;
    while (true) {
        const size_t bar = list.find('|');
        std::string_view name = list.substr(0, bar);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        if (!name.empty()) names.emplace_back(name);
        if (bar == std::string_view::npos) return names;
        list.remove_prefix(bar + 1);
    }
}

// Unloads what an add loaded and frees the state; the handle and record
// get their own procedure back.
void Discard(ZelDrvHandle *handle, State *state) {
    ZelDrvD *record = state->record;
    if (state->lpfnDriver) {
        ZelDrvUnsplice(handle, state->lpfnDriver);
        ZelDrvSend(handle, ZM_LINK, 0, 0);
    }
    for (uint32_t i = state->nElements; i-- > 0;) ZelDrvUnload(&state->lpElements[i]);
    if (state->Callback.Self) state->Callback.Self->Filter = nullptr;
    if (state->Callback.lpfnProc) ZelDrvUnload(&state->Callback);
    record->Filter = nullptr;
    record->FilterMain = nullptr;
    delete state;
}

int32_t Add(ZelDrvHandle *handle, const char *filterList) {
    if (!handle || !filterList) return ZERR_BAD_PARAM;
    if (!handle->lpfnProc || !handle->Self) return ZERR_NOT_LOADED;
    ZelDrvD *record = handle->Self;
    if (record->Filter || record->FilterMain) return ZERR_INVALID_STATE;
    const std::vector<std::string> names = SplitNames(std::string_view(filterList, strnlen(filterList, 0x10000)));
    if (names.empty()) return ZERR_BAD_PARAM;

    auto *state = new (std::nothrow) State;
    if (!state) return ZERR_NO_MEMORY;
    state->record = record;
    record->Filter = state;
    state->nCapacity = static_cast<uint32_t>(names.size()) + 1;
    state->lpElements.reset(new (std::nothrow) ZelDrvHandle[state->nCapacity]());
    if (!state->lpElements) {
        record->Filter = nullptr;
        delete state;
        return ZERR_NO_MEMORY;
    }

    state->lpfnCallback = ZelFilterCallback;
    int32_t r = ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(ZelFilterCallback), &state->Callback, ZEL_LOAD_PROCEDURE);
    if (r != 0) {
        state->Callback = ZelDrvHandle{};
        Discard(handle, state);
        return r;
    }
    state->Callback.Self->Filter = state;

    for (const std::string &name : names) {
        ZelDrvHandle *element = &state->lpElements[state->nElements];
        // The module is the name before a comma; the whole element reaches
        // the filter at its initialization, argument included.
        const std::string stem = name.substr(0, name.find(','));
        r = stem.empty() ? ZERR_BAD_PARAM : ZelDrvLoad(nullptr, stem.c_str(), element, 0);
        if (ZelErrorNumber(r) == ZERR_FILE_NOT_FOUND) r = UserRemovesFilter(stem) ? ZERR_FILTER_REMOVED : ZERR_FILE_NOT_FOUND;
        if (r != 0) {
            Discard(handle, state);
            return r;
        }
        state->elementNames.push_back(name);
        ++state->nElements;
        if (!state->lpfnDriver) {
            ZelDrvSplice(handle, &state->lpfnDriver, ZelFilterMain, 0);
            record->FilterMain = ZelFilterMain;
            // Pull mode: the driver's destination becomes the callback.
            ZelDrvSend(handle, ZM_LINK, 0, 0);
            state->bToCallback = 1;
        }
    }
    ZelDrvHandle *adapter = &state->lpElements[state->nElements];
    r = ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(CompressionZelMain), adapter, ZEL_LOAD_PROCEDURE);
    if (r != 0) {
        *adapter = ZelDrvHandle{};
        Discard(handle, state);
        return r;
    }
    state->elementNames.emplace_back();
    ++state->nElements;
    state->Tail = ZelDrvHandle{};
    return 0;
}

// Ends the stacks still open on the driver while the chain behind them
// still stands, so that their ends run down records that are alive.
void EndOpenStacks(State &state) {
    ZelDrvD *record = state.record;
    while (ZelDrvD *child = record->Child) {
        const uint32_t end = child->wType >= ZEL_RECORD_STACK && child->wType <= ZEL_RECORD_ZONE
                                 ? ZM_END_DRIVER + child->wType
                                 : ZM_END_STACK;
        ZelDrvSend(child, end, 0, 0);
        if (record->Child == child) break;  // the driver keeps it: its own end deals with it
    }
}

int32_t Remove(ZelDrvHandle *handle) {
    if (!handle || !handle->Self) return 0;
    ZelDrvD *record = handle->Self;
    State *state = StateOf(record);
    if (!state) return 0;
    EndOpenStacks(*state);
    if (state->lpfnDriver) ZelDrvUnsplice(handle, state->lpfnDriver);
    TakeApart(*state, true);
    // The driver loses its destination (the chain's head or the callback).
    if (state->lpfnDriver) ZelDrvSend(handle, ZM_LINK, 0, 0);
    if (state->Callback.Self) state->Callback.Self->Filter = nullptr;
    if (state->Callback.lpfnProc) ZelDrvUnload(&state->Callback);
    record->Filter = nullptr;
    record->FilterMain = nullptr;
    delete state;
    return 0;
}

// ---- Pull mode -------------------------------------------------------------------

void OpenStore(State &state) {
    state.hStore = std::make_unique<Store>();
    if (!state.lpBuffer) state.lpBuffer.reset(new uint8_t[kBufferBytes]);
    state.bEnded = 0;
    state.pendingError = 0;
}

void CloseStore(State &state) {
    state.hStore.reset();
    state.lpBuffer.reset();
}

// record and the records still open under it leave the chain: an end of
// the chain's stack has ended its pages and zones too, and a page of the
// driver that ends later must not end them again.
void UnlinkFromChain(State &state, ZelDrvD *record) {
    for (ZelDrvD *child = record->Child; child; child = child->Sib) UnlinkFromChain(state, child);
    if (record->Destination.Self) state.lpfnDriver(record, ZM_LINK, 0, 0);
}

// The chain's own records behind record end: every element finishes the
// zone (or stack) and delivers what it holds into the store; then the
// record leaves the chain, which has no records of that level any more.
void EndChainBehind(State &state, ZelDrvD *record, uint32_t end) {
    if (record->Destination.Self) ZelDrvSend(&record->Destination, end, 0, 0);
    UnlinkFromChain(state, record);
}

int32_t Pull(State &state, ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    const bool stack = record->wType == ZEL_RECORD_STACK;
    size_t count = ZEL_LOWORD(p1);
    auto *buffer = Out<uint8_t>(p2);
    if (count == 0) return 0;
    if (!buffer) return Packed(record, ZERR_BAD_PARAM);
    if (state.pendingError) {
        const int32_t error = state.pendingError;
        state.pendingError = 0;
        return error;
    }
    if (stack && !state.bStackEnded) {
        // The stack's own bytes come as the chain's stack ends.
        OpenStore(state);
        state.bEnded = 1;
        state.bStackEnded = 1;
        EndChainBehind(state, record, ZM_END_STACK);
    }
    if (!state.hStore) {
        if (state.bEnded) return static_cast<int32_t>(kEndOfZoneBoth);
        OpenStore(state);  // data pulled before ZM_START_DATA
    }
    size_t placed = 0;
    while (placed < count) {
        const size_t got = state.hStore->Read(buffer + placed, count - placed);
        placed += got;
        if (got > 0) continue;
        if (state.bEnded) {
            state.hStore.reset();
            break;
        }
        const uint32_t ask = std::max<uint32_t>(kAskBytes, static_cast<uint32_t>(count));
        const int32_t answer =
            state.lpfnDriver(record, message, ask, reinterpret_cast<uintptr_t>(state.lpBuffer.get()));
        if (EndsZone(answer)) {
            state.bEnded = 1;
            EndChainBehind(state, record, ZM_END_ZONE);
        } else if (answer < 0) {
            // Bytes already placed are the answer now; the error comes
            // with the next pull.
            if (placed == 0) return answer;
            state.pendingError = answer;
            break;
        }
    }
    if (placed == 0 && state.bEnded) return static_cast<int32_t>(kEndOfZoneBoth);
    return static_cast<int32_t>(placed);
}

bool PullMode(const State &state, const ZelDrvD *record) {
    return state.bToCallback && (record->wType == ZEL_RECORD_ZONE || record->wType == ZEL_RECORD_STACK);
}

// ---- The hosting record ---------------------------------------------------------

bool IsRoutedTag(uint32_t m) {
    switch (m) {
    case ZM_TAG_GET_LONG:
    case ZM_TAG_GET_RATIONAL:
    case ZM_TAG_GET_ASCII:
    case ZM_TAG_GET_LENGTH:
    case ZM_TAG_SET_ASCII:
    case ZM_TAG_SET_LONG:
    case ZM_TAG_SET_RATIONAL:
    case ZM_TAG_SET_LENGTH:
    case ZM_TAG_GET_FLAGS:
    case ZM_TAG_GET_TYPE:
    case ZM_TAG_SET_LONG_MANY:
    case ZM_TAG_SET_SHORT_MANY:
    case ZM_TAG_SET_BYTE_MANY:
    case ZM_TAG_GET_LONG_MANY:
        return true;
    default:
        return m >= ZM_CHOICE_GET_COUNT && m <= ZM_CHOICE_GET_FLAGS;
    }
}

bool IsThroughHost(uint32_t m) {
    return (m >= ZM_TAG_GET_LONG_DEFAULT && m <= ZM_TAG_GET_LENGTH_DEFAULT) || m == ZM_TAG_SET_DEFAULT ||
           m == ZM_TAG_SAVE_VALUE || m == ZM_TAG_FLUSH_VALUE || m == ZM_TAG_RESTORE_VALUE;
}

// The routing table, built with every element when nobody built it yet.
int32_t EnsureRoutes(State &state) {
    if (state.routesBuilt || state.building) return 0;
    return BuildRoutes(state, state.nElements);
}

int32_t Routed(State &state, ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    if (int32_t r = EnsureRoutes(state)) return Packed(record, r);
    const int32_t owner = OwnerOf(state, ZEL_LOWORD(p1));
    if (owner < 0) return state.lpfnDriver(record, message, p1, p2);
    const ZelDrvHandle &element = state.lpElements[owner];
    return element.lpfnProc(element.Self, message, p1, p2);
}

// Tag 0 and pseudo-tag 0x5F2, answered from the table and the elements.
int32_t Listing(State &state, ZelDrvD *record, uint32_t m, uint16_t tag, uint16_t index, uintptr_t p2) {
    if (tag == ZEL_TAG_LIST && !state.building) {
        // A count starts an enumeration: the driver's tags as they are now.
        if (m == ZM_TAG_GET_LENGTH || !state.routesBuilt) {
            if (int32_t r = BuildRoutes(state, state.nElements)) return Packed(record, r);
        }
    }
    const uint32_t size = tag == ZEL_TAG_LIST ? static_cast<uint32_t>(state.lpRoutes.size()) : state.nElements;
    if (!p2) return Packed(record, ZERR_BAD_PARAM);
    if (m == ZM_TAG_GET_LENGTH) {
        *Out<uint32_t>(p2) = size;
        return 0;
    }
    if (index >= size) return Packed(record, ZERR_BAD_PARAM);
    if (tag == ZEL_TAG_LIST)
        *Out<int32_t>(p2) = state.lpRoutes[index].tag;
    else
        *Out<ZelDrvHandle>(p2) = state.lpElements[index];
    return 0;
}

// The message goes to the driver with the record's procedure this one for
// the call, so that what the default handler asks of the record is routed.
int32_t ThroughHost(State &state, ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    const ZelDrvProc own = record->lpfnProc;
    record->lpfnProc = record->FilterMain ? record->FilterMain : ZelFilterMain;
    const int32_t r = state.lpfnDriver(record, message, p1, p2);
    record->lpfnProc = own;
    return r;
}

// The chain end's destination as the application sees it: the callback
// is the host's own, never a destination of the application's.
int32_t GetLink(State &state, ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    const int32_t r = state.Tail.lpfnProc ? ZelDrvSend(&state.Tail, message, p1, p2) : state.lpfnDriver(record, message, p1, p2);
    auto *out = Out<ZelDrvHandle>(p2);
    if (r == 0 && out && out->Self && out->Self == state.Callback.Self) *out = ZelDrvHandle{};
    return r;
}

int32_t Link(State &state, ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    const auto *next = Out<const ZelDrvHandle>(p1);
    state.bToCallback = next ? 0 : 1;
    if (!next) p1 = reinterpret_cast<uintptr_t>(&state.Callback);
    if (state.Tail.lpfnProc) return ZelDrvSend(&state.Tail, message, p1, p2);
    return state.lpfnDriver(record, message, p1, p2);
}

int32_t MainDispatch(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    State *state = StateOf(record);
    if (!state || !state->lpfnDriver) return Packed(record, ZERR_NOT_LOADED);
    const uint32_t m = ZM_MESSAGE(message);
    const uint16_t tag = ZEL_LOWORD(p1);
    if ((m == ZM_TAG_GET_LONG || m == ZM_TAG_GET_LENGTH) && (tag == ZEL_TAG_LIST || tag == ZEL_TAG_FILTER_ELEMENTS))
        return Listing(*state, record, m, tag, ZEL_HIWORD(p1), p2);
    if (IsRoutedTag(m)) return Routed(*state, record, message, p1, p2);
    if (IsThroughHost(m)) return ThroughHost(*state, record, message, p1, p2);
    switch (m) {
    case ZM_LINK:
        return Link(*state, record, message, p1, p2);
    case ZM_GET_LINK:
        return GetLink(*state, record, message, p1, p2);
    case ZM_TAG_SAVE_FILE:
    case ZM_TAG_RESTORE_FILE: {
        const char *section = Out<const char>(p1);
        if (!section || !section[0]) {
            if (int32_t r = EnsureRoutes(*state)) return Packed(record, r);
            p1 = reinterpret_cast<uintptr_t>(state->lpszNames.c_str());
        }
        return state->lpfnDriver(record, message, p1, p2);
    }
    case ZM_INITIALIZE:
        if (!state->Tail.lpfnProc && !state->building) return BuildChain(*state, message, p1, p2);
        break;
    case ZM_END_DRIVER:
        return 0;
    case ZM_END_ZONE:
        CloseStore(*state);
        break;
    case ZM_START_DATA:
        if (state->bToCallback) OpenStore(*state);
        break;
    case ZM_PUT_DATA:
        // Only a zone's (or a stack's) pull has a chain behind it to end;
        // data at the driver record is the driver's.
        break;
    default:
        break;
    }
    return state->lpfnDriver(record, message, p1, p2);
}

// ---- The children --------------------------------------------------------

int32_t ChildDispatch(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    State *state = StateOf(record);
    if (!state || !state->lpfnDriver) return ZelDrvDefault2(record, message, p1, p2);
    const uint32_t m = ZM_MESSAGE(message);
    switch (m) {
    case ZM_GET_LINK:
        if (state->Tail.lpfnProc) return GetLink(*state, record, message, p1, p2);
        break;
    case ZM_STACK_STARTED:
        if (state->wStartState == kNoStart) state->wStartState = kStackStarted;
        state->bStackEnded = 0;
        break;
    case ZM_PAGE_STARTED:
        if (state->wStartState == kStackStarted) state->wStartState = kPageStarted;
        break;
    case ZM_ZONE_STARTED:
        if (state->wStartState == kPageStarted) state->wStartState = kZoneStarted;
        break;
    case ZM_START_DATA:
        if (state->wStartState == kZoneStarted) {
            // Started without its settings forwarded: the chain gets them now.
            if (int32_t r = ZelDrvSend(record, ZM_FORWARD, 0, 0)) return r;
        }
        state->wStartState = kNoStart;
        if (state->bToCallback && record->wType == ZEL_RECORD_ZONE) OpenStore(*state);
        break;
    case ZM_FORWARD:
        state->wStartState = kNoStart;
        break;
    case ZM_END_ZONE:
        CloseStore(*state);
        break;
    case ZM_END_STACK:
        if (state->bStackEnded) CloseStore(*state);
        break;
    case ZM_PUT_DATA:
        if (PullMode(*state, record)) return Pull(*state, record, message, p1, p2);
        break;
    default:
        break;
    }
    return state->lpfnDriver(record, message, p1, p2);
}

// ---- The callback driver ----------------------------------------------------------

int32_t CallbackDispatch(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    const uint32_t m = ZM_MESSAGE(message);
    if (m == ZM_GET_INSTANCE) {
        if (!p2) return Packed(record, ZERR_BAD_PARAM);
        *Out<void *>(p2) = startup::LibraryInstance();
        return 0;
    }
    if (m == ZM_PUT_DATA && record) {
        State *state = StateOf(record);
        const size_t count = ZEL_LOWORD(p1);
        // Outside a pull there is nobody to hand data to: it is dropped.
        if (state && state->hStore && count > 0 && p2) {
            if (!state->hStore->Write(Out<const uint8_t>(p2), count)) return Packed(record, ZERR_NO_MEMORY);
        }
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

}  // namespace
}  // namespace zel::host

using namespace zel;

ZEL_API int32_t ZEL_CALL ZelDrvSplice(ZelDrvHandle *handle, ZelDrvProc *saveSlot, ZelDrvProc procedure, uintptr_t) {
    if (!handle || !procedure) return ZERR_BAD_PARAM;
    if (saveSlot) *saveSlot = handle->lpfnProc;
    handle->lpfnProc = procedure;
    return 0;
}

ZEL_API int32_t ZEL_CALL ZelDrvUnsplice(ZelDrvHandle *handle, ZelDrvProc procedure) {
    if (!handle) return ZERR_BAD_PARAM;
    handle->lpfnProc = procedure;
    if (handle->Self) handle->Self->lpfnProc = procedure;
    return 0;
}

ZEL_API int32_t ZEL_CALL ZelDrvFilterAdd(ZelDrvHandle *handle, const char *filterList) {
    return StatusOf([&] { return host::Add(handle, filterList); });
}

ZEL_API int32_t ZEL_CALL ZelDrvFilterRemove(ZelDrvHandle *handle) {
    return StatusOf([&] { return host::Remove(handle); });
}

ZEL_API int32_t ZEL_CALL ZelFilterMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    return StatusOf([&] { return host::MainDispatch(record, message, p1, p2); }, ZERR_CONTROL_SOFTWARE);
}

ZEL_API int32_t ZEL_CALL ZelFilterChildMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    return StatusOf([&] { return host::ChildDispatch(record, message, p1, p2); }, ZERR_CONTROL_SOFTWARE);
}

ZEL_API int32_t ZEL_CALL ZelFilterCallback(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    return StatusOf([&] { return host::CallbackDispatch(record, message, p1, p2); }, ZERR_CONTROL_SOFTWARE);
}
