/*
 * Turns argv into an Options value or one error text, and holds the help and version texts.
 * ParseCommandLine takes the options one by one from getopt_long, gives arguments to small parsers
 * that answer nullopt for bad text, and stops at the first error. CheckTogether then holds the
 * options against each other and also fills in what follows from them: format, mode, output name
 * and batch pattern. BatchFileName expands a pattern that has passed GoodBatchPattern. getopt
 * keeps its state in globals, so two parses must not run at the same time.
 */
#include "options.h"

#include <zel/imgproc.h>

#include <getopt.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ascii.h"
#include "text_layer.h"

namespace zelscan {

namespace {

// Values for the options without a letter. They start at 256, above every character code, so that
// the switch in ParseCommandLine cannot confuse them with a short option.
enum LongOnly : int {
    kModel = 256,
    kPipe,
    kFilter,
    kDriverDir,
    kList,
    kRefresh,
    kListFilters,
    kLoadSettings,
    kSaveSettings,
    kLoadText,
    kSaveText,
    kSection,
    kAbout,
    kConfigure,
    kSource,
    kDepth,
    kQuality,
    kVia,
    kBatch,
    kBatchStart,
    kBatchCount,
    kBatchIncrement,
    kBatchDouble,
    kBatchPrompt,
    kSettingsDialog,
    kSetup,
    kFilters,
    kDeskew,
    kClean,
    kSkipBlank,
    kOcr,
};

// Names with the same last value are synonyms and reach the same case of the switch. A new entry
// needs its case there and, if it has a letter, the letter in kShortOptions with as many colons as
// its argument asks for: none, one for a required argument, two for an optional one. The entry of
// zeros ends the table for getopt_long.
const option kLongOptions[] = {
    {"driver", required_argument, nullptr, 'd'},
    {"device-name", required_argument, nullptr, 'd'},
    {"model", required_argument, nullptr, kModel},
    {"pipe", required_argument, nullptr, kPipe},
    {"filter", required_argument, nullptr, kFilter},
    {"driver-dir", required_argument, nullptr, kDriverDir},
    {"list", no_argument, nullptr, kList},
    {"list-devices", no_argument, nullptr, 'L'},
    {"refresh", no_argument, nullptr, kRefresh},
    {"list-filters", no_argument, nullptr, kListFilters},
    {"options", no_argument, nullptr, 'A'},
    {"all-options", no_argument, nullptr, 'A'},
    {"about", no_argument, nullptr, kAbout},
    {"configure", no_argument, nullptr, kConfigure},
    {"source", required_argument, nullptr, kSource},
    {"dialog", no_argument, nullptr, kSettingsDialog},
    {"setup", no_argument, nullptr, kSetup},
    {"filters", no_argument, nullptr, kFilters},
    {"mode", required_argument, nullptr, 'm'},
    {"depth", required_argument, nullptr, kDepth},
    {"resolution", required_argument, nullptr, 'r'},
    {"area", required_argument, nullptr, 'a'},
    {"left", required_argument, nullptr, 'l'},
    {"top", required_argument, nullptr, 't'},
    {"width", required_argument, nullptr, 'x'},
    {"height", required_argument, nullptr, 'y'},
    {"set", required_argument, nullptr, 's'},
    {"load-settings", required_argument, nullptr, kLoadSettings},
    {"save-settings", required_argument, nullptr, kSaveSettings},
    {"load-text", required_argument, nullptr, kLoadText},
    {"save-text", required_argument, nullptr, kSaveText},
    {"section", required_argument, nullptr, kSection},
    {"pages", required_argument, nullptr, 'n'},
    {"output", required_argument, nullptr, 'o'},
    {"output-file", required_argument, nullptr, 'o'},
    {"format", required_argument, nullptr, 'f'},
    {"compression", required_argument, nullptr, 'c'},
    {"quality", required_argument, nullptr, kQuality},
    {"via", required_argument, nullptr, kVia},
    {"batch", optional_argument, nullptr, kBatch},
    {"batch-start", required_argument, nullptr, kBatchStart},
    {"batch-count", required_argument, nullptr, kBatchCount},
    {"batch-increment", required_argument, nullptr, kBatchIncrement},
    {"batch-double", no_argument, nullptr, kBatchDouble},
    {"batch-prompt", no_argument, nullptr, kBatchPrompt},
    {"deskew", no_argument, nullptr, kDeskew},
    {"clean", no_argument, nullptr, kClean},
    {"skip-blank", no_argument, nullptr, kSkipBlank},
    {"ocr", required_argument, nullptr, kOcr},
    {"test", no_argument, nullptr, 'T'},
    {"buffer-size", optional_argument, nullptr, 'B'},
    {"progress", no_argument, nullptr, 'p'},
    {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// ":" first: a missing argument is told apart from an unknown option.
constexpr const char kShortOptions[] = ":d:LAm:r:a:l:t:x:y:s:n:o:f:c:TB::pvqhV";

// The largest pull the protocol carries (bits 0-15 of a message).
constexpr int kLargestBufferKiB = 64;


// Case does not matter. The spellings accepted here are more than the three that the help text and
// the error message name.
std::optional<ScanMode> ParseMode(std::string_view text) {
    const std::string name = LowerAscii(text);
    if (name == "bw" || name == "lineart" || name == "black-and-white") return ScanMode::BlackAndWhite;
    if (name == "gray" || name == "grey") return ScanMode::Gray;
    if (name == "color" || name == "colour") return ScanMode::Colour;
    return std::nullopt;
}

// Takes a number when it fills the whole text. from_chars skips no spaces and takes no plus sign,
// so " 5", "+5" and "5a" are refused while "-5" passes. A number beyond 64 bits comes back as an
// error and not as a cut value.
std::optional<int64_t> ParseWhole(std::string_view text) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The range is checked on the 64-bit value, before the cast: 2147483648 is refused here instead of
// turning negative.
std::optional<int32_t> ParsePositive(std::string_view text) {
    std::optional<int64_t> value = ParseWhole(text);
    if (!value || *value <= 0 || *value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(*value);
}

// "300" gives 300 both ways and "300x600" gives 300 across and 600 down. Without an x the first
// substr takes the whole text, because its length is npos. "300x" is refused, since the empty part
// after the x is no number.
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
    // strtod skips leading spaces, and for an empty text it stops at once on the terminator and
    // would pass for 0; both are refused before it runs.
    if (copy.empty() || std::isspace(static_cast<unsigned char>(copy.front()))) return std::nullopt;
    char *end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    // The number must reach the end of the text, so "10mm" is refused. strtod also reads "inf" and
    // "nan", which isfinite turns away; a comparison with nan is false and would let it through.
    if (*end != 0 || !std::isfinite(value) || value < 0 || value > 100000) return std::nullopt;
    return value;
}

// Sizes in millimetres, upright. The names are in small letters because ParseArea compares them
// with a text it has lowered.
struct PaperSize {
    const char *name;
    double width, height;
};
constexpr PaperSize kPaperSizes[] = {
    {"a4", 210, 297}, {"a5", 148, 210}, {"letter", 215.9, 279.4}, {"legal", 215.9, 355.6}};

// A paper name gives an area from the top left corner; any other text must be four numbers, left,
// top, width and height. "A4" becomes 0, 0, 210, 297.
std::optional<AreaMm> ParseArea(std::string_view text) {
    const std::string name = LowerAscii(text);
    for (const PaperSize &paper : kPaperSizes)
        if (name == paper.name) return AreaMm{0, 0, paper.width, paper.height};
    double parts[4];
    for (int i = 0; i < 4; ++i) {
        size_t comma = text.find(',');
        // The first three numbers must have a comma behind them and the fourth must not. "0,0,210"
        // fails at the third number and "0,0,210,297,5" at the fourth, so after the loop there
        // were exactly four.
        if ((i < 3) != (comma != std::string_view::npos)) return std::nullopt;
        std::optional<double> value = ParseMillimetres(text.substr(0, comma));
        if (!value) return std::nullopt;
        parts[i] = *value;
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    // A left or top edge of 0 is the edge of the bed, but an area needs some width and height.
    if (parts[2] <= 0 || parts[3] <= 0) return std::nullopt;
    return AreaMm{parts[0], parts[1], parts[2], parts[3]};
}

// The file extension of each format, for default names.
std::string DefaultExtension(ImageFormat format) {
    // JPEG files get the usual short extension; the other formats use their own name in small
    // letters.
    switch (format) {
    case ImageFormat::Jpeg: return "jpg";
    default: return LowerAscii(ImageFormatName(format));
    }
}

// page.tiff, page.png, page.pnm, ...
std::string DefaultOutputName(ImageFormat format) { return "page." + DefaultExtension(format); }

// Drivers are named, never given as files: a module is loaded from the
// driver directories (--driver-dir adds one), not from a path in a name.
bool HasDirectoryPart(std::string_view name) { return name.find_first_of("/\\") != std::string_view::npos; }

// Puts what the user typed between single quotes for a message. Nothing is escaped, so the result
// is for reading and not for a shell.
std::string Quote(std::string_view text) {
    std::string quoted(1, '\'');
    quoted += text;
    quoted += '\'';
    return quoted;
}

const char *ModeName(ScanMode mode) {
    switch (mode) {
    case ScanMode::BlackAndWhite: return "bw";
    case ScanMode::Gray: return "gray";
    case ScanMode::Colour: return "color";
    }
    // Reached just for a value outside the enumeration; the switch has no default, so a compiler
    // can warn about a mode that is added and not named.
    return "?";
}

// A batch pattern holds exactly one %d (with flags and a width), and
// "%%" for a percent sign.
bool GoodBatchPattern(std::string_view pattern) {
    // "scan%03d.png" passes; "50%%.png" has no number, "%d-%d.png" has two, and "%5x.png" has a
    // conversion other than d. BatchFileName hands the conversion to snprintf, so whatever this
    // lets through must stay a plain integer conversion.
    int numbers = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        // Both characters of "%%" are passed over, or the second would start a conversion of its
        // own.
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        // From the percent sign on come any number of flags, then the digits of a width, then d. A
        // precision ("%.3d") or a length ("%ld") ends at another character and is refused.
        size_t j = i + 1;
        while (j < pattern.size() && std::string_view("0-+ ").find(pattern[j]) != std::string_view::npos) ++j;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
        if (j >= pattern.size() || pattern[j] != 'd') return false;
        ++numbers;
        // Moves on to the d, so that the loop goes on behind the conversion.
        i = j;
    }
    return numbers == 1;
}

// Checks that concern several options together.
std::string CheckTogether(Options &o, bool formatGiven, bool compressionGiven) {
    // From here to the end the first conflict found is returned as the message, and an empty
    // string means the options agree. The order matters: the format is settled before the default
    // names, the names before the batch pattern is checked, and all of them before PlanOutput. The
    // mode can be set on the way, from the file name or from the plan.
    if (!o.driver.pipe.empty() && !o.driver.driver.empty())
        return "--pipe names the scanner itself; give either --driver or --pipe";
    if (!o.driver.pipe.empty() && o.driver.filtersGiven)
        return "--filter hosts filters behind a driver; give them in --pipe or use --driver";
    if (!o.section.empty() && o.loadSettings.empty() && o.saveSettings.empty())
        return "--section needs --load-settings or --save-settings";
    if (o.refresh && !o.list) return "--refresh is for --list";
    if (o.area && o.geometry.Any()) return "give the scan area either with --area or with -l, -t, -x and -y";
    if (o.batch.on && o.pagesGiven) return "--batch scans until the stack ends or --batch-count; leave out --pages";
    if (o.batch.on && o.outputGiven) return "--batch names its files itself; leave out --output";
    // These options leave no flag of their own, so their values are compared with -1, 1 and 1, the
    // values that stand when none is given. ParsePositive does not yield -1, so any other count
    // came from --batch-count.
    if (!o.batch.on && (o.batch.count != -1 || o.batch.start != 1 || o.batch.increment != 1 || o.batch.prompt))
        return "--batch-start, --batch-count, --batch-increment, --batch-double and --batch-prompt need --batch";
    // The name given for the output: the file, or the batch's pattern.
    const std::string named = o.batch.on ? o.batch.pattern : o.outputGiven ? o.output.name : std::string();
    std::optional<ImageFormat> fromName;
    // "-" is standard output and tells nothing about a format.
    if (!named.empty() && named != "-") {
        std::optional<std::string_view> extension = FileExtension(named);
        if (extension) {
            fromName = ParseImageFormat(*extension);
            // An extension that names no format is an error just when the format would have to
            // come from it: with --format the file may be called anything. A name without an
            // extension leaves the format as it is.
            if (!fromName && !formatGiven)
                return "cannot tell the image format of " + Quote(named) + " from its name; give --format (" +
                       ImageFormatList() + ")";
        }
    }
    // "scan.png" alone selects PNG, and "scan.png" with -f tiff is refused below. Without an
    // explicit --format the second test cannot fail, since the format has just been set from the
    // name.
    if (!formatGiven && fromName) o.output.format = *fromName;
    if (formatGiven && fromName && *fromName != o.output.format)
        return Quote(named) + " is named for " + std::string(ImageFormatName(*fromName)) + " but --format is " +
               LowerAscii(ImageFormatName(o.output.format)) + "; give a name that fits, or another --format";
    // A PNM kind in the name is a mode: taken when none is given, and it
    // must agree with the one given.
    const PnmKind kind = PnmKindForName(named);
    if (kind != PnmKind::Any) {
        const ScanMode wanted = kind == PnmKind::Bitmap    ? ScanMode::BlackAndWhite
                                : kind == PnmKind::Graymap ? ScanMode::Gray
                                                           : ScanMode::Colour;
        if (o.mode && *o.mode != wanted)
            return Quote(named) + " is named for " + ModeName(wanted) + " pages but --mode is " + ModeName(*o.mode);
        // modeImplied records that the mode was derived here and not asked for with --mode.
        if (!o.mode) {
            o.mode = wanted;
            o.modeImplied = true;
        }
    }
    // Waits until the format is known, so that -f png without a name gives page.png.
    if (!o.outputGiven) o.output.name = DefaultOutputName(o.output.format);
    // A bare --batch left the pattern empty. With PNG as the format it becomes "page%d.png", which
    // passes the test below like a pattern that was typed.
    if (o.batch.on && o.batch.pattern.empty()) o.batch.pattern = "page%d." + DefaultExtension(o.output.format);
    if (o.batch.on && !GoodBatchPattern(o.batch.pattern))
        return "the batch pattern " + Quote(o.batch.pattern) + " must hold one %d for the page number";
    if (compressionGiven && o.output.format != ImageFormat::Tiff && o.output.format != ImageFormat::Pdf)
        return "--compression is for TIFF and PDF output only";
    if (!o.output.ocrLanguages.empty() && o.output.format != ImageFormat::Pdf)
        return "--ocr makes searchable PDF files; give -f pdf or a name ending in .pdf";
    // The text is read from the page's rows: CCITT G4 from the pipe is
    // none.
    if (!o.output.ocrLanguages.empty() && o.output.compression == TiffCompression::Group4)
        return "--ocr reads the pages' rows, which -c g4 codes in the pipe; leave out -c g4 (the pages are deflated)";
    // What the form needs of the mode is known now: a mode that cannot
    // give it is a wrong command line, and a mode not given follows it.
    OutputPlan plan;
    // The plan says whether the chosen output needs black and white pages (bilevel) or 8-bit
    // samples (eightBit). The checks below compare that with --mode and --depth, so the format,
    // the name and the compression must not change after this call.
    Status status = PlanOutput(o.output, o.via, &plan);
    if (!status) return status.message();
    // The image processor makes black and white pages of what the scanner
    // gives: any mode suits a black and white form, none a form of gray.
    if (o.imageProcessing && plan.eightBit)
        return plan.form + " is for gray and colour pages; --deskew, --clean and --skip-blank make black and white pages";
    // Left out with image processing, because the pages are black and white after it whatever the
    // scanner delivers: -m gray with --deskew may go to a black and white form.
    if (plan.bilevel && !o.imageProcessing) {
        if (o.mode && *o.mode != ScanMode::BlackAndWhite)
            return plan.form + " is for black and white pages only; use -m bw (not " + ModeName(*o.mode) + ")";
        if (o.depth && *o.depth != 1) return plan.form + " is for black and white pages only, not --depth " + std::to_string(*o.depth);
        // A mode that was not given follows the form, so that -c g4 alone scans in black and white
        // instead of being refused.
        if (!o.mode) {
            o.mode = ScanMode::BlackAndWhite;
            o.modeImplied = true;
        }
    }
    // The mode stays open when none is given, as both gray and colour suit the form; the
    // counterpart above could choose because it had one candidate.
    if (plan.eightBit) {
        if (o.mode && *o.mode == ScanMode::BlackAndWhite)
            return plan.form + " is for gray and colour pages only; use -m gray or -m color";
        if (o.depth && *o.depth != 8) return plan.form + " holds 8-bit samples only, not --depth " + std::to_string(*o.depth);
    }
    const bool onePageFormat = o.output.format == ImageFormat::Png || o.output.format == ImageFormat::Jpeg ||
                               o.output.format == ImageFormat::Jp2 || o.output.format == ImageFormat::Gif ||
                               o.output.format == ImageFormat::Bmp || o.output.format == ImageFormat::Pcx ||
                               o.output.format == ImageFormat::Pict;
    // Pages is 0 for "all", so the test refuses that as well as any number above 1. A test run
    // writes no file and may take a whole stack; a batch cannot get here with a page count, since
    // --pages was refused with it above.
    if (onePageFormat && o.pages != 1 && !o.test)
        return "a " + std::string(ImageFormatName(o.output.format)) +
               " file holds one page only; write a stack to TIFF, PDF or PNM, or a file per page with --batch";
    // Standard output can carry one of the two. A batch writes to files of its own and a test run
    // writes no image, so neither is in the way of the settings text.
    if (o.saveText == "-" && o.Scans() && !o.batch.on && !o.test && o.output.name == "-")
        return "the settings text and the image cannot both go to standard output";
    if (o.loadText == "-" && o.saveText == "-")
        return "the settings text cannot be read from and written to standard input and output";
    // Both would read standard input: the settings text takes it first, and the prompt would then
    // find nothing left to wait for.
    if (o.batch.prompt && o.loadText == "-")
        return "--batch-prompt reads standard input, which --load-text - takes";
    return {};
}

// Parses a millimetre value of a geometry option.
bool Geometry(std::optional<double> *into, std::string_view text) {
    *into = ParseMillimetres(text);
    // Answers whether the text was good. On bad text the option is left empty, and the caller ends
    // the parse with its own message, which names the edge or size concerned.
    return into->has_value();
}

}  // namespace

// Puts the number into a pattern that GoodBatchPattern has accepted; it does not check again. "%%"
// becomes one percent sign and other characters are copied.
std::string BatchFileName(const std::string &pattern, int64_t number) {
    std::string name;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            name += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            name += '%';
            ++i;
            continue;
        }
        // In an accepted pattern there are just flags and digits between the percent sign and its
        // d, so the next d is the end of the conversion. In an unchecked one find could answer
        // npos or a letter of the name.
        const size_t end = pattern.find('d', i);
        // The d is replaced by lld to match the long long passed below: "%03d" is cut to "%03" and
        // becomes "%03lld", so the number 7 gives "007".
        const std::string conversion = pattern.substr(i, end - i) + "lld";
        char text[64];
        std::snprintf(text, sizeof text, conversion.c_str(), static_cast<long long>(number));
        name += text;
        i = end;
    }
    return name;
}

// Returns the options, or the options read so far with error set; a caller must look at error
// first. When an option that holds one value is repeated, the last one counts, while --set
// collects its values and the image processing options add up.
ParsedCommandLine ParseCommandLine(int argc, char **argv) {
    ParsedCommandLine parsed;
    Options &o = parsed.options;
    bool formatGiven = false, compressionGiven = false;
    // Keeps getopt from printing messages of its own; the cases ':' and default below write them,
    // in the wording of this program.
    opterr = 0;
    // 0, not 1: glibc's getopt starts over only then. With 1 it goes on
    // inside the word where the last parse stopped ("-qZ" stops at Z), in
    // an argv that may be gone.
    optind = 0;
    // Returns a copy of parsed, so that each "return fail(...)" leaves the function at once with
    // the first error.
    auto fail = [&parsed](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };
    for (;;) {
        int index = -1;
        const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, &index);
        if (c == -1) break;
        // optarg is null for an option without an argument. "--batch" and "--batch=" therefore
        // look the same below, and both get the default pattern.
        const std::string argument = optarg ? optarg : "";
        // The word getopt has just finished, for the error messages alone. The test on optind
        // keeps the index inside argv.
        const std::string given = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        switch (c) {
        case 'd':
            if (HasDirectoryPart(argument))
                return fail("--driver takes a driver name, not a path: " + Quote(argument) +
                            " (give its directory with --driver-dir)");
            if (argument.empty()) return fail("the driver name is empty");
            o.driver.driver = argument;
            break;
        case kModel: o.driver.model = argument; break;
        case kPipe:
            if (HasDirectoryPart(argument))
                return fail("--pipe takes driver names, not paths: " + Quote(argument) +
                            " (give their directory with --driver-dir)");
            o.driver.pipe = argument;
            break;
        case kFilter:
            if (HasDirectoryPart(argument))
                return fail("--filter takes driver names, not paths: " + Quote(argument) +
                            " (give their directory with --driver-dir)");
            o.driver.filters = argument;
            // An empty --filter is a valid wish, to host no filters, and differs from no --filter
            // at all; the text alone could not tell the two apart.
            o.driver.filtersGiven = true;
            break;
        case kDriverDir: o.driver.directory = argument; break;
        case kList: case 'L': o.list = true; break;
        case kRefresh: o.refresh = true; break;
        case kListFilters: o.listFilters = true; break;
        case 'A': o.showSettings = true; break;
        case kAbout: o.dialog = DriverDialog::About; break;
        case kConfigure: o.dialog = DriverDialog::Configure; break;
        case kSource:
            if (argument.empty()) return fail("the source is empty (use flatbed, front, back or duplex)");
            o.source = argument;
            break;
        case kSettingsDialog: o.settingsDialog = true; break;
        case kSetup: o.selection = SelectionDialog::Scanner; break;
        case kFilters: o.selection = SelectionDialog::Filters; break;
        case 'm':
            o.mode = ParseMode(argument);
            // An explicit mode is not an implied one, even if CheckTogether later finds that the
            // output would have asked for the same.
            o.modeImplied = false;
            if (!o.mode) return fail("unknown mode " + Quote(argument) + " (use bw, gray or color)");
            break;
        case kDepth: {
            std::optional<int32_t> depth = ParsePositive(argument);
            // ParsePositive gives a null for bad text, which must be tested before the value is
            // read; the three depths left are the ones the help text offers.
            if (!depth || (*depth != 1 && *depth != 8 && *depth != 16))
                return fail("bad depth " + Quote(argument) + " (use 1, 8 or 16 bits)");
            o.depth = *depth;
            break;
        }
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
        case 'l':
            // An edge may be 0. The width and the height further down must be above 0, so their
            // cases add a test that reads the value after Geometry has accepted it.
            if (!Geometry(&o.geometry.left, argument)) return fail("bad left edge " + Quote(argument) + " (millimetres)");
            break;
        case 't':
            if (!Geometry(&o.geometry.top, argument)) return fail("bad top edge " + Quote(argument) + " (millimetres)");
            break;
        case 'x':
            if (!Geometry(&o.geometry.width, argument) || *o.geometry.width <= 0)
                return fail("bad width " + Quote(argument) + " (millimetres, above 0)");
            break;
        case 'y':
            if (!Geometry(&o.geometry.height, argument) || *o.geometry.height <= 0)
                return fail("bad height " + Quote(argument) + " (millimetres, above 0)");
            break;
        case 's': {
            size_t equals = argument.find('=');
            // The first "=" divides, so a value may hold more of them: "Name=a=b" sets Name to
            // "a=b". An empty value is passed on, an empty name is not.
            if (equals == std::string::npos || equals == 0)
                return fail("--set takes NAME=VALUE, not " + Quote(argument));
            // Kept as a list in the order given, repeats included, because the settings are
            // applied one after another and a later one can depend on an earlier one.
            o.sets.emplace_back(argument.substr(0, equals), argument.substr(equals + 1));
            break;
        }
        case kLoadSettings: o.loadSettings = argument; break;
        case kSaveSettings: o.saveSettings = argument; break;
        case kLoadText: o.loadText = argument; break;
        case kSaveText: o.saveText = argument; break;
        case kSection: o.section = argument; break;
        case 'n':
            o.pagesGiven = true;
            if (LowerAscii(argument) == "all") {
                // 0 stands for no limit. ParsePositive refuses a typed 0, so "all" is the one way
                // to get it.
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
            if (!format) return fail("unknown format " + Quote(argument) + " (use " + ImageFormatList() + ")");
            o.output.format = *format;
            // CheckTogether needs to know that the format was typed: then a file name with another
            // extension is a conflict and not the source of the format.
            formatGiven = true;
            break;
        }
        case 'c': {
            std::optional<TiffCompression> compression = ParseTiffCompression(argument);
            if (!compression)
                return fail("unknown compression " + Quote(argument) + " (use " + TiffCompressionList() + ")");
            o.output.compression = *compression;
            compressionGiven = true;
            break;
        }
        case kQuality: {
            std::optional<int32_t> quality = ParsePositive(argument);
            if (!quality || *quality > 100) return fail("bad JPEG quality " + Quote(argument) + " (use 1 to 100)");
            o.output.jpegQuality = *quality;
            break;
        }
        case kVia: {
            std::optional<Via> via = ParseVia(argument);
            if (!via) return fail("unknown way " + Quote(argument) + " (use auto, writer or pipe)");
            o.via = *via;
            break;
        }
        case kBatch:
            o.batch.on = true;
            o.batch.pattern = argument;
            // A pattern with a directory but no percent sign at all is refused at once. The full
            // test for a single %d is made in CheckTogether, when an empty pattern has been
            // replaced by the default.
            if (HasDirectoryPart(argument) && argument.find('%') == std::string::npos)
                return fail("the batch pattern " + Quote(argument) + " must hold one %d for the page number");
            break;
        case kBatchStart: {
            std::optional<int64_t> start = ParseWhole(argument);
            // The first number may be 0 but not negative, so "--batch-start=0" names the first
            // file page0 with the default pattern.
            if (!start || *start < 0) return fail("bad batch start " + Quote(argument) + " (a number from 0)");
            o.batch.start = *start;
            break;
        }
        case kBatchCount: {
            std::optional<int32_t> count = ParsePositive(argument);
            if (!count) return fail("bad batch count " + Quote(argument) + " (a number from 1)");
            o.batch.count = *count;
            break;
        }
        case kBatchIncrement: {
            std::optional<int64_t> increment = ParseWhole(argument);
            // An increment of 0 would give all pages the same file name. A negative one is allowed
            // and counts down, as for the back sides of a stack scanned in reverse.
            if (!increment || *increment == 0)
                return fail("bad batch increment " + Quote(argument) + " (a number other than 0)");
            o.batch.increment = *increment;
            break;
        }
        // Writes the same field as --batch-increment, so whichever of the two comes last on the
        // command line decides.
        case kBatchDouble: o.batch.increment = 2; break;
        case kBatchPrompt: o.batch.prompt = true; break;
        // The three processing options are bits of one value and can be given together in any
        // order. CheckTogether only asks whether any of them is set.
        case kDeskew: o.imageProcessing |= ZEL_IP_DESKEW; break;
        case kClean: o.imageProcessing |= ZEL_IP_CLEAN; break;
        case kSkipBlank: o.imageProcessing |= ZEL_IP_DROP_BLANK; break;
        case kOcr:
            if (!ValidLanguages(argument))
                return fail("--ocr takes the names of Tesseract's languages, such as eng or eng+deu, not " + Quote(argument));
            o.output.ocrLanguages = argument;
            break;
        case 'T': o.test = true; break;
        case 'B': {
            // scanimage's -B takes kilobytes and may stand alone.
            if (argument.empty()) {
                // The optional argument must be joined to the letter, as in "-B16". In "-B 16" the
                // option stands alone and takes 32 KiB, and the 16 is left over as an unexpected
                // argument.
                o.pull = 32 * 1024;
                break;
            }
            std::optional<int32_t> kib = ParsePositive(argument);
            if (!kib || *kib > kLargestBufferKiB)
                return fail("buffer size " + Quote(argument) + " is outside 1..64 KiB (a pull of the protocol carries at most 64 KiB)");
            // The limit was checked above, so the product cannot overflow. 64 KiB is 65536, one
            // more than 16 bits hold, and is asked for as 65535; 63 KiB stays 64512.
            o.pull = static_cast<uint16_t>(std::min(*kib * 1024, 0xFFFF));
            break;
        }
        case 'p': o.progress = true; break;
        case 'v': o.verbose = true; break;
        case 'q': o.quiet = true; break;
        case 'h': o.help = true; break;
        case 'V': o.version = true; break;
        // The colon at the start of kShortOptions makes getopt answer ':' for a missing argument;
        // without it that error would arrive as '?' and fall into the default case.
        case ':': return fail("option " + Quote(given) + " requires an argument");
        default:
            // For a long option that was given an argument it does not take, getopt sets optopt to
            // the option's value; for an unknown long option it leaves 0. "--list=x" is therefore
            // told that --list allows no argument, and "--lisst=x" falls through to the last
            // message.
            if (given.rfind("--", 0) == 0 && given.find('=') != std::string::npos && optopt != 0)
                return fail("option " + Quote(given.substr(0, given.find('='))) + " doesn't allow an argument");
            // An unknown letter is in optopt. It is named by itself, because it may stand in the
            // middle of a word such as "-qZ"; one that cannot be printed is left to the message
            // below.
            if (given.rfind("--", 0) != 0 && optopt != 0 && std::isprint(optopt))
                return fail(std::string("invalid option -- '") + static_cast<char>(optopt) + "'");
            return fail("unrecognized option " + Quote(given));
        }
    }
    // GNU getopt moves words that are no options to the end of argv, so they are found here
    // wherever they stood. The program takes none.
    if (optind < argc) return fail("unexpected argument " + Quote(argv[optind]));
    // Help and version are answered without the checks between options, so "--help" works beside
    // options that contradict each other. An error in a single option has already ended the parse
    // above.
    if (o.help || o.version) return parsed;
    // This call also changes the options, so they are complete only after it: the format, the mode
    // and the names may still be open before.
    std::string together = CheckTogether(o, formatGiven, compressionGiven);
    if (!together.empty()) return fail(together);
    return parsed;
}

