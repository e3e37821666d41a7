// The headless canvas: fills clipped to the image, and inversions that a
// second drawing undoes, pixel for pixel.

#include <gtest/gtest.h>

#include <zel/ui.h>

#include <string>
#include <vector>

#include "ui/headless.h"

namespace zel::ui {
namespace {

// The image as rows of '.' (button face), '#' (its complement) and '?'
// (anything else).
std::vector<std::string> Rows(const ImageCanvas &canvas) {
    std::vector<std::string> rows;
    for (int y = 0; y < canvas.Height(); ++y) {
        std::string row;
        for (int x = 0; x < canvas.Width(); ++x) {
            uint32_t p = canvas.Pixel(x, y);
            row += p == kButtonFace ? '.' : p == (kButtonFace ^ 0xFFFFFF) ? '#' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

using Picture = std::vector<std::string>;

TEST(ImageCanvas, AnInvertedFrameTouchesEachOutlinePixelOnce) {
    struct Case {
        Rect frame;
        Picture expected;
    } cases[] = {
        {{1, 1, 4, 3}, {"......", ".####.", ".#..#.", ".####.", "......"}},
        {{1, 2, 4, 1}, {"......", "......", ".####.", "......", "......"}},  // a line across
        {{2, 0, 1, 5}, {"..#...", "..#...", "..#...", "..#...", "..#..."}},  // a line down
        {{4, 3, 5, 5}, {"......", "......", "......", "....##", "....#."}},  // cut at the edges
        {{1, 1, 0, 3}, {"......", "......", "......", "......", "......"}},  // nothing
    };
    for (const Case &c : cases) {
        ImageCanvas canvas(6, 5);
        canvas.InvertFrame(c.frame);
        EXPECT_EQ(Rows(canvas), c.expected) << c.frame.x << "," << c.frame.y << " " << c.frame.cx << "x" << c.frame.cy;
        canvas.InvertFrame(c.frame);
        EXPECT_EQ(Rows(canvas), Picture(5, "......")) << "drawn twice, gone";
    }
}

TEST(ImageCanvas, InversionIsTheComplementOfWhatIsThere) {
    ImageCanvas canvas(4, 2);
    canvas.Fill({0, 0, 2, 2}, 0x123456);
    canvas.Fill({-5, 1, 100, 9}, 0xFF000000u | 0x00FF00);  // clipped; the top byte is no colour
    canvas.InvertRect({1, 0, 2, 2});
    EXPECT_EQ(canvas.Pixel(0, 0), 0x123456u);
    EXPECT_EQ(canvas.Pixel(1, 0), 0x123456u ^ 0xFFFFFFu);
    EXPECT_EQ(canvas.Pixel(2, 0), kButtonFace ^ 0xFFFFFFu);
    EXPECT_EQ(canvas.Pixel(1, 1), 0x00FF00u ^ 0xFFFFFFu);
    EXPECT_EQ(canvas.Pixel(3, 1), 0x00FF00u);
    // The drawing context handed to others is the same image.
    auto *image = static_cast<ZelUiImage *>(canvas.Native());
    EXPECT_EQ(image->width, 4);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->stride, 4);
    EXPECT_EQ(image->pixels[1], 0x123456u ^ 0xFFFFFFu);
}

}  // namespace
}  // namespace zel::ui
