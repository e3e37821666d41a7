// What the decoder filters' fuzz targets share: the decoder loaded once by
// the real loader from the build's driver directory, between a memory
// scanner that scans the input as coded data (with the format tags the
// input's first bytes give) and a sink that keeps what comes out.
//
// Each input: byte 0 the options (the target's own bits), bytes 1 and 2
// the width, bytes 3 to 6 the length (0: unknown; any value, a length far
// beyond the data included), then the coded data.
#ifndef ZEL_FUZZ_FILTER_FUZZ_H
#define ZEL_FUZZ_FILTER_FUZZ_H

#include <zel/zel.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fuzz_check.h"

namespace zel::fuzz {

struct Input {
    uint8_t options = 0;
    uint32_t width = 0, length = 0;
    const uint8_t *data = nullptr;
    size_t size = 0;
};
inline bool ReadInput(const uint8_t *data, size_t size, Input *in) {
    if (size < 7) return false;
    in->options = data[0];
    in->width = uint32_t{data[1]} | uint32_t{data[2]} << 8;
    in->length = uint32_t{data[3]} | uint32_t{data[4]} << 8 | uint32_t{data[5]} << 16 | uint32_t{data[6]} << 24;
    in->data = data + 7;
    in->size = size - 7;
    return true;
}

// The memory scanner's image of the current input.
struct Scan {
    std::map<uint16_t, int32_t> tags;
    const uint8_t *data = nullptr;
    size_t size = 0, offset = 0;
    std::vector<uint8_t> out;  // what reached the sink
};
inline Scan g_scan;

inline int32_t ZEL_CALL SourceMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    if (ZM_MESSAGE(message) == ZM_PUT_DATA && record && record->wType == ZEL_RECORD_ZONE) {
        if (g_scan.offset >= g_scan.size) return ZERR_END_OF_ZONE;
        // Buffers of a size the input's length chooses, so that the
        // decoders see data split anywhere.
        const size_t n = std::min({size_t{ZEL_LOWORD(p1)}, size_t{97} + g_scan.size % size_t{3000}, g_scan.size - g_scan.offset});
        auto *buffer = reinterpret_cast<uint8_t *>(p2);
        std::memcpy(buffer, g_scan.data + g_scan.offset, n);
        g_scan.offset += n;
        const int32_t r = ZelDrvPutDataDest(record, buffer, static_cast<uint16_t>(n), 0);
        return r < 0 ? r : 0;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

inline int32_t ZEL_CALL SinkMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    if (ZM_MESSAGE(message) == ZM_PUT_DATA && record && record->wType == ZEL_RECORD_ZONE) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(p2);
        g_scan.out.insert(g_scan.out.end(), bytes, bytes + ZEL_LOWORD(p1));
        return 0;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

// The source, the decoder pipe and the sink, linked once for the process.
class DecoderRig {
public:
    explicit DecoderRig(const char *pipe) {
        // A configuration of the process's own: nothing of the user's.
        std::string root = (std::filesystem::temp_directory_path() / "zelfuzz-XXXXXX").string();
        Check(mkdtemp(root.data()) != nullptr);
        for (const char *dir : {"windows", "home", "shared"}) std::filesystem::create_directories(root + "/" + dir);
        setenv("ZEL_WINDIR", (root + "/windows").c_str(), 1);
        setenv("ZEL_SHARED_WINDIR", (root + "/shared").c_str(), 1);
        setenv("HOME", (root + "/home").c_str(), 1);
        Check(ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(SourceMain), &source_, ZEL_LOAD_PROCEDURE) == 0);
        Check(ZelDrvLoadInitPipe(ZEL_FUZZ_DRIVER_DIR, pipe, &filters_, ZEL_LOAD_ONLY_DIRECTORY) == 0);
        Check(ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(SinkMain), &sink_, ZEL_LOAD_PROCEDURE) == 0);
        Check(ZelDrvAppend(&source_, &filters_) == 0);
        Check(ZelDrvAppend(&source_, &sink_) == 0);
        for (uint16_t tag : {256, 257, 258, 259, 262, 266, 277})
            Check(ZelTagCreate(&source_, 0, tag, ZEL_TYPE_LONG) == 0);
    }
    const ZelDrvHandle *filters() const { return &filters_; }

    // Runs one zone of the scan's tags and data; the zone's answer.
    int32_t Run(const std::map<uint16_t, int32_t> &tags, const uint8_t *data, size_t size) {
        g_scan.data = data;
        g_scan.size = size;
        g_scan.offset = 0;
        g_scan.out.clear();
        for (const auto &[tag, value] : tags) Check(ZelTagSetLong(&source_, tag, 0, value) == 0);
        std::vector<uint8_t> buffer(65535);
        const int32_t r = ZelRunZone(&source_, buffer.data(), 65535);
        return ZelErrorNumber(r) == ZERR_END_OF_ZONE ? 0 : r;
    }

private:
    ZelDrvHandle source_{}, filters_{}, sink_{};
};

// Whether bytes are whole rows of the run form of width, length of them
// (0: any number).
inline bool WholeRunRows(const std::vector<uint8_t> &bytes, uint32_t width, uint32_t length) {
    if (bytes.size() % 2) return false;
    uint64_t x = 0, rows = 0;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        x += uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8;
        if (x > width) return false;
        if (x == width) {
            ++rows;
            x = 0;
        }
    }
    return x == 0 && (length == 0 ? rows > 0 : rows == length);
}

// The errors a decoder may answer for data it cannot decode.
inline bool DecoderRefusal(int32_t status) {
    switch (ZelErrorNumber(status)) {
    case -1001:  // the format (a width no fax codec takes)
    case -1003:  // damaged
    case -1004:  // short
    case -1005:  // more than the image holds
        return true;
    default:
        return false;
    }
}

}  // namespace zel::fuzz

#endif
