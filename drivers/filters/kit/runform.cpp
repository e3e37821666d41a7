/*
 * Turns a stream of run lengths into rows of bits, handing each row to the sink as soon as its
 * runs reach the width. Put joins bytes into lengths, keeping an odd last byte for the next call,
 * and Run paints them into one reused row buffer. End belongs after the last Put.
 */
#include "runform.h"

#include <cstring>

#include "pixels.h"

namespace zelkit {

RunReader::RunReader(uint32_t width, uint32_t length)
    : width_(width), length_(length), rowBytes_((size_t{width} + 7) / 8), row_(new uint8_t[rowBytes_ ? rowBytes_ : 1]()) {}

int32_t RunReader::Put(const uint8_t *data, size_t size, Sink &sink) {
    size_t i = 0;
    if (haveLow_ && size > 0) {
        haveLow_ = false;
        if (int32_t r = Run(uint32_t{low_} | uint32_t{data[0]} << 8, sink)) return r;
        i = 1;
    }
    for (; i + 1 < size; i += 2)
        if (int32_t r = Run(uint32_t{data[i]} | uint32_t{data[i + 1]} << 8, sink)) return r;
    if (i < size) {
        low_ = data[i];
        haveLow_ = true;
    }
    return 0;
}

int32_t RunReader::Run(uint32_t length, Sink &sink) {
    if (length_ != 0 && rows_ == length_) return ZEL_FILTER_ERR_LONG;
    // x_ stays below width_ between runs, so this cannot wrap: at 5 of 8 pixels, a run of 4 is
    // refused.
    if (length > width_ - x_) return ZEL_FILTER_ERR_DAMAGED;
    if (bit_) FillBits(row_.get(), x_, x_ + length, true);
    x_ += length;
    bit_ ^= 1;
    begun_ = true;
    if (x_ == width_) {
        ++rows_;
        x_ = 0;
        bit_ = 0;
        begun_ = false;
        const int32_t r = sink.Row(row_.get());
        // Run paints only 1-bits, so the next row must start cleared.
        std::memset(row_.get(), 0, rowBytes_);
        return r;
    }
    return 0;
}

int32_t RunReader::End() const {
    // A row begun (with empty runs too) and not finished, or no row at all.
    if (haveLow_ || begun_ || rows_ == 0 || (length_ != 0 && rows_ < length_)) return ZEL_FILTER_ERR_SHORT;
    return 0;
}

}  // namespace zelkit
