// The installer's own prompts: what the library shows when the
// application did not answer a prompt itself (ZelInstallDriver, or a
// prompt left unanswered).
//
// Every question of the installer goes through Ask. An application that
// steps a job answers the prompts first, through the job's properties;
// only what it leaves unanswered comes here.
#ifndef ZEL_INSTALL_PROMPTS_H
#define ZEL_INSTALL_PROMPTS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace zel::install::prompts {

enum class Kind {
    YesNo,    // Yes and No buttons, the default one first
    Message,  // an OK button
    Input,    // the "Get Information" dialog: the text, an edit field, OK
};

struct Request {
    Kind kind = Kind::Message;
    uintptr_t owner = 0;   // the window that owns it (messages), 0 for none
    std::string caption;   // the script's title, else the kind's own
    std::string text;
    bool defaultYes = true;   // YesNo
    std::string defaultText;  // Input
    bool directory = false;   // Input: the answer names a directory
};

struct Reply {
    bool yes = false;  // YesNo
    std::string text;  // Input
};

// The captions when the script has no title.
inline constexpr const char *kInfoCaption = "Info";
inline constexpr const char *kInputCaption = "Enter a string";

// The texts of the directory checks of the input prompt.
inline constexpr const char *kFileExistsText = "A file already exists with that name";
inline constexpr const char *kFileExistsCaption = "Error";
inline constexpr const char *kCreateText =
    "The directory specified does not exist.  Would you like to create it?";
inline constexpr const char *kCreateCaption = "Create Dir";
inline constexpr const char *kCreateFailedText = "Couldn't create directory.";

// Shows the library's own prompt and waits for its answer. Returns 0 with
// *reply filled, or ZERR_CANCELLED when it cannot be answered (an input
// for a directory whose default names a file, with nobody to correct it).
int32_t Ask(const Request &request, Reply *reply);

// What the input prompt's OK finds for a directory answer.
enum class DirectoryCheck {
    Exists,      // an existing directory: accepted
    NamesAFile,  // a file has that name: kFileExistsText, and the prompt stays
    Missing,     // nothing has that name: kCreateText asks whether to make it
};
DirectoryCheck CheckDirectory(std::string_view text);

// The function Ask uses; tests replace it for their length.
using PromptFunction = int32_t (*)(const Request &request, Reply *reply);
class ScopedPromptFunction {
public:
    explicit ScopedPromptFunction(PromptFunction function);
    ~ScopedPromptFunction();
    ScopedPromptFunction(const ScopedPromptFunction &) = delete;
    ScopedPromptFunction &operator=(const ScopedPromptFunction &) = delete;

private:
    PromptFunction saved_;
};

}  // namespace zel::install::prompts

#endif
