// The headless backend: windows without a screen. What it shows lives in
// the window model; custom controls paint into images of their own
// (ImageCanvas), which tests read back pixel by pixel.
//
// Its font has base units 8 x 16, so a dialog unit is 2 pixels each way.
#ifndef ZEL_UI_HEADLESS_H
#define ZEL_UI_HEADLESS_H

#include <zel/ui.h>

#include <cstdint>
#include <vector>

#include "ui/dialog.h"

namespace zel::ui {

inline constexpr int kHeadlessBaseX = 8;
inline constexpr int kHeadlessBaseY = 16;

// An image canvas: 0xRRGGBB pixels, starting button-face coloured.
class ImageCanvas final : public Canvas {
public:
    ImageCanvas(int width, int height);
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void Fill(const Rect &r, Color c) override;
    void InvertRect(const Rect &r) override;
    void DrawPixels(const Rect &r, const Color *pixels, int stride) override;
    void *Native() override { return &image_; }
    uint32_t Pixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    const std::vector<uint32_t> &pixels() const { return pixels_; }

private:
    // r cut to the image; false when nothing is left.
    bool Clip(Rect &r) const;
    int width_, height_;
    std::vector<uint32_t> pixels_;
    ZelUiImage image_{};
};

}  // namespace zel::ui

#endif
