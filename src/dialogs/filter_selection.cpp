/*
 * Runs two modal dialogs over image filters: one edits the chain configured for a driver, the
 * other lists the filters hosted behind a loaded driver and opens the settings of one. In the
 * first, Fill builds the catalogue and the items of both lists carry catalogue indices, so adding,
 * moving and saving never go by the displayed text alone. Edits live only in the list control
 * until Ok rebuilds the chain from its items. The exported call reads the driver's filter value,
 * splits it, runs the dialog and writes the joined value back only after a result of 0.
 */
#include "dialogs/filter_selection.h"

#include <zel/config.h>
#include <zel/drvinfo.h>
#include <zel/errors.h>
#include <zel/limits.h>
#include <zel/loader.h>
#include <zel/messages.h>
#include <zel/tags.h>

#include <cstring>
#include <new>
#include <utility>

#include "core/driver_loader.h"
#include "dialogs/texts.h"
#include "runtime/c_boundary.h"
#include "runtime/config.h"
#include "platform/filenames.h"
#include "select/drvinfo.h"
#include "ui/run.h"

namespace zel::dialogs {
namespace {

constexpr size_t kListTextSize = ZEL_PATH_SIZE + 1;

}  // namespace

// ---- ZELFILTERSELECTION ------------------------------------------------------

int32_t FilterSelectionDialog::Fill(ui::Dialog &dialog) {
    // Filters are offered from every directory the loader finds drivers
    // in, not from ZELHOME alone: a chain may name a filter installed
    // beside the scanner driver, and OK must not drop it.
    for (const std::string &directory : DriverDirectories()) {
        for (const std::string &name : DriverFiles(directory)) {
            // Plain concatenation: the directory has to bring its own trailing separator.
            std::string path = directory + name;
            // A fresh buffer for each file, so no text is left over from the file before.
            char text[kListTextSize] = {};
            if (!select::DrvListName(path.c_str(), text, sizeof text, 0, ZEL_CLASS_FILTER | ZEL_CLASS_SKIP_UNREADY))
                continue;
            // The same filter in a later directory is the one already listed.
            int32_t entry = catalogue_.Add(text, select::DrvBaseName(name));
            if (entry == ZERR_INVALID_STATE) continue;
            // Other failures end the fill with their code, while a file that is no filter is
            // merely skipped above.
            if (entry < 0) return entry;
            if (dialog.AddItem(kFilterAvailable, text, static_cast<uintptr_t>(entry)) < 0) return ZERR_NO_MEMORY;
        }
    }
    // Names are matched without regard to case, and a name that occurs twice in the chain gets two
    // items. A name without a catalogue entry gets no item, and since Ok rebuilds the chain from
    // the items, it is not in the chain afterwards.
    for (const std::string &name : chain_)
        for (size_t i = 0; i < catalogue_.size(); ++i)
            if (platform::names::EqualNoCase(catalogue_[i].file, name))
                dialog.AddItem(kFilterChain, catalogue_[i].text, i);
    dialog.Select(kFilterChain, 0);
    dialog.SetFocus(kFilterAvailable);
    return 0;
}

void FilterSelectionDialog::OnInit(ui::Dialog &dialog) {
    // The buttons depend on the filled lists, so they are set only when Fill succeeded.
    if (FillOrEnd(dialog, [&] { return Fill(dialog); })) UpdateButtons(dialog);
}

// Has to run after every change of either list or its selection. With three chain items and the
// last selected, 2 + 1 < 3 fails and Down is off. The test for selected >= 0 is needed there too:
// without a selection, -1 + 1 < 3 would hold.
void FilterSelectionDialog::UpdateButtons(ui::Dialog &dialog) {
    int selected = dialog.Selection(kFilterChain);
    int count = dialog.ItemCount(kFilterChain);
    dialog.Enable(kFilterUp, selected > 0);
    dialog.Enable(kFilterDown, selected >= 0 && selected + 1 < count);
    dialog.Enable(kFilterDefaults, selected >= 0);
    dialog.Enable(kFilterRemove, selected >= 0);
    bool any = false;
    // The left list can have several items selected, so each is asked until one is found.
    for (int k = 0; k < dialog.ItemCount(kFilterAvailable) && !any; ++k)
        any = dialog.IsItemSelected(kFilterAvailable, k);
    dialog.Enable(kFilterAdd, any);
    dialog.Enable(kFilterHelp, false);
}

// Takes the item out and inserts it again at its new index, which counts positions after the
// removal. Moving item 1 down: its follower slides to 1, and inserting at 2 puts the item behind
// it. Out of range moves change nothing.
void FilterSelectionDialog::Move(ui::Dialog &dialog, int by) {
    int from = dialog.Selection(kFilterChain);
    int to = from + by;
    if (from < 0 || to < 0 || to >= dialog.ItemCount(kFilterChain)) return;
    // Text and catalogue index are read before the item is deleted, as both go with it.
    std::string text = dialog.ItemText(kFilterChain, from);
    uintptr_t entry = dialog.ItemData(kFilterChain, from);
    dialog.DeleteItem(kFilterChain, from);
    dialog.InsertItem(kFilterChain, to, text, entry);
    dialog.Select(kFilterChain, to);
}

void FilterSelectionDialog::SetDefaults(ui::Dialog &dialog) {
    int item = dialog.Selection(kFilterChain);
    if (item < 0) return;
    uintptr_t entry = dialog.ItemData(kFilterChain, item);
    // Item data is checked against the catalogue before it is used as an index.
    if (entry >= catalogue_.size()) return;
    const std::string &filter = catalogue_[entry].file;
    dialog.Busy(true);
    ZelDrvHandle handle{};
    // The filter is loaded just for its configuration dialog, so each path after a successful load
    // has to reach ZelDrvUnload.
    int32_t r = ZelDrvLoad(nullptr, filter.c_str(), &handle, 0);
    dialog.Busy(false);
    if (r != 0) {
        dialog.MessageBox(ErrorText(nullptr, ZERR_CANT_LOAD_DRIVER, ZEL_TEXT_SIZE),
                          ErrorText(nullptr, r, ZEL_TEXT_SIZE), ui::kMbOk);
        return;
    }
    ZelDrvSend(&handle, ZM_CONFIGURE, dialog.Handle(), 0);
    ZelDrvUnload(&handle);
    // The entry goes into the section named after the filter, not after the driver whose chain is
    // edited.
    ZelEnvPut(nullptr, filter.c_str(), "Setup", "Yes");
}

void FilterSelectionDialog::Ok(ui::Dialog &dialog) {
    // The new chain is made beside the old one: a shortage half way
    // leaves the chain as it was and the dialog open.
    std::vector<std::string> chain;
    try {
        for (int k = 0; k < dialog.ItemCount(kFilterChain); ++k) {
            uintptr_t entry = dialog.ItemData(kFilterChain, k);
            if (entry < catalogue_.size()) chain.push_back(catalogue_[entry].file);
        }
    } catch (const std::bad_alloc &) {
        dialog.Beep();
        return;
    }
    // Swapping cannot fail, so the caller's vector, to which chain_ refers, changes in one step.
    chain_.swap(chain);
    dialog.End(0);
}

// Commands that change a list break out of the switch and refresh the buttons at its end; OK,
// Cancel and unknown controls return without that.
void FilterSelectionDialog::OnCommand(ui::Dialog &dialog, int id, ui::Notify notify) {
    if ((id == kFilterAvailable || id == kFilterChain) && notify == ui::Notify::SelChange) {
        UpdateButtons(dialog);
        return;
    }
    if (notify != ui::Notify::Clicked) return;
    switch (id) {
    case kFilterAdd: {
        // Selected filters are appended in list order, not in the order they were picked, and one
        // already in the chain is added again.
        for (int k = 0; k < dialog.ItemCount(kFilterAvailable); ++k)
            if (dialog.IsItemSelected(kFilterAvailable, k))
                dialog.AddItem(kFilterChain, dialog.ItemText(kFilterAvailable, k),
                               dialog.ItemData(kFilterAvailable, k));
        dialog.Select(kFilterChain, dialog.ItemCount(kFilterChain) - 1);
        break;
    }
    case kFilterRemove:
        if (int item = dialog.Selection(kFilterChain); item >= 0) {
            dialog.DeleteItem(kFilterChain, item);
            // Deleting leaves no usable selection, so the first item is taken, or -1 when the
            // chain is now empty.
            dialog.Select(kFilterChain, dialog.ItemCount(kFilterChain) > 0 ? 0 : -1);
        }
        break;
    case kFilterUp:
        Move(dialog, -1);
        break;
    case kFilterDown:
        Move(dialog, 1);
        break;
    case kFilterDefaults:
        SetDefaults(dialog);
        break;
    case ui::kIdOk:
        Ok(dialog);
        return;
    case ui::kIdCancel:
        dialog.End(ZERR_CANCELLED);
        return;
    default:
        return;
    }
    UpdateButtons(dialog);
}

int32_t RunFilterSelection(std::vector<std::string> &chain, uintptr_t owner) {
    FilterSelectionDialog logic(chain);
    ui::RunResult run = ui::RunModal(*ui::FindTemplate("ZELFILTERSELECTION"), logic, owner);
    return run.shown ? run.result : ZERR_CANCELLED;
}

// ---- ZELFILTERSELECTION2 -----------------------------------------------------

void HostedFiltersDialog::OnInit(ui::Dialog &dialog) {
    uint32_t elements = 0;
    // A length that cannot be read counts as no elements. The loop compares i + 1 because elements
    // - 1 would wrap round at 0.
    if (ZelTagGetLength(&handle_, kHostedFiltersTag, &elements) != 0) elements = 0;
    // Every element but the last, the compression adapter, which has no
    // settings to show; none at all when there are fewer than two.
    for (uint32_t i = 0; i + 1 < elements; ++i) {
        // Cleared for each element, so one the driver leaves unfilled shows null members and is
        // skipped.
        ZelDrvHandle filter{};
        if (ZelDrvSend(&handle_, ZM_TAG_GET_LONG, ZEL_PACK(kHostedFiltersTag, i),
                       reinterpret_cast<uintptr_t>(&filter)) != 0 ||
            !filter.lpfnProc || !filter.Self)
            continue;
        std::string name = DriverString(filter.Self, 129);
        // The class mark is not part of the name; a name without one is
        // shown whole.
        if (!name.empty() && name.front() == '+') name.erase(0, 1);
        // The item carries the element index, not its list position: when element 0 is skipped,
        // the first line carries 1.
        dialog.AddItem(kFilterChain, name, i);
    }
}

void HostedFiltersDialog::OpenSettings(ui::Dialog &dialog) {
    int item = dialog.Selection(kFilterChain);
    if (item < 0) return;
    ZelDrvHandle filter{};
    uintptr_t element = dialog.ItemData(kFilterChain, item);
    // The handle is fetched anew by element index. It is not unloaded here, unlike the one
    // SetDefaults loads itself.
    if (ZelDrvSend(&handle_, ZM_TAG_GET_LONG, ZEL_PACK(kHostedFiltersTag, element),
                   reinterpret_cast<uintptr_t>(&filter)) != 0 ||
        !filter.lpfnProc)
        return;
    ZelDrvSend(&filter, ZM_SET_DIALOG, dialog.Handle(), 0);
}

void HostedFiltersDialog::OnCommand(ui::Dialog &dialog, int id, ui::Notify notify) {
    if ((id == kFilterSettings && notify == ui::Notify::Clicked) ||
        (id == kFilterChain && notify == ui::Notify::DoubleClicked)) {
        OpenSettings(dialog);
    } else if (notify == ui::Notify::Clicked && (id == ui::kIdOk || id == ui::kIdCancel)) {
        // OK and Cancel end alike, as this dialog holds no edits of its own to keep or drop.
        dialog.End(0);
    }
}

int32_t RunHostedFilters(const ZelDrvHandle &handle, uintptr_t owner) {
    return StatusOf([&] {
        // The dialog logic keeps a reference to handle, which therefore has to stay valid until
        // RunModal returns.
        HostedFiltersDialog logic(handle);
        ui::RunResult run = ui::RunModal(*ui::FindTemplate("ZELFILTERSELECTION2"), logic, owner);
        return run.shown ? run.result : -1;
    });
}

}  // namespace zel::dialogs

