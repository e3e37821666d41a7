#include "dialogs/settings_dialog.h"

#include <zel/errors.h>
#include <zel/messages.h>
#include <zel/numtext.h>
#include <zel/tags.h>
#include <zel/ui.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "dialogs/configure.h"
#include "dialogs/texts.h"
#include "ui/run.h"

namespace zel::dialogs {
namespace {

// The resolution box takes at most this many characters, and a typed
// text is read with at most this many.
constexpr int kResolutionCharacters = 5;
constexpr size_t kTypedTextSize = 131;
// Current texts of Dither and PageSize are read with at most this many
// bytes.
constexpr uint16_t kCurrentTextSize = 130;

constexpr int kRegionBand[] = {kRegionGroup, kRegionLabel, kRegionList, kFrontLabel, kFrontEdit,
                               kBackLabel,   kBackEdit,    kAdditionalRegionsLabel};

void ShowEnabled(ui::Dialog &dialog, int id, bool shown) {
    dialog.Show(id, shown);
    dialog.Enable(id, shown);
}

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The middle of levels 1 to maximum, where Manual starts without a level
// of its own to go back to.
int32_t MiddleLevel(int32_t maximum) { return static_cast<int32_t>((int64_t{maximum} + 1) / 2); }

// The number of the leading decimal digits of text (a resolution entry),
// 0 when it has none.
int64_t LeadingNumber(const std::string &text) {
    int64_t n = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        n = std::min<int64_t>(n * 10 + (c - '0'), INT32_MAX);
    }
    return n;
}

ZelDrvHandle DialogHandle(ZelDrvD *record) {
    ZelDrvHandle handle{record->lpfnProc, record->hModule, record->Self, record->Companion};
    // A procedure spliced in front of the driver answers tags of its own
    // (the page sizes), a filter host routes the tags of its filters.
    if (record->InsertedMain)
        handle.lpfnProc = record->InsertedMain;
    else if (record->FilterMain)
        handle.lpfnProc = record->FilterMain;
    return handle;
}

}  // namespace

SettingsDialog::SettingsDialog(ZelDrvD *record, const ZelDrvHandle &handle, uint32_t options)
    : record_(record),
      lists_(handle),
      options_(options),
      brightness_{ZEL_TAG_BRIGHTNESS, -3, kBrightnessManual, kBrightnessAutomatic, kBrightnessBar, kBrightnessValue},
      contrast_{ZEL_TAG_CONTRAST, 0, kContrastManual, kContrastAutomatic, kContrastBar, kContrastValue},
      outcome_(ZERR_CANCELLED) {
    LoadModeTexts(lists_);
    autoText_ = ErrorText(nullptr, -4551, 32);
}

// ---- Reading and writing the driver's tags ------------------------------------

std::optional<int32_t> SettingsDialog::Long(uint16_t tag) const {
    int32_t value = 0;
    if (ZelTagGetLong(&lists_.handle, tag, 0, &value) != 0) return std::nullopt;
    return value;
}

std::optional<int32_t> SettingsDialog::Choice(uint16_t tag, uint16_t index) const {
    int32_t value = 0;
    if (ZelChoiceGetLong(&lists_.handle, tag, index, &value) != 0) return std::nullopt;
    return value;
}

// Failures of writes are not the person's to hear about: the refresh that
// follows shows what the driver holds.
void SettingsDialog::SetLong(uint16_t tag, int32_t value) const { ZelTagSetLong(&lists_.handle, tag, 0, value); }

void SettingsDialog::SetResolution(int32_t dpi) const {
    const int32_t pair[2] = {dpi, 1};
    ZelTagSetRational(&lists_.handle, ZEL_TAG_X_RESOLUTION, 0, pair);
    ZelTagSetRational(&lists_.handle, ZEL_TAG_Y_RESOLUTION, 0, pair);
}