// A raw string, printed as it stands: line breaks and spaces are part of the output, and a closing
// parenthesis followed directly by a double quote would end it. Defaults, ranges and accepted
// words are repeated here by hand, such as 1 to 100 for --quality and 1 to 64 for -B, so a change
// in the parsers needs one here too.
std::string HelpText() {
    return R"(Usage: zelscan [OPTION]...
Scan pages with a ZEL scanner driver and write them to an image file.

With no option, zelscan scans one page with the scanner chosen in
SETSCAN.INI (the virtual scanner TESTSCAN when none is chosen) and writes
it to page.tiff in the current directory.

Scanner:
  -d, --driver=NAME         the scanner driver, e.g. TESTSCAN (a name, not a
                              path: see --driver-dir); DRIVER:MODEL as SANE
                              lists this library's scanners ("TESTSCAN:Test
                              Feeder", "zel:" in front allowed), or a SANE
                              device name ("test:0"), scanned through ZELSANE
      --model=MODEL         the scanner model, e.g. "Test Feeder"
      --pipe=TEXT           scan through a pipe of drivers, scanner first,
                              e.g. "TESTSCAN|MYFILTER" (names, not paths)
      --filter=TEXT         host these filters behind the driver, e.g.
                              "ZFGRAY,8|ZFINVERT", in place of the
                              driver's Filter setting ("" hosts none)
      --driver-dir=DIR      look for driver modules in DIR too; with
                              --list, list the modules in DIR alone
  -L, --list, --list-devices
                            list the installed scanner models and exit; the
                              SANE devices as SANE listed them last time
      --refresh             with --list: ask SANE for its devices afresh
      --list-filters        list the installed conversion filters and exit
  -A, --options, --all-options
                            show every setting of the driver with its value,
                              default, choices and unit, and exit
      --about               show the driver's about dialog and exit
      --configure           show the driver's configure dialog (its
                              installation settings) and exit
      --dialog              set the scanner up in its settings dialog after
                              the settings below, then scan (Cancel: exit 1)
      --setup               choose the scanner and its model in the scanner
                              selection dialog (kept in SETSCAN.INI) and exit
                              (Cancel: exit 1)
      --filters             choose the image filters of the driver (-d, else
                              the chosen one) in the filter selection dialog
                              and exit (Cancel: exit 1)

