// The screen of a test's X server as a person sees it: the pixels of a
// window, PNG files of them, and real input through the XTEST extension
// (the pointer moved and clicked, keys pressed), which the server delivers
// to whatever window is there, as it would a person's.
#ifndef ZEL_TESTS_UI_X11_SCREEN_H
#define ZEL_TESTS_UI_X11_SCREEN_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace zel::test {

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, rows top first
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

class Screen {
public:
    explicit Screen(const std::string &display);
    ~Screen();
    Screen(const Screen &) = delete;
    Screen &operator=(const Screen &) = delete;
    bool ok() const { return display_ != nullptr; }

    // The window's pixels as the server holds them.
    Image Capture(uint64_t window);
    // Writes image as a PNG file (the build's screenshots).
    static bool SavePng(const Image &image, const std::string &path);

    // A top-level window with this title, waited for up to timeout.
    std::optional<uint64_t> WaitForWindow(const std::string &title, std::chrono::milliseconds timeout);
    // Whether a top-level window with this title is mapped now.
    bool HasWindow(const std::string &title);
    // Whether this window is still mapped.
    bool Mapped(uint64_t window);
    // Waits until window is drawn (its pixels are not one colour) and
    // stays where it is, as a person would before using it.
    bool WaitUntilDrawn(uint64_t window, std::chrono::milliseconds timeout);
    // The window's client area origin on the screen.
    void Origin(uint64_t window, int *x, int *y);

    // Moves the pointer to (x, y) of window and clicks the left button.
    // between runs after each of the three steps (the window's program
    // handles what it got, as it would between a person's movements).
    void Click(uint64_t window, int x, int y, const std::function<void()> &between);
    // A drag in three parts: the pointer to (x, y) of window and the left
    // button down; the pointer to (x, y) with the button held; the button
    // up where the pointer is. between runs after each event, as Click's.
    void Press(uint64_t window, int x, int y, const std::function<void()> &between);
    void MoveTo(uint64_t window, int x, int y, const std::function<void()> &between);
    void Release(const std::function<void()> &between);
    // Moves the pointer into window (so that it has the keyboard) and
    // presses and releases the key of a keysym name ("Return", "Escape").
    void Key(uint64_t window, const char *keysym, const std::function<void()> &between);
    // Waits until the server has handled everything sent.
    void Sync();

private:
    _XDisplay *display_ = nullptr;
};

}  // namespace zel::test

#endif
