// The lists of the scanner settings dialog (template SETSCANPARAM): scan
// modes, resolutions, dithers, page sizes and regions, built from the
// driver's tags and choices through the dialog's driver handle, and the
// rules by which the dialog matches the driver's current values against
// them.
//
// Every builder writes into one control of the dialog and keeps its tables
// in SettingsLists, which is part of the settings dialog's state: one
// object per run of the dialog, nothing shared between runs.
#ifndef ZEL_DIALOGS_SETTINGS_LISTS_H
#define ZEL_DIALOGS_SETTINGS_LISTS_H

#include <zel/driver.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialog.h"

namespace zel::dialogs {

// Controls of SETSCANPARAM that the lists fill.
enum SettingsControl : int {
    kModeList = 101,
    kResolutionBox = 103,
    kDitherList = 105,
    kPageSizeList = 107,
    kRegionList = 141,
    kFrontEdit = 142,
    kBackEdit = 143,
    kFrontLabel = 146,
    kBackLabel = 147,
    kAdditionalRegionsLabel = 601,
};

struct ModeEntry {
    uint16_t bits, samples;
    friend bool operator==(const ModeEntry &, const ModeEntry &) = default;
};

// A row of the built-in page table: library text number, width and length
// in millimetres.
struct PageRow {
    int text;
    int width, length;
};
// The rows, in the order the list offers them (Letter to B5).
const std::vector<PageRow> &PageTable();
inline constexpr int kScannerDefaultText = 6019;

struct SettingsLists {
    explicit SettingsLists(const ZelDrvHandle &handle) : handle(handle) {}

    // The dialog's driver handle: every tag and choice message goes here.
    ZelDrvHandle handle;

    // "%d-Bit Color", "Black and White" and "%d-Level Gray", as the dialog
    // loads them when it opens (LoadModeTexts).
    std::string colorFormat, blackAndWhite, grayFormat;

    // One entry per Mode list entry, in list order.
    std::vector<ModeEntry> modes;

    // One region tag value per Region list entry, in list order, and what
    // the list was built for.
    std::vector<int32_t> regionValues;
    uint16_t regionChoices = 0;
    int32_t frontMaximum = 0, backMaximum = 0;

    // Page-table mode: the row of PageTable() each Page Size entry stands
    // for (-1 for "Scanner Default").
    std::vector<int> pageMap;

    // Per choice-text list, the untranslated texts of its entries whose
    // translation differs (such an entry's item data is 1 + its index).
    std::map<int, std::vector<std::string>> untranslated;
};

// Loads the three mode texts (library texts 4548 to 4550).
void LoadModeTexts(SettingsLists &lists);

// ---- Modes ------------------------------------------------------------------

// Fills the Mode list and lists.modes with the (bits, samples) pairs the
// driver offers, sample counts in choice order and, for each, its bit
// depths in choice order. The driver's SamplesPerPixel is set to each
// sample count in turn, because the bit depths may depend on it (the
// dialog saves and restores the tags around this). options: the
// ZEL_SETDLG_BW_ONLY and ZEL_SETDLG_STD_MODES bits of the dialog's options.
void BuildModeList(SettingsLists &lists, ui::Dialog &dialog, uint32_t options);
// An entry's text: "%d-Bit Color" with bits x samples for more than one
// sample, "Black and White" for one bit, else "%d-Level Gray" with 2 to
// the power of bits.
std::string ModeText(const SettingsLists &lists, ModeEntry mode);

// ---- Resolutions ---------------------------------------------------------------

// Appends the resolutions the dialog offers (XResolution's choices, as
// whole numbers) to the resolution box's list; clears nothing.
void BuildResolutionList(SettingsLists &lists, ui::Dialog &dialog);
// The resolutions BuildResolutionList offers, in choice order.
std::vector<uint16_t> ListedResolutions(const ZelDrvHandle &handle);
// The candidate nearest q (the lower on a tie), 0 when there is none;
// with filter, only resolutions the list would offer from a range count.
uint16_t NearestResolution(const ZelDrvHandle &handle, uint16_t q, bool filter);

// ---- Choice-text lists (Dither, Page Size) -------------------------------------

// Fills list with the translated texts of tag's choices, keeping each
// untranslated text whose translation differs; with selectCurrent, the
// entry of the tag's current text is selected.
void FillChoiceTextList(SettingsLists &lists, ui::Dialog &dialog, int list, uint16_t tag, bool selectCurrent);
// The first entry whose untranslated text is text (case-sensitive), or -1.
int FindChoiceTextEntry(const SettingsLists &lists, const ui::Dialog &dialog, int list, std::string_view text);
// The text an entry writes to its tag: its untranslated text.
std::string UntranslatedText(const SettingsLists &lists, const ui::Dialog &dialog, int list, int entry);
// Empties list and forgets its untranslated texts.
void ClearChoiceTextList(SettingsLists &lists, ui::Dialog &dialog, int list);

// ---- Page table (the driver's PageSize has no choices) ---------------------------

// "Scanner Default", then every row of the table that fits the scanner's
// whole page (measured with the positions at 0; the tags are saved and
// restored around it).
void BuildPageTableList(SettingsLists &lists, ui::Dialog &dialog);
// Sets the area for Page Size entry `entry` (positions 0, the page's
// length and width at the resolution, within the maxima, down to the
// steps); "Scanner Default" sets the whole page.
void ApplyPageTableEntry(SettingsLists &lists, int entry);
// The settings dialog's refresh: keeps, applies again or changes the
// selected entry to match the area the driver holds now.
void CheckPageTableSelection(SettingsLists &lists, ui::Dialog &dialog);

// ---- Regions ----------------------------------------------------------------

// Fills the Region list and lists.regionValues from the region tag's
// choices: both main scans, front, back, then the additional front
// regions and the additional back regions the driver offers, and shows
// the Front and Back counts for the sides that have additional regions.
void BuildRegionList(SettingsLists &lists, ui::Dialog &dialog, uint16_t regionTag, uint16_t frontTag,
                     uint16_t backTag);
// "Front Main Scan", "Both Main Scans", "Back Main Scan",
// "Front Region #n", "Back Region #n".
std::string RegionText(int32_t value);

// Writes format with its first "%d" replaced by value and "%%" by "%":
// the texts come from string tables, so nothing else in them is taken as
// a directive.
std::string FormatNumber(std::string_view format, int64_t value);

}  // namespace zel::dialogs

#endif