Settings, applied in this order:
      --load-settings=FILE  load the settings from a section of the settings
                              file FILE
      --load-text=FILE      load the settings from the settings text in FILE
                              ("-": standard input)
      --source=SOURCE       flatbed, front, back or duplex (both sides), or
                              a source the driver names (--options)
  -m, --mode=MODE           bw (black and white), gray or color
      --depth=BITS          bits per sample: 1, 8 or 16
  -r, --resolution=DPI      dots per inch, or XDPIxYDPI
  -a, --area=L,T,W,H        the scan area in millimetres: left, top, width
                              and height; or a4, a5, letter, legal
  -l, --left=MM, -t, --top=MM, -x, --width=MM, -y, --height=MM
                            the scan area's edges and size in millimetres,
                              each on its own (the others stay)
  -s, --set=NAME=VALUE      set a tag: NAME as settings files write it
                              (XResolution) or a number ("Tag 282", 0x11A);
                              VALUE a whole number, N/D or a text; may be
                              given more than once
      --section=NAME        the section of the settings file to load or save
                              (default: the driver's own)
      --save-settings=FILE  save the settings to a section of FILE
      --save-text=FILE      save the settings as a settings text in FILE
                              ("-": standard output)
When settings are saved and no --output is given, nothing is scanned. A
value the scanner does not offer is refused with what it offers (exit 2).

Output:
  -n, --pages=N|all         scan at most N pages of the stack (default 1),
                              or every page until the stack ends
  -o, --output=FILE         the image file (default page.tiff, or page.FORMAT
                              with --format); "-": standard output
  -f, --format=FORMAT       tiff, png, pnm, jpeg, pdf, jp2, gif, bmp, pcx,
                              dcx or pict (default: from the file name's
                              extension, else tiff); a stack is one file in
                              TIFF, PDF, PNM and DCX, the others hold a page
  -c, --compression=METHOD  TIFF: none (default), lzw, deflate, packbits,
                              g3, g4, mh, jbig (black and white) or jpeg
                              (gray and colour); PDF: none, jpeg or g4
      --quality=N           JPEG quality, 1 to 100 (default 75)
      --via=WAY             how -f and -c are made: auto (default: zelscan's
                              own writer where it has one, else conversion
                              filters), writer, or pipe (the filters; CCITT
                              G3 and G4 TIFF: the library's compression
                              adapter where it can make them)
      --batch[=PATTERN]     a file per page, named by PATTERN with %d for
                              the number (default page%d.tiff)
      --batch-start=N       the first number (default 1)
      --batch-count=N       scan N pages (default: until the stack ends; one
                              on a flatbed)
      --batch-increment=N   add N to the number for each page (default 1)
      --batch-double        the same as --batch-increment=2
      --batch-prompt        ask for each page on a flatbed (Enter scans it,
                              end of input ends the batch)
  -T, --test                scan and check every page, write nothing
  -B, --buffer-size[=KiB]   bytes asked of the driver per pull, 1 to 64 KiB
                              (default: as many whole rows as 64 KiB hold;
                              -B alone: 32)
  -p, --progress            show progress, also with -q
  -v, --verbose             say how the output is made (the writer, the
                              chain of conversion filters) and which pages
                              --skip-blank left out
  -q, --quiet               show no progress, only errors
  -h, --help                display this help and exit
  -V, --version             output version information and exit

Document pages (through the image processor in the pipe; the pages
become black and white, gray and colour by an adaptive threshold):
      --deskew              turn pages whose text lines are skewed level
      --clean               deskew, remove specks and the dark border
      --skip-blank          leave blank pages out of the output
      --ocr=LANG            PDF: recognize each page's text (Tesseract's
                              languages, e.g. eng or eng+deu) and lay it
                              under the page's image: a searchable PDF

Progress goes to standard error: a bar when it is a terminal, one line per
page otherwise. Nothing is left under the output file's name when a scan
fails before a page is complete; the pages of a stack that were scanned
whole are kept.

Exit status: 0 when the scan (or listing) succeeded, 1 when loading,
scanning or writing failed, 2 for a wrong command line (and a value the
scanner does not offer), 3 for a paper jam, 4 when the feeder had no page,
5 for a cover or door that is open, 6 when the device is busy; a scan
stopped by a signal ends as the signal asks (130 for Ctrl-C).
)";
}

// ZEL_VERSION_TEXT must be a string literal, since the compiler joins it with the texts on both
// sides of it. The three numbers come from macros of the library's headers, so the text tells what
// the program was built with and not which library it runs with.
std::string VersionText() {
    return "zelscan " + std::to_string(ZEL_VERSION_MAJOR) + "." + std::to_string(ZEL_VERSION_MINOR) +
           "." + std::to_string(ZEL_VERSION_BUILD) + "\nbuilt with " ZEL_VERSION_TEXT "\n";
}

}  // namespace zelscan
