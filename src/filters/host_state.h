// The state of one hosting driver record (the record's Filter field), and
// the pieces of the host that its source files share.
#ifndef ZEL_FILTERS_HOST_STATE_H
#define ZEL_FILTERS_HOST_STATE_H

#include <zel/driver.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filters/host_store.h"

namespace zel::host {

// A format as the automatic pipe reads it: (tag, value) pairs.
using Format = std::vector<std::pair<int32_t, int32_t>>;

// One entry of the tag routing table: the tag and who answers it (-1 the
// driver, else the index of the element).
struct Route {
    uint16_t tag;
    int32_t owner;
};

// The application's start sequence since the last data start.
enum StartState : uint16_t {
    kNoStart = 0,
    kStackStarted = 0x521,
    kPageStarted = 0x522,
    kZoneStarted = 0x523,
};

struct State {
    ZelDrvD *record = nullptr;       // the hosting driver record
    ZelDrvHandle Head{};             // the first record behind the driver
    ZelDrvHandle Tail{};             // the last element linked; no procedure until then
    ZelDrvHandle Callback{};         // the chain's end in pull mode
    ZelDrvProc lpfnDriver = nullptr; // the driver's own procedure
    ZelDrvProc lpfnCallback = nullptr;
    uint32_t bToCallback = 0;        // pull mode

    // Pull mode.
    std::unique_ptr<Store> hStore;
    std::unique_ptr<uint8_t[]> lpBuffer;  // kBufferBytes, for the driver's pulls
    uint32_t bEnded = 0;                  // the driver ended the zone
    uint32_t bStackEnded = 0;             // the chain's stack was ended for a stack pull
    int32_t pendingError = 0;             // an error to answer at the next pull

    // The routing table and the names list, for the first nRouteElements
    // elements.
    bool routesBuilt = false;
    bool building = false;                // the chain is being built
    uint32_t nRouteElements = 0;
    std::vector<Route> lpRoutes;          // in the order tag 0 lists them
    std::vector<std::pair<uint16_t, uint32_t>> byTag;  // (tag, index into lpRoutes), sorted
    std::string lpszNames;

    // The elements: the filters in their order, then the adapter. The
    // handles stay in place: each element's record points back to its own
    // (ChoiceDriver).
    uint32_t nElements = 0;
    uint32_t nCapacity = 0;
    std::unique_ptr<ZelDrvHandle[]> lpElements;
    std::vector<std::string> elementNames;     // as the list named them, argument included
    std::unique_ptr<ZelDrvHandle[]> lpPipes;   // the conversion pipe in front of each, or empty
    std::unique_ptr<ZelDrvHandle[]> lpPipeTails;
    ZelDrvHandle View{};                       // the format the adapter is told, when loaded

    uint16_t wStartState = kNoStart;
};

// The driver is asked for as much as the application pulls, and for no
// less than one store block: an ask is made when the store is empty, so
// what it brings through the chain fills one block (or the pull's blocks),
// while a pull crosses the chain as seldom as the store allows.
constexpr uint32_t kAskBytes = Store::kBlockBytes;
constexpr uint32_t kBufferBytes = 0xFFFF;

inline State *StateOf(const ZelDrvD *record) { return record ? static_cast<State *>(record->Filter) : nullptr; }

// The handle through which the driver itself is asked: the record's head
// with the driver's own procedure.
inline ZelDrvHandle DriverHandle(const State &state) {
    ZelDrvHandle handle = *ZEL_RECORD_HANDLE(state.record);
    handle.lpfnProc = state.lpfnDriver;
    return handle;
}

// A plain code as the record's own answer (packed with its Error).
int32_t Packed(const ZelDrvD *record, int32_t code);

// The record whose tags answer tag while the host's procedure is in the
// record: the owning element's, or record itself (also before the routing
// table exists). Sends nothing.
ZelDrvD *TagOwnerRecord(ZelDrvD *record, uint16_t tag);

// host_chain.cpp
// Builds (or rebuilds) the routing table and the names list with the
// first k elements; 0 or the failure that ended the build.
int32_t BuildRoutes(State &state, uint32_t k);
// The element index that owns tag (-1: the driver).
int32_t OwnerOf(State &state, uint16_t tag);
// ZM_INITIALIZE the first time: the chain.
int32_t BuildChain(State &state, uint32_t message, uintptr_t p1, uintptr_t p2);
// Unlinks and unloads everything the chain holds (elements stay loaded
// unless unloadElements); the record's own links are left alone.
void TakeApart(State &state, bool unloadElements);

}  // namespace zel::host

#endif