std::optional<int64_t> SettingsDialog::WholeResolution() const {
    int32_t pair[2] = {0, 0};
    if (ZelTagGetRational(&lists_.handle, ZEL_TAG_X_RESOLUTION, 0, pair) != 0) return std::nullopt;
    int64_t num = pair[0], den = pair[1];
    // A resolution without a denominator has no whole value; one with a
    // negative one is the same fraction with both signs turned.
    if (den == 0) return std::nullopt;
    if (den < 0) {
        num = -num;
        den = -den;
    }
    return (num + den / 2) / den;
}

// ---- Opening ------------------------------------------------------------------

void SettingsDialog::OnInit(ui::Dialog &dialog) {
    Fill(dialog);
    Refresh(dialog);
    // What Cancel returns to: taken after the first refresh, so that what
    // it adjusted (a preset made a level, a region made a main scan)
    // stays.
    ZelTagSaveValue(&lists_.handle, 0);
    saved_ = true;
    preview_ = ArmedAreaCallback();
}

void SettingsDialog::RememberInitialLevel(Group &group) {
    std::optional<int32_t> value = Long(group.tag);
    if (value && *value >= 1) {
        group.remembered = *value;
    } else {
        group.remembered = MiddleLevel(Choice(group.tag, ZEL_CHOICE_LAST).value_or(0));
    }
}

void SettingsDialog::Fill(ui::Dialog &dialog) {
    const ZelDrvHandle &h = lists_.handle;
    // The lists are found by setting tags; what they set is put back.
    ZelTagSaveValue(&h, 0);
    BuildModeList(lists_, dialog, options_);
    dialog.ClearItems(kResolutionBox);
    BuildResolutionList(lists_, dialog);
    dialog.SetLimit(kResolutionBox, kResolutionCharacters);
    // At first the Dither list holds the dithers of black and white.
    SetLong(ZEL_TAG_SAMPLES_PER_PIXEL, 1);
    SetLong(ZEL_TAG_BITS_PER_SAMPLE, 1);
    ClearChoiceTextList(lists_, dialog, kDitherList);
    FillChoiceTextList(lists_, dialog, kDitherList, ZEL_TAG_DITHER, false);
    ZelTagRestoreValue(&h, 0);

    for (Group *group : {&contrast_, &brightness_}) {
        group->shownFlags = 0;
        group->shownValue.reset();
        RememberInitialLevel(*group);
    }

    dialog.SetText(kDriverVersionLabel, DriverString(record_, 128));
    dialog.SetText(kLibraryVersionLabel, LibraryString(128));

    ClearChoiceTextList(lists_, dialog, kPageSizeList);
    if (ChoiceCount(&h, ZEL_TAG_PAGE_SIZE)) {
        pageTable_ = false;
        FillChoiceTextList(lists_, dialog, kPageSizeList, ZEL_TAG_PAGE_SIZE, false);
    } else {
        pageTable_ = true;
        BuildPageTableList(lists_, dialog);
    }

    if (ChoiceCount(&h, ZEL_TAG_REGION)) {
        regionTag_ = ZEL_TAG_REGION;
        frontTag_ = kFrontCountTag;
        backTag_ = kBackCountTag;
    } else if (ChoiceCount(&h, ZEL_TAG_REGION_ALT)) {
        regionTag_ = ZEL_TAG_REGION_ALT;
        frontTag_ = kFrontCountTagAlt;
        backTag_ = kBackCountTagAlt;
    }
    if (regionTag_) {
        regionAtOpening_ = Long(regionTag_);
        BuildRegionList(lists_, dialog, regionTag_, frontTag_, backTag_);
    } else {
        // Without regions the band goes: the dialog ends below the driver's
        // version by the margin that label keeps from the left edge.
        for (int id : kRegionBand) ShowEnabled(dialog, id, false);
        ui::Rect version = dialog.ControlRect(kDriverVersionLabel);
        dialog.SetClientSize(dialog.ClientWidth(), version.bottom() + version.x);
    }

    std::optional<int32_t> more = Long(kMoreDialogTag);
    ShowEnabled(dialog, kMoreButton, more && *more != 0);
}

// ---- Refresh --------------------------------------------------------------------

