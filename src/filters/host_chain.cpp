// The hosted chain: the tag routing table and the names list, building the
// chain at the driver's initialization (the form each element gets, the
// conversion pipes in front of it, the links), and taking it apart.
//
// What reaches an element. The first element's search asks the driver
// itself (through the routing built so far), as a scanner's conversion
// pipe is chosen, and may set the driver's mode for it. A filter may
// change the format (a gray converter makes gray of colour), and the
// driver's tags do not say so, so every later element's search starts
// from the format the chain delivers at that point: the host forwards the
// format through the records it has just linked (a stack, page and zone
// started on them, ended again before any data) into a probe driver of its
// own and reads what arrives. The adapter, last, is told the same format
// (a view driver holding it) when the filters changed what the driver
// delivers, so that what it offers is made from the data it gets.

#include <zel/autopipe.h>
#include <zel/errors.h>
#include <zel/filterhost.h>
#include <zel/limits.h>
#include <zel/loader.h>
#include <zel/messages.h>
#include <zel/pipe.h>
#include <zel/tags.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "filters/host_state.h"
#include "runtime/c_boundary.h"
#include "runtime/startup.h"

namespace zel::host {
namespace {

template <typename T>
uintptr_t Address(T *pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

// The tags of a format that the searches read, in the order they are
// handed on.
constexpr int32_t kFormatTags[] = {256,  257,  258,  259,  262,  266,  274,  276,  277,
                                   284,  1684, 1685, 1686, 1687, 1688, 1824, 1826, 5416};

bool IsFormatTag(int32_t tag) {
    return std::find(std::begin(kFormatTags), std::end(kFormatTags), tag) != std::end(kFormatTags);
}

bool Designates(const ZelDrvHandle &handle) { return handle.lpfnProc && handle.Self; }

// ---- Form texts ----------------------------------------------------------------

bool Number(std::string_view text, int32_t *value) {
    if (text.empty()) return false;
    const char *end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, *value);
    return error == std::errc() && at == end;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// A form text's pairs; false for a text that is none.
bool ParseForm(std::string_view text, Format *pairs) {
    pairs->clear();
    while (true) {
        while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
        if (text.empty()) return true;
        size_t end = 0;
        while (end < text.size() && !IsBlank(text[end])) ++end;
        const std::string_view pair = text.substr(0, end);
        text.remove_prefix(end);
        const size_t equals = pair.find('=');
        int32_t tag = 0, value = 0;
        if (equals == std::string_view::npos || !Number(pair.substr(0, equals), &tag) ||
            !((tag >= 0 && tag <= 0xFFFF) || tag == ZEL_AUTOPIPE_TAG_EXPANDED)) {
            pairs->clear();
            return false;
        }
        const std::string_view valueText = pair.substr(equals + 1);
        if (valueText == "any") {
            value = ZEL_AUTOPIPE_ANY;
        } else if (!Number(valueText, &value)) {
            pairs->clear();
            return false;
        }
        pairs->emplace_back(tag, value);
    }
}

namespace {

std::vector<int32_t> AsList(const Format &format) {
    std::vector<int32_t> words;
    words.reserve(1 + 2 * format.size());
    words.push_back(static_cast<int32_t>(format.size()));
    for (const auto &[tag, value] : format) {
        words.push_back(tag);
        words.push_back(value);
    }
    return words;
}

void SetIn(Format &format, int32_t tag, int32_t value) {
    for (auto &pair : format) {
        if (pair.first == tag) {
            pair.second = value;
            return;
        }
    }
    format.emplace_back(tag, value);
}

void EraseIn(Format &format, int32_t tag) {
    format.erase(std::remove_if(format.begin(), format.end(), [tag](const auto &p) { return p.first == tag; }),
                 format.end());
}

std::map<int32_t, int32_t> AsMap(const Format &format) { return {format.begin(), format.end()}; }

// ---- Names ------------------------------------------------------------------

// The settings name of a driver: the first word of its text 128, and "-"
// and its tag 0x50A when that can be read.
std::string SettingsName(const ZelDrvHandle &handle) {
    char version[ZEL_TEXT_SIZE] = {};
    if (ZelDrvGetString(&handle, ZEL_STRING_CODE(128), version) < 0) return {};
    version[sizeof version - 1] = '\0';
    std::string_view word(version);
    word = word.substr(0, word.find_first_of(" \t"));
    std::string name(word);
    char suffix[256] = {};
    if (ZelTagGetAscii(&handle, 0x50A, sizeof suffix - 1, suffix) >= 0) {
        suffix[sizeof suffix - 1] = '\0';
        name += '-';
        name += suffix;
    }
    return name;
}

std::string NamesList(State &state, uint32_t k) {
    // A buffer of a path's size for each name, as files have kept them.
    const size_t room = (size_t{k} + 1) * ZEL_PATH_SIZE - 1;
    std::string names = SettingsName(DriverHandle(state));
    const uint32_t filters = std::min(k, state.nElements > 0 ? state.nElements - 1 : 0);
    for (uint32_t i = 0; i < filters; ++i) {
        const std::string name = SettingsName(state.lpElements[i]);
        if (names.size() + 1 + name.size() > room) break;
        names += '|';
        names += name;
    }
    return names;
}

// ---- The routing table --------------------------------------------------------

void Enter(State &state, uint16_t tag, int32_t owner) {
    for (Route &route : state.lpRoutes) {
        if (route.tag == tag) {
            route.owner = owner;
            return;
        }
    }
    state.lpRoutes.push_back({tag, owner});
}

}  // namespace

int32_t BuildRoutes(State &state, uint32_t k) {
    k = std::min(k, state.nElements);
    state.lpRoutes.clear();
    state.byTag.clear();
    state.routesBuilt = true;
    state.nRouteElements = k;
    const ZelDrvHandle driver = DriverHandle(state);
    int32_t status = 0;
    uint32_t count = 0;
    if (int32_t r = ZelDrvSend(&driver, ZM_TAG_GET_LENGTH, ZEL_TAG_LIST, Address(&count)); r < 0) status = r;
    for (uint32_t i = count; status == 0 && i-- > 0;) {
        if (i > 0xFFFF) continue;
        int32_t number = 0;
        if (int32_t r = ZelDrvSend(&driver, ZM_TAG_GET_LONG, ZEL_PACK(ZEL_TAG_LIST, i), Address(&number)); r < 0)
            status = r;
        else
            Enter(state, static_cast<uint16_t>(number), -1);
    }
    for (uint32_t e = 0; status == 0 && e < k; ++e) {
        const ZelDrvHandle &element = state.lpElements[e];
        if (!Designates(element)) continue;
        uint32_t length = 0;
        // An element that lists nothing owns nothing.
        if (ZelDrvSend(&element, ZM_TAG_GET_LENGTH, ZEL_TAG_FILTER_OWNED, Address(&length)) < 0) continue;
        for (uint32_t j = 0; j < length && j <= 0xFFFF; ++j) {
            int32_t number = 0;
            if (ZelDrvSend(&element, ZM_TAG_GET_LONG, ZEL_PACK(ZEL_TAG_FILTER_OWNED, j), Address(&number)) < 0) break;
            const auto tag = static_cast<uint16_t>(number);
            if (tag == 0xFFFF) break;
            Enter(state, tag, static_cast<int32_t>(e));
        }
    }
    state.byTag.reserve(state.lpRoutes.size());
    for (uint32_t i = 0; i < state.lpRoutes.size(); ++i) state.byTag.emplace_back(state.lpRoutes[i].tag, i);
    std::sort(state.byTag.begin(), state.byTag.end());
    state.lpszNames = NamesList(state, k);
    return ZelErrorNumber(status) < 0 ? ZelErrorNumber(status) : 0;
}

int32_t OwnerOf(State &state, uint16_t tag) {
    auto at = std::lower_bound(state.byTag.begin(), state.byTag.end(), std::make_pair(tag, uint32_t{0}));
    if (at == state.byTag.end() || at->first != tag) return -1;
    return state.lpRoutes[at->second].owner;
}

namespace {

// ---- The probe and the view ------------------------------------------------------

// The probe driver's zones keep the format tags set on them.
int32_t ZEL_CALL ProbeMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    const uint32_t m = ZM_MESSAGE(message);
    if (m == ZM_DRIVER_EXTRA) return static_cast<int32_t>(sizeof(Format *));
    if (m == ZM_GET_INSTANCE) {
        if (!p2) return ZERR_BAD_PARAM;
        *reinterpret_cast<void **>(p2) = startup::LibraryInstance();
        return 0;
    }
    if (record && (m == ZM_TAG_SET_LONG || m == ZM_TAG_SET_LENGTH)) {
        Format *format = *static_cast<Format **>(ZelDrvDPrivate(ZelDrvDDriver(record)));
        const int32_t tag = ZEL_LOWORD(p1);
        if (format && IsFormatTag(tag)) {
            if (m == ZM_TAG_SET_LENGTH && p2 == 0) EraseIn(*format, tag);
            if (m == ZM_TAG_SET_LONG && ZEL_HIWORD(p1) == 0) SetIn(*format, tag, static_cast<int32_t>(p2));
        }
        return 0;
    }
    if (m == ZM_TAG_SET_ASCII || m == ZM_TAG_SET_RATIONAL || m == ZM_TAG_SET_LONG_MANY ||
        m == ZM_TAG_SET_SHORT_MANY || m == ZM_TAG_SET_BYTE_MANY || m == ZM_PUT_DATA)
        return 0;
    return ZelDrvDefault2(record, message, p1, p2);
}

// The view driver only holds the tags set on it.
int32_t ZEL_CALL ViewMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    if (ZM_MESSAGE(message) == ZM_GET_INSTANCE) {
        if (!p2) return ZERR_BAD_PARAM;
        *reinterpret_cast<void **>(p2) = startup::LibraryInstance();
        return 0;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

// What leaves the records from head to last when in enters head: the
// format tags that reach a probe linked behind last. False when a record
// refuses it.
bool Probe(const ZelDrvHandle &head, ZelDrvHandle &last, const Format &in, Format *out) {
    ZelDrvHandle probe{};
    if (ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(ProbeMain), &probe, ZEL_LOAD_PROCEDURE) != 0) return false;
    Format seen;
    *static_cast<Format **>(ZelDrvDPrivate(probe.Self)) = &seen;
    bool ok = ZelDrvLink(&last, &probe) == 0;
    ZelDrvHandle stack{}, page{}, zone{};
    ok = ok && ZelDrvStartStack(&head, &stack) == 0 && ZelDrvStartPage(&stack, &page) == 0 &&
         ZelDrvStartZone(&page, &zone) == 0;
    if (ok) {
        for (const auto &[tag, value] : in) {
            if (tag < 0 || tag > 0xFFFF) continue;
            ZelTagSetLength(&zone, static_cast<uint16_t>(tag), 1);
            ZelTagSetLong(&zone, static_cast<uint16_t>(tag), 0, value);
        }
        ok = ZelDrvForward(&zone, nullptr) >= 0;
    }
    if (stack.lpfnProc) ZelDrvEndStack(&stack);
    ZelDrvLink(&last, nullptr);
    *static_cast<Format **>(ZelDrvDPrivate(probe.Self)) = nullptr;
    ZelDrvUnload(&probe);
    if (ok) *out = std::move(seen);
    return ok;
}

// What the first element gets: the driver's format as its tags say.
Format DriverFormat(const State &state) {
    const ZelDrvHandle driver = DriverHandle(state);
    Format format;
    for (int32_t tag : kFormatTags) {
        int32_t value = 0;
        if (ZelTagGetLong(&driver, static_cast<uint16_t>(tag), 0, &value) >= 0) format.emplace_back(tag, value);
    }
    return format;
}

// The format the pipe and the element leave, when the probe cannot say:
// what the form asked for.
Format Reached(const Format &in, const Format &form) {
    Format out = in;
    for (const auto &[tag, value] : form)
        if (tag >= 0 && value != ZEL_AUTOPIPE_ANY && value != ZEL_AUTOPIPE_TARGET) SetIn(out, tag, value);
    return out;
}

int32_t LoadView(State &state, const Format &format) {
    int32_t r = ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(ViewMain), &state.View, ZEL_LOAD_PROCEDURE);
    for (const auto &[tag, value] : format) {
        if (r != 0) break;
        if (tag < 0 || tag > 0xFFFF) continue;
        r = ZelTagCreate(&state.View, 0, static_cast<uint16_t>(tag), ZEL_TYPE_LONG);
        if (r == 0) r = ZelTagSetLong(&state.View, static_cast<uint16_t>(tag), 0, value);
    }
    if (r != 0 && state.View.lpfnProc) ZelDrvUnload(&state.View);
    return r;
}

// ---- Forms ----------------------------------------------------------------------

// Choice j of the element's tag 0x5F0 as text.
int32_t FormChoice(const ZelDrvHandle &element, uint16_t j, std::string *text) {
    uint16_t length = 0;
    int32_t r = ZelChoiceGetAsciiLen(&element, ZEL_TAG_FILTER_ACCEPTED, j, &length);
    if (r < 0) return r;
    // The length is the size the text needs; one more keeps a terminator
    // even from an element that counts without it.
    std::vector<char> buffer(size_t{length} + 1, '\0');
    r = ZelChoiceGetAscii(&element, ZEL_TAG_FILTER_ACCEPTED, j, buffer.data());
    if (r < 0) return r;
    text->assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
    return 0;
}

struct Choice {
    std::string text;
    Format form;
    std::string pipe;
};

// The first of the element's forms that what reaches it can be brought
// to, and the pipe that brings it there. The first element's search may
// set the driver (first); a later one starts from reaching.
int32_t ChooseForm(State &state, const ZelDrvHandle &element, bool first, const Format &reaching, Choice *chosen) {
    uint16_t count = 0;
    if (int32_t r = ZelChoiceGetCount(&element, ZEL_TAG_FILTER_ACCEPTED, &count); r < 0) return r;
    if (count == 0) return 0;
    int32_t last = Packed(state.record, ZERR_BAD_PARAM);
    for (uint16_t j = 0; j < count; ++j) {
        Choice choice;
        if (int32_t r = FormChoice(element, j, &choice.text); r < 0) return r;
        int32_t list[1 + 2 * ZEL_AUTOPIPE_LIST_MAX] = {};
        // A form is taken whole or not at all: one the search cannot hold
        // is refused like one that nothing reaches.
        if (ZelFilterParseForm(choice.text.c_str(), list, ZEL_AUTOPIPE_LIST_MAX) < 0 ||
            !ParseForm(choice.text, &choice.form)) {
            last = Packed(state.record, ZERR_BAD_PARAM);
            continue;
        }
        char text[ZEL_AUTOPIPE_TEXT_SIZE] = {};
        int32_t r;
        if (first) {
            r = ZelAutoPipeVornEx(state.record, list, text, sizeof text);
        } else {
            const std::vector<int32_t> source = AsList(reaching);
            r = ZelAutoPipeMakeEx(source.data(), list, text, sizeof text);
        }
        if (r >= 0) {
            choice.pipe = text;
            *chosen = std::move(choice);
            return ZelTagSetAscii(&element, ZEL_TAG_FILTER_ACCEPTED, chosen->text.c_str()) < 0 ? 0 : 0;
        }
        last = r;
    }
    return last;
}

// The current end of the chain gets a new destination.
int32_t LinkEnd(State &state, const ZelDrvHandle &next) {
    const int32_t r = ZelDrvSend(state.record, ZM_LINK, Address(&next), 0);
    return r > 0 ? ZERR_CONTROL_SOFTWARE : r;
}

}  // namespace

void TakeApart(State &state, bool unloadElements) {
    // Every link inside the chain goes first, so that each pipe unloads
    // its own drivers only.
    for (uint32_t i = 0; i < state.nElements; ++i)
        if (Designates(state.lpElements[i])) ZelDrvLink(&state.lpElements[i], nullptr);
    if (state.lpPipes) {
        for (uint32_t i = state.nElements; i-- > 0;) {
            if (!state.lpPipes[i].lpfnProc) continue;
            if (Designates(state.lpPipeTails[i])) ZelDrvLink(&state.lpPipeTails[i], nullptr);
            ZelDrvUnloadPipe(&state.lpPipes[i]);
            state.lpPipes[i] = ZelDrvHandle{};
            state.lpPipeTails[i] = ZelDrvHandle{};
        }
    }
    if (unloadElements) {
        for (uint32_t i = state.nElements; i-- > 0;)
            if (state.lpElements[i].lpfnProc) ZelDrvUnload(&state.lpElements[i]);
    }
    if (state.View.lpfnProc) ZelDrvUnload(&state.View);
    state.Head = ZelDrvHandle{};
    state.Tail = ZelDrvHandle{};
}

int32_t BuildChain(State &state, uint32_t message, uintptr_t p1, uintptr_t p2) {
    ZelDrvD *record = state.record;
    if (int32_t r = state.lpfnDriver(record, message, p1, p2); r != 0) return r;
    state.building = true;
    const ZelDrvProc own = record->lpfnProc;
    record->lpfnProc = record->FilterMain;
    auto finish = [&](int32_t r) {
        if (r != 0) {
            // A chain that failed is taken apart: the driver goes straight
            // to the callback, and the next initialization tries anew.
            TakeApart(state, false);
            state.lpfnDriver(record, ZM_LINK, Address(&state.Callback), 0);
        } else {
            ZelDrvSend(record, ZM_LINK, 0, 0);  // pull mode until a destination is linked
        }
        BuildRoutes(state, state.nElements);
        state.bToCallback = 1;
        state.building = false;
        record->lpfnProc = own == record->FilterMain ? state.lpfnDriver : own;
        return r;
    };
    int32_t r = ZelAutoPipeInit();
    if (r < 0) return finish(r);
    Format driverFormat = DriverFormat(state);
    Format reaching = driverFormat;
    for (uint32_t i = 0; i < state.nElements; ++i) {
        ZelDrvHandle &element = state.lpElements[i];
        const bool adapter = i + 1 == state.nElements;
        if (adapter) {
            // The adapter answers tag 259 for the chain from the owner of
            // it so far, the driver itself when nobody else owns it; told
            // what the filters make when they changed the format.
            ZelDrvHandle source = DriverHandle(state);
            if (const int32_t owner = OwnerOf(state, ZEL_TAG_COMPRESSION); owner >= 0) source = state.lpElements[owner];
            if (AsMap(reaching) != AsMap(driverFormat)) {
                if ((r = LoadView(state, reaching)) != 0) return finish(r);
                source = state.View;
            }
            r = ZelDrvInitialize(&element, 0, Address(&source));
        } else {
            r = ZelDrvInitialize(&element, Address(state.elementNames[i].c_str()), 0);
        }
        BuildRoutes(state, i);
        if (r < 0) return finish(r);

        Choice choice;
        if ((r = ChooseForm(state, element, i == 0, reaching, &choice)) < 0) return finish(r);
        if (i == 0) {
            // The first search may have set the driver (its mode, its
            // compression): the chain starts from what it delivers now.
            driverFormat = DriverFormat(state);
            reaching = driverFormat;
        }
        const ZelDrvHandle *first = &element;
        if (!choice.pipe.empty()) {
            if (!state.lpPipes) {
                state.lpPipes.reset(new (std::nothrow) ZelDrvHandle[state.nElements]());
                state.lpPipeTails.reset(new (std::nothrow) ZelDrvHandle[state.nElements]());
                if (!state.lpPipes || !state.lpPipeTails) {
                    state.lpPipes.reset();
                    state.lpPipeTails.reset();
                    return finish(Packed(record, ZERR_NO_MEMORY));
                }
            }
            r = ZelDrvLoadInitPipe(nullptr, choice.pipe.c_str(), &state.lpPipes[i], ZEL_LOAD_NO_FILTERS);
            if (r != 0) return finish(r);
            if ((r = ZelDrvGetTail(&state.lpPipes[i], &state.lpPipeTails[i])) != 0) return finish(r);
            if ((r = LinkEnd(state, state.lpPipes[i])) != 0) return finish(r);
            if ((r = ZelDrvLink(&state.lpPipeTails[i], &element)) != 0) return finish(r);
            first = &state.lpPipes[i];
        } else if ((r = LinkEnd(state, element)) != 0) {
            return finish(r);
        }
        if (!state.Head.lpfnProc) state.Head = *first;
        state.Tail = element;
        if (!adapter) {
            Format next;
            reaching = Probe(*first, element, reaching, &next)
                           ? next
                           : Reached(reaching, choice.form);
        }
        BuildRoutes(state, i + 1);
    }
    return finish(0);
}

}  // namespace zel::host

using namespace zel;

ZEL_API int32_t ZEL_CALL ZelFilterParseForm(const char *text, int32_t *list, uint32_t maxPairs) {
    return StatusOf([&]() -> int32_t {
        if (!text || !list) return ZERR_BAD_PARAM;
        list[0] = 0;
        host::Format pairs;
        if (!host::ParseForm(std::string_view(text, strnlen(text, 0x10000)), &pairs)) return ZERR_BAD_PARAM;
        if (pairs.size() > maxPairs) return ZERR_BAD_PARAM;
        for (size_t i = 0; i < pairs.size(); ++i) {
            list[1 + 2 * i] = pairs[i].first;
            list[2 + 2 * i] = pairs[i].second;
        }
        list[0] = static_cast<int32_t>(pairs.size());
        return static_cast<int32_t>(pairs.size());
    });
}
