// PCX scan lines, runs and files.

#include "pcx.h"

#include <algorithm>
#include <cstring>

namespace zelimg {

// Decides how a row is split into PCX planes, or answers nullopt for a format that has no such
// split here. The coder, the decoder and the file header all work from this one layout, so they
// agree on the line size.
std::optional<PcxLayout> PcxLayoutOf(const Format &rows) {
    PcxLayout l;
    l.width = rows.Width();
    l.samples = rows.Samples();
    l.bits = rows.Bits();
    if (l.width == 0 || l.width > 0xFFFF || rows.RowBytes() == 0) return std::nullopt;
    const int32_t photometric = rows.Photometric();
    if (l.samples == 1) {
        const bool known = photometric == zelkit::kPhotometricWhiteIsZero ||
                           photometric == zelkit::kPhotometricBlackIsZero ||
                           photometric == zelkit::kPhotometricPalette ||
                           (photometric == zelkit::kPhotometricPcxPalette && l.bits == 1);
        if (!known) return std::nullopt;
        switch (l.bits) {
        case 1: case 8: l.planes = 1, l.bitsPerPlane = l.bits; break;
        // Samples of 2 and 4 bits become that many one-bit planes, while 1 and 8 bits stay packed
        // in a single plane.
        case 2: case 4: l.planes = l.bits, l.bitsPerPlane = 1; break;
        default: return std::nullopt;
        }
    } else if (l.samples == 3 && l.bits == 8 && photometric == zelkit::kPhotometricRgb) {
        const int32_t planar = rows.Value(zelkit::kPlanar);
        if (planar != zelkit::kPlanarLines && planar != zelkit::kPlanarChunky) return std::nullopt;
        // Remembered because the file's lines are plane after plane either way; only chunky rows
        // need their samples picked apart.
        l.interleaved = planar == zelkit::kPlanarChunky;
        l.planes = 3;
        l.bitsPerPlane = 8;
    } else {
        return std::nullopt;
    }
    // Rounded up to whole 16-bit words, so a plane's line has an even number of bytes: 17 pixels
    // of one bit give 32 / 16 * 2 = 4.
    l.bytesPerLine = static_cast<uint32_t>((uint64_t{l.width} * l.bitsPerPlane + 15) / 16 * 2);
    return l;
}

namespace {

// A row's planes into line (LineBytes), pad bits and bytes 0.
void ToPlanes(const PcxLayout &l, const uint8_t *row, uint8_t *line) {
    // Clears the padding that rounding to even bytes leaves behind each plane, and gives the OR
    // loop below zeros to start from.
    std::memset(line, 0, static_cast<size_t>(l.LineBytes()));
    if (l.samples == 3) {
        for (uint32_t p = 0; p < 3; ++p) {
            uint8_t *plane = line + size_t{p} * l.bytesPerLine;
            if (l.interleaved)
                for (uint32_t x = 0; x < l.width; ++x) plane[x] = row[3 * size_t{x} + p];
            else
                std::memcpy(plane, row + size_t{p} * l.width, l.width);
        }
        return;
    }
    if (l.planes == 1) {
        const size_t bytes = (size_t{l.width} * l.bits + 7) / 8;
        std::memcpy(line, row, bytes);
        // Keeps only the pixels' bits of the last byte: with 3 bits used, 0xFF00 >> 3 ends in
        // 0xE0.
        if (const unsigned used = (l.width * l.bits) % 8) line[bytes - 1] &= static_cast<uint8_t>(0xFF00u >> used);
        return;
    }
    for (uint32_t x = 0; x < l.width; ++x) {
        const uint32_t v = zelkit::SampleAt(row, x, l.bits);
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
        // Bit p of the sample goes to plane p, lowest bit first: a value of 5 sets its pixel in
        // planes 0 and 2.
        for (uint32_t p = 0; p < l.planes; ++p)
            if ((v >> p) & 1) line[size_t{p} * l.bytesPerLine + (x >> 3)] |= mask;
    }
}

// The planes back into a row of the rows' format.
void FromPlanes(const PcxLayout &l, const uint8_t *line, uint8_t *row, size_t rowBytes) {
    if (l.samples == 3) {
        for (uint32_t p = 0; p < 3; ++p) {
            const uint8_t *plane = line + size_t{p} * l.bytesPerLine;
            if (l.interleaved)
                for (uint32_t x = 0; x < l.width; ++x) row[3 * size_t{x} + p] = plane[x];
            else
                std::memcpy(row + size_t{p} * l.width, plane, l.width);
        }
        return;
    }
    if (l.planes == 1) {
        // Copies the row's own bytes and leaves the line's even-byte padding behind, so rowBytes
        // must not exceed the line.
        std::memcpy(row, line, rowBytes);
        if (const unsigned used = (l.width * l.bits) % 8) row[rowBytes - 1] &= static_cast<uint8_t>(0xFF00u >> used);
        return;
    }
    std::memset(row, 0, rowBytes);
    for (uint32_t x = 0; x < l.width; ++x) {
        uint32_t v = 0;
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
        for (uint32_t p = 0; p < l.planes; ++p)
            if (line[size_t{p} * l.bytesPerLine + (x >> 3)] & mask) v |= 1u << p;
        // Puts the first pixel in the high bits of the byte: at 4 bits, pixel 0 is shifted by 4
        // and pixel 1 by 0.
        const uint32_t shift = (8 / l.bits - 1 - x % (8 / l.bits)) * l.bits;
        row[x * l.bits / 8] |= static_cast<uint8_t>(v << shift);
    }
}

}  // namespace

// ---- Coding ---------------------------------------------------------------------

PcxCoder::PcxCoder(const PcxLayout &layout, bool invert)
    : layout_(layout), invert_(invert), line_(static_cast<size_t>(layout.LineBytes())) {}

// Codes one row into out and returns the bytes written. Out needs room for the worst case, two
// bytes for each byte of the line, which arises when lone values of 0xC0 and above each need a
// count.
size_t PcxCoder::Code(const uint8_t *row, uint8_t *out) {
    ToPlanes(layout_, row, line_.data());
    if (invert_) {
        // Every sample turned over, the pad bits staying 0: the planes of
        // the samples' bits are turned over where the image has pixels.
        const uint64_t usedBits = uint64_t{layout_.width} * layout_.bitsPerPlane;
        for (uint32_t p = 0; p < layout_.planes; ++p) {
            uint8_t *plane = line_.data() + size_t{p} * layout_.bytesPerLine;
            const size_t whole = static_cast<size_t>(usedBits / 8);
            for (size_t i = 0; i < whole; ++i) plane[i] = static_cast<uint8_t>(~plane[i]);
            // Turns over just the pixels of a partly used byte: 10 pixels leave 2 in the second
            // byte, so the mask is 0xC0.
            if (const unsigned rest = usedBits % 8) plane[whole] ^= static_cast<uint8_t>(0xFF00u >> rest);
        }
    }
    uint8_t *const start = out;
    for (uint32_t p = 0; p < layout_.planes; ++p) {
        // Each plane's runs on their own, as every reader takes them.
        const uint8_t *in = line_.data() + size_t{p} * layout_.bytesPerLine;
        const size_t n = layout_.bytesPerLine;
        for (size_t i = 0; i < n;) {
            const uint8_t v = in[i];
            size_t run = 1;
            while (i + run < n && run < 63 && in[i + run] == v) ++run;
            // The two top bits mark a count, which leaves six bits for a run of at most 63. A lone
            // byte that would look like a count gets one too: 0xC5 is written as 0xC1 0xC5, while
            // a lone 0x12 stands for itself.
            if (run > 1 || v >= 0xC0) *out++ = static_cast<uint8_t>(0xC0 | run);
            *out++ = v;
            i += run;
        }
    }
    return static_cast<size_t>(out - start);
}

int32_t PcxRows::Rows(const uint8_t *rows, size_t count, Output &out) {
    const size_t step = static_cast<size_t>(rowBytes());
    for (size_t k = 0; k < count && !out.failed(); ++k) {
        // Room for the worst case is reserved first, and Commit then takes just the bytes the row
        // really needed.
        uint8_t *target = out.Reserve(coder_.Bound());
        out.Commit(coder_.Code(rows + k * step, target));
    }
    return out.status();
}

// ---- Decoding -------------------------------------------------------------------

PcxDecoder::PcxDecoder(const PcxLayout &layout, uint32_t rows)
    : layout_(layout),
      length_(rows),
      line_(static_cast<size_t>(layout.LineBytes())),
      row_(static_cast<size_t>(layout.samples == 3 ? uint64_t{layout.width} * 3
                                                    : (uint64_t{layout.width} * layout.bits + 7) / 8)) {}

// Expands runs into line_ and hands each full line to the sink as a row. The pending count and the
// partly filled line live in members, so the data may be cut anywhere between calls, even between
// a count and its value.
int32_t PcxDecoder::Put(const uint8_t *data, size_t size, PcxRowSink &sink) {
    const uint8_t *const end = data + size;
    while (data < end) {
        // With a known length, whatever follows the last row is passed over without error.
        if (length_ != 0 && done_ == length_) return 0;
        const uint8_t b = *data++;
        // Only a byte that is not already awaited as a value can be a count, so 0xC2 0xC5 means
        // two bytes of 0xC5. A count of 0 takes its value byte and adds nothing.
        if (!counting_ && b >= 0xC0) {
            counting_ = true;
            count_ = b & 0x3F;
            continue;
        }
        uint32_t n = counting_ ? count_ : 1;
        counting_ = false;
        // A run may go on into the next row, as some writers make them.
        while (n > 0 && (length_ == 0 || done_ < length_)) {
            // Fills up to the end of the line at most; what is left of the run starts the next
            // one.
            const size_t take = std::min<size_t>(n, line_.size() - filled_);
            std::memset(line_.data() + filled_, b, take);
            filled_ += take;
            n -= static_cast<uint32_t>(take);
            if (filled_ == line_.size()) {
                FromPlanes(layout_, line_.data(), row_.data(), row_.size());
                filled_ = 0;
                ++done_;
                // A negative answer stops at once and drops the rest of the data; the row has been
                // counted by then.
                if (int32_t r = sink.Row(row_.data(), row_.size()); r < 0) return r;
            }
        }
    }
    return 0;
}

int32_t PcxDecoder::End() const {
    if (length_ != 0) return done_ == length_ ? 0 : ZEL_FILTER_ERR_SHORT;
    // Without a length, the image must end exactly on a row: at least one complete, no part of
    // another and no count waiting for its value.
    return done_ > 0 && filled_ == 0 && !counting_ ? 0 : ZEL_FILTER_ERR_SHORT;
}

// Follows the same count and value rules as PcxDecoder::Put but only adds up the expanded bytes,
// without building rows.
void PcxCounter::Put(const uint8_t *data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (!counting_ && data[i] >= 0xC0) {
            counting_ = true;
            count_ = data[i] & 0x3F;
            continue;
        }
        bytes_ += counting_ ? count_ : 1;
        counting_ = false;
    }
}

