/*
 * Gives dialogs a place to run without a display: each window gets a view whose screen operations
 * do nothing, and custom controls paint into pixel arrays in memory. Headless() returns the one
 * shared backend, and its CreateView makes a new view for a window. CanvasAt creates or reuses the
 * image of one control, ImageCanvas cuts each rectangle to the image before it touches a pixel,
 * and CopyPixels hands the finished image back.
 */
#include "ui/headless.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "ui/backends.h"
#include "ui/view.h"

namespace zel::ui {

ImageCanvas::ImageCanvas(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<size_t>(width_) * height_, kButtonFace) {
    image_.cbSize = sizeof image_;
    image_.width = width_;
    image_.height = height_;
    image_.stride = width_;
    // Points into the vector's own storage, so pixels_ must keep its size while the canvas lives;
    // CanvasAt makes a new canvas for a new size.
    image_.pixels = pixels_.data();
}

// In a 10 x 10 image, {-2, 3, 5, 20} becomes {0, 3, 3, 7}. When nothing is left, r keeps its old
// value.
bool ImageCanvas::Clip(Rect &r) const {
    int left = std::max(r.x, 0), top = std::max(r.y, 0);
    int right = std::min(r.right(), width_), bottom = std::min(r.bottom(), height_);
    if (left >= right || top >= bottom) return false;
    r = {left, top, right - left, bottom - top};
    return true;
}

void ImageCanvas::Fill(const Rect &area, Color c) {
    Rect r = area;
    if (!Clip(r)) return;
    for (int y = r.y; y < r.bottom(); ++y)
        std::fill_n(pixels_.begin() + static_cast<std::ptrdiff_t>(y) * width_ + r.x, r.cx, c & 0xFFFFFF);
}

void ImageCanvas::InvertRect(const Rect &area) {
    Rect r = area;
    if (!Clip(r)) return;
    // Flipping all 24 colour bits is its own inverse: a second call on the same area restores it.
    for (int y = r.y; y < r.bottom(); ++y)
        for (int x = r.x; x < r.right(); ++x) pixels_[static_cast<size_t>(y) * width_ + x] ^= 0xFFFFFF;
}

void ImageCanvas::DrawPixels(const Rect &area, const Color *pixels, int stride) {
    Rect r = area;
    if (!Clip(r)) return;
    for (int y = r.y; y < r.bottom(); ++y) {
        // Offsets count from the uncut corner: with area.x = -3 and r.x = 0, each row starts at
        // its fourth source pixel.
        const Color *from = pixels + static_cast<std::ptrdiff_t>(y - area.y) * stride + (r.x - area.x);
        uint32_t *to = pixels_.data() + static_cast<std::ptrdiff_t>(y) * width_ + r.x;
        for (int x = 0; x < r.cx; ++x) to[x] = from[x] & 0xFFFFFF;
    }
}

namespace {

// A window without a screen: everything it would show is in the model.
class HeadlessView final : public View {
public:
    void BaseUnits(int *x, int *y) override {
        *x = kHeadlessBaseX;
        *y = kHeadlessBaseY;
    }
    void Build() override {}
    void Sync(int, uint32_t) override {}
    void SyncTitle() override {}
    void SyncSize() override {}
    Canvas *CanvasAt(int index, int width, int height) override {
        auto &slot = canvases_[index];
        // A changed size replaces the image: the earlier painting is lost and pointers to the old
        // canvas become invalid.
        if (!slot || slot->Width() != width || slot->Height() != height)
            slot = std::make_unique<ImageCanvas>(width, height);
        return slot.get();
    }
    bool CopyPixels(int index, uint32_t *out, size_t count) override {
        auto found = canvases_.find(index);
        if (found == canvases_.end()) return false;
        const auto &pixels = found->second->pixels();
        if (count < pixels.size()) return false;
        std::copy(pixels.begin(), pixels.end(), out);
        return true;
    }
    void Present() override {}
    // Headless windows are played by automation, never by a loop.
    void RunModal() override {}
    void Quit() override {}
    void Pump() override {}
    void Settle() override {}
    void Beep() override {}
    void SetBusy(bool) override {}
    void StartTimer(int, unsigned) override {}
    void StopTimer(int) override {}
    unsigned CaretBlinkTime() override { return 530; }
    void SetCapture(int, bool) override {}
    uint64_t NativeId() override { return 0; }
    bool PlacedRect(int, Rect *) override { return false; }
    // The view comes from a plain new in CreateView, so this call frees it and must be the last
    // one made on it.
    void Destroy() override { delete this; }

private:
    std::map<int, std::unique_ptr<ImageCanvas>> canvases_;
};

class HeadlessBackend final : public Backend {
public:
    const char *Name() const override { return "headless"; }
    View *CreateView(ViewHost &, View *, uint64_t) override { return new HeadlessView; }
};

}  // namespace

Backend &Headless() {
    static HeadlessBackend backend;
    return backend;
}

}  // namespace zel::ui