void SettingsDialog::Refresh(ui::Dialog &dialog) {
    CheckRegion();
    RefreshMode(dialog);
    RefreshResolution(dialog);
    RefreshDither(dialog);
    RefreshGroup(dialog, contrast_);
    RefreshGroup(dialog, brightness_);
    RefreshPageSize(dialog);
    RefreshRegion(dialog);
    RefreshButtons(dialog);
}

void SettingsDialog::CheckRegion() {
    if (!regionTag_) return;
    std::optional<int32_t> region = Long(regionTag_);
    if (!region) return;
    // The main scans (-1, 0, 1) are always there; the count tags' maxima
    // bound the additional regions of each side.
    int64_t front = std::max<int64_t>(Choice(frontTag_, ZEL_CHOICE_LAST).value_or(0), 1);
    int64_t back = std::max<int64_t>(Choice(backTag_, ZEL_CHOICE_LAST).value_or(0), 1);
    if (*region <= front && *region >= -back) return;
    // Back to a main scan the driver offers: of 0, 1 and -1, the last one
    // offered stays.
    uint16_t count = ChoiceCount(&lists_.handle, regionTag_).value_or(0);
    for (int32_t main : {0, 1, -1}) {
        for (uint16_t i = 0; i < count; ++i) {
            if (Choice(regionTag_, i) == main) {
                SetLong(regionTag_, main);
                break;
            }
        }
    }
}

void SettingsDialog::RefreshMode(ui::Dialog &dialog) {
    std::optional<int32_t> bits = Long(ZEL_TAG_BITS_PER_SAMPLE), samples = Long(ZEL_TAG_SAMPLES_PER_PIXEL);
    int entry = -1;
    for (size_t i = 0; bits && samples && i < lists_.modes.size() && entry < 0; ++i)
        if (lists_.modes[i].bits == *bits && lists_.modes[i].samples == *samples) entry = static_cast<int>(i);
    dialog.Select(kModeList, entry);
}

void SettingsDialog::RefreshResolution(ui::Dialog &dialog) {
    std::optional<int64_t> whole = WholeResolution();
    dialog.SetText(kResolutionBox, whole ? std::to_string(*whole) : std::string());
}

void SettingsDialog::RefreshDither(ui::Dialog &dialog) {
    const ZelDrvHandle &h = lists_.handle;
    if (std::optional<std::string> current = TagText(&h, ZEL_TAG_DITHER, kCurrentTextSize)) {
        int entry = FindChoiceTextEntry(lists_, dialog, kDitherList, *current);
        if (entry < 0) {
            // The mode offers other dithers now.
            ClearChoiceTextList(lists_, dialog, kDitherList);
            FillChoiceTextList(lists_, dialog, kDitherList, ZEL_TAG_DITHER, true);
        } else {
            dialog.Select(kDitherList, entry);
        }
    } else {
        dialog.Select(kDitherList, -1);
    }
    // Nothing to choose with one dither (or none).
    bool choice = ChoiceCount(&h, ZEL_TAG_DITHER).value_or(0) > 1;
    dialog.Enable(kDitherList, choice);
    dialog.Enable(kDitherLabel, choice);
}

