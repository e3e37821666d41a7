// Whole images and byte streams kept for the conversions that need them:
// in memory up to a budget, then in a temporary file that nobody else sees
// (it is unlinked as soon as it is made) and that goes with the store.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zelfilter.h"

namespace zelkit {
namespace {

constexpr uint64_t kDefaultBudget = uint64_t{64} << 20;
constexpr uint64_t kBlockBytes = uint64_t{1} << 20;

// The variable counts only when its whole text is a decimal number: "1000" gives 1000, while
// "64M", "-1" or a number too large for 64 bits falls back to the default. "0" is taken as given
// and sends every row to the file.
uint64_t MemoryBudget() {
    const char *text = std::getenv("ZEL_FILTER_MEMORY");
    uint64_t value = 0;
    if (text && *text) {
        const char *end = text + std::strlen(text);
        auto [at, error] = std::from_chars(text, end, value);
        if (error == std::errc() && at == end) return value;
    }
    return kDefaultBudget;
}

int OpenScratchFile() {
    const char *directory = std::getenv("TMPDIR");
    std::string name = directory && *directory ? directory : "/tmp";
    name += "/zelfilter-XXXXXX";
    // mkostemp writes the chosen name over the X's, hence the writable buffer, and unlink then
    // needs that very name.
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

// All of size bytes at offset through transfer (pread or pwrite), whose
// short counts are taken up again.
template <typename Transfer, typename Byte>
bool Whole(Transfer transfer, int fd, Byte *data, uint64_t size, uint64_t offset) {
    while (size > 0) {
        const ssize_t n = transfer(fd, data, static_cast<size_t>(std::min<uint64_t>(size, 1u << 30)),
                                   static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero ends the loop too: pread gives it at the end of the file, where trying again would
        // never finish.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<uint64_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace

// Both divisions need rowBytes_ to be at least 1 and set first. Rows of 300000 bytes give 3 rows
// per block and, with the default budget, 223 rows in memory; a row longer than the budget gives
// 0, so all rows go to the file.
RowStore::RowStore(uint64_t rowBytes)
    : rowBytes_(std::max<uint64_t>(rowBytes, 1)),
      rowsPerBlock_(std::max<uint64_t>(1, kBlockBytes / rowBytes_)),
      memoryRows_(MemoryBudget() / rowBytes_) {}

RowStore::~RowStore() {
    if (file_ >= 0) close(file_);
}

int32_t RowStore::Append(const uint8_t *rows, size_t count) {
    // A pass in memory fills at most the rest of one block; once count_ reaches memoryRows_,
    // whatever is left goes to the file in one write.
    while (count > 0) {
        if (count_ < memoryRows_) {
            const uint64_t block = count_ / rowsPerBlock_, at = count_ % rowsPerBlock_;
            if (block == blocks_.size()) {
                // The last block is cut to the budget: with 223 rows in memory and 3 per block,
                // block 74 holds a single row.
                const uint64_t blockRows = std::min(rowsPerBlock_, memoryRows_ - count_);
                blocks_.emplace_back(new (std::nothrow) uint8_t[blockRows * rowBytes_]);
                if (!blocks_.back()) {
                    // The null entry must go, since blocks_.size() tells when the next block is
                    // due. Rows copied by earlier passes stay counted.
                    blocks_.pop_back();
                    return ZERR_NO_MEMORY;
                }
            }
            const uint64_t take = std::min<uint64_t>({count, rowsPerBlock_ - at, memoryRows_ - count_});
            std::memcpy(blocks_[block].get() + at * rowBytes_, rows, take * rowBytes_);
            rows += take * rowBytes_;
            count -= static_cast<size_t>(take);
            count_ += take;
            continue;
        }
        if (file_ < 0 && (file_ = OpenScratchFile()) < 0) return ZEL_FILTER_ERR_TEMPFILE;
        // The file starts with row memoryRows_ at offset 0. count_ moves only after the whole
        // write, so rows of a failed one are never visible to Row.
        if (!Whole(pwrite, file_, rows, uint64_t{count} * rowBytes_, (count_ - memoryRows_) * rowBytes_))
            return ZEL_FILTER_ERR_TEMPFILE;
        count_ += count;
        count = 0;
    }
    return 0;
}

// A pointer into a block outlasts later appends, because blocks are never moved or resized; one
// into scratch lasts until the caller reuses scratch.
const uint8_t *RowStore::Row(uint64_t index, uint8_t *scratch) const {
    if (index >= count_) return nullptr;
    if (index < memoryRows_)
        return blocks_[index / rowsPerBlock_].get() + (index % rowsPerBlock_) * rowBytes_;
    if (!Whole(pread, file_, scratch, rowBytes_, (index - memoryRows_) * rowBytes_)) return nullptr;
    return scratch;
}

// ---- ByteStore ------------------------------------------------------------------

ByteStore::ByteStore() : rows_(kChunk) { tail_.reserve(kChunk); }

// A full tail becomes one row of rows_ at once, so after a successful call the tail holds fewer
// than kChunk bytes and every stored row is a complete chunk.
int32_t ByteStore::Append(const uint8_t *data, size_t n) {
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

bool ByteStore::Read(uint64_t offset, uint8_t *data, size_t n) const {
    // Subtracting after the first test avoids offset + n, which could wrap.
    if (offset > size() || n > size() - offset) return false;
    const uint64_t whole = rows_.size() * kChunk;
    while (n > 0 && offset < whole) {
        const size_t at = static_cast<size_t>(offset % kChunk);
        // Reading 10 bytes from offset 65530 takes 6 from chunk 0 and then 4 from the start of
        // what follows, be it a chunk or the tail.
        const size_t take = std::min(n, kChunk - at);
        // The buffer is made by the first read and shared by later ones, so two reads of one store
        // must not overlap.
        if (!scratch_) scratch_.reset(new uint8_t[kChunk]);
        const uint8_t *chunk = rows_.Row(offset / kChunk, scratch_.get());
        if (!chunk) return false;
        std::memcpy(data, chunk + at, take);
        data += take;
        offset += take;
        n -= take;
    }
    if (n > 0) std::memcpy(data, tail_.data() + (offset - whole), n);
    return true;
}

int32_t ByteStore::WriteTo(Output &out, uint64_t offset, uint64_t n) const {
    if (offset > size() || n > size() - offset) return ZERR_CONTROL_SOFTWARE;
    const uint64_t whole = rows_.size() * kChunk;
    // A failed output ends the loop early, which spares reading chunks that would be dropped.
    while (n > 0 && offset < whole && !out.failed()) {
        const size_t at = static_cast<size_t>(offset % kChunk);
        const size_t take = static_cast<size_t>(std::min<uint64_t>(n, kChunk - at));
        if (!scratch_) scratch_.reset(new uint8_t[kChunk]);
        const uint8_t *chunk = rows_.Row(offset / kChunk, scratch_.get());
        if (!chunk) return ZEL_FILTER_ERR_TEMPFILE;
        out.Write(chunk + at, take);
        offset += take;
        n -= take;
    }
    if (n > 0) out.Write(tail_.data() + (offset - whole), static_cast<size_t>(n));
    return out.status();
}

}  // namespace zelkit
