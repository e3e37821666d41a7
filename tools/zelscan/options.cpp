#include "options.h"

#include <getopt.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zelscan {

namespace {

enum LongOnly : int {
    kModel = 256,
    kPipe,
    kDriverDir,
    kShowSettings,
    kLoadSettings,
    kSaveSettings,
    kLoadText,
    kSaveText,
    kSection,
    kAbout,
    kConfigure,
    kSettingsDialog,
};

const option kLongOptions[] = {
    {"driver", required_argument, nullptr, 'd'},
    {"model", required_argument, nullptr, kModel},
    {"pipe", required_argument, nullptr, kPipe},
    {"driver-dir", required_argument, nullptr, kDriverDir},
    {"list", no_argument, nullptr, 'l'},
    {"options", no_argument, nullptr, kShowSettings},
    {"about", no_argument, nullptr, kAbout},
    {"configure", no_argument, nullptr, kConfigure},
    {"dialog", no_argument, nullptr, kSettingsDialog},
    {"mode", required_argument, nullptr, 'm'},
    {"resolution", required_argument, nullptr, 'r'},
    {"area", required_argument, nullptr, 'a'},
    {"set", required_argument, nullptr, 's'},
    {"load-settings", required_argument, nullptr, kLoadSettings},
    {"save-settings", required_argument, nullptr, kSaveSettings},
    {"load-text", required_argument, nullptr, kLoadText},
    {"save-text", required_argument, nullptr, kSaveText},
    {"section", required_argument, nullptr, kSection},
    {"pages", required_argument, nullptr, 'n'},
    {"output", required_argument, nullptr, 'o'},
    {"format", required_argument, nullptr, 'f'},
    {"compression", required_argument, nullptr, 'c'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// ":" first: a missing argument is told apart from an unknown option.
constexpr const char kShortOptions[] = ":d:lm:r:a:s:n:o:f:c:qhV";

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::optional<ScanMode> ParseMode(std::string_view text) {
    const std::string name = Lower(text);
    if (name == "bw" || name == "lineart" || name == "black-and-white") return ScanMode::BlackAndWhite;
    if (name == "gray" || name == "grey") return ScanMode::Gray;
    if (name == "color" || name == "colour") return ScanMode::Colour;
    return std::nullopt;
}

std::optional<int32_t> ParsePositive(std::string_view text) {
    int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

std::optional<std::pair<int32_t, int32_t>> ParseResolution(std::string_view text) {
    size_t x = text.find_first_of("xX");
    std::optional<int32_t> across = ParsePositive(text.substr(0, x));
    if (!across) return std::nullopt;
    if (x == std::string_view::npos) return std::pair{*across, *across};
    std::optional<int32_t> down = ParsePositive(text.substr(x + 1));
    if (!down) return std::nullopt;
    return std::pair{*across, *down};
}

std::optional<double> ParseMillimetres(std::string_view text) {
    std::string copy(text);
    if (copy.empty() || std::isspace(static_cast<unsigned char>(copy.front()))) return std::nullopt;
    char *end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    if (*end != 0 || !std::isfinite(value) || value < 0 || value > 100000) return std::nullopt;
    return value;
}

struct PaperSize {
    const char *name;
    double width, height;
};
constexpr PaperSize kPaperSizes[] = {
    {"a4", 210, 297}, {"a5", 148, 210}, {"letter", 215.9, 279.4}, {"legal", 215.9, 355.6}};

std::optional<AreaMm> ParseArea(std::string_view text) {
    const std::string name = Lower(text);
    for (const PaperSize &paper : kPaperSizes)
        if (name == paper.name) return AreaMm{0, 0, paper.width, paper.height};
    double parts[4];
    for (int i = 0; i < 4; ++i) {
        size_t comma = text.find(',');
        if ((i < 3) != (comma != std::string_view::npos)) return std::nullopt;
        std::optional<double> value = ParseMillimetres(text.substr(0, comma));
        if (!value) return std::nullopt;
        parts[i] = *value;
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    if (parts[2] <= 0 || parts[3] <= 0) return std::nullopt;
    return AreaMm{parts[0], parts[1], parts[2], parts[3]};
}

// page.tiff, page.png, page.pnm
std::string DefaultOutputName(ImageFormat format) { return "page." + Lower(ImageFormatName(format)); }

// Drivers are named, never given as files: a module is loaded from the
// driver directories (--driver-dir adds one), not from a path in a name.
bool HasDirectoryPart(std::string_view name) { return name.find_first_of("/\\") != std::string_view::npos; }

std::string Quote(std::string_view text) {
    std::string quoted(1, '\'');
    quoted += text;
    quoted += '\'';
    return quoted;
}

// Checks that concern several options together.
std::string CheckTogether(Options &o, bool formatGiven, bool compressionGiven) {
    if (!o.driver.pipe.empty() && !o.driver.driver.empty())
        return "--pipe names the scanner itself; give either --driver or --pipe";
    if (!o.section.empty() && o.loadSettings.empty() && o.saveSettings.empty())
        return "--section needs --load-settings or --save-settings";
    if (!formatGiven) {
        if (o.outputGiven && o.output.name != "-") {
            std::optional<std::string_view> extension = FileExtension(o.output.name);
            if (extension) {
                std::optional<ImageFormat> format = ParseImageFormat(*extension);
                if (!format)
                    return "cannot tell the image format of " + Quote(o.output.name) +
                           " from its name; give --format (tiff, png or pnm)";
                o.output.format = *format;
            }
        }
    }
    if (!o.outputGiven) o.output.name = DefaultOutputName(o.output.format);
    if (compressionGiven && o.output.format != ImageFormat::Tiff)
        return "--compression is for TIFF output only";
    if (o.output.format == ImageFormat::Png && o.pages != 1)
        return "a PNG file holds one page only; write a stack to TIFF or PNM";
    if (o.saveText == "-" && o.Scans() && o.output.name == "-")
        return "the settings text and the image cannot both go to standard output";
    if (o.loadText == "-" && o.saveText == "-")
        return "the settings text cannot be read from and written to standard input and output";
    return {};
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, char **argv) {
    ParsedCommandLine parsed;
    Options &o = parsed.options;
    bool formatGiven = false, compressionGiven = false;
    opterr = 0;
    // 0, not 1: glibc's getopt starts over only then. With 1 it goes on
    // inside the word where the last parse stopped ("-qZ" stops at Z), in
    // an argv that may be gone.
    optind = 0;
    auto fail = [&parsed](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };
    for (;;) {
        int index = -1;
        const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, &index);
        if (c == -1) break;
        const std::string argument = optarg ? optarg : "";
        const std::string given = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        switch (c) {
        case 'd':
            if (HasDirectoryPart(argument))
                return fail("--driver takes a driver name, not a path: " + Quote(argument) +
                            " (give its directory with --driver-dir)");
            o.driver.driver = argument;
            break;
        case kModel: o.driver.model = argument; break;
        case kPipe:
            if (HasDirectoryPart(argument))
                return fail("--pipe takes driver names, not paths: " + Quote(argument) +
                            " (give their directory with --driver-dir)");
            o.driver.pipe = argument;
            break;
        case kDriverDir: o.driver.directory = argument; break;
        case 'l': o.list = true; break;
        case kShowSettings: o.showSettings = true; break;
        case kAbout: o.dialog = DriverDialog::About; break;
        case kConfigure: o.dialog = DriverDialog::Configure; break;
        case kSettingsDialog: o.settingsDialog = true; break;
        case 'm':
            o.mode = ParseMode(argument);
            if (!o.mode) return fail("unknown mode " + Quote(argument) + " (use bw, gray or color)");
            break;
        case 'r':
            o.resolution = ParseResolution(argument);
            if (!o.resolution)
                return fail("bad resolution " + Quote(argument) + " (use DPI or XDPIxYDPI, e.g. 300 or 300x600)");
            break;
        case 'a':
            o.area = ParseArea(argument);
            if (!o.area)
                return fail("bad area " + Quote(argument) +
                            " (use LEFT,TOP,WIDTH,HEIGHT in millimetres, or a4, a5, letter, legal)");
            break;
        case 's': {
            size_t equals = argument.find('=');
            if (equals == std::string::npos || equals == 0)
                return fail("--set takes NAME=VALUE, not " + Quote(argument));
            o.sets.emplace_back(argument.substr(0, equals), argument.substr(equals + 1));
            break;
        }
        case kLoadSettings: o.loadSettings = argument; break;
        case kSaveSettings: o.saveSettings = argument; break;
        case kLoadText: o.loadText = argument; break;
        case kSaveText: o.saveText = argument; break;
        case kSection: o.section = argument; break;
        case 'n':
            if (Lower(argument) == "all") {
                o.pages = 0;
            } else {
                std::optional<int32_t> pages = ParsePositive(argument);
                if (!pages) return fail("bad page count " + Quote(argument) + " (use a number from 1, or all)");
                o.pages = static_cast<uint32_t>(*pages);
            }
            break;
        case 'o':
            if (argument.empty()) return fail("the output file name is empty");
            o.output.name = argument;
            o.outputGiven = true;
            break;
        case 'f': {
            std::optional<ImageFormat> format = ParseImageFormat(argument);
            if (!format) return fail("unknown format " + Quote(argument) + " (use tiff, png or pnm)");
            o.output.format = *format;
            formatGiven = true;
            break;
        }
        case 'c': {
            std::optional<TiffCompression> compression = ParseTiffCompression(argument);
            if (!compression)
                return fail("unknown compression " + Quote(argument) +
                            " (use none, lzw, deflate, packbits, g3 or g4)");
            o.output.compression = *compression;
            compressionGiven = true;
            break;
        }
        case 'q': o.quiet = true; break;
        case 'h': o.help = true; break;
        case 'V': o.version = true; break;
        case ':': return fail("option " + Quote(given) + " requires an argument");
        default:
            if (given.rfind("--", 0) == 0 && given.find('=') != std::string::npos && optopt != 0)
                return fail("option " + Quote(given.substr(0, given.find('='))) + " doesn't allow an argument");
            if (given.rfind("--", 0) != 0 && optopt != 0 && std::isprint(optopt))
                return fail(std::string("invalid option -- '") + static_cast<char>(optopt) + "'");
            return fail("unrecognized option " + Quote(given));
        }
    }
    if (optind < argc) return fail("unexpected argument " + Quote(argv[optind]));
    if (o.help || o.version) return parsed;
    std::string together = CheckTogether(o, formatGiven, compressionGiven);
    if (!together.empty()) return fail(together);
    return parsed;
}

std::string HelpText() {
    return R"(Usage: zelscan [OPTION]...
Scan pages with a ZEL scanner driver and write them to an image file.

With no option, zelscan scans one page with the scanner chosen in
SETSCAN.INI (the virtual scanner TESTSCAN when none is chosen) and writes
it to page.tiff in the current directory.

Scanner:
  -d, --driver=NAME         the scanner driver, e.g. TESTSCAN (a name, not a
                              path: see --driver-dir)
      --model=MODEL         the scanner model, e.g. "Test Feeder"
      --pipe=TEXT           scan through a pipe of drivers, scanner first,
                              e.g. "TESTSCAN|MYFILTER" (names, not paths)
      --driver-dir=DIR      look for driver modules in DIR too; with
                              --list, list the modules in DIR alone
  -l, --list                list the installed scanner models and exit
      --options             show every setting of the driver with its value,
                              default and choices, and exit
      --about               show the driver's about dialog and exit
      --configure           show the driver's configure dialog (its
                              installation settings) and exit
      --dialog              set the scanner up in its settings dialog after
                              the settings below, then scan (Cancel: exit 1)

Settings, applied in this order:
      --load-settings=FILE  load the settings from a section of the settings
                              file FILE
      --load-text=FILE      load the settings from the settings text in FILE
                              ("-": standard input)
  -m, --mode=MODE           bw (black and white), gray or color
  -r, --resolution=DPI      dots per inch, or XDPIxYDPI
  -a, --area=L,T,W,H        the scan area in millimetres: left, top, width
                              and height; or a4, a5, letter, legal
  -s, --set=NAME=VALUE      set a tag: NAME as settings files write it
                              (XResolution) or a number ("Tag 282", 0x11A);
                              VALUE a whole number, N/D or a text; may be
                              given more than once
      --section=NAME        the section of the settings file to load or save
                              (default: the driver's own)
      --save-settings=FILE  save the settings to a section of FILE
      --save-text=FILE      save the settings as a settings text in FILE
                              ("-": standard output)
When settings are saved and no --output is given, nothing is scanned.

Output:
  -n, --pages=N|all         scan N pages of the stack (default 1), or every
                              page until the stack ends
  -o, --output=FILE         the image file (default page.tiff; page.png or
                              page.pnm with --format); "-": standard output
  -f, --format=FORMAT       tiff, png or pnm (default: from the file name's
                              extension, else tiff); a stack is one multi-page
                              TIFF or PNM file, PNG holds one page
  -c, --compression=METHOD  TIFF compression: none (default), lzw, deflate,
                              packbits, g3 or g4 (g3 and g4: black and white
                              only, made in the pipe where the library's
                              compression adapter can)
  -q, --quiet               show no progress, only errors
  -h, --help                display this help and exit
  -V, --version             output version information and exit

Progress goes to standard error: a bar when it is a terminal, one line per
page otherwise. Nothing is left under the output file's name when a scan
fails.

Exit status: 0 when the scan (or listing) succeeded, 1 when loading,
scanning or writing failed, 2 for a wrong command line.
)";
}

std::string VersionText() {
    return "zelscan " + std::to_string(ZEL_VERSION_MAJOR) + "." + std::to_string(ZEL_VERSION_MINOR) +
           "." + std::to_string(ZEL_VERSION_BUILD) + "\nbuilt with " ZEL_VERSION_TEXT "\n";
}

}  // namespace zelscan
