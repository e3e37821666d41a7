/*
 * Lets a person choose a scanner driver and model, set it up, give it a filter chain and install
 * further drivers, recording the outcome in the configuration. The selection dialog scans the
 * driver directories into a NameList, and each list item carries the index of its NameList entry
 * as item data, which is how later commands get back to a driver file. Filter chains are edited in
 * memory and written by Ok for the chosen driver alone. Adding runs two dialogs in turn, one for
 * the source directory and one for the driver, and the second hands its result back through
 * AddInstalled. Progress pumps messages during a scan, so other commands can arrive in the middle
 * of it; busy_ turns them away until the lists are complete.
 */
#include "dialogs/setup.h"

#include <zel/config.h>
#include <zel/drvinfo.h>
#include <zel/errors.h>
#include <zel/files.h>
#include <zel/limits.h>
#include <zel/loader.h>
#include <zel/messages.h>
#include <zel/tags.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <system_error>

#include "core/driver_loader.h"
#include "dialogs/filter_selection.h"
#include "dialogs/texts.h"
#include "platform/directories.h"
#include "platform/filenames.h"
#include "runtime/c_boundary.h"
#include "runtime/config.h"
#include "runtime/hooks.h"
#include "select/drvinfo.h"

namespace zel::dialogs {
namespace {

constexpr const char *kDriverPattern = "*.zln";
// Texts of a list are read into a path area, as a model of a file that
// cannot be described is listed under its file's name.
constexpr size_t kListTextSize = ZEL_PATH_SIZE + 1;
// When a scanner is chosen with OK, Configure opens the driver's own settings only if the driver
// offers at least one choice for this tag.
constexpr uint16_t kConfigureLabelsTag = 0x600;
constexpr int kSourceLimit = 256;

// Lowers ASCII letters only and leaves other bytes as they are, so the result does not depend on
// the locale. FiltersOf uses it for its keys.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// A directory with one "/" at its end.
std::string WithSeparator(std::string directory) {
    while (!directory.empty() && (directory.back() == '/' || directory.back() == '\\')) directory.pop_back();
    // An empty name, or one made of separators alone, comes out as "/", the root; a caller for
    // whom empty means "none" has to test for that first, as DriverDirectories does.
    return directory + '/';
}

// Whether two names designate one directory: the same real directory, or
// (when either is not there) the same text without its last separator.
bool SameDirectory(const std::string &a, const std::string &b) {
    // The overload with an error code does not throw for a missing directory; it yields false, and
    // the comparison of the texts decides. That comparison is case-sensitive.
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error)) return true;
    return WithSeparator(a) == WithSeparator(b);
}

void Put(const std::string &section, const char *key, const std::string &value) {
    // A value that cannot be written is the configuration's affair: the
    // dialog goes on as it would after the person's choice.
    ZelEnvPut(nullptr, section.c_str(), key, value.c_str());
}

// A missing key reads as an empty string, and a longer value is cut to most bytes. Configure
// passes a limit of its own for the model it compares, because a cut name would look like a
// different model.
std::string Setscan(const std::string &section, const char *key, size_t most = ZEL_MODEL_NAME_SIZE - 1) {
    std::string value = config::SetscanValue(section, key).value_or("");
    if (value.size() > most) value.resize(most);
    return value;
}

// The message box a driver that cannot be loaded gets: what happened as
// its caption, "Can't load driver." as its text.
void ReportUnloadable(ui::Dialog &dialog, int32_t failure) {
    dialog.MessageBox(ErrorText(nullptr, ZERR_CANT_LOAD_DRIVER, ZEL_TEXT_SIZE),
                      ErrorText(nullptr, failure, ZEL_TEXT_SIZE), ui::kMbOk);
}

void Warn(ui::Dialog &dialog, int32_t failure) {
    dialog.MessageBox(ErrorText(nullptr, failure, ZEL_TEXT_SIZE), LibraryString(4527),
                      ui::kMbOk | ui::kMbIconExclamation);
}

// The controls that take input while the selection dialog lists drivers.
constexpr int kSetupControls[] = {kSetupList, ui::kIdOk, ui::kIdCancel, kSetupAdd, kSetupConfigure, kSetupFilters};

}  // namespace

