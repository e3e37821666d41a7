// The steps that touch files, INI files and the registry: COPY (with its
// decision whether the installed file is older), FILEBACKUP, SETINI,
// ADDINI and REGISTRYSET.
//
// Each step function is called with its job and step when the step runs;
// it answers 0 when it is done with the step, or a negative error (one of
// the ZEL_INST_ERR_ codes of <zel/install.h>, or ZERR_NO_MEMORY).
#ifndef ZEL_INSTALL_FILE_INSTALL_H
#define ZEL_INSTALL_FILE_INSTALL_H

#include <cstdint>
#include <optional>
#include <string>

#include "install/file_version.h"
#include "install/job.h"
#include "install/script.h"

namespace zel::install {

enum class Decision : int32_t { AsNew = 0, Copy = 1, InstalledIsNewer = 2 };

// What the decision read of the two files.
struct Comparison {
    bool installedExists = false;
    std::optional<FileVersion> installedVersion, newVersion;
    std::optional<uint32_t> installedTime, newTime;
};

// Whether source is to replace destination under the mode. Returns the
// decision as a number (0, 1, 2), or ZEL_INST_ERR_OLD_TIME,
// ZEL_INST_ERR_OLD_VERSION, ZEL_INST_ERR_NEW_TIME, ZEL_INST_ERR_NEW_VERSION.
int32_t Decide(const std::string &destination, const std::string &source, CompareMode mode, Comparison *comparison);

// The question of the installed file being newer, as the installer would
// ask it ("Keep the current version?"); the installer keeps the file and
// reports the question.
std::string NewerFileQuestion(const std::string &destination, const std::string &source, const Comparison &comparison);

// Copies source to destination for the job: makes the directories it
// needs, and writes beside a destination that a running program has
// loaded, recording the replacement for the next start. *copied says
// whether the file was written (false: source and destination are one
// file). counted: the file counts as copied (a backup does not).
int32_t CopyForJob(ZelInstallJob &job, const Step &step, const std::string &source, const std::string &destination,
                   bool counted, bool *copied, std::string *written);

int32_t RunCopy(ZelInstallJob &job, Step &step);
int32_t RunBackup(ZelInstallJob &job, Step &step);
int32_t RunIni(ZelInstallJob &job, Step &step);
int32_t RunRegistry(ZelInstallJob &job, Step &step);

// Self-registration has no counterpart on this platform: nothing to do.
int32_t SelfRegister(const std::string &file);

}  // namespace zel::install

#endif
