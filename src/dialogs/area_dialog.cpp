#include "dialogs/area_dialog.h"

#include <zel/config.h>
#include <zel/errors.h>
#include <zel/tags.h>

#include <span>

#include "dialogs/area_tags.h"
#include "dialogs/preview_scan.h"
#include "dialogs/texts.h"
#include "runtime/localization.h"
#include "ui/run.h"

namespace zel::dialogs {
namespace {

constexpr const char *kSection = "AreaDlg";
constexpr const char *kUnitsKey = "Units";
constexpr uint16_t kErrorTextSize = 256;

bool SelectByPrefix(ui::Dialog &dialog, int list, std::string_view prefix) {
    for (int i = 0; i < dialog.ItemCount(list); ++i) {
        if (BeginsIgnoringCase(dialog.ItemText(list, i), prefix)) {
            dialog.Select(list, i);
            return true;
        }
    }
    return false;
}

// The fields applied when a field is left: itself and those whose limits
// follow it.
std::span<const int> FieldsAfter(int field) {
    static constexpr int kOrder[] = {kXPositionField, kYPositionField, kLengthField, kWidthField};
    std::span<const int> order(kOrder);
    switch (field) {
    case kXPositionField: return order;
    case kYPositionField: return order.subspan(1);
    case kLengthField: return order.subspan(2);
    default: return order.subspan(3);
    }
}

// A field's whole text is selected, so that typing replaces it; only
// in the field that has the focus, where a selection shows as the
// insertion point's and does not mark a field the user is not in.
void SelectText(ui::Dialog &dialog, int field) {
    if (dialog.Focus() == field) dialog.SelectAllText(field);
}

}  // namespace

uint16_t FieldTag(int field) {
    switch (field) {
    case kXPositionField: return ZEL_TAG_X_POSITION;
    case kYPositionField: return ZEL_TAG_Y_POSITION;
    case kWidthField: return ZEL_TAG_IMAGE_WIDTH;
    case kLengthField: return ZEL_TAG_IMAGE_LENGTH;
    default: return 0;
    }
}

int TagField(uint16_t tag) {
    switch (tag) {
    case ZEL_TAG_X_POSITION: return kXPositionField;
    case ZEL_TAG_Y_POSITION: return kYPositionField;
    case ZEL_TAG_IMAGE_WIDTH: return kWidthField;
    case ZEL_TAG_IMAGE_LENGTH: return kLengthField;
    default: return 0;
    }
}

AreaUnit AreaDialog::SelectedUnit(const ui::Dialog &dialog) const {
    int selected = dialog.Selection(kUnitsList);
    if (selected < 0) return AreaUnit::Pixels;
    uintptr_t unit = dialog.ItemData(kUnitsList, selected);
    return unit <= static_cast<uintptr_t>(AreaUnit::Pixels) ? static_cast<AreaUnit>(unit) : AreaUnit::Pixels;
}

void AreaDialog::OnInit(ui::Dialog &dialog) {
    // The preview control exists before the dialog fills its fields.
    preview_.Create(dialog);
    unitInEffect_.reset();
    for (int unit = 0; unit < 3; ++unit) {
        std::string text = LibraryString(kUnitTexts + unit);
        if (unit == 0) firstUnitText_ = text;
        dialog.AddItem(kUnitsList, text, static_cast<uintptr_t>(unit));
    }
    SelectByPrefix(dialog, kUnitsList, firstUnitText_);
    char stored[kAreaTextLimit + 1] = {};
    if (ZelEnvGet(nullptr, kSection, kUnitsKey, stored, sizeof stored) == 0)
        SelectByPrefix(dialog, kUnitsList, stored);
    unitInEffect_ = SelectedUnit(dialog);

    ZelTagSaveValue(record_, 0);
    for (uint16_t tag : {ZEL_TAG_X_POSITION, ZEL_TAG_IMAGE_WIDTH, ZEL_TAG_Y_POSITION, ZEL_TAG_IMAGE_LENGTH})
        ShowField(dialog, tag);
    ShowSize(dialog);
    preview_.Initialize(dialog, record_, options_, *this);
    // An application that supplies the preview's image leaves no room for
    // a scan of the dialog's own.
    dialog.Show(kPreviewButton, preview_.active() && !preview_.hasCallback());
    dialog.Enable(kPreviewButton, preview_.active() && !preview_.hasCallback());
}

void AreaDialog::ShowField(ui::Dialog &dialog, uint16_t tag) {
    int field = TagField(tag);
    if (field == 0) return;
    AreaUnit unit = SelectedUnit(dialog);
    Resolution resolution = ReadResolution(record_, AxisResolutionTag(tag));
    std::optional<int32_t> value = ReadLongTag(record_, tag);
    dialog.SetText(field, value ? FormatAreaValue(ConvertUnits(*value, AreaUnit::Pixels, unit, resolution), unit) : "");
    dialog.SetLimit(field, kAreaFieldLimit);
    SelectText(dialog, field);
    dialog.SetModified(field, false);
}

void AreaDialog::ShowSize(ui::Dialog &dialog) {
    auto read = [&](uint16_t tag) -> int64_t { return ReadLongTag(record_, tag).value_or(0); };
    uint64_t kilobytes = UncompressedKilobytes(read(ZEL_TAG_IMAGE_WIDTH), read(ZEL_TAG_IMAGE_LENGTH),
                                               read(ZEL_TAG_BITS_PER_SAMPLE), read(ZEL_TAG_SAMPLES_PER_PIXEL));
    dialog.SetText(kSizeLabel, std::to_string(kilobytes));
}

void AreaDialog::ShowAllFields(ui::Dialog &dialog) {
    for (uint16_t tag : {ZEL_TAG_X_POSITION, ZEL_TAG_Y_POSITION, ZEL_TAG_IMAGE_LENGTH, ZEL_TAG_IMAGE_WIDTH})
        ShowField(dialog, tag);
}

bool AreaDialog::ApplyField(ui::Dialog &dialog, int field) {
    const uint16_t tag = FieldTag(field);
    const AreaUnit unit = SelectedUnit(dialog);
    const Resolution resolution = ReadResolution(record_, AxisResolutionTag(tag));
    // A field that was not typed into shows its tag's value, rounded to
    // the unit: read back, that rounding would shrink the area by a pixel
    // each time the chain passes over it. Its tag's own value is applied
    // instead, to be kept within limits that the fields before it moved.
    std::optional<int32_t> current = dialog.Modified(field) ? std::nullopt : ReadLongTag(record_, tag);
    int64_t v = 0;
    if (current) {
        v = *current;
    } else {
        std::string text = dialog.Text(field).substr(0, kAreaTextLimit);
        v = TypedValue(text, unit);
        if (unit != AreaUnit::Pixels) v = ConvertUnits(v, unit, AreaUnit::Pixels, resolution);
    }
    Snapped snapped = SnapToRange(v, ReadRange(record_, tag));
    int32_t status = ZelTagSetLong(record_, tag, 0, snapped.value);
    if (snapped.clamped) {
        ShowField(dialog, tag);
        return true;
    }
    SelectText(dialog, field);
    // A write that failed is tried again the next time the chain passes.
    dialog.SetModified(field, status != 0);
    return false;
}

void AreaDialog::ApplyFrom(ui::Dialog &dialog, int field) {
    for (int f : FieldsAfter(field)) {
        bool typed = dialog.Modified(f);
        if (ApplyField(dialog, f) && typed && pending_ == 0) pending_ = f;
    }
    preview_.Sync(dialog);
    ShowSize(dialog);
}

void AreaDialog::Ok(ui::Dialog &dialog) {
    // From the keyboard no field has lost the focus: the chain runs here.
    if (!okPressed_) {
        pending_ = 0;
        ApplyFrom(dialog, kXPositionField);
    }
    if (pending_ != 0) {
        dialog.Beep();
        dialog.SetFocus(pending_);
        return;
    }
    std::string unit = dialog.Text(kUnitsList).substr(0, kAreaTextLimit);
    if (!unit.empty()) ZelEnvPut(nullptr, kSection, kUnitsKey, unit.c_str());
    ZelTagFlushValue(record_, 0);
    dialog.End(ui::kIdOk);
}

void AreaDialog::PreviewScan(ui::Dialog &dialog) {
    ScannedImage image;
    dialog.Busy(true);
    int32_t r = ScanPreview(record_, preview_.clientHeight(), &image);
    dialog.Busy(false);
    if (r == 0) preview_.ShowScan(dialog, std::move(image));
    // The driver's settings came back after the scan: the fields show what
    // it holds now.
    ShowAllFields(dialog);
    ShowSize(dialog);
    preview_.Sync(dialog);
    if (r != 0)
        dialog.MessageBox(ErrorText(record_, r, kErrorTextSize), loc::Translated(dialog.Template().title),
                          ui::kMbOk | ui::kMbIconExclamation);
}

void AreaDialog::OnCommand(ui::Dialog &dialog, int id, ui::Notify notify) {
    if (FieldTag(id) != 0) {
        if (notify == ui::Notify::SetFocus) Forget();
        if (notify == ui::Notify::KillFocus) ApplyFrom(dialog, id);
        return;
    }
    switch (id) {
    case kUnitsList:
        if (notify == ui::Notify::SelChange && SelectedUnit(dialog) != unitInEffect_) {
            ShowAllFields(dialog);
            unitInEffect_ = SelectedUnit(dialog);
        }
        break;
    case kPreviewControl:
        if (notify == ui::Notify::SetFocus || notify == ui::Notify::KillFocus)
            preview_.OnFocus(dialog, notify == ui::Notify::SetFocus);
        break;
    case kPreviewButton:
        if (notify == ui::Notify::Clicked) PreviewScan(dialog);
        break;
    case ui::kIdOk:
        if (notify == ui::Notify::Clicked) Ok(dialog);
        break;
    case ui::kIdCancel:
        if (notify == ui::Notify::Clicked) {
            ZelTagRestoreValue(record_, 0);
            dialog.End(ui::kIdCancel);
        }
        break;
    default:
        break;
    }
}

void AreaDialog::OnMouse(ui::Dialog &dialog, int id, const ui::MouseEvent &event) {
    if (id == kPreviewControl) preview_.OnMouse(dialog, event);
    if (event.action == ui::MouseAction::Move && (id == 0 || id == kPreviewControl)) Forget();
    if (id == ui::kIdOk && event.action == ui::MouseAction::LeftDown) okPressed_ = true;
}

void AreaDialog::OnTimer(ui::Dialog &dialog, int timer) {
    if (timer == kPreviewBlinkTimer) preview_.OnTimer(dialog);
}

void AreaDialog::OnPaint(ui::Dialog &dialog, int id, ui::Canvas &canvas) {
    if (id == kPreviewControl) preview_.OnPaint(dialog, canvas);
}

void AreaDialog::OnDestroy(ui::Dialog &dialog) { preview_.Destroy(dialog); }

int32_t RunAreaDialog(ZelDrvD *record, uintptr_t parent, uintptr_t options) {
    AreaDialog logic(record, static_cast<uint32_t>(options));
    ui::RunResult run = ui::RunModal(*ui::FindTemplate("SETSCANAREA"), logic, parent);
    return run.shown ? 0 : ZERR_UNKNOWN;
}

}  // namespace zel::dialogs