// ---- Name lists and filter values -------------------------------------------

int32_t NameList::Add(std::string_view text, std::string_view file) {
    // Only an entry with the same file and the same text is a duplicate: one file may appear once
    // per model. Callers must tell ZERR_INVALID_STATE from an index before they use the result as
    // item data.
    for (const Entry &e : entries_)
        if (platform::names::EqualNoCase(e.file, file) && platform::names::EqualNoCase(e.text, text))
            return ZERR_INVALID_STATE;
    entries_.push_back({std::string(text), std::string(file)});
    return static_cast<int32_t>(entries_.size() - 1);
}

// Splits at "|", trims spaces and drops empty pieces, so "a | b||" gives "a" and "b", and an empty
// value gives no names.
std::vector<std::string> SplitFilterValue(std::string_view value) {
    std::vector<std::string> names;
    size_t start = 0;
    // The test includes the end of the value so that a last piece without a "|" after it is still
    // taken; start then becomes size + 1 and the loop ends.
    while (start <= value.size()) {
        size_t end = value.find('|', start);
        if (end == std::string_view::npos) end = value.size();
        std::string_view name = value.substr(start, end - start);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (!name.empty()) names.emplace_back(name);
        start = end + 1;
    }
    return names;
}

// The counterpart of SplitFilterValue, without the spaces and empty pieces: " a || b " read and
// written again becomes "a|b". No names give an empty value.
std::string JoinFilterValue(const std::vector<std::string> &names) {
    std::string value;
    for (const std::string &name : names) {
        if (!value.empty()) value += '|';
        value += name;
    }
    return value;
}

// The order counts: Fill scans the directories in this order, and the first one wins when a driver
// is in several. A directory reached under two names is kept once, so its files are not read
// twice.
std::vector<std::string> DriverDirectories() {
    std::vector<std::string> directories;
    auto consider = [&](const std::string &directory) {
        if (directory.empty()) return;
        for (const std::string &listed : directories)
            if (SameDirectory(listed, directory)) return;
        directories.push_back(WithSeparator(directory));
    };
    char driverDirectory[ZEL_PATH_SIZE] = {};
    consider(ZelDrvGetSysDir(driverDirectory));
    consider(GetZelhomeDir());
    if (std::optional<std::string> shared = config::SharedDirectory()) consider(*shared);
    return directories;
}

// Returns bare file names. The directory must already end in a separator, because the pattern is
// appended as it stands. No match and a path that is too long both give an empty list, not an
// error.
std::vector<std::string> DriverFiles(const std::string &directory) {
    std::vector<std::string> files;
    std::string pattern = directory + kDriverPattern;
    // A directory whose driver paths would not fit a path area has no
    // driver that could be loaded from it.
    if (pattern.size() >= ZEL_PATH_SIZE) return files;
    ZelFind find{};
    if (ZelFileFindFirst(pattern.c_str(), 0, &find) != 0) return files;
    do {
        // A directory whose name happens to match the pattern is not a driver.
        if (!(find.attrib & ZEL_ATTR_DIRECTORY)) files.emplace_back(find.name);
    } while (ZelFileFindNext(&find) == 0);
    ZelFileFindClose(&find);
    return files;
}

// Runs fill with the dialog marked busy. A failure is shown and ends the dialog with that code, so
// after false the caller must not go on working with the dialog. Busy is taken back before the
// message box appears.
bool FillOrEnd(ui::Dialog &dialog, const std::function<int32_t()> &fill) {
    dialog.Busy(true);
    int32_t r = fill();
    dialog.Busy(false);
    if (r == 0) return true;
    Warn(dialog, r);
    dialog.End(r);
    return false;
}

// ---- The progress window ---------------------------------------------------

Progress::~Progress() { Close(); }