void SettingsDialog::RefreshGroup(ui::Dialog &dialog, Group &group) {
    const bool isBrightness = &group == &brightness_;
    int32_t value = Long(group.tag).value_or(group.automatic);
    std::optional<int32_t> minimum = Choice(group.tag, ZEL_CHOICE_FIRST);
    int32_t maximum = Choice(group.tag, ZEL_CHOICE_LAST).value_or(0);
    auto flagsOf = [&](int32_t v) {
        return (maximum >= 1 ? kHasLevels : 0) | (minimum == group.automatic ? kHasAutomatic : 0) |
               (v != group.automatic ? kManualInForce : 0);
    };
    uint32_t flags = flagsOf(value);
    // Only a level is remembered: a preset is no level to come back to.
    if ((flags & kManualInForce) && value >= 1) group.remembered = value;
    // A preset that comes into force from elsewhere (the driver's own, or
    // Norm and Lighten pressed in Automatic) is shown as the middle level,
    // where the driver has levels.
    if (isBrightness && (flags & kManualInForce) && !(group.shownFlags & kManualInForce) && value < 0 &&
        (flags & kHasLevels)) {
        group.remembered = MiddleLevel(maximum);
        SetLong(group.tag, group.remembered);
        value = Long(group.tag).value_or(group.remembered);
        flags = flagsOf(value);
    }

    const bool first = !group.shownValue.has_value();
    if (first || flags != group.shownFlags || maximum != group.shownMaximum) {
        const bool levels = flags & kHasLevels;
        dialog.Enable(group.manual, levels);
        if (isBrightness)
            for (int preset : {kDarkenButton, kNormButton, kLightenButton}) dialog.Enable(preset, levels);
        dialog.SetScrollRange(group.bar, levels ? 1 : 0, levels ? maximum : 0);
        dialog.Enable(group.automaticButton, flags & kHasAutomatic);
        const bool manual = flags & kManualInForce;
        dialog.SetCheck(group.manual, manual ? 1 : 0);
        dialog.SetCheck(group.automaticButton, manual ? 0 : 1);
        dialog.Enable(group.bar, manual);
    }
    if (first || flags != group.shownFlags || maximum != group.shownMaximum || value != group.shownValue) {
        if (flags & kManualInForce) {
            dialog.SetScrollPos(group.bar, value);
            dialog.SetText(group.value, std::to_string(value));
        } else {
            dialog.SetText(group.value, autoText_);
        }
    }
    group.shownFlags = flags;
    group.shownMaximum = maximum;
    group.shownValue = value;
}

void SettingsDialog::RefreshPageSize(ui::Dialog &dialog) {
    const ZelDrvHandle &h = lists_.handle;
    if (pageTable_) {
        CheckPageTableSelection(lists_, dialog);
        return;
    }
    uint16_t count = ChoiceCount(&h, ZEL_TAG_PAGE_SIZE).value_or(0);
    if (dialog.ItemCount(kPageSizeList) != count) {
        ClearChoiceTextList(lists_, dialog, kPageSizeList);
        FillChoiceTextList(lists_, dialog, kPageSizeList, ZEL_TAG_PAGE_SIZE, true);
        return;
    }
    std::optional<std::string> current = TagText(&h, ZEL_TAG_PAGE_SIZE, kCurrentTextSize);
    dialog.Select(kPageSizeList, current ? FindChoiceTextEntry(lists_, dialog, kPageSizeList, *current) : -1);
}

void SettingsDialog::RefreshRegion(ui::Dialog &dialog) {
    if (!regionTag_) return;
    if (std::optional<int32_t> region = Long(regionTag_)) {
        uint16_t count = ChoiceCount(&lists_.handle, regionTag_).value_or(0);
        int32_t front = Choice(frontTag_, ZEL_CHOICE_LAST).value_or(0);
        int32_t back = Choice(backTag_, ZEL_CHOICE_LAST).value_or(0);
        if (count != lists_.regionChoices || front != lists_.frontMaximum || back != lists_.backMaximum)
            BuildRegionList(lists_, dialog, regionTag_, frontTag_, backTag_);
        auto found = std::find(lists_.regionValues.begin(), lists_.regionValues.end(), *region);
        dialog.Select(kRegionList,
                      found == lists_.regionValues.end() ? -1 : static_cast<int>(found - lists_.regionValues.begin()));
    }
    for (auto [edit, tag] : {std::pair{kFrontEdit, frontTag_}, std::pair{kBackEdit, backTag_}})
        if (dialog.IsVisible(edit)) dialog.SetText(edit, std::to_string(int64_t{Long(tag).value_or(0)} - 1));
}

void SettingsDialog::RefreshButtons(ui::Dialog &dialog) {
    bool area = options_ & ZEL_SETDLG_AREA_BUTTON;
    if (!area && regionTag_) {
        std::optional<int32_t> region = Long(regionTag_);
        area = region && (*region < -1 || *region > 1);
    }
    if (area != areaShown_) {
        ShowEnabled(dialog, kAreaButton, area);
        areaShown_ = area;
    }
    uint32_t elements = 0;
    if (ZelTagGetLength(&lists_.handle, kHostedElementsTag, &elements) != 0) elements = 0;
    ShowEnabled(dialog, kFiltersButton, elements > 0);
}

