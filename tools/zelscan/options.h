// zelscan's command line.
#ifndef ZELSCAN_OPTIONS_H
#define ZELSCAN_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialogs.h"
#include "image_writer.h"
#include "session.h"

namespace zelscan {

struct Options {
    bool help = false;
    bool version = false;
    bool list = false;
    bool showSettings = false;
    bool quiet = false;
    DriverDialog dialog = DriverDialog::None;  // --about, --configure
    bool settingsDialog = false;               // --dialog: before the scan

    DriverChoice driver;

    // Applied in this order.
    std::string loadSettings, loadText;
    std::optional<ScanMode> mode;
    std::optional<std::pair<int32_t, int32_t>> resolution;  // x, y dots per inch
    std::optional<AreaMm> area;
    std::vector<std::pair<std::string, std::string>> sets;  // name, value
    std::string section;
    std::string saveSettings, saveText;

    uint32_t pages = 1;  // 0: every page of the stack
    OutputOptions output;
    bool outputGiven = false;

    // Whether the command line asks for a scan.
    bool Scans() const {
        return !list && !showSettings && dialog == DriverDialog::None &&
               (outputGiven || (saveSettings.empty() && saveText.empty()));
    }
};

struct ParsedCommandLine {
    Options options;
    std::string error;  // empty when the command line is good
};

ParsedCommandLine ParseCommandLine(int argc, char **argv);

std::string HelpText();
std::string VersionText();

}  // namespace zelscan

#endif