namespace zel::dialogs {
namespace {

int32_t SelectFilters(uintptr_t owner, const char *name) {
    std::string driver;
    if (name && *name) {
        // The scan stops at the size limit, so an overlong name is refused and not cut; the
        // longest one accepted is one character shorter than the limit.
        size_t length = strnlen(name, ZEL_MODEL_NAME_SIZE);
        if (length >= ZEL_MODEL_NAME_SIZE) return ZERR_BAD_PATH;
        driver.assign(name, length);
    } else {
        char chosen[ZEL_MODEL_NAME_SIZE] = {};
        if (int32_t r = ZelDrvGetScanName(0, chosen)) return r;
        driver = chosen;
    }
    // The section is named after a driver, never after a file elsewhere.
    if (driver.find_first_of("/\\") != std::string::npos) return ZERR_BAD_PATH;
    std::vector<std::string> chain = SplitFilterValue(loader::ConfiguredFilters(driver).value_or(""));
    // Cancel and failures leave here, before anything is written.
    if (int32_t r = RunFilterSelection(chain, owner)) return r;
    std::string value = JoinFilterValue(chain);
    // The value has to leave room for a terminator, hence >= and not >.
    if (value.size() >= ZEL_FILTER_VALUE_SIZE) return ZERR_BAD_PARAM;
    return ZelEnvPut(nullptr, driver.c_str(), "Filter", value.c_str());
}

}  // namespace
}  // namespace zel::dialogs

ZEL_API int32_t ZEL_CALL ZelDrvSelectFilters(uintptr_t hwndParent, const char *driver) {
    return zel::StatusOf([&] { return zel::dialogs::SelectFilters(hwndParent, driver); });
}