void Progress::Open(uintptr_t owner, int first, int last) {
    steps_ = 0;
    // Callers pass 1 and the number of files, so five files give a range of 4, while one file or
    // none gives 0 and no window opens. Step and Close do nothing then.
    range_ = std::max(last - first, 0);
    stopped_ = false;
    if (range_ == 0) return;
    window_ = ui::OpenModeless(*ui::FindTemplate("SAVEPROGRESSDLG"), *this, owner);
}

void Progress::Step(std::string_view path) {
    if (!window_) return;
    // After Stop the window is closed although window_ is still held, so its controls must not be
    // touched.
    if (window_->open()) {
        // Five files make five steps over a range of 4; the limit keeps the bar at full width on
        // the last one.
        steps_ = std::min(steps_ + 1, range_);
        ui::Dialog &dialog = window_->dialog();
        dialog.SetText(kProgressPath, path);
        if (ui::Canvas *canvas = dialog.CanvasOf(kProgressBar)) Paint(dialog, *canvas);
    }
    // The click on Cancel is delivered here, so a scanning loop has to look at stopped() after
    // each Step. Without this call the window would neither react nor repaint during a scan.
    ui::PumpMessages();
}

// May be called more than once. The destructor calls it too, which takes the window down when a
// fill returns early with an error.
void Progress::Close() {
    // Stop has taken the window down already, or it never opened.
    if (!window_) return;
    window_->Close();
    window_.reset();
}

void Progress::OnInit(ui::Dialog &dialog) {
    dialog.SetText(kProgressPath, "");
    dialog.SetText(kProgressPercent, "0 %");
}

void Progress::OnCommand(ui::Dialog &dialog, int id, ui::Notify notify) {
    if (id != ui::kIdCancel || notify != ui::Notify::Clicked) return;
    // The scan is not interrupted here: the flag tells the loop that called Step to leave by
    // itself.
    stopped_ = true;
    dialog.End(ui::kIdCancel);
}

void Progress::OnPaint(ui::Dialog &dialog, int id, ui::Canvas &canvas) {
    if (id == kProgressBar) Paint(dialog, canvas);
}

void Progress::OnDestroy(ui::Dialog &) { ++closings_; }

void Progress::Paint(ui::Dialog &dialog, ui::Canvas &canvas) {
    int width = canvas.Width();
    if (width <= 0 || range_ <= 0) return;
    // Rounds the filled width up: step 1 of 3 on a bar of 100 pixels gives (100 - 1) / 3 + 1 = 34.
    // The product is formed in 64 bits because steps times width could overflow an int. At step 0
    // with a range above 1, the division truncates to 0 and one pixel is filled.
    int filled = std::min(static_cast<int>((int64_t{steps_} * width - 1) / range_ + 1), width);
    filled = std::max(filled, 0);
    canvas.Fill({0, 0, width, canvas.Height()}, 0xFFFFFF);
    canvas.Fill({0, 0, filled, canvas.Height()}, 0x808080);
    // The percentage comes from the pixels drawn, not from the steps, so text and bar agree: the
    // 34 pixels above read "34 %", not 33.
    dialog.SetText(kProgressPercent, std::to_string(int64_t{filled} * 100 / width) + " %");
}

// ---- The scanner selection dialog -----------------------------------------

void ScannerSetupDialog::SetBusy(ui::Dialog &dialog, bool busy) {
    // Leaving the busy state enables all these controls, OK and Configure included, even with
    // nothing selected. The caller has to set those two again from the selection, as OnInit does.
    busy_ = busy;
    for (int id : kSetupControls) dialog.Enable(id, !busy);
    dialog.Busy(busy);
}

