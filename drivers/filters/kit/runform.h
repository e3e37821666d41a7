// The run form (compression 50002) read into rows and written from runs:
// each row is the lengths of its runs of equal bits, alternately 0-bits
// and 1-bits and starting with 0-bits (a row that starts with a 1 starts
// with a run of length 0), each a 16-bit number, low byte first; the runs
// of a row add up to its width, and rows follow each other with nothing
// between them. A run longer than 65535 is written as 65535, 0 and the
// rest. The run-length extractor and expander, the fax codecs and the
// JBIG encoder from runs share it.
#ifndef ZEL_DRIVERS_FILTERS_KIT_RUNFORM_H
#define ZEL_DRIVERS_FILTERS_KIT_RUNFORM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zelfilter.h"

namespace zelkit {

// Rows of one bit per pixel (most significant bit first, pad bits 0) from
// the run form, whatever the buffer boundaries.
class RunReader {
public:
    // length: rows of the image, 0 when unknown.
    RunReader(uint32_t width, uint32_t length);

    // A finished row: (width + 7) / 8 bytes, valid during the call. Its
    // answer: 0, or a negative code that ends the reading with it.
    class Sink {
    public:
        virtual int32_t Row(const uint8_t *row) = 0;

    protected:
        ~Sink() = default;
    };

    // The bytes of the run form. Runs past the width answer
    // ZEL_FILTER_ERR_DAMAGED, rows past a known length
    // ZEL_FILTER_ERR_LONG.
    int32_t Put(const uint8_t *data, size_t size, Sink &sink);
    // The zone ends: ZEL_FILTER_ERR_SHORT inside a row (begun with runs of
    // length 0 as well), before a known length is reached, or without a
    // row; 0 otherwise.
    int32_t End() const;

    uint32_t rows() const { return rows_; }
    bool complete() const { return length_ != 0 && rows_ == length_; }

private:
    int32_t Run(uint32_t length, Sink &sink);

    uint32_t width_, length_;
    size_t rowBytes_;
    std::unique_ptr<uint8_t[]> row_;
    uint32_t x_ = 0, rows_ = 0;
    unsigned bit_ = 0;
    bool begun_ = false;  // a run of the current row was read
    uint8_t low_ = 0;
    bool haveLow_ = false;
};

// Appends one row's runs in the run form, from alternating lengths that
// start with 0-bits (zero lengths and any number of them are allowed):
// runs of the same bit that follow each other are merged, so that a row
// has one form whatever made its runs.
class RunWriter {
public:
    void Begin() { pending_ = 0, bit_ = 0, started_ = false; }
    void Add(uint32_t length) {
        if (length == 0) {
            bit_ ^= 1;
            return;
        }
        if (started_ && bit_ == pendingBit_) {
            pending_ += length;
        } else {
            if (started_) Flush();
            else if (bit_ == 1) Put(0);  // the row starts with 1-bits
            started_ = true;
            pending_ = length;
            pendingBit_ = bit_;
        }
        bit_ ^= 1;
    }
    // Ends the row (a row without runs is not written).
    void Finish() {
        if (started_) Flush();
        started_ = false;
    }
    std::vector<uint8_t> &bytes() { return bytes_; }

private:
    void Put(uint32_t value) {
        bytes_.push_back(static_cast<uint8_t>(value & 0xFF));
        bytes_.push_back(static_cast<uint8_t>(value >> 8));
    }
    void Flush() {
        uint64_t length = pending_;
        while (length > 0xFFFF) {
            Put(0xFFFF);
            Put(0);
            length -= 0xFFFF;
        }
        Put(static_cast<uint32_t>(length));
    }

    std::vector<uint8_t> bytes_;
    uint64_t pending_ = 0;
    unsigned bit_ = 0, pendingBit_ = 0;
    bool started_ = false;
};

}  // namespace zelkit

#endif
