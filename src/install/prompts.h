// The installer's own prompts: what the library shows when the
// application did not answer a prompt itself (ZelInstallDriver, or a
// prompt left unanswered).
//
// Every question goes through the UI layer's prompt (<zel/ui.h>): an
// application's prompt procedure answers it when one is set, else the
// library's message box or "Get Information" dialog asks it, else (nothing
// can be shown) it takes the answer that commits to nothing: No, OK, the
// default text. A directory question asked by the library's own dialog
// checks the answer before it takes it (see DirectoryQuestion).
#ifndef ZEL_INSTALL_PROMPTS_H
#define ZEL_INSTALL_PROMPTS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace zel::install::prompts {

enum class Kind {
    YesNo,    // Yes and No buttons
    Message,  // an OK button
    Input,    // the "Get Information" dialog: the text, an edit field, OK
};

struct Request {
    Kind kind = Kind::Message;
    uintptr_t owner = 0;   // the window that owns it (messages), 0 for none
    std::string caption;   // the script's title, else the kind's own
    std::string text;
    bool defaultYes = true;   // YesNo: Yes is the default button
    std::string defaultText;  // Input
    bool directory = false;   // Input: the answer names a directory
    std::string base;         // Input: where a relative directory lies
};

struct Reply {
    bool yes = false;  // YesNo
    std::string text;  // Input
};

// The captions when the script has no title.
inline constexpr const char *kInfoCaption = "Info";
inline constexpr const char *kInputCaption = "Enter a string";

// The texts of the directory checks of the input dialog.
inline constexpr const char *kFileExistsText = "A file already exists with that name";
inline constexpr const char *kFileExistsCaption = "Error";
inline constexpr const char *kCreateText =
    "The directory specified does not exist.  Would you like to create it?";
inline constexpr const char *kCreateCaption = "Create Dir";
inline constexpr const char *kCreateFailedText = "Couldn't create directory.";

// Asks the question and waits for its answer. Returns 0 with *reply
// filled, or ZERR_NO_MEMORY.
int32_t Ask(const Request &request, Reply *reply);

// What the input dialog's OK finds for a directory answer (relative names
// taken in base).
enum class DirectoryCheck {
    Exists,      // an existing directory: accepted
    NamesAFile,  // a file has that name: kFileExistsText, and the dialog stays
    Missing,     // nothing has that name: kCreateText asks whether to make it
};
DirectoryCheck CheckDirectory(std::string_view text, std::string_view base);

}  // namespace zel::install::prompts

#endif