int32_t ScannerSetupDialog::Fill(ui::Dialog &dialog) {
    recordedDriver_ = Setscan("Scanner", "Driver");
    if (!recordedDriver_.empty()) recordedModel_ = Setscan(recordedDriver_, "Model");

    // The files are collected before any driver is asked for its models, because the progress
    // window needs their number when it opens.
    std::vector<std::pair<std::string, std::vector<std::string>>> files;
    size_t count = 0;
    for (const std::string &directory : DriverDirectories()) {
        files.emplace_back(directory, DriverFiles(directory));
        count += files.back().second.size();
    }
    Progress progress;
    progress.Open(dialog.Handle(), 1, static_cast<int>(std::min<size_t>(count, INT32_MAX)));
    for (const auto &[directory, names] : files) {
        for (const std::string &name : names) {
            std::string path = directory + name;
            progress.Step(path);
            // Stopping is not a failure: the scanners found so far stay in the list, but the
            // recorded one is not looked for.
            if (progress.stopped()) {
                progress.Close();
                return 0;
            }
            // The driver query takes the file's date and time, which DriverFiles does not keep. A
            // file that has gone since the directories were read is skipped.
            ZelFind find{};
            if (ZelFileFindFirst(path.c_str(), 0, &find) != 0) continue;
            ZelFileFindClose(&find);
            // Asks for model 0, 1, 2 and so on. ZERR_BAD_PARAM means that the number is past the
            // driver's last model and ends the loop quietly; ZEL_MODELS_MAX bounds it for a driver
            // that never answers so.
            for (uint32_t model = 0; model < ZEL_MODELS_MAX; ++model) {
                char info[kListTextSize] = {};
                int32_t r = ZelDrvGetInfo(path.c_str(), find.date, find.time, info, ZEL_MODEL_NAME_SIZE, model,
                                          nullptr, nullptr, nullptr, 0);
                std::string text;
                if (r == 0) {
                    size_t prefix = 0;
                    // A text that is not of the scanner class ends the whole file, not just this
                    // model. For a scanner, prefix is the length of the part in front of the name
                    // to be shown.
                    if (select::DrvNameClass(info, ZEL_CLASS_SCANNER, &prefix) == 0) break;
                    text = info + prefix;
                } else if (r == ZERR_BAD_PARAM) {
                    break;
                } else {
                    // Any other failure still gives the file a row, its base name followed by the
                    // "not ready" text, so that the person sees the driver is there.
                    text = select::DrvBaseName(name) + ErrorText(nullptr, ZERR_DRIVER_NOT_READY, ZEL_TEXT_SIZE);
                }
                // Only the file name is stored, without its directory. The same driver and model
                // in a later directory is therefore a duplicate and gets no second row.
                int32_t entry = scanners_.Add(text, name);
                if (entry >= 0 && dialog.AddItem(kSetupList, text, static_cast<uintptr_t>(entry)) < 0) {
                    progress.Close();
                    return ZERR_NO_MEMORY;
                }
                // A file that cannot be described has no further models.
                if (r != 0) break;
            }
        }
    }
    progress.Close();
    SelectRecorded(dialog);
    return 0;
}

// Prefers the recorded driver with the recorded model, or that driver's first entry when no model
// is recorded. Without a match nothing is selected, and OK and Configure are disabled.
void ScannerSetupDialog::SelectRecorded(ui::Dialog &dialog) {
    int chosen = -1;
    for (size_t i = 0; i < scanners_.size() && chosen < 0; ++i) {
        const NameList::Entry &e = scanners_[i];
        if (EqualIgnoringCase(select::DrvBaseName(e.file), recordedDriver_) &&
            (recordedModel_.empty() || EqualIgnoringCase(e.text, recordedModel_)))
            chosen = static_cast<int>(i);
    }
    // A model recorded for a driver that is not listed any more still
    // finds another driver's model of that name.
    for (size_t i = 0; i < scanners_.size() && chosen < 0 && !recordedModel_.empty(); ++i)
        if (EqualIgnoringCase(scanners_[i].text, recordedModel_)) chosen = static_cast<int>(i);
    // chosen is an index into scanners_, not a position in the list box, so the row is found by
    // its item data.
    int item = -1;
    for (int k = 0; k < dialog.ItemCount(kSetupList) && chosen >= 0; ++k)
        if (dialog.ItemData(kSetupList, k) == static_cast<uintptr_t>(chosen)) item = k;
    dialog.Select(kSetupList, item);
    dialog.Enable(ui::kIdOk, item >= 0);
    dialog.Enable(kSetupConfigure, item >= 0);
    dialog.SetFocus(kSetupList);
}