// ---- Files ------------------------------------------------------------------------

std::vector<uint8_t> PcxHeader(const Format &rows, const PcxLayout &l, uint32_t height) {
    std::vector<uint8_t> h = {0x0A, 5, 1, static_cast<uint8_t>(l.bitsPerPlane)};
    Le16(h, 0);
    Le16(h, 0);
    // The last column and row are stored, not the sizes, so width and height must be at least 1 or
    // the subtraction wraps.
    Le16(h, l.width - 1);
    Le16(h, height - 1);
    Le16(h, Dpi(rows.xResolution));
    Le16(h, Dpi(rows.yResolution));
    // The 16 colours of the header: those of the indices of up to 4 bits.
    std::vector<uint8_t> colours(48, 0);
    // Up to 16 colours of 3 bytes fit the 48 exactly; the colours of 8-bit samples go into the
    // trailer instead.
    if (l.samples == 1 && l.bits <= 4) {
        const auto index = IndexColours(rows);
        if (index) std::copy(index->begin(), index->end(), colours.begin());
    }
    h.insert(h.end(), colours.begin(), colours.end());
    h.push_back(0);
    h.push_back(static_cast<uint8_t>(l.planes));
    Le16(h, l.bytesPerLine);
    const int32_t photometric = rows.Photometric();
    const bool gray = l.samples == 1 && l.bits == 8 &&
                      (photometric == zelkit::kPhotometricBlackIsZero || photometric == zelkit::kPhotometricWhiteIsZero);
    Le16(h, gray ? 2 : 1);
    // The fields so far take 70 bytes; zeros fill the header up to its fixed 128.
    h.resize(128, 0);
    return h;
}

