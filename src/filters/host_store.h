// The memory store of pull mode: a first-in first-out queue of bytes in a
// chain of blocks, filled by the chain's end and emptied by the
// application's pulls.
//
// Blocks hold kBlockBytes each. A block read to its end is taken off the
// chain and kept as a spare for the blocks the writer needs next, so a
// zone that is written and read in turn allocates only as many blocks as
// it ever held at once. The
// block being written is never freed by a read: when the reader catches up
// with the writer both restart at the beginning of that block.
#ifndef ZEL_FILTERS_HOST_STORE_H
#define ZEL_FILTERS_HOST_STORE_H

#include <cstddef>
#include <cstdint>

namespace zel::host {

class Store {
public:
    static constexpr size_t kBlockBytes = 16300;

    Store() = default;
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Appends n bytes; false when a block cannot be allocated (what fitted
    // is kept).
    bool Write(const uint8_t *data, size_t n);
    // Copies up to n bytes in order into out; the count copied.
    size_t Read(uint8_t *out, size_t n);

    size_t size() const { return held_; }
    uint64_t written() const { return written_; }
    // The most bytes of blocks the store had allocated at once.
    size_t peakBytes() const { return peakBlocks_ * kBlockBytes; }

private:
    struct Block {
        Block *next;
        uint8_t data[kBlockBytes];
    };
    Block *NewBlock();

    Block *first_ = nullptr;   // the block being read
    Block *last_ = nullptr;    // the block being written
    Block *spare_ = nullptr;   // blocks read to their end, kept for the writer
    size_t readOffset_ = 0;    // in first_
    size_t writeOffset_ = 0;   // in last_
    size_t held_ = 0;          // bytes written and not yet read
    uint64_t written_ = 0;
    size_t blocks_ = 0;        // blocks allocated now (the spare included)
    size_t peakBlocks_ = 0;
};

}  // namespace zel::host

#endif