// ---- What the person does ---------------------------------------------------------

void SettingsDialog::OnScroll(ui::Dialog &dialog, int id, ui::ScrollCode code, int position) {
    if (finished_) return;
    Scroll(dialog, id == kBrightnessBar ? brightness_ : contrast_, code, position);
}

void SettingsDialog::Scroll(ui::Dialog &dialog, Group &group, ui::ScrollCode code, int position) {
    std::optional<int32_t> current = Long(group.tag);
    const int64_t v = current && *current > 0 ? *current : group.remembered;
    const int64_t maximum = Choice(group.tag, ZEL_CHOICE_LAST).value_or(0);
    if (maximum > 0) {
        const int64_t page = std::max<int64_t>(maximum / 10, 1);
        std::optional<int64_t> next;
        switch (code) {
        case ui::ScrollCode::LineLeft:
            if (v - 1 >= 1) next = v - 1;
            break;
        case ui::ScrollCode::LineRight:
            if (v + 1 <= maximum) next = v + 1;
            break;
        case ui::ScrollCode::PageLeft: next = std::max<int64_t>(v - page, 1); break;
        case ui::ScrollCode::PageRight: next = std::min(v + page, maximum); break;
        case ui::ScrollCode::ThumbPosition:
        case ui::ScrollCode::ThumbTrack: next = std::clamp<int64_t>(position, 1, maximum); break;
        case ui::ScrollCode::Left: next = 1; break;
        case ui::ScrollCode::Right: next = maximum; break;
        default: break;
        }
        if (next) SetLong(group.tag, Clamp32(*next));
    }
    Refresh(dialog);
}

bool SettingsDialog::ApplyTypedResolution(ui::Dialog &dialog) {
    std::string typed = dialog.Text(kResolutionBox);
    if (typed.size() > kTypedTextSize) typed.resize(kTypedTextSize);
    // Resolutions are 16-bit: a larger number asks for the largest, a
    // negative one for the smallest, not for what its low bits say.
    int32_t asked = ZelScanDecimal(typed.c_str(), 0);
    auto q = static_cast<uint16_t>(std::clamp<int32_t>(asked, 0, 0xFFFF));
    uint16_t nearest = NearestResolution(lists_.handle, q, false);
    std::optional<int64_t> whole = WholeResolution();
    if (nearest != 0 && whole != nearest) {
        SetResolution(nearest);
        return true;
    }
    dialog.SetText(kResolutionBox, whole ? std::to_string(*whole) : std::string());
    return false;
}

void SettingsDialog::ApplyRegionCount(ui::Dialog &dialog, int edit) {
    if (!regionTag_) return;
    const uint16_t tag = edit == kFrontEdit ? frontTag_ : backTag_;
    std::string typed = dialog.Text(edit);
    if (typed.size() > kTypedTextSize) typed.resize(kTypedTextSize);
    // The edit counts additional regions, the tag counts the main scan too.
    int64_t count = int64_t{ZelScanDecimal(typed.c_str(), 0)} + 1;
    if (std::optional<int32_t> low = Choice(tag, ZEL_CHOICE_FIRST)) count = std::max<int64_t>(count, *low);
    if (std::optional<int32_t> high = Choice(tag, ZEL_CHOICE_LAST)) count = std::min<int64_t>(count, *high);
    SetLong(tag, Clamp32(count));
    dialog.SetText(edit, std::to_string(int64_t{Long(tag).value_or(Clamp32(count))} - 1));
}

// A value typed and confirmed with Enter has not left its field: it is
// taken as leaving the field would take it.
void SettingsDialog::ApplyPendingEdits(ui::Dialog &dialog) {
    if (dialog.Modified(kResolutionBox)) ApplyTypedResolution(dialog);
    for (int edit : {kFrontEdit, kBackEdit})
        if (regionTag_ && dialog.IsVisible(edit) && dialog.Modified(edit)) ApplyRegionCount(dialog, edit);
}