void ScannerSetupDialog::OnInit(ui::Dialog &dialog) {
    dialog.Show(kSetupFilters, true);
    dialog.Enable(kSetupFilters, true);
    if (flags_ & 1u) dialog.Show(kSetupAdd, false);
    SetBusy(dialog, true);
    int32_t r = Fill(dialog);
    SetBusy(dialog, false);
    if (r != 0) {
        Warn(dialog, r);
        dialog.End(r);
        return;
    }
    bool selected = dialog.Selection(kSetupList) >= 0;
    dialog.Enable(ui::kIdOk, selected);
    dialog.Enable(kSetupConfigure, selected);
}

// Gives an index into scanners_ that is within range, or -1 when nothing is selected or the item
// data points to no entry.
int ScannerSetupDialog::SelectedEntry(ui::Dialog &dialog) const {
    int item = dialog.Selection(kSetupList);
    if (item < 0) return -1;
    uintptr_t entry = dialog.ItemData(kSetupList, item);
    return entry < scanners_.size() ? static_cast<int>(entry) : -1;
}

std::string ScannerSetupDialog::DriverOf(size_t entry) const { return select::DrvBaseName(scanners_[entry].file); }

// Reads a driver's chain from the configuration once and keeps it, so edits made through the
// returned reference are still there when Ok asks again. The lowered key makes "ABC" and "abc"
// share one chain.
std::vector<std::string> &ScannerSetupDialog::FiltersOf(const std::string &driver) {
    std::string key = Lower(driver);
    auto found = filters_.find(key);
    if (found != filters_.end()) return found->second;
    // The whole value, however long: a chain cut short here would be
    // written back cut.
    std::vector<std::string> names = SplitFilterValue(loader::ConfiguredFilters(driver).value_or(""));
    return filters_.emplace(key, std::move(names)).first->second;
}

// Called by the add dialog once a new driver file is in place. A scanner that is listed already
// counts as success and gets no second row.
int32_t ScannerSetupDialog::AddInstalled(ui::Dialog &dialog, const std::string &text, const std::string &file) {
    int32_t entry = scanners_.Add(text, file);
    if (entry == ZERR_INVALID_STATE) return 0;
    if (entry < 0) return entry;
    if (dialog.AddItem(kSetupList, text, static_cast<uintptr_t>(entry)) < 0) return ZERR_NO_MEMORY;
    return 0;
}

// Ok calls this with askAlways false, which returns without loading the driver when "Setup" begins
// with y for the same model. The Configure button passes true and always goes on to the driver.
void ScannerSetupDialog::Configure(ui::Dialog &dialog, size_t entry, bool askAlways) {
    const std::string driver = DriverOf(entry);
    const std::string &text = scanners_[entry].text;
    // The model recorded for this driver: another driver's record says
    // nothing about whether this one has been set up.
    if (!EqualIgnoringCase(Setscan(driver, "Model", ZEL_STRING_WORK_SIZE), text)) Put(driver, "Setup", "");
    // Written only after the comparison above, which needs the model recorded before this choice.
    Put(driver, "Model", text);
    if (!askAlways) {
        std::string setup = Setscan(driver, "Setup");
        if (!setup.empty() && (setup[0] == 'y' || setup[0] == 'Y')) return;
    }
    ZelDrvHandle handle{};
    // On failure "Setup" is not set to "Yes", so a driver not yet set up is tried again the next
    // time it is chosen.
    if (int32_t r = ZelDrvLoad(nullptr, driver.c_str(), &handle, 0)) {
        ReportUnloadable(dialog, r);
        return;
    }
    uint16_t choices = 0;
    if (askAlways || (ZelChoiceGetCount(&handle, kConfigureLabelsTag, &choices) == 0 && choices != 0))
        ZelDrvSend(&handle, ZM_CONFIGURE, dialog.Handle(), 0);
    ZelDrvUnload(&handle);
    // Also recorded when the driver had nothing to ask, which spares loading it again for the same
    // model.
    Put(driver, "Setup", "Yes");
}

