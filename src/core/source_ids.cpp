#include "core/source_ids.h"

#include <mutex>
#include <vector>

#include "platform/modules.h"

namespace zel::sources {
namespace {

struct Assignment {
    const void *module;
    uint16_t id;
};

// The source identifiers handed out so far: one table for the process,
// which the loads of every thread consult and extend, so it is locked.
std::mutex mutex;
std::vector<Assignment> assignments;
uint16_t lastId = 0;

}  // namespace

uint16_t IdentifierFor(const void *procedure) {
    // A procedure outside every module (generated code, say) is its own key.
    const void *module = platform::ModuleBaseOf(procedure);
    if (!module) module = procedure;
    std::lock_guard<std::mutex> lock(mutex);
    for (const Assignment &a : assignments)
        if (a.module == module) return a.id;
    // 65535 identifiers go round before one is handed out twice; a module
    // that was unloaded long ago is the only one that can then share it.
    lastId = static_cast<uint16_t>(lastId == 0xFFFF ? 1 : lastId + 1);
    if (assignments.size() >= 0xFFFF) assignments.erase(assignments.begin());
    assignments.push_back({module, lastId});
    return lastId;
}

}  // namespace zel::sources