std::vector<uint8_t> PcxTrailer(const Format &rows, const PcxLayout &l) {
    // Other formats get an empty trailer, which End then emits as no bytes.
    if (l.samples != 1 || l.bits != 8) return {};
    std::vector<uint8_t> t = {0x0C};
    const auto index = IndexColours(rows);
    if (index) t.insert(t.end(), index->begin(), index->end());
    // One marker byte and 256 colours of 3 bytes make 769, with zeros standing in if no colours
    // were found.
    t.resize(769, 0);
    return t;
}

PcxFile::PcxFile(const Format &rows, const PcxLayout &layout, zelkit::ByteStore *keep)
    : rows_(rows), layout_(layout), keep_(keep), counter_(layout.LineBytes()) {
    // Bilevel rows in which 0 is white are decoded and coded again with their bits turned over.
    // The photometric tag changes along with them, so the header's colours match the new bits.
    // Other formats pass through as coded, with counter_ only measuring them.
    if (layout.samples == 1 && layout.bits == 1 && rows.Photometric() == zelkit::kPhotometricWhiteIsZero) {
        recode_ = std::make_unique<PcxDecoder>(layout, rows.Length());
        coder_ = std::make_unique<PcxCoder>(layout, true);
        coded_.resize(coder_->Bound());
        rows_.Set(zelkit::kPhotometric, zelkit::kPhotometricBlackIsZero);
    }
}

