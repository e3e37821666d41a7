/*
 * Drives the windows of a test's X server: finds them by title, reads their pixels back, and feeds
 * them pointer and key events through XTEST. Positions are given relative to a window, and Origin
 * turns them into root coordinates just before each motion, so a window that has moved since is
 * still hit. Each input step is synced and then runs the caller's between, which lets the program
 * under test handle one event before the next is made. The window calls hand display_ to Xlib
 * unchecked, so ok() has to be true first.
 */
#include "x11_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace zel::test {
namespace {

// Prefers _NET_WM_NAME, which is UTF-8, and falls back to the older WM_NAME that XFetchName reads.
// A window with neither gives an empty title.
std::string TitleOf(Display *display, Window window) {
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    std::string title;
    // The length 1024 is counted in units of 32 bits, so up to 4096 bytes of the title are read.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        title.assign(reinterpret_cast<char *>(data), count);
        XFree(data);
        return title;
    }
    char *name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// The mapped top-level windows of the screen (no window manager: the
// root's children are the clients' windows).
std::optional<Window> FindTitled(Display *display, const std::string &title) {
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
    // XQueryTree lists children from the bottom of the stack up, so of several windows with the
    // same title the lowest one is found.
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        // A child may have gone since the tree was read; its failed request skips it like a window
        // that is not mapped.
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        if (TitleOf(display, children[i]) == title) found = children[i];
    }
    if (children) XFree(children);
    return found;
}

// Windows come and go while the test looks at them: a request about one
// that has gone answers "no such window", which is no reason to end the
// test program (Xlib's own handler would).
int IgnoreErrors(Display *, XErrorEvent *) { return 0; }

}  // namespace

Screen::Screen(const std::string &display) {
    // The handler is global to the process, not to this connection, and is in place before the
    // first request is sent. It covers failed requests, not a lost connection, which Xlib handles
    // separately.
    XSetErrorHandler(&IgnoreErrors);
    display_ = XOpenDisplay(display.c_str());
}

Screen::~Screen() {
    if (display_) XCloseDisplay(display_);
}

// When the window has gone or the server refuses its pixels, the image comes back with size 0 and
// no pixels, which is what callers test for. XGetImage needs the window to be viewable and wholly
// on the screen.
Image Screen::Capture(uint64_t window) {
    Image image;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes)) return image;
    XImage *x = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!x) return image;
    image.width = attributes.width;
    image.height = attributes.height;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        for (int px = 0; px < image.width; ++px)
            image.pixels[static_cast<size_t>(y) * image.width + px] =
                static_cast<uint32_t>(XGetPixel(x, px, y)) & 0xFFFFFF;
    XDestroyImage(x);
    return image;
}

bool Screen::SavePng(const Image &image, const std::string &path) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info && !setjmp(png_jmpbuf(png));
    if (ok) {
        png_init_io(png, file);
        png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<unsigned char> row(static_cast<size_t>(image.width) * 3);
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                uint32_t p = image.at(x, y);
                // PNG rows want red first, so the pixel 0x123456 becomes the bytes 0x12, 0x34,
                // 0x56; each cast keeps the low eight bits.
                row[3 * x] = static_cast<unsigned char>(p >> 16);
                row[3 * x + 1] = static_cast<unsigned char>(p >> 8);
                row[3 * x + 2] = static_cast<unsigned char>(p);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return ok;
}

std::optional<uint64_t> Screen::WaitForWindow(const std::string &title, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Looks every 20 ms. A timeout of zero ends the loop before the first look; HasWindow is the
    // call for a single look.
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto found = FindTitled(display_, title)) return *found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

bool Screen::HasWindow(const std::string &title) { return FindTitled(display_, title).has_value(); }

bool Screen::Mapped(uint64_t window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
}

// Success takes a look that finds the window drawn at the same origin as the look before it, 30 ms
// or more earlier. A window seen at (10, 20), then at (12, 20), needs a third look that finds it
// at (12, 20) again. A window that has gone gives an empty image, so it is waited for until the
// timeout.
bool Screen::WaitUntilDrawn(uint64_t window, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int lastX = -1, lastY = -1;
    while (std::chrono::steady_clock::now() < deadline) {
        int x = 0, y = 0;
        Origin(window, &x, &y);
        Image image = Capture(window);
        bool drawn = !image.pixels.empty() &&
                     std::any_of(image.pixels.begin(), image.pixels.end(), [&](uint32_t p) { return p != image.pixels[0]; });
        if (drawn && x == lastX && y == lastY) return true;
        lastX = x;
        lastY = y;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
}

void Screen::Origin(uint64_t window, int *x, int *y) {
    Window child;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, x, y, &child);
}

void Screen::Click(uint64_t window, int x, int y, const std::function<void()> &between) {
    Press(window, x, y, between);
    Release(between);
}

void Screen::Press(uint64_t window, int x, int y, const std::function<void()> &between) {
    MoveTo(window, x, y, between);
    // The last argument of the XTEST calls is a delay in milliseconds; CurrentTime is 0, so the
    // event is made at once.
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    Sync();
    between();
}

void Screen::MoveTo(uint64_t window, int x, int y, const std::function<void()> &between) {
    int ox = 0, oy = 0;
    Origin(window, &ox, &oy);
    // Screen -1 is the one the pointer is on. With the window's origin at (100, 50), the point (5,
    // 7) is sent as (105, 57).
    XTestFakeMotionEvent(display_, -1, ox + x, oy + y, CurrentTime);
    Sync();
    between();
}

void Screen::Release(const std::function<void()> &between) {
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    Sync();
    between();
}

void Screen::Key(uint64_t window, const char *keysym, const std::function<void()> &between) {
    int ox = 0, oy = 0;
    Origin(window, &ox, &oy);
    XTestFakeMotionEvent(display_, -1, ox + 1, oy + 1, CurrentTime);
    Sync();
    between();
    // Only the key itself is pressed, no modifier, so a keysym that needs Shift would arrive as
    // the unshifted symbol of the same key.
    KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym));
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    Sync();
    between();
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    Sync();
    between();
}

// False keeps the events already queued on this connection instead of discarding them.
void Screen::Sync() { XSync(display_, False); }

}  // namespace zel::test
