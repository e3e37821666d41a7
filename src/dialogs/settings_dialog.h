// The scanner settings dialog (template SETSCANPARAM): the one "Scanner
// Settings" dialog the library shows for every driver that passes
// ZM_SET_DIALOG on, built from the driver's tags and choices: scan mode,
// dither, resolution, page size, brightness, contrast and the region of a
// multi-region scanner.
//
// Every change is written to the driver at once, and after every change
// the dialog reads back every tag it shows, because a driver may repair a
// value or narrow another tag's choices. All tags are saved when the
// dialog opens (after its first look at the driver, which may turn a
// brightness preset into a level or a region into a main scan); OK keeps
// what was changed, Cancel restores the saved values.
//
// The dialog sends every tag and choice message through a handle of its
// own: the record's first four words with the procedure that stands in
// front of the driver (the page-size driver's, else the filter host's),
// so that the tags of those reach the dialog too.
#ifndef ZEL_DIALOGS_SETTINGS_DIALOG_H
#define ZEL_DIALOGS_SETTINGS_DIALOG_H

#include <zel/driver.h>

#include <cstdint>
#include <optional>
#include <string>

#include "dialogs/settings_dialog_links.h"
#include "dialogs/settings_lists.h"
#include "ui/dialog.h"

namespace zel::dialogs {

// Controls of SETSCANPARAM besides those the lists fill (settings_lists.h).
enum SettingsDialogControl : int {
    kModeLabel = 120,
    kDitherLabel = 124,
    kResolutionLabel = 122,
    kPageSizeLabel = 126,
    kBrightnessGroup = 200,
    kBrightnessManual = 201,
    kBrightnessAutomatic = 202,
    kBrightnessBar = 203,
    kBrightnessValue = 204,
    kLightenButton = 205,
    kNormButton = 206,
    kDarkenButton = 207,
    kContrastGroup = 300,
    kContrastManual = 301,
    kContrastAutomatic = 302,
    kContrastBar = 303,
    kContrastValue = 304,
    kRegionGroup = 140,
    kRegionLabel = 145,
    kDefaultsButton = 400,
    kMoreButton = 401,
    kDriverVersionLabel = 402,
    kLibraryVersionLabel = 403,
    kAreaButton = 404,
    kFiltersButton = 405,
};

// Tags the dialog uses besides the well-known ones of <zel/tags.h>.
inline constexpr uint16_t kMoreDialogTag = 0x512;
inline constexpr uint16_t kHostedElementsTag = 0x5F2;
// The count tags (1 + additional regions of a side) of each region tag.
inline constexpr uint16_t kFrontCountTag = 0x6AC, kBackCountTag = 0x6AB;
inline constexpr uint16_t kFrontCountTagAlt = 0x6AF, kBackCountTagAlt = 0x6AE;

// What the dialog shows of brightness or contrast: whether manual levels
// exist (flag 1), whether automatic is offered (2), whether a manual
// value is in force (4).
inline constexpr uint32_t kHasLevels = 1, kHasAutomatic = 2, kManualInForce = 4;

class SettingsDialog final : public ui::DialogLogic {
public:
    // handle: the dialog's driver handle (see above); options: the options
    // word, with ZEL_SETDLG_AREA_BUTTON already set for ZEL_SETDLG_PREVIEW.
    SettingsDialog(ZelDrvD *record, const ZelDrvHandle &handle, uint32_t options);

    void OnInit(ui::Dialog &dialog) override;
    void OnCommand(ui::Dialog &dialog, int id, ui::Notify notify) override;
    void OnScroll(ui::Dialog &dialog, int id, ui::ScrollCode code, int position) override;
    void OnDestroy(ui::Dialog &dialog) override;

    // 0 after OK, ZERR_CANCELLED after Cancel or any other end.
    int32_t outcome() const { return outcome_; }

private:
    // Brightness or contrast.
    struct Group {
        Group(uint16_t tag, int32_t automatic, int manual, int automaticButton, int bar, int value)
            : tag(tag), automatic(automatic), manual(manual), automaticButton(automaticButton), bar(bar), value(value) {}
        uint16_t tag;
        int32_t automatic;
        int manual, automaticButton, bar, value;
        int32_t remembered = 0;  // the manual level Manual brings back
        uint32_t shownFlags = 0;
        int32_t shownMaximum = 0;
        std::optional<int32_t> shownValue;
    };

    void Fill(ui::Dialog &dialog);
    void Refresh(ui::Dialog &dialog);
    void CheckRegion();
    void RefreshMode(ui::Dialog &dialog);
    void RefreshResolution(ui::Dialog &dialog);
    void RefreshDither(ui::Dialog &dialog);
    void RefreshGroup(ui::Dialog &dialog, Group &group);
    void RefreshPageSize(ui::Dialog &dialog);
    void RefreshRegion(ui::Dialog &dialog);
    void RefreshButtons(ui::Dialog &dialog);

    void Scroll(ui::Dialog &dialog, Group &group, ui::ScrollCode code, int position);
    // The level Manual brings back when the dialog opens or after
    // Default: the tag's value, or the middle of the levels when that is
    // none.
    void RememberInitialLevel(Group &group);
    // Returns whether a typed resolution was taken (the tags changed).
    bool ApplyTypedResolution(ui::Dialog &dialog);
    void ApplyRegionCount(ui::Dialog &dialog, int edit);
    void ApplyPendingEdits(ui::Dialog &dialog);
    void OpenFilters(ui::Dialog &dialog);
    void Finish(ui::Dialog &dialog, bool keep);

    std::optional<int32_t> Long(uint16_t tag) const;
    std::optional<int32_t> Choice(uint16_t tag, uint16_t index) const;
    void SetLong(uint16_t tag, int32_t value) const;
    void SetResolution(int32_t dpi) const;
    // The whole dots per inch of XResolution; nothing when it cannot be
    // read or has no denominator.
    std::optional<int64_t> WholeResolution() const;

    ZelDrvD *record_;
    SettingsLists lists_;
    uint32_t options_;
    std::string autoText_;
    bool pageTable_ = false;
    uint16_t regionTag_ = 0, frontTag_ = 0, backTag_ = 0;
    std::optional<int32_t> regionAtOpening_;
    Group brightness_, contrast_;
    bool areaShown_ = true;
    AreaCallback preview_;
    bool saved_ = false, finished_ = false;
    int32_t outcome_;
};

// The entry the default handler runs for ZM_SET_DIALOG: record's settings
// dialog above parent. An image filter (a driver whose text 129 begins
// with "+") gets its configure dialog instead. Answers 0 without
// ZEL_SETDLG_RETURN_RESULT in options, and always for an image filter;
// with it, 0 after OK, ZERR_CANCELLED after Cancel, and -1 when the dialog
// cannot be shown (nothing is changed then).
int32_t RunSettingsDialog(ZelDrvD *record, uintptr_t parent, uintptr_t options);

}  // namespace zel::dialogs

#endif
