// The scan area dialog (template SETSCANAREA, "Set Scanning Area"): the
// area to scan, XPosition, YPosition, ImageWidth and ImageLength, typed in
// inches, millimetres or pixels (the Units list, remembered in SETSCAN.INI
// as [AreaDlg] Units), with the uncompressed size of the image and, with
// ZEL_SETDLG_PREVIEW, the area preview (dialogs/preview.h).
//
// A field's value is written to its tag when the field is left, and the
// fields after it are applied again, in the order X Position, Y Position,
// Length, Width, because their limits follow it. A typed value outside
// its tag's range is set to the nearer limit and shown so; the first OK
// after that is refused with a beep and puts the focus back in the field,
// the next one is accepted. OK keeps every change; Cancel puts back every
// tag as it was when the dialog opened.
#ifndef ZEL_DIALOGS_AREA_DIALOG_H
#define ZEL_DIALOGS_AREA_DIALOG_H

#include <zel/driver.h>

#include <cstdint>
#include <optional>
#include <string>

#include "dialogs/area_units.h"
#include "dialogs/preview.h"
#include "ui/dialog.h"

namespace zel::dialogs {

enum AreaControl : int {
    kXPositionField = 500,
    kYPositionField = 501,
    kWidthField = 502,
    kLengthField = 503,
    kUnitsList = 504,
    kSizeLabel = 505,
    kPreviewButton = 506,
};

// Typing in a field is limited to this many characters, and a typed text
// is read up to this many.
inline constexpr int kAreaFieldLimit = 7;
inline constexpr size_t kAreaTextLimit = 50;
// The library's texts of the three units (unit 0 to 2).
inline constexpr int kUnitTexts = 300;

// The area tag of a field, and the field of an area tag; 0 for others.
uint16_t FieldTag(int field);
int TagField(uint16_t tag);

class AreaDialog final : public ui::DialogLogic, private AreaFields {
public:
    AreaDialog(ZelDrvD *record, uint32_t options) : record_(record), options_(options) {}

    void OnInit(ui::Dialog &dialog) override;
    void OnCommand(ui::Dialog &dialog, int id, ui::Notify notify) override;
    void OnTimer(ui::Dialog &dialog, int timer) override;
    void OnMouse(ui::Dialog &dialog, int id, const ui::MouseEvent &event) override;
    void OnPaint(ui::Dialog &dialog, int id, ui::Canvas &canvas) override;
    void OnDestroy(ui::Dialog &dialog) override;

    // The unit the Units list selects (pixels with none selected).
    AreaUnit SelectedUnit(const ui::Dialog &dialog) const;
    // The field whose typed value was clamped and that the next OK
    // returns to; 0 for none.
    int pendingField() const { return pending_; }
    const AreaPreview &preview() const { return preview_; }

private:
    void ShowField(ui::Dialog &dialog, uint16_t tag) override;
    void ShowSize(ui::Dialog &dialog) override;
    // Writes a field's value to its tag; true when it had to be clamped.
    bool ApplyField(ui::Dialog &dialog, int field);
    // Applies the field left and the fields after it.
    void ApplyFrom(ui::Dialog &dialog, int field);
    void ShowAllFields(ui::Dialog &dialog);
    void Ok(ui::Dialog &dialog);
    void PreviewScan(ui::Dialog &dialog);
    // The mouse moved over the dialog: a refused OK is forgotten.
    void Forget() {
        pending_ = 0;
        okPressed_ = false;
    }

    ZelDrvD *record_;
    uint32_t options_;
    AreaPreview preview_;
    std::optional<AreaUnit> unitInEffect_;
    int pending_ = 0;
    bool okPressed_ = false;
    std::string firstUnitText_;
};

// The entry of ZM_AREA_DIALOG (and of the settings dialog's Area button):
// runs the scan area dialog for the driver of record above parent (an
// open library dialog's Handle(), an application's X11 window id, or 0),
// with the options of the settings dialog (ZEL_SETDLG_PREVIEW shows the
// preview; no other bit counts here). The driver's tags are read and
// written through record's own procedure.
//
// Answers 0 once the dialog has run, whether it ended with OK or Cancel,
// and ZERR_UNKNOWN when it could not be shown (no display, see
// ZelUiCanShow()): then nothing was changed. As the dialog opens, its
// preview takes over the callback armed with ZelAreaDialogSetCallback()
// (and disarms it), whether or not the preview is shown.
int32_t RunAreaDialog(ZelDrvD *record, uintptr_t parent, uintptr_t options);

}  // namespace zel::dialogs

#endif