void SettingsDialog::OpenFilters(ui::Dialog &dialog) {
    const ZelDrvHandle &h = lists_.handle;
    uint32_t elements = 0;
    if (ZelTagGetLength(&h, kHostedElementsTag, &elements) != 0) return;
    // The last element is the compression adapter, which has no settings
    // of its own to show.
    if (elements == 2) {
        ZelDrvHandle filter{};
        if (ZelDrvSend(&h, ZM_TAG_GET_LONG, ZEL_PACK(kHostedElementsTag, 0), reinterpret_cast<uintptr_t>(&filter)) ==
                0 &&
            filter.lpfnProc)
            ZelDrvSend(&filter, ZM_SET_DIALOG, dialog.Handle(), 0);
    } else if (elements >= 3) {
        RunHostedFilterSelection(h, dialog.Handle(), elements);
    }
}

void SettingsDialog::OnCommand(ui::Dialog &dialog, int id, ui::Notify notify) {
    // A dialog that has ended hears nothing more.
    if (finished_) return;
    const ZelDrvHandle &h = lists_.handle;
    const bool clicked = notify == ui::Notify::Clicked;
    const bool selected = notify == ui::Notify::SelChange;
    const bool dropped = notify == ui::Notify::DropDown;
    const bool left = notify == ui::Notify::KillFocus;
    switch (id) {
    case kModeList: {
        if (!selected) return;
        int entry = dialog.Selection(kModeList);
        if (entry >= 0 && static_cast<size_t>(entry) < lists_.modes.size()) {
            SetLong(ZEL_TAG_SAMPLES_PER_PIXEL, lists_.modes[entry].samples);
            SetLong(ZEL_TAG_BITS_PER_SAMPLE, lists_.modes[entry].bits);
        }
        break;
    }
    case kResolutionBox:
        if (dropped) {
            dialog.ClearItems(kResolutionBox);
            BuildResolutionList(lists_, dialog);
            if (std::optional<int64_t> whole = WholeResolution()) {
                auto q = static_cast<uint16_t>(std::clamp<int64_t>(*whole, 0, 0xFFFF));
                uint16_t nearest = NearestResolution(h, q, true);
                for (int i = 0; i < dialog.ItemCount(kResolutionBox); ++i) {
                    if (LeadingNumber(dialog.ItemText(kResolutionBox, i)) == nearest) {
                        dialog.Select(kResolutionBox, i);
                        break;
                    }
                }
            }
        } else if (selected) {
            int64_t dpi = LeadingNumber(dialog.ItemText(kResolutionBox, dialog.Selection(kResolutionBox)));
            if (dpi > 0) SetResolution(static_cast<int32_t>(dpi));
        } else if (left) {
            if (!ApplyTypedResolution(dialog)) return;
        } else {
            return;
        }
        break;
    case kDitherList:
        if (dropped) {
            ClearChoiceTextList(lists_, dialog, kDitherList);
            FillChoiceTextList(lists_, dialog, kDitherList, ZEL_TAG_DITHER, true);
        } else if (selected) {
            int entry = dialog.Selection(kDitherList);
            if (entry >= 0)
                ZelTagSetAscii(&h, ZEL_TAG_DITHER, UntranslatedText(lists_, dialog, kDitherList, entry).c_str());
        } else {
            return;
        }
        break;
    case kPageSizeList:
        if (dropped) {
            if (!pageTable_) {
                ClearChoiceTextList(lists_, dialog, kPageSizeList);
                FillChoiceTextList(lists_, dialog, kPageSizeList, ZEL_TAG_PAGE_SIZE, true);
            }
        } else if (selected) {
            int entry = dialog.Selection(kPageSizeList);
            if (entry < 0) return;
            if (pageTable_) {
                // The area is set as the page says; the refresh would take
                // the selection for a guess from the area and move it.
                ApplyPageTableEntry(lists_, entry);
                return;
            }
            ZelTagSetAscii(&h, ZEL_TAG_PAGE_SIZE, UntranslatedText(lists_, dialog, kPageSizeList, entry).c_str());
        } else {
            return;
        }
        break;
    case kRegionList: {
        if (!selected || !regionTag_) return;
        int entry = dialog.Selection(kRegionList);
        if (entry >= 0 && static_cast<size_t>(entry) < lists_.regionValues.size())
            SetLong(regionTag_, lists_.regionValues[entry]);
        break;
    }
    case kFrontEdit:
    case kBackEdit:
        if (left) ApplyRegionCount(dialog, id);
        return;
    case kBrightnessManual:
    case kBrightnessAutomatic:
    case kContrastManual:
    case kContrastAutomatic: {
        if (!clicked) return;
        Group &group = id == kBrightnessManual || id == kBrightnessAutomatic ? brightness_ : contrast_;
        SetLong(group.tag, id == group.manual ? group.remembered : group.automatic);
        break;
    }
    case kDarkenButton:
    case kNormButton:
    case kLightenButton:
        if (!clicked) return;
        // A preset leaves the remembered level alone, so that Manual
        // brings back the level and not the preset.
        SetLong(ZEL_TAG_BRIGHTNESS, id == kDarkenButton ? 0 : id == kNormButton ? -1 : -2);
        break;
    case kDefaultsButton:
        if (!clicked) return;
        ZelTagSetDefault(&h, 0);
        RememberInitialLevel(contrast_);
        RememberInitialLevel(brightness_);
        break;
    case kMoreButton:
        if (!clicked) return;
        ZelDrvSend(&h, ZM_MORE_DIALOG, dialog.Handle(), 0);
        break;
    case kAreaButton:
        if (!clicked) return;
        OpenAreaDialog(h, dialog.Handle(), options_, preview_);
        break;
    case kFiltersButton:
        if (!clicked) return;
        OpenFilters(dialog);
        break;
    case ui::kIdOk:
        if (!clicked) return;
        ApplyPendingEdits(dialog);
        Finish(dialog, true);
        return;
    case ui::kIdCancel:
        if (clicked) Finish(dialog, false);
        return;
    default:
        return;
    }
    Refresh(dialog);
}

