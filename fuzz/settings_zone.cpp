// Fuzzes restoring settings into TESTSCAN, from a settings file or from a
// serialized settings text, and scanning with what they left: any file or
// text restores without harm, and a zone that runs to its end delivers
// exactly the bytes that the geometry forwarded down the pipe announces.
//
// Input: for a file the section name (a random-length string), then the
// file's or the text's bytes (a text ends at its first zero), and at the
// end a byte of choices (bit 0: a serialized text rather than a file;
// bit 1: the feeder model, whose regions keep settings of their own).

#include <fuzzer/FuzzedDataProvider.h>

#include <zel/zel.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "zone_fuzz.h"

using namespace zel::fuzz;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Private();
    return 0;
}

namespace {

// The settings file, rewritten for every input. The INI engine keeps a
// parsed file by path and identity, and a file rewritten in place within
// one tick of the clock could look like the one before: every version gets
// a modification time of its own. (One path, not one per input: a parse
// kept for every path would look like a leak to libFuzzer's check.)
std::string SettingsFile(const std::string &contents) {
    static int64_t version = 0;
    const std::string file = (Private().root() / "settings.ini").string();
    std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
    ++version;
    const struct timespec times[2] = {{version, 0}, {version, 0}};
    Check(utimensat(AT_FDCWD, file.c_str(), times, 0) == 0);
    return file;
}

uint64_t ZoneBytes(const SinkSeen &seen) {
    const uint64_t rowBits = uint64_t(seen.width) * uint64_t(seen.samples) * uint64_t(seen.bits);
    return (rowBits + 7) / 8 * uint64_t(seen.length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider input(data, size);
    const uint8_t choices = input.ConsumeIntegral<uint8_t>();
    const bool asText = choices & 1;
    const char *driver = choices & 2 ? "TESTSCAN,F" : "TESTSCAN";

    // From the private driver directory alone: choosing among copies in
    // several directories reads every copy's file, and is not what this
    // target is about.
    ZelDrvHandle head{};
    Check(ZelDrvLoad(Private().drivers().c_str(), driver, &head, ZEL_LOAD_ONLY_DIRECTORY) == 0);
    Check(ZelDrvInitialize(&head, reinterpret_cast<uintptr_t>(driver), 0) >= 0);
    MakeSmall(&head);
    if (asText) {
        const std::string text = input.ConsumeRemainingBytesAsString();
        ZelTagRestoreDeserialize(&head, text.c_str());
    } else {
        const std::string section = input.ConsumeRandomLengthString(32);
        const std::string file = SettingsFile(input.ConsumeRemainingBytesAsString());
        fZelTagRestoreFile(&head, section.c_str(), file.c_str(), 0);
    }
    {
        AppendedSink sink(&head);
        Check(sink.appended());
        // Enough pulls for the small area and more; a restored area larger
        // than that is ended early.
        const RunResult run = RunZone(&head, 8192, 48);
        if (run.start == 0) Check(head.Self->Child == nullptr);
        if (run.ended && g_sink.dataStarts == 1) Check(g_sink.bytes == ZoneBytes(g_sink));
    }
    Check(ZelDrvUnload(&head) == 0);
    Check(Empty(head));
    return 0;
}
