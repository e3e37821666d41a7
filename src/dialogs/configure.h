// The configure dialog (templates CONFIG0, CONFIG and CONFIG2): a driver's
// installation settings, chosen from at most two lists the driver
// publishes as tags.
//
//   tag 0x600  text; its choices are the labels of the lists, and their
//              number (0, 1 or 2) is the number of lists
//   tag 0x601  text; its choices are the entries of list 1 (control 106)
//   tag 0x602  text; its choices are the entries of list 2 (control 109)
//
// OK writes the chosen entries to their tags; Cancel writes nothing.
#ifndef ZEL_DIALOGS_CONFIGURE_H
#define ZEL_DIALOGS_CONFIGURE_H

#include <zel/driver.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialog.h"

namespace zel::dialogs {

enum ConfigureControl : int {
    kConfigureLabel1 = 105,
    kConfigureList1 = 106,
    kConfigureAbout = 107,
    kConfigureLabel2 = 108,
    kConfigureList2 = 109,
};

inline constexpr uint16_t kConfigureLabelsTag = 0x600;
inline constexpr uint16_t kConfigureSetting1Tag = 0x601;
inline constexpr uint16_t kConfigureSetting2Tag = 0x602;

// The template for record: CONFIG for one list, CONFIG2 for two, CONFIG0
// for any other count of tag 0x600's choices (or one that cannot be read).
const ui::DialogTemplate &ConfigureTemplate(ZelDrvD *record);

// The entry of entries that stands for the current setting: the one equal
// to it ignoring case, else the first that begins with it ignoring case;
// both searched from the second entry on, then the first. -1 for none.
int FindConfigurationEntry(const std::vector<std::string> &entries, std::string_view current);

class ConfigureDialog final : public ui::DialogLogic {
public:
    explicit ConfigureDialog(ZelDrvD *record) : record_(record) {}
    void OnInit(ui::Dialog &dialog) override;
    void OnCommand(ui::Dialog &dialog, int id, ui::Notify notify) override;

private:
    void FillList(ui::Dialog &dialog, int list, uint16_t tag);
    ZelDrvD *record_;
};

// The entry the default handler runs for ZM_CONFIGURE (and the settings
// dialog for an image filter): shows the dialog for record above parent
// and answers 0, however it ended (also when it could not be shown).
int32_t RunConfigure(ZelDrvD *record, uintptr_t parent);

}  // namespace zel::dialogs

#endif
