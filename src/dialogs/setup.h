// The scanner selection dialog (ZELSCANNERSETUP) and the two add-scanner
// dialogs (ZELADDSCANNER1, ZELADDSCANNER2), with the progress window
// (SAVEPROGRESSDLG) that shows how far the listing of driver files is and
// lets the user stop it.
//
// The selection dialog lists every scanner model of every driver module
// in the driver, ZELHOME and shared directories, and records the choice in
// SETSCAN.INI:
//
//   [Scanner]  Driver = base name of the chosen driver file
//   [driver]   Model  = the chosen model's list text
//              Setup  = "" when the model changed, "Yes" once the
//                       driver's configure dialog has been offered
//              Filter = the driver's filter chain, names joined by "|"
//
// Every list item carries the index of its entry: two drivers that offer
// a model of the same name stay two choices.
#ifndef ZEL_DIALOGS_SETUP_H
#define ZEL_DIALOGS_SETUP_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialog.h"
#include "ui/run.h"

namespace zel::dialogs {

enum SetupControl : int {
    kSetupList = 101,
    kSetupAdd = 102,
    kSetupConfigure = 103,
    kSetupFilters = 104,
    kAddPathEdit = 100,
    kAddList = 101,
    kProgressPath = 106,
    kProgressBar = 101,
    kProgressPercent = 102,
};

// The table behind each list of these dialogs: (list text, driver file).
// The same text for the same driver file (file names compared ignoring
// case) is listed once.
class NameList {
public:
    struct Entry {
        std::string text;
        std::string file;
    };
    // The new entry's index, or ZERR_INVALID_STATE when that text of that
    // file is listed already (nothing is added).
    int32_t Add(std::string_view text, std::string_view file);
    size_t size() const { return entries_.size(); }
    const Entry &operator[](size_t i) const { return entries_[i]; }
    const std::vector<Entry> &entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

// Splits a "Filter" value ("A|B") into its names, in order; empty names
// are left out.
std::vector<std::string> SplitFilterValue(std::string_view value);
// Joins filter names into a "Filter" value.
std::string JoinFilterValue(const std::vector<std::string> &names);

// The directories that hold installed driver modules, in search order,
// each ending in "/": the driver directory, ZELHOME and the shared
// directory, a directory that is one of those before it left out.
std::vector<std::string> DriverDirectories();

// The names of the files of directory (ending in "/") that match the
// driver module pattern "*.zln" (any letter case), in the order the
// search finds them.
std::vector<std::string> DriverFiles(const std::string &directory);

// Fills a dialog's lists with the busy cursor. A fill that fails is shown
// in a message box ("Warning:") and ends the dialog with its failure;
// answers whether the fill succeeded.
bool FillOrEnd(ui::Dialog &dialog, const std::function<int32_t()> &fill);

// The progress window of a listing: modeless above its owner, one step
// per file. With fewer than two files there is nothing to show, and no
// window opens.
class Progress final : public ui::DialogLogic {
public:
    Progress() = default;
    ~Progress() override;
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // Opens the window over owner for the steps first to last.
    void Open(uintptr_t owner, int first, int last);
    // One step: shows path, advances the bar and lets the window system
    // run, so that Stop can be pressed.
    void Step(std::string_view path);
    // Whether the user pressed Stop.
    bool stopped() const { return stopped_; }
    // Closes the window; a window already closed (by Stop) stays closed.
    void Close();
    bool open() const { return window_ && window_->open(); }
    // How often a window was taken down, for the tests.
    int closings() const { return closings_; }

    void OnInit(ui::Dialog &dialog) override;
    void OnCommand(ui::Dialog &dialog, int id, ui::Notify notify) override;
    void OnPaint(ui::Dialog &dialog, int id, ui::Canvas &canvas) override;
    void OnDestroy(ui::Dialog &dialog) override;

private:
    void Paint(ui::Dialog &dialog, ui::Canvas &canvas);
    std::unique_ptr<ui::ModelessDialog> window_;
    int steps_ = 0, range_ = 0;
    bool stopped_ = false;
    int closings_ = 0;
};

class ScannerSetupDialog final : public ui::DialogLogic {
public:
    explicit ScannerSetupDialog(uint32_t flags) : flags_(flags) {}
    void OnInit(ui::Dialog &dialog) override;
    void OnCommand(ui::Dialog &dialog, int id, ui::Notify notify) override;

    // What the add-scanner dialogs use.
    const NameList &scanners() const { return scanners_; }
    // Adds an installed model: to the scanner list and, when it was not
    // listed, to the list box. 0, or the failure.
    int32_t AddInstalled(ui::Dialog &dialog, const std::string &text, const std::string &file);

private:
    int32_t Fill(ui::Dialog &dialog);
    void SelectRecorded(ui::Dialog &dialog);
    void SetBusy(ui::Dialog &dialog, bool busy);
    // The entry of the selected item, or -1.
    int SelectedEntry(ui::Dialog &dialog) const;
    std::string DriverOf(size_t entry) const;
    // The filter chain of driver, as this run has it: read from its
    // section the first time, then as the filter selection left it.
    std::vector<std::string> &FiltersOf(const std::string &driver);
    // Records the model of entry and offers the driver's configure dialog:
    // always (askAlways) or unless it has been offered for this model.
    void Configure(ui::Dialog &dialog, size_t entry, bool askAlways);
    void Ok(ui::Dialog &dialog);
    void Add(ui::Dialog &dialog);
    void Filters(ui::Dialog &dialog);

    uint32_t flags_;
    NameList scanners_;
    std::string recordedDriver_, recordedModel_;
    // Filter chains by driver (keys in lower case).
    std::map<std::string, std::vector<std::string>> filters_;
    bool busy_ = false;
};

// The path dialog: the directory to install drivers from.
class AddScannerPathDialog final : public ui::DialogLogic {
public:
    explicit AddScannerPathDialog(std::string &source) : source_(source) {}
    void OnInit(ui::Dialog &dialog) override;
    void OnCommand(ui::Dialog &dialog, int id, ui::Notify notify) override;

private:
    std::string &source_;
};

// The list dialog: the scanner models found in the source directory, one
// of which is installed into ZELHOME and added to the selection dialog.
class AddScannerListDialog final : public ui::DialogLogic {
public:
    AddScannerListDialog(const std::string &source, ScannerSetupDialog &setup, ui::Dialog &setupDialog,
                         std::string &added)
        : source_(source), setup_(setup), setupDialog_(setupDialog), added_(added) {}
    void OnInit(ui::Dialog &dialog) override;
    void OnCommand(ui::Dialog &dialog, int id, ui::Notify notify) override;

private:
    int32_t Fill(ui::Dialog &dialog);
    int32_t Install(const NameList::Entry &entry);
    const std::string &source_;
    ScannerSetupDialog &setup_;
    ui::Dialog &setupDialog_;
    std::string &added_;
    NameList addList_;
};

// Runs the scanner selection dialog above owner; flags bit 0 hides its
// Add button. Answers 0 after OK, ZERR_CANCELLED after Cancel (and when
// the dialog cannot be shown), ZERR_NO_SCANNER when OK found nothing
// chosen, or the failure that ended it.
int32_t RunScannerSetup(uintptr_t owner, uint32_t flags);

}  // namespace zel::dialogs

#endif
