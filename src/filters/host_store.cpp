/*
 * Queues bytes through a singly linked chain of fixed-size blocks: Write appends at last_ and Read
 * consumes from first_. Read moves drained blocks to a second list, linked through the same next
 * pointers, and NewBlock takes from it before allocating. Nothing here locks, so calls on one
 * store must not overlap.
 */
#include "filters/host_store.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zel::host {

Store::~Store() {
    for (Block *block = first_; block;) {
        Block *next = block->next;
        delete block;
        block = next;
    }
    for (Block *block = spare_; block;) {
        Block *next = block->next;
        delete block;
        block = next;
    }
}

Store::Block *Store::NewBlock() {
    Block *block = spare_;
    if (block) {
        spare_ = block->next;
    } else {
        block = new (std::nothrow) Block;
        if (!block) return nullptr;
        // Reusing a spare skips this, so the counts follow real allocations.
        peakBlocks_ = std::max(peakBlocks_, ++blocks_);
    }
    block->next = nullptr;
    return block;
}

bool Store::Write(const uint8_t *data, size_t n) {
    while (n > 0) {
        if (!last_ || writeOffset_ == kBlockBytes) {
            Block *block = NewBlock();
            if (!block) return false;
            if (last_) {
                last_->next = block;
            } else {
                first_ = block;
                readOffset_ = 0;
            }
            last_ = block;
            writeOffset_ = 0;
        }
        // Writing 20000 bytes to a fresh store copies 16300 here, then 3700 into a second block.
        const size_t part = std::min(n, kBlockBytes - writeOffset_);
        std::memcpy(last_->data + writeOffset_, data, part);
        writeOffset_ += part;
        held_ += part;
        written_ += part;
        data += part;
        n -= part;
    }
    return true;
}

size_t Store::Read(uint8_t *out, size_t n) {
    size_t copied = 0;
    while (copied < n && first_) {
        // Only the last block can be part full, as the writer moves on only from a full one.
        const size_t end = first_ == last_ ? writeOffset_ : kBlockBytes;
        const size_t part = std::min(n - copied, end - readOffset_);
        std::memcpy(out + copied, first_->data + readOffset_, part);
        readOffset_ += part;
        copied += part;
        held_ -= part;
        if (readOffset_ < end) break;
        if (first_ == last_) {
            // The reader caught up with the writer: the block stays the
            // one being written, from its start.
            readOffset_ = writeOffset_ = 0;
            // Going on would put this block among the spares and leave first_ null while last_
            // still pointed at it.
            break;
        }
        Block *done = first_;
        first_ = first_->next;
        readOffset_ = 0;
        done->next = spare_;
        spare_ = done;
    }
    return copied;
}

}  // namespace zel::host
