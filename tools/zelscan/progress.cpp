/*
 * Formats the page description and keeps a one-line progress bar on a stream. PageStarted sets the
 * label and draws an empty bar, Advance moves it, and PageDone fills it and ends its line.
 * barShown_ records that the cursor sits on an unfinished bar line; other output has to go through
 * Interrupt first, or it would land on that line. In the other styles barShown_ stays false, which
 * makes Interrupt and PageDone do nothing.
 */
#include "progress.h"

#include <unistd.h>

#include <cmath>

namespace zelscan {

namespace {

constexpr int kBarCells = 30;

// Within 0.005 of a whole number the decimals are dropped: 299.998 gives "300", 203.2 gives
// "203.20".
std::string Number(double dpi) {
    const long whole = std::lround(dpi);
    if (std::fabs(dpi - static_cast<double>(whole)) < 0.005) return std::to_string(whole);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", dpi);
    return text;
}

}  // namespace

std::string DescribePage(const PageGeometry &g) {
    std::string mode;
    if (g.samplesPerPixel == 3)
        mode = g.bitsPerSample == 8 ? "colour" : std::to_string(g.bitsPerSample) + "-bit colour";
    else if (g.samplesPerPixel == 1 && g.bitsPerSample == 1)
        mode = "black and white";
    else if (g.samplesPerPixel == 1)
        mode = std::to_string(g.bitsPerSample) + "-bit gray";
    else
        mode = std::to_string(g.samplesPerPixel) + " samples of " + std::to_string(g.bitsPerSample) +
               " bits";
    std::string resolution = "resolution unknown";
    if (g.xResolution > 0 && g.yResolution > 0) {
        resolution = Number(g.xResolution);
        if (g.yResolution != g.xResolution) {
            resolution += " x ";
            resolution += Number(g.yResolution);
        }
        resolution += " dpi";
    }
    return std::to_string(g.width) + " x " + std::to_string(g.length) + " pixels, " + mode + ", " +
           resolution;
}

Progress::Style Progress::StyleFor(FILE *stream, bool quiet) {
    if (quiet) return Style::Silent;
    return isatty(fileno(stream)) ? Style::Bar : Style::Lines;
}

void Progress::PageStarted(uint32_t page, uint32_t pages, const PageGeometry &geometry) {
    label_ = "page " + std::to_string(page);
    // With 0 (no known total) or 1 the label is just "page 3", otherwise "page 3/10".
    if (pages > 1) {
        label_ += '/';
        label_ += std::to_string(pages);
    }
    if (style_ == Style::Silent) return;
    Interrupt();
    std::fprintf(stream_, "zelscan: %s: %s\n", label_.c_str(), DescribePage(geometry).c_str());
    std::fflush(stream_);
    if (style_ == Style::Bar) {
        shownCells_ = -1;
        shownPercent_ = -1;
        Draw(0, geometry.PageBytes());
    }
}

void Progress::Advance(uint64_t done, uint64_t total) {
    if (style_ == Style::Bar) Draw(done, total);
}

void Progress::PageDone() {
    if (style_ != Style::Bar || !barShown_) return;
    // Draws a full bar whatever Advance last reported, which also covers pages whose size is
    // unknown and that never advanced.
    Draw(1, 1);
    std::fputc('\n', stream_);
    std::fflush(stream_);
    barShown_ = false;
}

void Progress::Note(const std::string &line) {
    if (style_ == Style::Silent) return;
    Interrupt();
    std::fprintf(stream_, "zelscan: %s\n", line.c_str());
    std::fflush(stream_);
}

void Progress::Interrupt() {
    if (!barShown_) return;
    std::fputc('\n', stream_);
    std::fflush(stream_);
    // Also makes the next Draw print the bar again, even with unchanged numbers.
    barShown_ = false;
}

void Progress::Draw(uint64_t done, uint64_t total) {
    // A total of 0 counts as nothing done, and more bytes than expected stop at 100%. 1500 of 4000
    // is 0.375: 11 cells of 30 and 37%, both rounded down.
    const double fraction = total == 0 ? 0.0 : std::min(1.0, static_cast<double>(done) / total);
    const int cells = static_cast<int>(fraction * kBarCells);
    const int percent = static_cast<int>(fraction * 100);
    // Redraw only what a person can see change.
    if (barShown_ && cells == shownCells_ && percent == shownPercent_) return;
    std::string bar(static_cast<size_t>(cells), '#');
    bar.append(static_cast<size_t>(kBarCells - cells), '.');
    // The carriage return goes back to the line's start without a new line. Bar and percentage
    // have a fixed width, so each redraw covers the last one exactly while the label stays the
    // same.
    std::fprintf(stream_, "\r[%s] %3d%%  %s", bar.c_str(), percent, label_.c_str());
    std::fflush(stream_);
    barShown_ = true;
    shownCells_ = cells;
    shownPercent_ = percent;
}

}  // namespace zelscan
