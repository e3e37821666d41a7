// What zelscan tells a person while it scans, on standard error: a
// progress bar that is redrawn in place when standard error is a terminal,
// one plain line per page when it is not (a log, a pipe), nothing when
// asked to be quiet. Errors are printed by the caller after Interrupt.
#ifndef ZELSCAN_PROGRESS_H
#define ZELSCAN_PROGRESS_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "image_writer.h"

namespace zelscan {

// "2550 x 3300 pixels, 8-bit gray, 300 dpi"
std::string DescribePage(const PageGeometry &geometry);

class Progress {
public:
    enum class Style { Bar, Lines, Silent };

    // Bar when stream is a terminal, Lines otherwise; Silent when quiet.
    static Style StyleFor(FILE *stream, bool quiet);

    Progress(Style style, FILE *stream) : style_(style), stream_(stream) {}
    ~Progress() { Interrupt(); }

    // pages: how many the scan asks for, 0 when it goes on to the end of
    // the stack.
    void PageStarted(uint32_t page, uint32_t pages, const PageGeometry &geometry);
    void Advance(uint64_t done, uint64_t total);
    void PageDone();
    // A line of its own, below the bar.
    void Note(const std::string &line);
    // Ends a bar's line so that what follows starts on a fresh one.
    void Interrupt();

private:
    void Draw(uint64_t done, uint64_t total);

    Style style_;
    FILE *stream_;
    std::string label_;
    bool barShown_ = false;
    int shownCells_ = -1;
    int shownPercent_ = -1;
};

}  // namespace zelscan

#endif
