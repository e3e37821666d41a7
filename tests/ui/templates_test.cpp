// The dialog templates: every one the dialogs need is there with the
// controls their logic addresses, and every template is well formed.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ui/template.h"

namespace zel::ui {
namespace {

// One control a template must hold. It is looked up by id, so its place in the template's own list
// doesn't matter; kind is compared exactly.
struct Expected {
    int id;
    Kind kind;
    const char *caption;  // null: any (a sample the dialog replaces)
};

// What one template must look like. A null title is not compared, as for the CONFIG dialogs; cx
// and cy must match exactly, in the same dialog units as the controls' rectangles. The controls
// listed are a minimum: a further control in the template raises no failure here.
struct TemplateCase {
    const char *name;
    const char *title;
    int cx, cy;
    std::vector<Expected> controls;
};

// Built on the first call and returned by reference afterwards. It needs one entry per template
// with no name repeated, because the first test also compares its size with the number of
// templates. A new dialog therefore needs a new entry here.
const std::vector<TemplateCase> &Cases() {
    static const std::vector<TemplateCase> cases = {
        {"ABOUTBOX", "About", 208, 111,
         {{109, Kind::Label, nullptr}, {111, Kind::Label, nullptr}, {112, Kind::Label, nullptr},
          {108, Kind::Label, nullptr}, {114, Kind::Label, nullptr}, {113, Kind::Label, nullptr},
          {kIdOk, Kind::Button, "OK"}}},
        {"CONFIG0", nullptr, 250, 68,
         {{kIdOk, Kind::Button, "OK"},
          {107, Kind::Button, "&About..."},
          {105, Kind::Label,
           "This scanner has no user settable installation or configuration options.  If you need to "
           "change the scanner's settings, please refer to your scanner's manual for configuration "
           "options."}}},
        {"CONFIG", nullptr, 245, 79,
         {{105, Kind::Label, nullptr}, {106, Kind::ListBox, ""}, {kIdOk, Kind::Button, "OK"},
          {kIdCancel, Kind::Button, "Cancel"}, {107, Kind::Button, "&About..."}}},
        {"CONFIG2", nullptr, 250, 154,
         {{105, Kind::Label, nullptr}, {106, Kind::ListBox, ""}, {108, Kind::Label, nullptr},
          {109, Kind::ListBox, ""}, {kIdOk, Kind::Button, "OK"}, {kIdCancel, Kind::Button, "Cancel"},
          {107, Kind::Button, "&About..."}}},
        {"SETSCANPARAM", "Scanner Settings", 380, 162,
         {{120, Kind::Label, "&Mode:"},        {101, Kind::DropList, ""},     {124, Kind::Label, "D&ither:"},
          {105, Kind::DropList, ""},           {122, Kind::Label, "Dots pe&r inch:"},
          {103, Kind::ComboBox, ""},           {126, Kind::Label, "&Page Size:"},
          {107, Kind::DropList, ""},           {200, Kind::GroupBox, "&Brightness"},
          {201, Kind::RadioButton, "Manual"},  {202, Kind::RadioButton, "Automatic"},
          {203, Kind::HScrollBar, ""},         {204, Kind::Label, "50%"},
          {207, Kind::Button, "Dar&ken"},      {206, Kind::Button, "&Norm"},
          {205, Kind::Button, "&Lighten"},     {300, Kind::GroupBox, "&Contrast"},
          {301, Kind::RadioButton, "Manual"},  {302, Kind::RadioButton, "Automatic"},
          {303, Kind::HScrollBar, ""},         {304, Kind::Label, "50%"},
          {140, Kind::GroupBox, "Region Selection"}, {145, Kind::Label, "Re&gion:"},
          {141, Kind::DropList, ""},           {601, Kind::Label, "Additional Regions:"},
          {146, Kind::Label, "Front:"},        {142, Kind::Edit, ""},
          {147, Kind::Label, "Back:"},         {143, Kind::Edit, ""},
          {kIdOk, Kind::Button, "OK"},         {400, Kind::Button, "&Default"},
          {kIdCancel, Kind::Button, "Cancel"}, {404, Kind::Button, "&Area..."},
          {401, Kind::Button, "M&ore..."},     {405, Kind::Button, "&Filters..."},
          {403, Kind::Label, nullptr},         {402, Kind::Label, nullptr}}},
        {"SETSCANAREA", "Set Scanning Area", 235, 132,
         {{1504, Kind::Label, "&Units"},      {504, Kind::DropList, ""},
          {1500, Kind::Label, "&X Position:"}, {500, Kind::Edit, ""},
          {1501, Kind::Label, "&Y Position:"}, {501, Kind::Edit, ""},
          {1502, Kind::Label, "&Width:"},      {502, Kind::Edit, ""},
          {1503, Kind::Label, "&Length:"},     {503, Kind::Edit, ""},
          {111, Kind::Label, "Uncompressed Size:"}, {505, Kind::Label, "0"},
          {112, Kind::Label, "K"},             {kIdOk, Kind::Button, "OK"},
          {kIdCancel, Kind::Button, "Cancel"}, {550, Kind::Custom, "Area Preview"}}},
        {"ZELSCANNERSETUP", "Scanner Selection", 241, 120,
         {{101, Kind::ListBox, ""}, {kIdOk, Kind::Button, "OK"}, {kIdCancel, Kind::Button, "Cancel"},
          {102, Kind::Button, "&Add..."}, {103, Kind::Button, "Se&tup..."}, {104, Kind::Button, "&Filters..."}}},
        {"ZELADDSCANNER1", "Add Scanner", 249, 42,
         {{100, Kind::Edit, ""}, {kIdOk, Kind::Button, "OK"}, {kIdCancel, Kind::Button, "Cancel"}}},
        {"ZELADDSCANNER2", "Add Scanner", 249, 105,
         {{101, Kind::ListBox, ""}, {kIdOk, Kind::Button, "OK"}, {kIdCancel, Kind::Button, "Cancel"}}},
        {"SAVEPROGRESSDLG", "Loading Driver Names", 214, 68,
         {{106, Kind::Label, nullptr}, {101, Kind::Custom, ""}, {102, Kind::Label, nullptr},
          {kIdCancel, Kind::Button, "Stop"}}},
        {"ZELFILTERSELECTION", "Filter Selection", 300, 144,
         {{100, Kind::ListBox, ""}, {101, Kind::ListBox, ""}, {102, Kind::Button, "&Add >>"},
          {103, Kind::Button, "<< &Remove"}, {104, Kind::Button, "Move &Up"}, {105, Kind::Button, "Move &Down"},
          {106, Kind::Button, "Se&t Defaults..."}, {99, Kind::Button, "&Help"}, {kIdOk, Kind::Button, "OK"},
          {kIdCancel, Kind::Button, "Cancel"}}},
        {"ZELFILTERSELECTION2", "Filter Selection", 221, 95,
         {{101, Kind::ListBox, ""}, {107, Kind::Button, "Se&ttings..."}, {kIdOk, Kind::Button, "OK"}}},
        {"100", "Get Information", 234, 73,
         {{101, Kind::Label, nullptr}, {102, Kind::Edit, ""}, {kIdOk, Kind::Button, "OK"}}},
    };
    return cases;
}

// Returns the first control with this id, or null if there is none. The pointer leads into the
// template's own controls, so nothing is copied or owned. Labels that share kStaticId can't be
// told apart this way: a search for that id stops at the first one.
const ControlTemplate *Control(const DialogTemplate &t, int id) {
    for (const ControlTemplate &c : t.controls)
        if (c.id == id) return &c;
    return nullptr;
}

TEST(Templates, EachDialogHasTheControlsItsLogicAddresses) {
    for (const TemplateCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        // The two ASSERT checks in this loop guard the pointers used after them. A failed one
        // leaves the whole test at once, so the remaining templates go unchecked until it passes.
        const DialogTemplate *t = FindTemplate(c.name);
        ASSERT_NE(t, nullptr);
        if (c.title) {
            EXPECT_STREQ(t->title, c.title);
        }
        EXPECT_EQ(t->cx, c.cx);
        EXPECT_EQ(t->cy, c.cy);
        for (const Expected &e : c.controls) {
            const ControlTemplate *control = Control(*t, e.id);
            ASSERT_NE(control, nullptr) << e.id;
            EXPECT_EQ(control->kind, e.kind) << e.id;
            // An empty string is still compared: list box 106 of CONFIG must have the caption "",
            // while label 105 there has null and may say anything.
            if (e.caption) {
                EXPECT_STREQ(control->caption, e.caption) << e.id;
            }
        }
    }
    // The loop has found a template for each case, so with distinct case names equal counts mean
    // that no template was left out. A fourteenth template without a case would fail here, 14
    // against 13.
    EXPECT_EQ(AllTemplates().size(), Cases().size()) << "a template without a case here";
}

// Covers the style bits that the first test doesn't look at: what is set, and for two lists what
// must stay clear.
TEST(Templates, StylesTheDialogsRelyOn) {
    struct Case {
        const char *dialog;
        int id;
        uint32_t style;
    } cases[] = {
        {"ABOUTBOX", kIdOk, kDefaultButton},
        {"ABOUTBOX", 109, kCentered},
        {"CONFIG", kIdOk, kDefaultButton},
        {"SETSCANPARAM", 405, kHidden},
        {"SETSCANAREA", 504, kSorted},
        {"SETSCANAREA", 505, kRightAligned},
        {"ZELSCANNERSETUP", 101, kSorted},
        {"ZELADDSCANNER2", 101, kSorted},
        {"SAVEPROGRESSDLG", 101, kBorder | kNoFocus},
        {"ZELFILTERSELECTION", 100, kSorted | kMultiSelect},
        {"ZELFILTERSELECTION", 99, kDisabled},
    };
    for (const Case &c : cases) {
        const ControlTemplate *control = Control(*FindTemplate(c.dialog), c.id);
        ASSERT_NE(control, nullptr) << c.dialog << " " << c.id;
        // Masking first means that the bits named must all be set while further ones are ignored.
        // For kBorder | kNoFocus a control with only one of the two fails, and a control with both
        // and a third style passes.
        EXPECT_EQ(control->style & c.style, c.style) << c.dialog << " " << c.id;
    }
    // The class name is what tells one custom control from another, since their kind is the same.
    EXPECT_STREQ(Control(*FindTemplate("SETSCANAREA"), 550)->className, "ZelAreaPreview");
    // The order of the entries carries meaning in these two lists, and kSorted would rearrange
    // them alphabetically, so the bit must be absent.
    EXPECT_EQ(Control(*FindTemplate("ZELFILTERSELECTION"), 101)->style & kSorted, 0u) << "chain order";
    EXPECT_EQ(Control(*FindTemplate("CONFIG"), 106)->style & kSorted, 0u) << "choice order";
}

// Rules that hold for a template whatever its dialog does. It walks AllTemplates() and not
// Cases(), so a new template is checked here even before it has a case.
TEST(Templates, EveryTemplateIsWellFormed) {
    for (const DialogTemplate *t : AllTemplates()) {
        SCOPED_TRACE(t->name);
        // Both are started afresh for each template: ids need to be unique only within one dialog,
        // and the default buttons are counted per dialog.
        std::set<int> ids;
        int defaults = 0;
        for (const ControlTemplate &c : t->controls) {
            // kStaticId may repeat, since labels that are never addressed share it. Another id
            // must occur once, because a lookup such as Control() stops at the first match and
            // would never reach the second.
            if (c.id != kStaticId) {
                EXPECT_TRUE(ids.insert(c.id).second) << "id " << c.id << " twice";
            }
            EXPECT_GT(c.units.cx, 0) << c.id;
            EXPECT_GT(c.units.cy, 0) << c.id;
            EXPECT_GE(c.units.x, 0) << c.id;
            EXPECT_GE(c.units.y, 0) << c.id;
            // A control may end exactly on the dialog's edge. In a dialog 250 units wide a right
            // edge of 250 passes and 251 fails.
            EXPECT_LE(c.units.right(), t->cx) << "control " << c.id << " leaves the dialog";
            EXPECT_LE(c.units.bottom(), t->cy) << "control " << c.id << " leaves the dialog";
            // A control without text has an empty caption, not a null one, so that readers can use
            // it as a string without a check.
            EXPECT_NE(c.caption, nullptr) << c.id;
            if (c.style & kDefaultButton) ++defaults;
            // Holds in both directions: a custom control must name its class, and a control of
            // another kind must not.
            EXPECT_EQ(c.kind == Kind::Custom, c.className != nullptr) << c.id;
        }
        // None is allowed too, so a dialog doesn't have to mark a default button.
        EXPECT_LE(defaults, 1) << "one default button at most";
    }
}

// The pointers are compared, not the contents: both spellings must lead to the same template
// object. The last two checks show that a name has to match as a whole, so a mere beginning such
// as "ABOUT" finds nothing, and neither does an empty name.
TEST(Templates, NamesAreFoundIgnoringCase) {
    EXPECT_EQ(FindTemplate("aboutbox"), FindTemplate("ABOUTBOX"));
    EXPECT_EQ(FindTemplate("SaveProgressDlg"), FindTemplate("SAVEPROGRESSDLG"));
    EXPECT_EQ(FindTemplate("ABOUT"), nullptr);
    EXPECT_EQ(FindTemplate(""), nullptr);
}

}  // namespace
}  // namespace zel::ui