void ScannerSetupDialog::Ok(ui::Dialog &dialog) {
    int entry = SelectedEntry(dialog);
    // With no row selected, a single listed scanner is taken as the choice; with several, the
    // dialog ends with ZERR_NO_SCANNER.
    if (entry < 0 && dialog.Selection(kSetupList) < 0 && scanners_.size() == 1)
        entry = static_cast<int>(dialog.ItemData(kSetupList, 0));
    if (entry < 0 || static_cast<size_t>(entry) >= scanners_.size()) {
        dialog.End(ZERR_NO_SCANNER);
        return;
    }
    const std::string driver = DriverOf(static_cast<size_t>(entry));
    // The chain written is the chosen driver's own, as the filter
    // selection left it.
    std::string filters = JoinFilterValue(FiltersOf(driver));
    // Driver and chain are recorded before Configure runs, so the choice stands, and the dialog
    // ends with 0, even if the driver then cannot be loaded.
    Put("Scanner", "Driver", driver);
    Put(driver, "Filter", filters);
    Configure(dialog, static_cast<size_t>(entry), false);
    dialog.End(0);
}

// The first dialog fills source, the second lists the drivers there, installs one and leaves its
// text in added. Cancelling or failing in either leaves the selection as it was.
void ScannerSetupDialog::Add(ui::Dialog &dialog) {
    std::string source, added;
    AddScannerPathDialog path(source);
    ui::RunResult run = ui::RunModal(*ui::FindTemplate("ZELADDSCANNER1"), path, dialog.Handle());
    if (!run.shown || run.result != 0) return;
    AddScannerListDialog list(source, *this, dialog, added);
    run = ui::RunModal(*ui::FindTemplate("ZELADDSCANNER2"), list, dialog.Handle());
    if (!run.shown || run.result != 0 || added.empty()) return;
    // Items are searched from the end, so of several rows with the same text the last one is
    // selected.
    for (int k = dialog.ItemCount(kSetupList) - 1; k >= 0; --k) {
        if (EqualIgnoringCase(dialog.ItemText(kSetupList, k), added)) {
            dialog.Select(kSetupList, k);
            dialog.Enable(ui::kIdOk, true);
            dialog.Enable(kSetupConfigure, true);
            return;
        }
    }
}

void ScannerSetupDialog::Filters(ui::Dialog &dialog) {
    int entry = SelectedEntry(dialog);
    // Without a selected row the recorded driver's chain is edited. If there is no recorded driver
    // either, the dialog works on an empty chain that is dropped afterwards.
    std::string driver = entry >= 0 ? DriverOf(static_cast<size_t>(entry)) : recordedDriver_;
    std::vector<std::string> none;
    std::vector<std::string> &chain = driver.empty() ? none : FiltersOf(driver);
    RunFilterSelection(chain, dialog.Handle());
}

