// ZFGIFF, the GIF file packer: GIF image data (compression 50005, as the
// GIF encoder writes it) packed into a GIF file, one file per zone, so a
// stack of pages gives a file for each page. The file: the header
// "GIF87a", the logical screen of the image's size with a global colour
// table of 2^bits entries (the colours the tags give: the gray of each
// index for photometric 0 and 1, black and white for 50000, the colour
// map of a palette), the image descriptor, the data as they come, and
// the trailer.
//
// The data's structure is followed as it passes: a code size of 2 to 8,
// then sub-blocks up to the empty one; what follows that is not part of
// the image and stays out. Data that end before it answer "The image
// data ended before the image was complete.". The screen gives the
// height before the data, so the tags must give the length ("The image
// data does not agree with the format its tags give." otherwise).

#include <algorithm>
#include <memory>
#include <vector>

#include "imgkit/imgkit.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFGIFF Version 1.0");
ZEL_TEXT(129, "+GIF File Packer");
ZEL_TEXT(150, "+GIF File Packer");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

constexpr int32_t kCompressionGif = 50005;

class GifFile final : public Conversion {
public:
    GifFile(const Format &in, std::vector<uint8_t> colours) : in_(in), colours_(std::move(colours)) {}

    int32_t Put(const uint8_t *data, size_t size, Output &out) override {
        if (!started_) {
            started_ = true;
            WriteHead(out);
        }
        const uint8_t *const end = data + size;
        const uint8_t *from = data;
        while (data < end && state_ != State::Done) {
            switch (state_) {
            case State::CodeSize:
                if (*data < 2 || *data > 8) return ZEL_FILTER_ERR_DAMAGED;
                ++data;
                state_ = State::Length;
                break;
            case State::Length:
                left_ = *data++;
                state_ = left_ == 0 ? State::Done : State::Block;
                break;
            case State::Block: {
                const size_t take = std::min<size_t>(left_, static_cast<size_t>(end - data));
                data += take;
                left_ -= static_cast<uint32_t>(take);
                if (left_ == 0) state_ = State::Length;
                break;
            }
            case State::Done:
                break;
            }
        }
        out.Write(from, static_cast<size_t>(data - from));
        return out.status();
    }

    int32_t End(Output &out) override {
        if (state_ != State::Done) return ZEL_FILTER_ERR_SHORT;
        const uint8_t trailer = ';';
        out.Write(&trailer, 1);
        return out.status();
    }

private:
    enum class State { CodeSize, Length, Block, Done };

    void WriteHead(Output &out) const {
        const uint32_t bits = in_.Bits();
        std::vector<uint8_t> head = {'G', 'I', 'F', '8', '7', 'a'};
        zelimg::Le16(head, in_.Width());
        zelimg::Le16(head, in_.Length());
        // A global table of 2^bits colours, 8 bits of colour resolution.
        head.push_back(static_cast<uint8_t>(0x80 | 0x70 | (bits - 1)));
        head.insert(head.end(), {0, 0});
        head.insert(head.end(), colours_.begin(), colours_.end());
        head.push_back(',');
        zelimg::Le16(head, 0);
        zelimg::Le16(head, 0);
        zelimg::Le16(head, in_.Width());
        zelimg::Le16(head, in_.Length());
        head.push_back(0);
        out.Write(head.data(), head.size());
    }

    const Format in_;
    const std::vector<uint8_t> colours_;
    bool started_ = false;
    State state_ = State::CodeSize;
    uint32_t left_ = 0;
};

class Packer final : public Filter {
public:
    std::vector<Form> Forms() const override {
        return {{{{kCompression, kCompressionGif, kCompressionGif}, {kFilePacking, kNotPacked, FilePacking(kFileGif, kCompressionGif)}, {kPrepared, 1, 1}}}};
    }
    int32_t Describe(const Format &in, const Form &, Format &) override {
        return in.Width() > 0 && in.Width() <= 0xFFFF && in.Length() <= 0xFFFF && zelimg::IndexColours(in)
                   ? 0
                   : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override {
        auto colours = zelimg::IndexColours(zone.in);
        if (!colours) return nullptr;
        if (zone.in.Length() == 0) return Refused(ZEL_FILTER_ERR_MISMATCH);
        return std::make_unique<GifFile>(zone.in, std::move(*colours));
    }
};

}  // namespace

ZEL_FILTER_MAIN(Packer)
