// The library's dialog templates. Captions of the form "&Name" mark the
// mnemonic letter. The templates carry sample texts where the dialog
// replaces a text at run time (a scanner's name, a version, a path): those
// samples are not part of what the dialogs show.

#include <strings.h>

#include <array>

#include "ui/template.h"

namespace zel::ui {
namespace {

// Describes thirteen dialogs as constant data: a control list gives each control an id, a kind, a
// caption, style bits and a rectangle in dialog units, and a DialogTemplate joins the list to a
// name, a title and a size. FindTemplate and AllTemplates both read kAll, so a dialog missing from
// that table cannot be found. A Window built from a template keeps its controls in the order of
// the list, so the order matters as well as the ids. S is for controls that need no lookup by id:
// Window::IndexOf refuses kStaticId, so several controls may share it.
constexpr int S = kStaticId;

// ---- About and configure --------------------------------------------------

constexpr ControlTemplate kAboutBox[] = {
    {109, Kind::Label, "Scanner Model", kCentered, {7, 7, 194, 8}},
    {111, Kind::Label, "Version 1.0", kCentered, {7, 19, 194, 8}},
    {112, Kind::Label, "Copyright", kCentered, {7, 31, 194, 8}},
    {S, Kind::Rule, "", 0, {7, 45, 194, 2}},
    {108, Kind::Label, "Interface", kCentered, {7, 51, 194, 8}},
    {114, Kind::Label, "Library Version 1.0", kCentered, {7, 63, 194, 8}},
    {113, Kind::Label, "Copyright", kCentered, {7, 75, 194, 8}},
    {kIdOk, Kind::Button, "OK", kDefaultButton, {79, 91, 50, 14}},
};

// There is no Cancel button here, so on Escape Window::PressKey finds no control for kIdCancel and
// sends that id straight to the dialog's logic. A handler has to cover kIdCancel as well as kIdOk.
constexpr ControlTemplate kConfig0[] = {
    {105, Kind::Label,
     "This scanner has no user settable installation or configuration options.  If you need to "
     "change the scanner's settings, please refer to your scanner's manual for configuration "
     "options.",
     kWrap, {7, 7, 236, 34}},
    {kIdOk, Kind::Button, "OK", kDefaultButton, {139, 47, 50, 14}},
    {107, Kind::Button, "&About...", 0, {193, 47, 50, 14}},
};

// Window::Initialize walks the list from the top to find the first focus, so the port list is
// considered before OK and the other buttons.
constexpr ControlTemplate kConfig[] = {
    {105, Kind::Label, "Scanner Port:", 0, {7, 7, 231, 8}},
    {106, Kind::ListBox, "", 0, {7, 18, 231, 36}},
    {kIdOk, Kind::Button, "OK", kDefaultButton, {79, 59, 50, 14}},
    {kIdCancel, Kind::Button, "Cancel", 0, {133, 59, 50, 14}},
    {107, Kind::Button, "&About...", 0, {188, 59, 50, 14}},
};

// Ids need to be unique within one list only: 109 is a list box here and a label in kAboutBox.
// 105, 106 and 107 keep the roles they have in kConfig, so code that fills the port list can
// address either dialog.
constexpr ControlTemplate kConfig2[] = {
    {105, Kind::Label, "Scanner Port:", 0, {7, 7, 236, 8}},
    {106, Kind::ListBox, "", 0, {7, 18, 236, 44}},
    {108, Kind::Label, "Interface Card:", 0, {7, 68, 236, 8}},
    {109, Kind::ListBox, "", 0, {7, 79, 236, 44}},
    {kIdOk, Kind::Button, "OK", kDefaultButton, {84, 133, 50, 14}},
    {kIdCancel, Kind::Button, "Cancel", 0, {138, 133, 50, 14}},
    {107, Kind::Button, "&About...", 0, {193, 133, 50, 14}},
};

// ---- Scanner settings and scan area -------------------------------------

constexpr ControlTemplate kSetScanParam[] = {
    {120, Kind::Label, "&Mode:", 0, {7, 9, 60, 8}},
    {101, Kind::DropList, "", 0, {70, 7, 112, 12}},
    {124, Kind::Label, "D&ither:", 0, {7, 25, 60, 8}},
    {105, Kind::DropList, "", 0, {70, 23, 112, 12}},
    {122, Kind::Label, "Dots pe&r inch:", 0, {7, 41, 60, 8}},
    {103, Kind::ComboBox, "", 0, {70, 39, 112, 12}},
    {126, Kind::Label, "&Page Size:", 0, {7, 57, 60, 8}},
    {107, Kind::DropList, "", 0, {70, 55, 112, 12}},
    {200, Kind::GroupBox, "&Brightness", 0, {190, 4, 183, 45}},
    {201, Kind::RadioButton, "Manual", kGroupStart, {197, 15, 48, 10}},
    {202, Kind::RadioButton, "Automatic", 0, {197, 31, 48, 10}},
    {203, Kind::HScrollBar, "", 0, {250, 15, 82, 10}},
    {204, Kind::Label, "50%", 0, {336, 16, 32, 8}},
    {207, Kind::Button, "Dar&ken", 0, {250, 30, 38, 13}},
    {206, Kind::Button, "&Norm", 0, {292, 30, 38, 13}},
    {205, Kind::Button, "&Lighten", 0, {334, 30, 38, 13}},
    {300, Kind::GroupBox, "&Contrast", 0, {190, 52, 183, 36}},
    {301, Kind::RadioButton, "Manual", kGroupStart, {197, 63, 48, 10}},
    {302, Kind::RadioButton, "Automatic", 0, {197, 75, 48, 10}},
    {303, Kind::HScrollBar, "", 0, {250, 63, 82, 10}},
    {304, Kind::Label, "50%", 0, {336, 64, 32, 8}},
    {kIdOk, Kind::Button, "OK", kDefaultButton, {7, 95, 50, 14}},
    {400, Kind::Button, "&Default", 0, {61, 95, 50, 14}},
    {kIdCancel, Kind::Button, "Cancel", 0, {115, 95, 50, 14}},
    {404, Kind::Button, "&Area...", 0, {169, 95, 50, 14}},
    {401, Kind::Button, "M&ore...", 0, {223, 95, 50, 14}},
    {405, Kind::Button, "&Filters...", kHidden | kDisabled, {277, 95, 50, 14}},
    {403, Kind::Label, "Library Version", 0, {7, 114, 366, 8}},
    {402, Kind::Label, "Driver Version", 0, {7, 124, 366, 8}},
    {140, Kind::GroupBox, "Region Selection", 0, {7, 134, 366, 25}},
    {145, Kind::Label, "Re&gion:", 0, {14, 146, 30, 8}},
    {141, Kind::DropList, "", 0, {46, 144, 122, 12}},
    {601, Kind::Label, "Additional Regions:", 0, {175, 146, 70, 8}},
    {146, Kind::Label, "Front:", 0, {248, 146, 24, 8}},
    {142, Kind::Edit, "", 0, {273, 144, 28, 12}},
    {147, Kind::Label, "Back:", 0, {309, 146, 22, 8}},
    {143, Kind::Edit, "", 0, {333, 144, 28, 12}},
};

// Each of the five input fields follows its label, whose id is the field's plus 1000, as 1504 goes
// with 504. The units list is sorted, so an item's index need not follow the order of adding.
// Control 550 is custom: Window::Attach gets it a canvas, and the dialog's OnPaint has to fill it.
constexpr ControlTemplate kSetScanArea[] = {
    {1504, Kind::Label, "&Units", 0, {7, 9, 40, 8}},
    {504, Kind::DropList, "", kSorted, {50, 7, 72, 12}},
    {1500, Kind::Label, "&X Position:", 0, {7, 27, 50, 8}},
    {500, Kind::Edit, "", 0, {60, 25, 62, 12}},
    {1501, Kind::Label, "&Y Position:", 0, {7, 43, 50, 8}},
    {501, Kind::Edit, "", 0, {60, 41, 62, 12}},
    {1502, Kind::Label, "&Width:", 0, {7, 59, 50, 8}},
    {502, Kind::Edit, "", 0, {60, 57, 62, 12}},
    {1503, Kind::Label, "&Length:", 0, {7, 75, 50, 8}},
    {503, Kind::Edit, "", 0, {60, 73, 62, 12}},
    {111, Kind::Label, "Uncompressed Size:", 0, {7, 93, 66, 8}},
    {505, Kind::Label, "0", kRightAligned, {74, 93, 38, 8}},
    {112, Kind::Label, "K", 0, {114, 93, 8, 8}},
    {kIdOk, Kind::Button, "OK", kDefaultButton, {7, 111, 36, 14}},
    {kIdCancel, Kind::Button, "Cancel", 0, {47, 111, 36, 14}},
    {506, Kind::Button, "&Preview", 0, {87, 111, 36, 14}},
    {550, Kind::Custom, "Area Preview", kBorder, {130, 7, 98, 118}, "ZelAreaPreview"},
};

// ---- Scanner selection and adding scanners --------------------------------

constexpr ControlTemplate kScannerSetup[] = {
    {S, Kind::Label, "&Scanner:", 0, {7, 7, 100, 8}},
    {101, Kind::ListBox, "", kSorted, {7, 18, 170, 95}},
    {kIdOk, Kind::Button, "OK", kDefaultButton, {184, 18, 50, 14}},
    {kIdCancel, Kind::Button, "Cancel", 0, {184, 35, 50, 14}},
    {102, Kind::Button, "&Add...", 0, {184, 58, 50, 14}},
    {103, Kind::Button, "Se&tup...", 0, {184, 75, 50, 14}},
    {104, Kind::Button, "&Filters...", 0, {184, 92, 50, 14}},
};

// The label carries S, so SetText cannot reach it and its wording stays as the localized caption.
// The path field starts out empty until the dialog fills it.
constexpr ControlTemplate kAddScanner1[] = {
    {S, Kind::Label, "Insert disk containing scanner drivers in:", 0, {7, 7, 180, 8}},
    {100, Kind::Edit, "", 0, {7, 19, 180, 12}},
    {kIdOk, Kind::Button, "OK", kDefaultButton, {192, 7, 50, 14}},
    {kIdCancel, Kind::Button, "Cancel", 0, {192, 24, 50, 14}},
};

// The list sorts as it is filled: with "beta" present, adding "Alpha" returns 0 and moves "beta"
// to 1. Positions remembered while filling go stale, so tie values to the items through their
// data.
constexpr ControlTemplate kAddScanner2[] = {
    {S, Kind::Label, "&Add Scanner:", 0, {7, 7, 100, 8}},
    {101, Kind::ListBox, "", kSorted, {7, 18, 180, 80}},
    {kIdOk, Kind::Button, "OK", kDefaultButton, {192, 18, 50, 14}},
    {kIdCancel, Kind::Button, "Cancel", 0, {192, 35, 50, 14}},
};

// Stop is the default button and also has the id kIdCancel, so Enter and Escape both press it. The
// progress bar is a custom control, which Window::Initialize passes over when it looks for the
// first focus.
constexpr ControlTemplate kSaveProgress[] = {
    {106, Kind::Label, "C:\\SCANNERS\\DRIVER.ZLN", 0, {7, 7, 200, 8}},
    {101, Kind::Custom, "", kBorder | kNoFocus, {7, 20, 200, 10}, "ZelProgressBar"},
    {102, Kind::Label, "0 %", kCentered, {7, 34, 200, 8}},
    {kIdCancel, Kind::Button, "Stop", kDefaultButton, {82, 47, 50, 14}},
};

// ---- Filter selection -----------------------------------------------------

constexpr ControlTemplate kFilterSelection[] = {
    {S, Kind::Label, "Available &Filters", 0, {7, 7, 110, 8}},
    {100, Kind::ListBox, "", kSorted | kMultiSelect, {7, 18, 110, 100}},
    {102, Kind::Button, "&Add >>", 0, {124, 30, 56, 14}},
    {103, Kind::Button, "<< &Remove", 0, {124, 48, 56, 14}},
    {106, Kind::Button, "Se&t Defaults...", 0, {124, 72, 56, 14}},
    {99, Kind::Button, "&Help", kDisabled, {124, 90, 56, 14}},
    {S, Kind::Label, "&Selected Filters", 0, {187, 7, 106, 8}},
    {101, Kind::ListBox, "", 0, {187, 18, 106, 100}},
    {104, Kind::Button, "Move &Up", 0, {187, 123, 50, 14}},
    {105, Kind::Button, "Move &Down", 0, {243, 123, 50, 14}},
    {kIdOk, Kind::Button, "OK", kDefaultButton, {7, 123, 50, 14}},
    {kIdCancel, Kind::Button, "Cancel", 0, {61, 123, 50, 14}},
};

// Its list has the same id, 101, as the selected filters in kFilterSelection, and is unsorted too,
// so the items stand in the order they were added. Without a Cancel button, Escape reaches the
// logic as a bare kIdCancel.
constexpr ControlTemplate kFilterSelection2[] = {
    {S, Kind::Label, "&Selected Filters", 0, {7, 7, 150, 8}},
    {101, Kind::ListBox, "", 0, {7, 18, 150, 70}},
    {107, Kind::Button, "Se&ttings...", 0, {164, 18, 50, 14}},
    {kIdOk, Kind::Button, "OK", kDefaultButton, {164, 35, 50, 14}},
};

// ---- The installer's question for a text ----------------------------------

constexpr ControlTemplate kGetInformation[] = {
    {101, Kind::Label, "Enter the information:", kWrap, {7, 7, 220, 24}},
    {102, Kind::Edit, "", 0, {7, 34, 220, 12}},
    {kIdOk, Kind::Button, "OK", kDefaultButton, {92, 52, 50, 14}},
};

// The two numbers are the client width and height in dialog units, and they have to follow the
// controls: across, 7 + 194 + 7 = 208; down, OK ends at 91 + 14 = 105, which leaves 6 of the 111.
constexpr DialogTemplate kAboutBoxDialog{"ABOUTBOX", "About", 208, 111, kAboutBox};
// The four configuration and about dialogs differ by name, while three of them share the title
// "Configure", so a title does not identify a dialog.
constexpr DialogTemplate kConfig0Dialog{"CONFIG0", "Configure", 250, 68, kConfig0};
constexpr DialogTemplate kConfigDialog{"CONFIG", "Configure", 245, 79, kConfig};
constexpr DialogTemplate kConfig2Dialog{"CONFIG2", "Configure", 250, 154, kConfig2};
// The radio buttons lack kAutoCheck, so a click changes no check mark by itself: the logic must
// set one of a pair and clear the other with SetCheck. Button 405 starts both hidden and disabled,
// and it takes input only after both Show and Enable.
constexpr DialogTemplate kSetScanParamDialog{"SETSCANPARAM", "Scanner Settings", 380, 162,
                                             kSetScanParam};
constexpr DialogTemplate kSetScanAreaDialog{"SETSCANAREA", "Set Scanning Area", 235, 132,
                                            kSetScanArea};
constexpr DialogTemplate kScannerSetupDialog{"ZELSCANNERSETUP", "Scanner Selection", 241, 120,
                                             kScannerSetup};
constexpr DialogTemplate kAddScanner1Dialog{"ZELADDSCANNER1", "Add Scanner", 249, 42, kAddScanner1};
constexpr DialogTemplate kAddScanner2Dialog{"ZELADDSCANNER2", "Add Scanner", 249, 105, kAddScanner2};
constexpr DialogTemplate kSaveProgressDialog{"SAVEPROGRESSDLG", "Loading Driver Names", 214, 68,
                                             kSaveProgress};
// The available list is sorted and allows several selected items, so read it with IsItemSelected,
// as Selection returns just the first. The selected list has neither style: it keeps the order of
// insertion, which Move Up and Move Down depend on.
constexpr DialogTemplate kFilterSelectionDialog{"ZELFILTERSELECTION", "Filter Selection", 300, 144,
                                                kFilterSelection};
constexpr DialogTemplate kFilterSelection2Dialog{"ZELFILTERSELECTION2", "Filter Selection", 221, 95,
                                                 kFilterSelection2};
// The name is the text "100", not a number, and has to be passed to FindTemplate as a string.
constexpr DialogTemplate kGetInformationDialog{"100", "Get Information", 234, 73, kGetInformation};

// The size is written out and must match the entries: a fourteenth entry would not compile, while
// a size larger than the list would leave null pointers at the end, which FindTemplate would
// dereference.
constexpr std::array<const DialogTemplate *, 13> kAll{
    &kAboutBoxDialog,     &kConfig0Dialog,         &kConfigDialog,          &kConfig2Dialog,
    &kSetScanParamDialog, &kSetScanAreaDialog,     &kScannerSetupDialog,    &kAddScanner1Dialog,
    &kAddScanner2Dialog,  &kSaveProgressDialog,    &kFilterSelectionDialog, &kFilterSelection2Dialog,
    &kGetInformationDialog,
};

}  // namespace

// Searches kAll from the front and ignores case, so "aboutbox" finds ABOUTBOX. An unknown or empty
// name gives null, which callers must test. The result points to static data and is not to be
// freed.
const DialogTemplate *FindTemplate(std::string_view name) {
    for (const DialogTemplate *t : kAll) {
        std::string_view own(t->name);
        // Comparing the sizes first keeps "CONFIG" from matching CONFIG2, and bounds the
        // comparison, since a string_view need not end in a zero byte.
        if (own.size() == name.size() && strncasecmp(own.data(), name.data(), own.size()) == 0) return t;
    }
    return nullptr;
}

// The span refers to the static table, so it stays valid for the life of the program, in the order
// of kAll.
std::span<const DialogTemplate *const> AllTemplates() { return kAll; }

}  // namespace zel::ui