int32_t PcxFile::Emit(const uint8_t *data, size_t size) {
    // The store, when given, takes the place of the output. Without one, out_ must have been set
    // by the Put or End in progress.
    if (keep_) return keep_->Append(data, size);
    out_->Write(data, size);
    return out_->status();
}

int32_t PcxFile::Body(const uint8_t *data, size_t size) {
    // The header needs the height, so with an unknown length the body waits here until End has
    // counted the rows.
    if (rows_.Length() == 0) return held_.Append(data, size);
    if (!started_) {
        started_ = true;
        const std::vector<uint8_t> head = PcxHeader(rows_, layout_, rows_.Length());
        if (int32_t r = Emit(head.data(), head.size())) return r;
    }
    return Emit(data, size);
}

// Called by recode_ for each decoded row; it codes the row inverted and passes it on like any
// other body data.
int32_t PcxFile::Row(const uint8_t *row, size_t) { return Body(coded_.data(), coder_->Code(row, coded_.data())); }

uint64_t PcxFile::RowsSeen() const { return recode_ ? recode_->rows() : counter_.Rows(); }

int32_t PcxFile::Put(const uint8_t *data, size_t size, Output &out) {
    out_ = &out;
    if (recode_) return recode_->Put(data, size, *this);
    const uint32_t length = rows_.Length();
    if (length == 0) {
        counter_.Put(data, size);
        return Body(data, size);
    }
    // Only the image's bytes: the data after its last row are cut.
    const uint64_t want = uint64_t{length} * layout_.LineBytes();
    // Fed byte by byte so that it stops right at the value that completes the last row. A count
    // alone adds no bytes, so its value is still taken.
    size_t take = 0;
    while (take < size && counter_.bytes() < want) counter_.Put(data + take++, 1);
    return Body(data, take);
}

int32_t PcxFile::End(Output &out) {
    out_ = &out;
    const bool whole = recode_ ? recode_->End() == 0 : counter_.Whole();
    const uint32_t length = rows_.Length();
    const uint64_t rows = RowsSeen();
    // Checked before the trailer, and before anything at all is written when the length was
    // unknown.
    if (!whole || rows == 0 || (length != 0 && rows != length)) return ZEL_FILTER_ERR_SHORT;
    if (length == 0) {
        // The header stores the height in 16 bits.
        if (rows > 0xFFFF) return ZEL_FILTER_ERR_FORMAT;
        const std::vector<uint8_t> head = PcxHeader(rows_, layout_, static_cast<uint32_t>(rows));
        if (int32_t r = Emit(head.data(), head.size())) return r;
        // The held body follows its header in chunks, so it need not be in memory as a whole; the
        // last chunk is cut to what remains.
        std::vector<uint8_t> chunk(zelkit::ByteStore::kChunk);
        for (uint64_t at = 0; at < held_.size(); at += chunk.size()) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), held_.size() - at));
            if (!held_.Read(at, chunk.data(), n)) return ZEL_FILTER_ERR_TEMPFILE;
            if (int32_t r = Emit(chunk.data(), n)) return r;
        }
    }
    const std::vector<uint8_t> tail = PcxTrailer(rows_, layout_);
    return Emit(tail.data(), tail.size());
}

}  // namespace zelimg
