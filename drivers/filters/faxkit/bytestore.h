// Bytes kept in order, in memory up to the kit's budget and beyond it in
// the kit's temporary file (a RowStore of 64 KiB rows and a tail).
#ifndef ZEL_DRIVERS_FILTERS_FAXKIT_BYTESTORE_H
#define ZEL_DRIVERS_FILTERS_FAXKIT_BYTESTORE_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kit/zelfilter.h"

namespace zelfax {

class ByteStore {
public:
    static constexpr size_t kChunk = size_t{1} << 16;

    ByteStore() : rows_(kChunk) { tail_.reserve(kChunk); }
    uint64_t size() const { return rows_.size() * kChunk + tail_.size(); }

    int32_t Append(const uint8_t *data, size_t n) {
        while (n > 0) {
            const size_t take = std::min(n, kChunk - tail_.size());
            tail_.insert(tail_.end(), data, data + take);
            data += take;
            n -= take;
            if (tail_.size() == kChunk) {
                if (int32_t r = rows_.Append(tail_.data(), 1)) return r;
                tail_.clear();
            }
        }
        return 0;
    }
    // Everything, in order, to out.
    int32_t WriteTo(zelkit::Output &out) const {
        std::unique_ptr<uint8_t[]> scratch(new uint8_t[kChunk]);
        for (uint64_t i = 0; i < rows_.size() && !out.failed(); ++i) {
            const uint8_t *chunk = rows_.Row(i, scratch.get());
            if (!chunk) return ZEL_FILTER_ERR_TEMPFILE;
            out.Write(chunk, kChunk);
        }
        out.Write(tail_.data(), tail_.size());
        return out.status();
    }

private:
    zelkit::RowStore rows_;
    std::vector<uint8_t> tail_;
};

}  // namespace zelfax

#endif
