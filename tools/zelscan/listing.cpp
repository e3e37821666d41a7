/*
 * Prints two kinds of text to a stdio stream: a table of scanner models and a list of one driver's
 * settings. ListModels takes the library's selection calls in their order (init, build, iterate,
 * done), copies what they give into Row values, marks one row as the default and hands them to
 * PrintTable. ListSettings walks the driver's ZEL_TAG_LIST and builds the texts for each tag from
 * small helpers that turn a failed read into "?" or an empty string, so that one unreadable value
 * does not end the listing. A listing that got that far ends in Flushed, which decides whether the
 * output arrived.
 */
#include "listing.h"

#include <strings.h>

#include <cstdlib>
#include <ctime>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tag_meanings.h"
#include "tag_names.h"

namespace zelscan {

namespace {

std::string Version(uint32_t ms, uint32_t ls) {
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
           std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
}

// The driver part of a name: without directory, extension and argument.
std::string DriverStem(std::string name) {
    // The directory goes first; otherwise a dot in a directory's name would be taken for the start
    // of the extension. "/opt/zel.d/ZFGRAY.so,8" becomes "ZFGRAY.so,8" and then "ZFGRAY".
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    size_t cut = name.find_first_of(".,");
    if (cut != std::string::npos) name.erase(cut);
    return name;
}

// The library names a file by the path it found it under, which for the
// installed drivers runs through the program's RPATH (bin/../lib/...);
// a person reads the plain path better.
std::string Plain(const char *path) {
    // weakly_canonical also takes a path whose last parts do not exist, and with an error_code it
    // reports a failed lookup there instead of throwing. The path is then shown as the library
    // gave it.
    std::error_code error;
    std::filesystem::path plain = std::filesystem::weakly_canonical(path, error);
    return error ? std::string(path) : plain.string();
}

struct Row {
    std::string mark, driver, model, version, path;
};

// Two passes: the first finds the widest cell of each column, the second prints. The starting
// widths 6, 5 and 7 are the lengths of the headings DRIVER, MODEL and VERSION, so the headings fit
// over short cells too. The path comes last and needs no width.
void PrintTable(const std::vector<Row> &rows, FILE *out) {
    size_t driverWidth = 6, modelWidth = 5, versionWidth = 7;
    for (const Row &row : rows) {
        driverWidth = std::max(driverWidth, row.driver.size());
        modelWidth = std::max(modelWidth, row.model.size());
        versionWidth = std::max(versionWidth, row.version.size());
    }
    auto line = [&](const Row &row) {
        std::fprintf(out, "%-1s %-*s  %-*s  %-*s  %s\n", row.mark.c_str(), static_cast<int>(driverWidth),
                     row.driver.c_str(), static_cast<int>(modelWidth), row.model.c_str(),
                     static_cast<int>(versionWidth), row.version.c_str(), row.path.c_str());
    };
    line({"", "DRIVER", "MODEL", "VERSION", "FILE"});
    for (const Row &row : rows) line(row);
}

// ---- Settings ------------------------------------------------------------

std::string Quoted(const std::string &text) { return "\"" + text + "\""; }

// The longest result, "0xFFFF", takes 7 bytes with its terminator and fits the 8.
std::string Hex(uint16_t tag) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%X", tag);
    return text;
}

// The pair is shown as the driver holds it, neither reduced nor divided, so 600/2 stays "600/2"
// and a denominator of 0 does no harm here.
std::string Rational(const int32_t *pair) {
    return std::to_string(pair[0]) + "/" + std::to_string(pair[1]);
}

// Bounds the line of a tag with many values; ValueText tells the full count after the elements it
// shows.
constexpr uint32_t kShownElements = 16;

std::string Join(const std::vector<std::string> &items) {
    std::string out;
    for (const std::string &item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

// The value (or the default) of a tag, as a person writes it for --set.
std::string ValueText(const ZelDrvHandle *h, uint16_t tag, uint16_t type, bool wantDefault) {
    uint32_t count = 0;
    int32_t r = Answered(wantDefault ? ZelTagGetLengthDefault(h, tag, &count) : ZelTagGetLength(h, tag, &count));
    if (r != 0) return "?";
    if (type == ZEL_TYPE_ASCII) {
        // The length goes to the library as 16 bits, so a larger count would be cut by the cast.
        // At the limit, 0xFFFE, the buffer has 0xFFFF bytes, one more than the library is told of.
        if (count > 0xFFFE) return "?";
        std::vector<char> text(count + 1, 0);
        r = Answered(wantDefault ? ZelTagGetAsciiDefault(h, tag, static_cast<uint16_t>(count), text.data())
                                 : ZelTagGetAscii(h, tag, static_cast<uint16_t>(count), text.data()));
        if (r != 0) return "?";
        // Ends the text even when the driver filled all the bytes it was offered without a
        // terminator; Quoted reads it as a C string.
        text.back() = 0;
        return Quoted(text.data());
    }
    std::vector<std::string> elements;
    // With at most kShownElements (16) to read, the cast of the index to 16 bits below loses
    // nothing. A tag of 256 values shows 16 of them and then "... (256 values)".
    const uint32_t shown = std::min(count, kShownElements);
    for (uint32_t i = 0; i < shown; ++i) {
        const uint16_t index = static_cast<uint16_t>(i);
        if (type == ZEL_TYPE_RATIONAL) {
            int32_t pair[2] = {0, 0};
            r = Answered(wantDefault ? ZelTagGetRationalDefault(h, tag, index, pair)
                                     : ZelTagGetRational(h, tag, index, pair));
            elements.push_back(r == 0 ? Rational(pair) : "?");
        } else if (type == ZEL_TYPE_BYTE || type == ZEL_TYPE_SHORT || type == ZEL_TYPE_LONG) {
            int32_t value = 0;
            r = Answered(wantDefault ? ZelTagGetLongDefault(h, tag, index, &value)
                                     : ZelTagGetLong(h, tag, index, &value));
            elements.push_back(r == 0 ? std::to_string(value) : "?");
        } else {
            // No reader for this type: the whole value is described once, at its first element. A
            // tag with a count of 0 does not come here, since the loop is not entered, and shows
            // "(no value)".
            return "(a value of type " + std::to_string(type) + ")";
        }
    }
    if (count > shown) elements.push_back("... (" + std::to_string(count) + " values)");
    if (elements.empty()) return "(no value)";
    return Join(elements);
}

// One choice as text, "?" when the driver does not answer. The index is a position in the list or,
// for a range, one of ZEL_CHOICE_FIRST, ZEL_CHOICE_LAST and ZEL_CHOICE_STEP, which ChoicesText
// passes the same way.
std::string ChoiceValue(const ZelDrvHandle *h, uint16_t tag, uint16_t type, uint16_t index) {
    if (type == ZEL_TYPE_RATIONAL) {
        int32_t pair[2] = {0, 0};
        return Answered(ZelChoiceGetRational(h, tag, index, pair)) == 0 ? Rational(pair) : "?";
    }
    if (type == ZEL_TYPE_ASCII) {
        uint16_t length = 0;
        if (Answered(ZelChoiceGetAsciiLen(h, tag, index, &length)) != 0) return "?";
        // The length counts the terminator; room for one more, whatever
        // a driver counts.
        std::vector<char> text(size_t{length} + 2, 0);
        if (Answered(ZelChoiceGetAscii(h, tag, index, text.data())) != 0) return "?";
        text.back() = 0;
        return Quoted(text.data());
    }
    int32_t value = 0;
    return Answered(ZelChoiceGetLong(h, tag, index, &value)) == 0 ? std::to_string(value) : "?";
}

// Whether the tag has choices of its own: a tag without them answers any
// choice index with its value, a list of one only its first.
bool HasChoiceList(const ZelDrvHandle *h, uint16_t tag, uint16_t type) {
    uint16_t count = 0;
    if (Answered(ZelChoiceGetCount(h, tag, &count)) != 0) return false;
    // A count of 1 is the one unclear case, settled by the probes below: they ask for index 5,
    // past the end of a list of one. An error there means a real list, an answer means a tag
    // without choices. A count of 0 also counts as a list, which ChoicesText then shows as
    // nothing.
    if (count != 1) return true;
    if (type == ZEL_TYPE_ASCII) {
        uint16_t length = 0;
        return Answered(ZelChoiceGetAsciiLen(h, tag, 5, &length)) != 0;
    }
    int32_t value = 0, pair[2] = {0, 1};
    if (type == ZEL_TYPE_RATIONAL) return Answered(ZelChoiceGetRational(h, tag, 5, pair)) != 0;
    return Answered(ZelChoiceGetLong(h, tag, 5, &value)) != 0;
}

// The choices that apply to the tag now: a range, a list, or nothing.
std::string ChoicesText(const ZelDrvHandle *h, uint16_t tag, uint16_t type) {
    uint32_t flags = 0;
    if (Answered(ZelChoiceGetFlags(h, tag, &flags)) != 0) return {};
    // The answer "any value" is compared by its text in ListSettings, which adds no millimetres to
    // it; change both together. An empty answer makes ListSettings leave out the choices line.
    if (!(flags & ZEL_CHOICE_RANGE) && !HasChoiceList(h, tag, type)) return "any value";
    if (flags & ZEL_CHOICE_RANGE)
        return ChoiceValue(h, tag, type, ZEL_CHOICE_FIRST) + " to " +
               ChoiceValue(h, tag, type, ZEL_CHOICE_LAST) + " in steps of " +
               ChoiceValue(h, tag, type, ZEL_CHOICE_STEP);
    uint16_t count = 0;
    if (Answered(ZelChoiceGetCount(h, tag, &count)) != 0 || count == 0) return {};
    std::vector<std::string> values;
    for (uint16_t i = 0; i < count; ++i) values.push_back(ChoiceValue(h, tag, type, i));
    return Join(values);
}

// The labels of the tags this one affects. An entry that cannot be read is left out, and an empty
// result drops the "limits" line in ListSettings.
std::string AffectsText(const ZelDrvHandle *h, uint16_t tag) {
    uint16_t count = 0;
    if (Answered(ZelTagGetAffectCount(h, tag, &count)) != 0 || count == 0) return {};
    std::vector<std::string> names;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t affected = 0;
        if (Answered(ZelTagGetAffect(h, tag, i, &affected)) == 0) names.push_back(TagLabel(affected));
    }
    return Join(names);
}

// A listing has reached its stream only when the stream says so: a full
// disk shows at the flush, or as the stream's error when an earlier write
// met it.
Status Flushed(FILE *out, const char *what) {
    // A flush can succeed while the stream still carries the error of an earlier write. errno then
    // stays at the 0 set here, and EIO is told in its place.
    errno = 0;
    if (std::fflush(out) == 0 && !std::ferror(out)) return {};
    return Status::Failure(std::string("cannot write ") + what + ": " + SystemReason(errno ? errno : EIO));
}

}  // namespace

Status ListModels(const std::string &directory, bool refresh, FILE *out) {
    // ZELSANE answers its models from the list SANE gave last time, kept
    // in its section of SETSCAN.INI, unless told to ask SANE.
    setenv("ZEL_SANE_DEVICE_LIST", refresh ? "ask" : "kept", 1);
    ZelSelection *selection = nullptr;
    const bool single = !directory.empty();
    // With a directory the selection is confined to it; without one the library gets 0 and a null
    // pointer instead of an empty string. Only a negative answer counts as a failure.
    int32_t r = ZelSelectionInit(&selection, single ? 1 : 0, single ? directory.c_str() : nullptr);
    if (r < 0) {
        char text[ZEL_STRING_WORK_SIZE] = {};
        ZelDrvGetError(nullptr, nullptr, r, text, sizeof text);
        return Status::Failure(std::string("cannot look for scanner drivers: ") + text);
    }
    // The call in the condition does all the work: it is repeated while it answers 0, and any
    // other answer ends the building.
    while ((r = ZelSelectionBuild(&selection, nullptr, 0)) == 0) {
    }
    // A module that cannot be described is left out; the rest is listed.
    std::vector<Row> rows;
    ZelSelectionIterator *iterator = nullptr;
    ZelSelectionInfo info;
    for (int32_t next = ZelSelectionIterateInit(&selection, &iterator, &info); next == 0;
         next = ZelSelectionIterateNext(&iterator, &info))
        rows.push_back({"", info.szDriver, info.szModel, Version(info.dwVersionMS, info.dwVersionLS),
                        Plain(info.szPath)});
    // The iterator is given back before the selection it walks. The rows keep std::string copies
    // of the names and paths, so they can be used after both are gone.
    ZelSelectionIterateDone(&iterator);
    ZelSelectionDone(&selection);

    if (rows.empty()) {
        if (single) return Status::Failure("no scanner driver module is in " + directory);
        char driverDirectory[ZEL_PATH_SIZE] = {};
        ZelDrvGetSysDir(driverDirectory);
        return Status::Failure(std::string("no scanner driver module was found (looked in ") +
                               driverDirectory + ", " + GetZelhomeDir() + " and the shared directory)");
    }

    // The scanner used when nothing is named: the configured driver with
    // its configured model, else its first model.
    // A SETSCAN.INI that cannot say which is no reason not to list: the
    // list is shown unmarked, with the reason.
    std::string driver;
    const Status known = ConfiguredDriver(&driver);
    // When the configured driver cannot be told this stays empty, which matches no row that has a
    // driver name, so the table is printed without a mark.
    const std::string configured = known ? DriverStem(driver) : std::string();
    char model[ZEL_MODEL_NAME_SIZE] = {};
    Answered(ZelDrvGetModelName(model));
    Row *chosen = nullptr;
    // The first row of the configured driver is kept as the fallback, and a later row with the
    // configured model replaces it. With rows A and B of that driver and model B configured,
    // chosen points to A and then to B. It points into rows, so the vector must not grow from here
    // on.
    for (Row &row : rows) {
        if (strcasecmp(row.driver.c_str(), configured.c_str()) != 0) continue;
        if (!chosen) chosen = &row;
        if (model[0] && strcasecmp(row.model.c_str(), model) == 0) {
            chosen = &row;
            break;
        }
    }
    if (chosen) chosen->mark.assign(1, '*');
    PrintTable(rows, out);
    if (chosen)
        std::fprintf(out, "\n* is the scanner zelscan uses when no --driver and --model are given.\n");
    // Goes to stderr and not to out, so that the list itself stays free of it for a program that
    // reads it.
    if (!known) std::fprintf(stderr, "zelscan: warning: %s\n", known.message().c_str());
    const bool sane = std::any_of(rows.begin(), rows.end(),
                                  [](const Row &row) { return strcasecmp(row.driver.c_str(), "zelsane") == 0; });
    // ZELSANE keeps the time SANE was asked in front of the names.
    char kept[32] = {};
    // After a refresh the names are new, so the note about their age is left out. strtoll stops at
    // the first character that is no digit, so what follows the time in the entry is ignored.
    if (sane && !refresh && ZelEnvGet(nullptr, "ZELSANE", "KnownDevices", kept, sizeof kept) == 0 && kept[0]) {
        const std::time_t when = static_cast<std::time_t>(std::strtoll(kept, nullptr, 10));
        char shown[64] = {};
        std::tm local{};
        if (localtime_r(&when, &local)) std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M", &local);
        std::fprintf(out, "The zelsane models are the SANE devices as SANE listed them on %s; "
                          "zelscan --list --refresh asks SANE again.\n", shown);
    }
    return Flushed(out, "the list of scanner models");
}

Status ListSettings(const Session &session, FILE *out) {
    const ZelDrvHandle *h = session.head();
    const std::string name = session.DriverText(129);
    const std::string version = session.DriverText(128);
    // The version text up to its first space, or the whole text when it has none; MeaningOf uses
    // it to tell whose tag it is asked about.
    const std::string driverWord = version.substr(0, version.find(' '));
    std::fprintf(out, "%s%s%s%s\n", name.empty() ? session.name().c_str() : name.c_str(),
                 version.empty() ? "" : " (", version.c_str(), version.empty() ? "" : ")");

    uint32_t count = 0;
    int32_t r = Answered(ZelTagGetLength(h, ZEL_TAG_LIST, &count));
    if (r != 0) return session.Failure("cannot list the settings of " + session.name(), r);
    std::fprintf(out, "%u settings; set them with --set NAME=VALUE.\n", count);
    // The second condition keeps k within the 16 bits of the index, so the cast cannot wrap round
    // and list tags twice. A failed read of the list itself ends the listing, while a tag whose
    // type cannot be read is passed over.
    for (uint32_t k = 0; k < count && k <= 0xFFFF; ++k) {
        int32_t number = 0;
        r = Answered(ZelTagGetLong(h, ZEL_TAG_LIST, static_cast<uint16_t>(k), &number));
        if (r != 0) return session.Failure("cannot list the settings of " + session.name(), r);
        const uint16_t tag = static_cast<uint16_t>(number);
        uint16_t type = 0;
        if (Answered(ZelTagGetType(h, tag, &type)) != 0) continue;
        const std::string label = TagLabel(tag);
        std::string heading = label;
        // A label that starts with "Tag " carries the number already, so just the hexadecimal form
        // is added: "Tag 1690 (0x69A)". Another label gets both: "XResolution (tag 282, 0x11A)".
        if (label.rfind("Tag ", 0) == 0)
            heading += " (" + Hex(tag) + ")";
        else
            heading += " (tag " + std::to_string(tag) + ", " + Hex(tag) + ")";
        std::string value = ValueText(h, tag, type, false);
        std::string fallback = ValueText(h, tag, type, true);
        // Named values ("-3 automatic").
        auto named = [tag](std::string text) {
            // Text that is not one whole number, such as "?" or a joined list, comes back
            // unchanged.
            std::optional<int32_t> number = ParseLong(text);
            if (!number) return text;
            const std::string name = ValueName(tag, *number);
            return name.empty() ? text : text + " " + name;
        };
        value = named(value);
        fallback = named(fallback);
        std::fprintf(out, "\n%s: %s (default %s)\n", heading.c_str(), value.c_str(), fallback.c_str());
        const TagMeaning meaning = MeaningOf(tag, driverWord);
        if (!meaning.text.empty()) {
            std::string line = meaning.text;
            int32_t pixels = 0, pair[2] = {0, 1};
            // A length in pixels becomes millimetres through the resolution of its own direction:
            // 2480 pixels at 300/1 give 2480 * 25.4 * 1 / 300, shown as 210.0 mm. Both parts of
            // the resolution must be above 0, which also keeps the division from meeting a zero.
            // If a read fails, the meaning is printed without the size.
            if (meaning.millimetres && Answered(ZelTagGetLong(h, tag, 0, &pixels)) == 0 &&
                Answered(ZelTagGetRational(h, meaning.across ? ZEL_TAG_X_RESOLUTION : ZEL_TAG_Y_RESOLUTION, 0, pair)) == 0 &&
                pair[0] > 0 && pair[1] > 0) {
                char mm[48];
                std::snprintf(mm, sizeof mm, "%.1f", pixels * 25.4 * pair[1] / pair[0]);
                line += "; now " + std::to_string(pixels) + " pixels = " + mm + " mm";
            }
            std::fprintf(out, "    %s\n", line.c_str());
        }
        std::string choices = ChoicesText(h, tag, type);
        if (meaning.millimetres && !choices.empty() && choices != "any value") {
            // The session gives the same choices in millimetres; they are added behind the
            // driver's own values, which remain what --set takes.
            const std::string inMm = session.ChoicesText(tag, true);
            if (!inMm.empty()) choices += " (" + inMm + " mm)";
        }
        if (!choices.empty()) std::fprintf(out, "    choices: %s\n", choices.c_str());
        const std::string affects = AffectsText(h, tag);
        if (!affects.empty()) std::fprintf(out, "    limits: %s\n", affects.c_str());
    }
    return Flushed(out, "the list of settings");
}

}  // namespace zelscan
