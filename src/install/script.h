// The install script ZELSCAN.INS and the steps of a job.
#ifndef ZEL_INSTALL_SCRIPT_H
#define ZEL_INSTALL_SCRIPT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini.h"

namespace zel::install {

// COPY's compare modes.
enum class CompareMode : int { Always = 1, Date = 2, VersionThenDate = 3, Version = 4 };

enum class IniKind { Set, AddLine };

enum class RegistryType { String, Number, Binary };

// One action of a job, as the script describes it: the texts are kept as
// written and expanded when the step runs.
struct Step {
    int32_t type = 0;           // ZEL_INST_ASKYESNO ... ZEL_INST_FINISH
    uint32_t command = 0;       // n of CMDn: its outcome goes to $n
    bool own = false;           // a step the job adds itself
    bool scsiLayer = false;     // from a SCSI-layer script
    std::string typeText;       // TYPE as written
    std::string scriptFolder;   // the folder SRC is taken in
    std::string condition;      // IF
    std::optional<uint32_t> osMask;  // OS; nothing: every system

    // Prompts (MSG, ASKYESNO, ASK*, the closing message).
    std::string prompt;
    bool defaultYes = true;
    std::string yesValue = "YES", noValue = "NO";
    std::string defaultAnswer;
    bool askDirectory = false;

    // COPY and FILEBACKUP.
    std::string source, destination;
    bool sourceGiven = false;  // the driver file: its path as given, not in the script's folder
    CompareMode mode = CompareMode::VersionThenDate;
    bool selfRegister = false;
    std::string description;  // FILEDESC, kept and unused

    // SETINI, ADDINI and the job's own SETSCAN.INI entries.
    IniKind iniKind = IniKind::Set;
    std::string iniFile, section, key, value;
    bool setscan = false;       // the job's own entries: through SETSCAN.INI's own place
    bool needsSelect = false;   // runs only with ZEL_INST_SELECT
    bool needsModel = false;    // ... and a model name

    // REGISTRYSET (the data is read with the script).
    std::string root, registryKey, valueName;
    RegistryType dataType = RegistryType::String;
    std::string stringData;
    uint32_t numberData = 0;
    std::vector<uint8_t> binaryData;

    // ADDTOPATH (value above); MODE is kept and unused: both modes change
    // the user's own search path.
    std::string pathMode;

    // Progress: 0 not started, 1 after a prompt was offered.
    int state = 0;
    // -1 while an offered prompt waits for its answer, 1 when answered.
    int answered = 0;
    // What the current prompt shows and its answer.
    std::string shownPrompt, shownDefault, shownYes, shownNo;
    bool answerYes = true;
    std::string answer;
};

struct Script {
    std::optional<std::string> title;  // GENERAL/Scanner, when present
    std::vector<Step> steps;
};

// Reads the commands of a script document, CMD0, CMD1, ... up to the
// first section without TYPE; commands of an unknown TYPE add no step.
// Returns 0, or the error of a command whose data cannot be read
// (REGISTRYSET: ZEL_INST_ERR_DATA_MISSING, ZEL_INST_ERR_DATA_FORM,
// ZEL_INST_ERR_REG_DATA).
int32_t ReadScript(const platform::ini::Document &document, std::string_view scriptFolder, bool scsiLayer,
                   Script *script);

// The step type a TYPE text names (0 for none), and what it sets.
int32_t StepTypeOf(std::string_view type, Step *step);

// The message of keys prefix0, prefix1, ... of section, each followed by
// one blank, up to the first missing or empty key.
std::string LongText(const platform::ini::Document &document, std::string_view section, std::string_view prefix);

}  // namespace zel::install

#endif