void ScannerSetupDialog::OnCommand(ui::Dialog &dialog, int id, ui::Notify notify) {
    // Nothing may change the lists while they are filled or while another
    // dialog of this one works on them.
    if (busy_) return;
    if (id == kSetupList) {
        if (notify == ui::Notify::SelChange) {
            bool selected = dialog.Selection(kSetupList) >= 0;
            dialog.Enable(ui::kIdOk, selected);
            dialog.Enable(kSetupConfigure, selected);
        } else if (notify == ui::Notify::DoubleClicked) {
            Ok(dialog);
        }
        return;
    }
    if (notify != ui::Notify::Clicked) return;
    // The destructor clears the flag even when a command throws; otherwise the dialog would ignore
    // all further input, Cancel included.
    struct Busy {
        bool &flag;
        explicit Busy(bool &f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy(busy_);
    switch (id) {
    case ui::kIdOk:
        Ok(dialog);
        break;
    case ui::kIdCancel:
        dialog.End(ZERR_CANCELLED);
        break;
    case kSetupConfigure:
        if (int entry = SelectedEntry(dialog); entry >= 0) Configure(dialog, static_cast<size_t>(entry), true);
        break;
    case kSetupAdd:
        Add(dialog);
        break;
    case kSetupFilters:
        Filters(dialog);
        break;
    default:
        break;
    }
}

// ---- Adding scanners ---------------------------------------------------------

void AddScannerPathDialog::OnInit(ui::Dialog &dialog) {
    dialog.SetLimit(kAddPathEdit, kSourceLimit);
    // Removable disks are mounted below /media.
    dialog.SetText(kAddPathEdit, "/media/");
    // The proposed text is selected so that typing replaces it.
    dialog.SelectAllText(kAddPathEdit);
}

void AddScannerPathDialog::OnCommand(ui::Dialog &dialog, int id, ui::Notify notify) {
    if (id == kAddPathEdit && notify == ui::Notify::EditChange) {
        dialog.Enable(ui::kIdOk, !dialog.Text(kAddPathEdit).empty());
        return;
    }
    if (notify != ui::Notify::Clicked) return;
    if (id == ui::kIdCancel) {
        dialog.End(ZERR_CANCELLED);
        return;
    }
    if (id != ui::kIdOk) return;
    std::string source = dialog.Text(kAddPathEdit);
    if (source.size() > kSourceLimit) source.resize(kSourceLimit);
    std::string directory = WithSeparator(source);
    ZelFind find{};
    // The driver files' paths must fit a path area, or none of them could
    // be read or installed.
    bool found = (directory + kDriverPattern).size() < ZEL_PATH_SIZE &&
                 ZelFileFindFirst((directory + "*").c_str(), 0, &find) == 0;
    if (found) ZelFileFindClose(&find);
    // Any entry at all in the directory is enough here, not only a driver. On this and the next
    // refusal the dialog stays open for another path.
    if (!found) {
        dialog.MessageBox(LibraryString(4506), LibraryString(4528), ui::kMbOk | ui::kMbIconExclamation);
        return;
    }
    // Installing copies into the home directory, so a source there would be copied onto itself.
    if (SameDirectory(source, GetZelhomeDir())) {
        dialog.MessageBox(LibraryString(4615), LibraryString(4528), ui::kMbOk | ui::kMbIconExclamation);
        return;
    }
    // Kept with its separator, because the list dialog appends file names to it directly.
    source_ = directory;
    dialog.End(0);
}

int32_t AddScannerListDialog::Fill(ui::Dialog &dialog) {
    std::vector<std::string> files = DriverFiles(source_);
    Progress progress;
    progress.Open(dialog.Handle(), 1, static_cast<int>(std::min<size_t>(files.size(), INT32_MAX)));
    for (const std::string &name : files) {
        std::string path = source_ + name;
        progress.Step(path);
        for (uint32_t model = 0; model < ZEL_MODELS_MAX && !progress.stopped(); ++model) {
            char text[kListTextSize] = {};
            if (!select::DrvListName(path.c_str(), text, sizeof text, model, ZEL_CLASS_SCANNER)) break;
            // Unlike the selection dialog's list, this one stores the full path, as Install needs
            // it for the source of the copy.
            int32_t entry = addList_.Add(text, path);
            if (entry == ZERR_INVALID_STATE) break;  // a file that cannot be described, listed once
            // The early returns rely on the destructor of progress to close its window.
            if (entry < 0) return entry;
            if (dialog.AddItem(kAddList, text, static_cast<uintptr_t>(entry)) < 0) return ZERR_NO_MEMORY;
        }
        if (progress.stopped()) break;
    }
    progress.Close();
    if (!files.empty()) {
        dialog.Select(kAddList, 0);
        // Files may be there without any scanner among them, so OK follows the selection and not
        // the number of files.
        dialog.Enable(ui::kIdOk, dialog.Selection(kAddList) >= 0);
    } else {
        dialog.Enable(ui::kIdOk, false);
    }
    dialog.SetFocus(kAddList);
    return 0;
}

void AddScannerListDialog::OnInit(ui::Dialog &dialog) {
    FillOrEnd(dialog, [&] { return Fill(dialog); });
}

// Copies the driver into the home directory. An existing file is replaced only after its version
// has been compared; a new one also gets a row in the selection dialog. Answering No to the
// question returns 0, as an installed driver is already there.
int32_t AddScannerListDialog::Install(const NameList::Entry &entry) {
    const std::string &source = entry.file;
    // "/media/disk/abc.zln" gives "abc.zln". With no separator, npos + 1 wraps to 0 and the whole
    // text is the name.
    std::string file = source.substr(source.find_last_of("/\\:") + 1);
    std::string home = GetZelhomeDir();
    if (home.empty()) return ZERR_BAD_PATH;
    std::string destination = home + file;
    if (destination.size() >= ZEL_PATH_SIZE) return ZERR_BAD_PATH;
    // Fetched before anything on disk is touched, so without an install function not even the home
    // directory is created.
    hooks::InstallFileFunction install = hooks::installFile.Get();
    if (!install) return ZERR_NO_FUNCTION;
    platform::dirs::EnsureDirectory(home);
    std::error_code error;
    if (std::filesystem::exists(destination, error)) {
        uint32_t sourceMS = 0, sourceLS = 0, installedMS = 0, installedLS = 0;
        // Only the version numbers are asked for, without loading either driver. If one of them
        // cannot be read, the installed file is left alone.
        if (int32_t r = ZelDrvGetInfo(source.c_str(), 0, 0, nullptr, 0, 0, &sourceMS, &sourceLS, nullptr,
                                      ZEL_INFO_NO_LOAD))
            return r;
        if (int32_t r = ZelDrvGetInfo(destination.c_str(), 0, 0, nullptr, 0, 0, &installedMS, &installedLS,
                                      nullptr, ZEL_INFO_NO_LOAD))
            return r;
        // Versions are unsigned: 0x80000000 (version 32768) is a high
        // version, not a negative one.
        bool older = sourceMS != installedMS ? sourceMS < installedMS : sourceLS < installedLS;
        // Only an older source asks; an equal or newer one replaces the file at once. With equal
        // high parts the low parts decide: source 3 against installed 5 is older.
        if (older) {
            std::string question = LibraryString(4529) + source + LibraryString(4530);
            if (setupDialog_.MessageBox(question, LibraryString(4531), ui::kMbYesNo | ui::kMbIconExclamation) !=
                ui::kIdYes)
                return 0;
        }
        return install(destination.c_str(), source.c_str());
    }
    // The row is added only after the copy has succeeded, so the selection dialog does not list a
    // file that is not there.
    if (int32_t r = install(destination.c_str(), source.c_str())) return r;
    return setup_.AddInstalled(setupDialog_, entry.text, file);
}

void AddScannerListDialog::OnCommand(ui::Dialog &dialog, int id, ui::Notify notify) {
    bool chosen = (id == ui::kIdOk && notify == ui::Notify::Clicked) ||
                  (id == kAddList && notify == ui::Notify::DoubleClicked);
    if (id == ui::kIdCancel && notify == ui::Notify::Clicked) {
        dialog.End(ZERR_CANCELLED);
        return;
    }
    if (!chosen) return;
    int item = dialog.Selection(kAddList);
    // No selection is mapped to the size of the list, so one test covers both a missing selection
    // and item data out of range.
    uintptr_t entry = item >= 0 ? dialog.ItemData(kAddList, item) : addList_.size();
    if (entry >= addList_.size()) {
        dialog.End(ZERR_NO_SCANNER);
        return;
    }
    dialog.Busy(true);
    int32_t r = Install(addList_[entry]);
    dialog.Busy(false);
    if (r != 0) Warn(dialog, r);
    // Set after a failure too, but Add reads it only when the result is 0. After a No it lets Add
    // select the scanner already listed.
    added_ = addList_[entry].text;
    dialog.End(r);
}

int32_t RunScannerSetup(uintptr_t owner, uint32_t flags) {
    // Reached through a hook from the exports: memory that runs out is an
    // answer, never an exception.
    return StatusOf([&] {
        // Only bit 0 of flags is passed on; it hides the Add button. A dialog that could not be
        // shown answers as if it had been cancelled.
        ScannerSetupDialog logic(flags & 1u);
        ui::RunResult run = ui::RunModal(*ui::FindTemplate("ZELSCANNERSETUP"), logic, owner);
        return run.shown ? run.result : ZERR_CANCELLED;
    });
}

}  // namespace zel::dialogs
