// The filter selection dialogs.
//
// ZELFILTERSELECTION edits a driver's filter chain: the installed image
// filters (modules whose model 0 is named "+...") on the left, the chain
// on the right, in order; a filter may be in the chain more than once.
// Every item carries the index of its catalogue entry, so two filters
// whose names read alike stay apart.
//
// ZELFILTERSELECTION2 lists the filters hosted behind a loaded driver (its
// pseudo-tag 0x5F2), from which the user opens one filter's settings.
#ifndef ZEL_DIALOGS_FILTER_SELECTION_H
#define ZEL_DIALOGS_FILTER_SELECTION_H

#include <zel/driver.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/setup.h"
#include "ui/dialog.h"

namespace zel::dialogs {

enum FilterSelectionControl : int {
    kFilterAvailable = 100,
    kFilterChain = 101,
    kFilterAdd = 102,
    kFilterRemove = 103,
    kFilterUp = 104,
    kFilterDown = 105,
    kFilterDefaults = 106,
    kFilterHelp = 99,
    kFilterSettings = 107,
};

inline constexpr uint16_t kHostedFiltersTag = 0x5F2;

class FilterSelectionDialog final : public ui::DialogLogic {
public:
    // chain: the filter base names of the driver, in order; replaced on OK.
    explicit FilterSelectionDialog(std::vector<std::string> &chain) : chain_(chain) {}
    void OnInit(ui::Dialog &dialog) override;
    void OnCommand(ui::Dialog &dialog, int id, ui::Notify notify) override;
    // The catalogue: (list text, filter base name) of every installed filter.
    const NameList &catalogue() const { return catalogue_; }

private:
    int32_t Fill(ui::Dialog &dialog);
    void UpdateButtons(ui::Dialog &dialog);
    void Move(ui::Dialog &dialog, int by);
    void SetDefaults(ui::Dialog &dialog);
    void Ok(ui::Dialog &dialog);
    std::vector<std::string> &chain_;
    NameList catalogue_;
};

// Runs ZELFILTERSELECTION above owner over chain. Answers 0 after OK (chain
// replaced), ZERR_CANCELLED after Cancel and when it cannot be shown
// (chain unchanged), or the failure of its initialization.
int32_t RunFilterSelection(std::vector<std::string> &chain, uintptr_t owner);

class HostedFiltersDialog final : public ui::DialogLogic {
public:
    explicit HostedFiltersDialog(const ZelDrvHandle &handle) : handle_(handle) {}
    void OnInit(ui::Dialog &dialog) override;
    void OnCommand(ui::Dialog &dialog, int id, ui::Notify notify) override;

private:
    void OpenSettings(ui::Dialog &dialog);
    const ZelDrvHandle &handle_;
};

// Runs ZELFILTERSELECTION2 above owner for the filters hosted behind
// handle. Answers 0, or -1 when the dialog cannot be shown.
int32_t RunHostedFilters(const ZelDrvHandle &handle, uintptr_t owner);

}  // namespace zel::dialogs

#endif
