// Measures of a black and white page that the document imaging tests
// take: black pixels in a region, and the projection profile's bands of
// rows that hold black (a level line of text is one band).
#ifndef ZEL_TESTS_SUPPORT_BILEVEL_PAGE_H
#define ZEL_TESTS_SUPPORT_BILEVEL_PAGE_H

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zel::test {

// A page of rows padded to whole bytes, 1 = black unless zeroIsBlack.
class Bilevel {
public:
    Bilevel(const std::vector<uint8_t> &bytes, int32_t width, int32_t length, bool zeroIsBlack = false)
        : bytes_(bytes), width_(width), length_(length), rowBytes_((width + 7) / 8), zeroIsBlack_(zeroIsBlack) {}
    bool ok() const { return bytes_.size() == static_cast<size_t>(rowBytes_) * length_; }
    bool Black(int32_t x, int32_t y) const {
        const bool bit = (bytes_[static_cast<size_t>(y) * rowBytes_ + x / 8] >> (7 - x % 8)) & 1;
        return bit != zeroIsBlack_;
    }
    // Black pixels in [x0, x1) x [y0, y1).
    int64_t Ink(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
        int64_t n = 0;
        for (int32_t y = std::max(0, y0); y < std::min(length_, y1); ++y)
            for (int32_t x = std::max(0, x0); x < std::min(width_, x1); ++x) n += Black(x, y);
        return n;
    }
    int64_t Ink() const { return Ink(0, 0, width_, length_); }
    // The runs of rows that hold black (the projection profile's bands), as
    // heights, within columns [x0, x1).
    std::vector<int32_t> Bands(int32_t x0, int32_t x1) const {
        std::vector<int32_t> bands;
        int32_t run = 0;
        for (int32_t y = 0; y < length_; ++y) {
            const bool inked = Ink(x0, y, x1, y + 1) > 0;
            if (inked) ++run;
            if ((!inked || y + 1 == length_) && run > 0) {
                bands.push_back(run);
                run = 0;
            }
        }
        return bands;
    }
    int32_t width() const { return width_; }
    int32_t length() const { return length_; }

private:
    const std::vector<uint8_t> &bytes_;
    int32_t width_, length_, rowBytes_;
    bool zeroIsBlack_;
};

}  // namespace zel::test

#endif
