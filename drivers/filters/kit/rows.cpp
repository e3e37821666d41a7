// The output of a zone and the row assembly of row conversions.

#include <algorithm>
#include <cstring>

#include "zelfilter.h"

namespace zelkit {

// ---- Output ---------------------------------------------------------------

Output::Output(ZelDrvD *record) : record_(record), buffer_(new uint8_t[ZEL_FILTER_BUFFER_MAX]) {}

// The first error sticks: later calls answer it without sending anything, and sent_ counts only
// what was accepted.
int32_t Output::Send(const uint8_t *data, size_t n) {
    if (status_ < 0 || n == 0) return status_;
    // The bytes are ours; the drivers behind may change them in place, as
    // a filter may change what it receives.
    const int32_t r = ZelDrvSendDest(record_, ZM_PUT_DATA, ZEL_PACK(n, 0),
                                     reinterpret_cast<uintptr_t>(const_cast<uint8_t *>(data)));
    if (r < 0) status_ = r;
    else sent_ += n;
    return status_;
}

// Lends room for n bytes, to be filled and then closed by Commit before any other output. The room
// is the rest of the buffer, the emptied buffer, or large_ when n exceeds the whole buffer.
// Flushing first keeps earlier bytes ahead of the new ones.
uint8_t *Output::Reserve(size_t n) {
    inLarge_ = false;
    if (n <= ZEL_FILTER_BUFFER_MAX - used_) return buffer_.get() + used_;
    Flush();
    if (n <= ZEL_FILTER_BUFFER_MAX) return buffer_.get();
    large_.resize(n);
    inLarge_ = true;
    return large_.data();
}

void Output::Commit(size_t n) {
    if (!inLarge_) {
        // The limit keeps used_ within the buffer, on which the subtraction in Reserve and Write
        // depends.
        used_ += std::min(n, ZEL_FILTER_BUFFER_MAX - used_);
        return;
    }
    inLarge_ = false;
    n = std::min(n, large_.size());
    for (size_t at = 0; at < n; at += ZEL_FILTER_BUFFER_MAX)
        Send(large_.data() + at, std::min<size_t>(ZEL_FILTER_BUFFER_MAX, n - at));
}

void Output::Write(const void *data, size_t n) {
    const auto *bytes = static_cast<const uint8_t *>(data);
    while (n > 0 && status_ >= 0) {
        // The buffer is sent only when more bytes arrive, so even a full one may wait here until
        // Flush.
        if (used_ == ZEL_FILTER_BUFFER_MAX) Flush();
        const size_t take = std::min(n, ZEL_FILTER_BUFFER_MAX - used_);
        std::memcpy(buffer_.get() + used_, bytes, take);
        used_ += take;
        bytes += take;
        n -= take;
    }
}

// Sends the caller's bytes without copying them, in pieces of at most ZEL_FILTER_BUFFER_MAX. What
// is buffered must go out first to keep the order.
void Output::Pass(const uint8_t *data, size_t n) {
    Flush();
    for (size_t at = 0; at < n && status_ >= 0; at += ZEL_FILTER_BUFFER_MAX)
        Send(data + at, std::min<size_t>(ZEL_FILTER_BUFFER_MAX, n - at));
}

int32_t Output::Flush() {
    const size_t n = used_;
    // Cleared before sending, so the buffer counts as empty even when Send fails.
    used_ = 0;
    return Send(buffer_.get(), n);
}

// ---- Row conversions --------------------------------------------------------

RowConversion::RowConversion(uint64_t rowBytes, uint32_t rows) : rowBytes_(std::max<uint64_t>(rowBytes, 1)), rows_(rows) {}

// With a known height, Finish runs right after the last row, without waiting for End.
int32_t RowConversion::Deliver(const uint8_t *rows, size_t count, Output &out) {
    int32_t r = Rows(rows, count, out);
    seen_ += count;
    if (r < 0) return r;
    if (rows_ != 0 && seen_ == rows_) {
        finished_ = true;
        r = Finish(out);
    }
    return r;
}

// Cuts data of any chunk size into rows. With rows of 10 bytes, a chunk of 25 delivers two rows
// straight from data and keeps 5 bytes in part_; a following chunk of 7 completes the third row
// and keeps 2.
int32_t RowConversion::Put(const uint8_t *data, size_t size, Output &out) {
    while (size > 0) {
        // Tested only while bytes remain, so an empty call after the last row is no error.
        if (finished_) return ZEL_FILTER_ERR_LONG;
        if (!part_.empty()) {
            const size_t take = static_cast<size_t>(std::min<uint64_t>(rowBytes_ - part_.size(), size));
            part_.insert(part_.end(), data, data + take);
            data += take;
            size -= take;
            if (part_.size() == rowBytes_) {
                const int32_t r = Deliver(part_.data(), 1, out);
                part_.clear();
                if (r < 0) return r;
            }
            continue;
        }
        uint64_t whole = size / rowBytes_;
        // Keeps Rows from seeing more rows than declared. Any bytes beyond them come round the
        // loop again and meet the finished_ test.
        if (rows_ != 0) whole = std::min<uint64_t>(whole, rows_ - seen_);
        if (whole > 0) {
            if (int32_t r = Deliver(data, static_cast<size_t>(whole), out); r < 0) return r;
            data += whole * rowBytes_;
            size -= static_cast<size_t>(whole * rowBytes_);
            continue;
        }
        if (part_.capacity() < rowBytes_) part_.reserve(static_cast<size_t>(rowBytes_));
        part_.assign(data, data + size);
        size = 0;
    }
    return out.status();
}

int32_t RowConversion::End(Output &out) {
    if (finished_) return 0;
    // Set before the outcome is known, so a second End does nothing and Finish cannot run twice.
    finished_ = true;
    // A known length not reached: the image is incomplete, and nothing is
    // made of what there is. (When the driver in front ended the zone with
    // an error, the zone runner answers that one.)
    if (rows_ != 0) return ZEL_FILTER_ERR_SHORT;
    // With an unknown height any number of whole rows will do, but a row cut short will not.
    if (!part_.empty()) return ZEL_FILTER_ERR_SHORT;
    return Finish(out);
}

RowMap::RowMap(uint64_t inRowBytes, uint64_t outRowBytes, uint32_t rows)
    : RowConversion(inRowBytes, rows), outRowBytes_(outRowBytes) {}

int32_t RowMap::Rows(const uint8_t *rows, size_t count, Output &out) {
    const size_t outBytes = static_cast<size_t>(outRowBytes_);
    // MapRow writes straight into the output's room, one row at a time, and the loop stops once
    // the output has failed.
    for (size_t k = 0; k < count && !out.failed(); ++k) {
        uint8_t *target = out.Reserve(outBytes);
        MapRow(rows + k * rowBytes(), target);
        out.Commit(outBytes);
    }
    return out.status();
}

// ---- Rows that wait for the height -----------------------------------------

int32_t HeightFirst::Rows(const uint8_t *rows, size_t count, Output &out) {
    // Without a declared height, rows are only stored, and Finish replays them. With one, Begin
    // runs before the first row and each batch goes straight to Take.
    if (this->rows() == 0) {
        if (!store_) store_ = std::make_unique<RowStore>(rowBytes());
        return store_->Append(rows, count);
    }
    if (!begun_) {
        begun_ = true;
        if (int32_t r = Begin(this->rows(), out)) return r;
    }
    return Take(rows, count, out);
}

// Not begun means the height was unknown until now, so it is counted from the store. Begin, Take
// and Done then run in the same order as for a known height, where only Done is left to do.
int32_t HeightFirst::Finish(Output &out) {
    if (!begun_) {
        const uint64_t height = store_ ? store_->size() : 0;
        if (height == 0) return ZEL_FILTER_ERR_SHORT;
        // Begin takes a 32-bit height; this bound also keeps it within a positive int32_t, the
        // type of format values.
        if (height > 0x7FFFFFFF) return ZEL_FILTER_ERR_FORMAT;
        begun_ = true;
        if (int32_t r = Begin(static_cast<uint32_t>(height), out)) return r;
        std::unique_ptr<uint8_t[]> scratch(new uint8_t[rowBytes()]);
        for (uint64_t y = 0; y < height; ++y) {
            const uint8_t *row = store_->Row(y, scratch.get());
            if (!row) return ZEL_FILTER_ERR_TEMPFILE;
            if (int32_t r = Take(row, 1, out)) return r;
        }
        // The stored rows are no longer needed once all are taken, so they are released before
        // Done.
        store_.reset();
    }
    return Done(out);
}

}  // namespace zelkit
