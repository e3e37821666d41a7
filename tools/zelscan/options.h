// zelscan's command line.
#ifndef ZELSCAN_OPTIONS_H
#define ZELSCAN_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "forms.h"
#include "dialogs.h"
#include "image_writer.h"
#include "session.h"

namespace zelscan {

// scanimage's batch: one file per page, named by a pattern with %d.
struct BatchOptions {
    bool on = false;
    std::string pattern;   // with one %d (printf's d with flags and width)
    int64_t start = 1;     // the number of the first file
    int64_t count = -1;    // pages to scan; -1: until the stack ends
    int64_t increment = 1;
    bool prompt = false;   // ask for each page on standard input
};

struct Options {
    bool help = false;
    bool version = false;
    bool list = false;
    bool refresh = false;  // --list: ask SANE afresh
    bool listFilters = false;
    bool showSettings = false;
    bool quiet = false;
    bool progress = false;  // -p: progress even with -q
    bool verbose = false;
    bool test = false;  // -T: scan and check, write nothing
    DriverDialog dialog = DriverDialog::None;  // --about, --configure
    bool settingsDialog = false;               // --dialog: before the scan
    SelectionDialog selection = SelectionDialog::None;  // --setup, --filters

    DriverChoice driver;

    // Applied in this order.
    std::string loadSettings, loadText;
    std::string source;  // flatbed, front, back, duplex, or the driver's own name
    std::optional<ScanMode> mode;
    bool modeImplied = false;  // mode comes from the output's form, not -m
    std::optional<int32_t> depth;
    std::optional<std::pair<int32_t, int32_t>> resolution;  // x, y dots per inch
    std::optional<AreaMm> area;
    GeometryMm geometry;  // -l -t -x -y
    std::vector<std::pair<std::string, std::string>> sets;  // name, value
    std::string section;
    std::string saveSettings, saveText;

    // Document pages (--deskew, --clean, --skip-blank): the image
    // processor's operation bits (<zel/imgproc.h>), 0 for none.
    uint32_t imageProcessing = 0;

    uint32_t pages = 1;  // 0: every page of the stack
    bool pagesGiven = false;
    OutputOptions output;
    bool outputGiven = false;
    Via via = Via::Auto;
    std::optional<uint16_t> pull;  // -B: bytes per pull
    BatchOptions batch;

    // Whether the command line asks for a scan.
    bool Scans() const {
        return !list && !listFilters && !showSettings && dialog == DriverDialog::None &&
               selection == SelectionDialog::None &&
               (outputGiven || batch.on || test || (saveSettings.empty() && saveText.empty()));
    }
    // Whether anything goes to standard output.
    bool WritesStandardOutput() const {
        return help || version || list || listFilters || showSettings || saveText == "-" ||
               (Scans() && !batch.on && !test && output.name == "-");
    }
};

struct ParsedCommandLine {
    Options options;
    std::string error;  // empty when the command line is good
};

ParsedCommandLine ParseCommandLine(int argc, char **argv);

// A batch file name: the pattern with the number in place of its %d. The
// pattern must be one ParseCommandLine accepted (one %d, with flags and a
// width only, and %% for a percent sign): it becomes a printf format.
std::string BatchFileName(const std::string &pattern, int64_t number);

std::string HelpText();
std::string VersionText();

}  // namespace zelscan

#endif
