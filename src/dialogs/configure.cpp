#include "dialogs/configure.h"

#include <zel/limits.h>
#include <zel/messages.h>
#include <zel/tags.h>

#include "dialogs/texts.h"
#include "ui/run.h"

namespace zel::dialogs {
namespace {

// The current text of a setting is read with at most this many bytes, and
// an entry is written with at most a driver text's.
constexpr uint16_t kCurrentTextSize = 130;

}  // namespace

const ui::DialogTemplate &ConfigureTemplate(ZelDrvD *record) {
    const char *name = "CONFIG0";
    switch (ChoiceCount(record, kConfigureLabelsTag).value_or(0)) {
    case 1: name = "CONFIG"; break;
    case 2: name = "CONFIG2"; break;
    default: break;
    }
    return *ui::FindTemplate(name);
}

int FindConfigurationEntry(const std::vector<std::string> &entries, std::string_view current) {
    size_t n = entries.size();
    // The search starts after the first entry and comes round to it last.
    // An equal entry wins over one that only begins with the text, so that
    // "USB" does not choose "USB 2.0" listed before it.
    for (size_t step = 0; step < n; ++step) {
        size_t i = (step + 1) % n;
        if (EqualIgnoringCase(entries[i], current)) return static_cast<int>(i);
    }
    for (size_t step = 0; step < n; ++step) {
        size_t i = (step + 1) % n;
        if (BeginsIgnoringCase(entries[i], current)) return static_cast<int>(i);
    }
    return -1;
}

void ConfigureDialog::FillList(ui::Dialog &dialog, int list, uint16_t tag) {
    std::vector<std::string> entries;
    uint16_t count = ChoiceCount(record_, tag).value_or(0);
    for (uint16_t i = 0; i < count; ++i) {
        if (auto text = ChoiceText(record_, tag, i)) {
            dialog.AddItem(list, *text);
            entries.push_back(*text);
        }
    }
    // A setting that cannot be read leaves the list without a selection.
    if (auto current = TagText(record_, tag, kCurrentTextSize)) {
        int entry = FindConfigurationEntry(entries, *current);
        if (entry >= 0) dialog.Select(list, entry);
    }
}

void ConfigureDialog::OnInit(ui::Dialog &dialog) {
    std::string name = DriverString(record_, 129);
    if (!name.empty() && name.front() == '+') {
        dialog.SetTitle(name.substr(1));
        dialog.SetText(kConfigureLabel1, LibraryString(132));
    } else {
        dialog.SetTitle(name);
    }
    if (ChoiceCount(record_, kConfigureLabelsTag).value_or(0) >= 1) {
        dialog.SetText(kConfigureLabel1, ChoiceText(record_, kConfigureLabelsTag, 0).value_or(""));
        FillList(dialog, kConfigureList1, kConfigureSetting1Tag);
    }
    if (ChoiceCount(record_, kConfigureLabelsTag).value_or(0) >= 2) {
        dialog.SetText(kConfigureLabel2, ChoiceText(record_, kConfigureLabelsTag, 1).value_or(""));
        FillList(dialog, kConfigureList2, kConfigureSetting2Tag);
    }
}

void ConfigureDialog::OnCommand(ui::Dialog &dialog, int id, ui::Notify notify) {
    if (notify != ui::Notify::Clicked) return;
    switch (id) {
    case ui::kIdOk: {
        struct Setting {
            int list;
            uint16_t tag;
        };
        for (Setting setting : {Setting{kConfigureList1, kConfigureSetting1Tag},
                                Setting{kConfigureList2, kConfigureSetting2Tag}}) {
            int selected = dialog.Selection(setting.list);
            if (!dialog.Has(setting.list) || selected < 0) continue;
            std::string text = dialog.ItemText(setting.list, selected);
            if (text.size() > ZEL_TEXT_SIZE - 1) text.resize(ZEL_TEXT_SIZE - 1);
            // What the driver makes of a failing write is its own affair.
            ZelTagSetAscii(record_, setting.tag, text.c_str());
        }
        dialog.End(ui::kIdOk);
        break;
    }
    case ui::kIdCancel:
        dialog.End(ui::kIdCancel);
        break;
    case kConfigureAbout:
        ZelDrvSend(record_, ZM_ABOUT_BOX, dialog.Handle(), 0);
        break;
    default:
        break;
    }
}

int32_t RunConfigure(ZelDrvD *record, uintptr_t parent) {
    ConfigureDialog logic(record);
    ui::RunModal(ConfigureTemplate(record), logic, parent);
    return 0;
}

}  // namespace zel::dialogs
