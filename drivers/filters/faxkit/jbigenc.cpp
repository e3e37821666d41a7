/*
 * Collects an image as bit planes in memory and codes it as one JBIG stream. Rows are added by
 * AddBits or AddValues, and Code then hands all planes to the library, which returns its output
 * through Emit.
 */
#include "jbigenc.h"

extern "C" {
#include <jbig.h>
}

#include <algorithm>

namespace zelfax {

using namespace zelkit;

// Takes "3", or with planes "24" and "24E": two lines, four planes, diffused. Anything left over
// fails, and *argument is written only on success.
bool ParseJbigArgument(std::string_view text, bool withPlanes, int maxPlanes, bool allowDiffusion,
                       JbigArgument *argument) {
    JbigArgument a;
    if (text.empty() || (text[0] != '2' && text[0] != '3')) return false;
    a.lines = text[0] - '0';
    text.remove_prefix(1);
    if (withPlanes) {
        if (text.empty() || text[0] < '1' || text[0] - '0' > maxPlanes) return false;
        a.planes = text[0] - '0';
        text.remove_prefix(1);
        if (allowDiffusion && text == "E") {
            a.diffused = true;
            text.remove_prefix(1);
        }
    }
    if (!text.empty()) return false;
    *argument = a;
    return true;
}

JbigPlanes::JbigPlanes(uint32_t width, uint32_t lengthHint, int planes)
    : width_(width), rowBytes_((size_t{width} + 7) / 8), planes_(static_cast<size_t>(planes)) {
    // Room for the page announced when a real page could be that large;
    // a larger claim grows with the rows that really come.
    const uint64_t plane = uint64_t{rowBytes_} * lengthHint;
    if (plane * planes_.size() <= (uint64_t{64} << 20))
        for (auto &p : planes_) p.reserve(static_cast<size_t>(plane));
}

// Fills plane 0 alone, so it suits an image of one plane.
void JbigPlanes::AddBits(const uint8_t *bits) {
    planes_[0].insert(planes_[0].end(), bits, bits + rowBytes_);
    ++rows_;
}

void JbigPlanes::AddValues(const uint8_t *values) {
    const int n = planes();
    // The new row starts as zeros because the loop below only sets bits.
    for (auto &plane : planes_) plane.resize(plane.size() + rowBytes_, 0);
    const size_t at = size_t{rows_} * rowBytes_;
    for (uint32_t x = 0; x < width_; ++x) {
        const unsigned v = values[x];
        // Gray code makes neighbouring levels differ in one plane: with four planes, 7 becomes
        // 0100 and 8 becomes 1100. Plane 0 takes the highest bit.
        const unsigned gray = v ^ (v >> 1);
        const auto mask = static_cast<uint8_t>(0x80u >> (x & 7));
        for (int p = 0; p < n; ++p)
            if ((gray >> (n - 1 - p)) & 1u) planes_[static_cast<size_t>(p)][at + (x >> 3)] |= mask;
    }
    ++rows_;
}

namespace {

// The callback cannot return an error, so a failed write shows only in the status Code returns.
void Emit(unsigned char *start, size_t length, void *file) { static_cast<Output *>(file)->Write(start, length); }

}  // namespace

int32_t JbigPlanes::Code(int lines, Output &out) {
    if (rows_ == 0) return ZEL_FILTER_ERR_SHORT;
    std::vector<unsigned char *> pointers;
    for (auto &plane : planes_) pointers.push_back(plane.data());
    jbg_enc_state state;
    jbg_enc_init(&state, width_, rows_, planes(), pointers.data(), Emit, &out);
    jbg_enc_layers(&state, 0);
    // The 0 and the -1s keep the library's defaults; without JBG_LRLTWO it uses its three-line
    // template.
    jbg_enc_options(&state, JBG_ILEAVE | JBG_SMID, JBG_TPDON | JBG_TPBON | JBG_DPON | (lines == 2 ? JBG_LRLTWO : 0), 0,
                    -1, -1);
    jbg_enc_out(&state);
    jbg_enc_free(&state);
    return out.status();
}

}  // namespace zelfax
