// Fuzzes loading a pipe from its text and running a zone through it: any
// text loads a pipe or fails with nothing left loaded, and a loaded pipe
// runs a zone, ends it and unloads without harm or leak.
//
// Input: the pipe text (up to its first zero). The drivers it can name are
// the private driver directory's (zone_fuzz.h): TESTSCAN, the zone
// fixtures and the scripted pipe driver. A text that names a path is
// passed over: loading a named file is the loader's job, and the fuzzer
// would otherwise run whatever shared object it finds on the system.

#include <zel/zel.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "zone_fuzz.h"

using namespace zel::fuzz;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Private();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    if (text.find_first_of("/\\") != std::string::npos) return 0;

    ZelDrvHandle head{};
    const int32_t loaded = ZelDrvLoadInitPipe(nullptr, text.c_str(), &head, 0);
    if (loaded != 0) {
        Check(loaded < 0);
        Check(Empty(head));
        return 0;
    }
    Check(head.lpfnProc != nullptr && head.Self != nullptr);
    MakeSmall(&head);
    {
        AppendedSink sink(&head);
        const RunResult run = RunZone(&head, 4096, 64);
        // A zone that started ended again: no stack, page or zone record is
        // left below the head.
        if (run.start == 0) Check(head.Self->Child == nullptr);
    }
    ZelDrvUnloadPipe(&head);
    Check(Empty(head));
    return 0;
}