// ---- Closing -------------------------------------------------------------------

void SettingsDialog::Finish(ui::Dialog &dialog, bool keep) {
    if (finished_) return;
    finished_ = true;
    const ZelDrvHandle &h = lists_.handle;
    if (keep) {
        ZelTagFlushValue(&h, 0);
        // The Region list chose which region the other controls showed; it
        // is no setting of its own.
        if (regionTag_ && regionAtOpening_) SetLong(regionTag_, *regionAtOpening_);
    } else {
        ZelTagRestoreValue(&h, 0);
    }
    lists_.modes.clear();
    lists_.regionValues.clear();
    ArmAreaCallback({});
    ClearChoiceTextList(lists_, dialog, kPageSizeList);
    ClearChoiceTextList(lists_, dialog, kDitherList);
    outcome_ = keep ? 0 : ZERR_CANCELLED;
    dialog.End(outcome_);
}

void SettingsDialog::OnDestroy(ui::Dialog &) {
    // Ended without OK or Cancel (by whoever closed the window): as Cancel,
    // so that the saved values do not stay behind.
    if (finished_ || !saved_) return;
    finished_ = true;
    ZelTagRestoreValue(&lists_.handle, 0);
    ArmAreaCallback({});
}

int32_t RunSettingsDialog(ZelDrvD *record, uintptr_t parent, uintptr_t options) {
    std::string name = DriverString(record, 129);
    if (!name.empty() && name.front() == '+') {
        RunConfigure(record, parent);
        return 0;
    }
    auto word = static_cast<uint32_t>(options);
    if (word & ZEL_SETDLG_PREVIEW) word |= ZEL_SETDLG_AREA_BUTTON;
    SettingsDialog logic(record, DialogHandle(record), word);
    ui::RunResult run = ui::RunModal(*ui::FindTemplate("SETSCANPARAM"), logic, parent);
    if (!(word & ZEL_SETDLG_RETURN_RESULT)) return 0;
    return run.shown ? logic.outcome() : -1;
}

}  // namespace zel::dialogs
