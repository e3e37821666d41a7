/*
 * Carries out the copy, backup, INI and registry steps of an install job. Each Run function works
 * out its names and values, refuses targets outside the permitted places, reports through the job
 * and returns 0 or an error code. RunCopy asks Decide whether the offered file should go in; it
 * and RunBackup then share CopyForJob, which writes either the destination itself or a waiting
 * file beside it. A dry run still resolves, compares and reports, but leaves before anything is
 * written.
 */
#include "install/file_install.h"

#include <zel/config.h>
#include <zel/errors.h>
#include <zel/files.h>

#include "install/copy_file.h"
#include "install/line_writer.h"
#include "install/paths.h"
#include "install/pending.h"
#include "platform/file_use.h"
#include "platform/filenames.h"
#include "platform/filesystem.h"
#include "platform/ini.h"
#include "platform/registry.h"

namespace zel::install {
namespace {

namespace fs = platform::fs;
namespace names = platform::names;
namespace registry = platform::registry;

int Compare(uint64_t a, uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// The ms half decides first and ls only breaks ties: ms 2 with ls 0 ranks above ms 1 with the
// largest ls.
uint64_t Combined(const FileVersion &version) { return uint64_t{version.ms} << 32 | version.ls; }

std::string VersionOrNone(const std::optional<FileVersion> &version) {
    return version ? VersionText(*version) : std::string("<No Version>");
}

// Every missing directory of the file's path, outermost first.
int32_t MakeDirectoriesFor(const std::string &file) {
    std::string_view directory = names::DirectoryPart(file);
    // Searching from the second character keeps a leading slash from yielding an empty prefix:
    // "/opt/app" is handled as "/opt", then "/opt/app". An empty directory part skips the loop and
    // succeeds.
    size_t at = 1;
    while (at <= directory.size()) {
        size_t slash = directory.find('/', at);
        std::string prefix(directory.substr(0, slash == std::string_view::npos ? directory.size() : slash));
        if (!fs::IsDirectory(prefix)) {
            if (fs::Exists(prefix) || fs::MakeDirectory(prefix) != fs::FileError::None) {
                // Asked again because another process may have made the directory between the
                // first test and MakeDirectory; that counts as success.
                if (!fs::IsDirectory(prefix)) return ZEL_INST_ERR_CREATE;
            }
        }
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    return 0;
}

// Translates the codes of DrvCopyFile into install errors. Lack of memory passes through
// unchanged, disk and write trouble becomes ZEL_INST_ERR_WRITE, and whatever else went wrong, a
// failed open of the source included, becomes ZEL_INST_ERR_CREATE.
int32_t CopyError(int32_t r) {
    if (r == ZERR_NO_MEMORY) return r;
    if (r == ZERR_DISK_FULL || r == ZERR_CANT_WRITE || r == ZERR_READ_WRITE) return ZEL_INST_ERR_WRITE;
    return ZEL_INST_ERR_CREATE;
}

// Opens the file for real, since a regular file that exists may still refuse to be read.
bool Readable(const std::string &file) {
    if (!fs::IsRegularFile(file)) return false;
    int32_t handle = ZelFileOpen(file.c_str(), 0, 0, nullptr, ZEL_OPEN_READ | ZEL_SHARE_DENY_NONE);
    if (handle <= 0) return false;
    ZelFileClose(handle);
    return true;
}

std::string Prefix(const ZelInstallJob &job, const char *done, const char *wouldDo) {
    return job.dryRun ? wouldDo : done;
}

struct RootName {
    const char *name;
    registry::Hive hive;
    const char *below;  // the key the root stands for in its hive
};

// The text in below ends with a backslash because RunRegistry puts the key straight after it: key
// "Foo" under HKEY_CLASSES_ROOT becomes "Software\Classes\Foo" in the machine hive.
constexpr RootName kRegistryRoots[] = {
    {"HKEY_LOCAL_MACHINE", registry::Hive::LocalMachine, ""},
    {"HKEY_CURRENT_USER", registry::Hive::CurrentUser, ""},
    {"HKEY_CLASSES_ROOT", registry::Hive::LocalMachine, "Software\\Classes\\"},
};

// Takes backslashes in pairs and keeps one of each, so a run of four leaves two, and a run of
// three also leaves two.
std::string WithoutDoubledBackslashes(std::string_view key) {
    std::string single;
    for (size_t i = 0; i < key.size(); ++i) {
        single += key[i];
        if (key[i] == '\\' && i + 1 < key.size() && key[i + 1] == '\\') ++i;
    }
    return single;
}

// Two lower-case digits per byte, high half first: the bytes 10 and 255 give "0aff".
std::string HexText(const std::vector<uint8_t> &bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0xF];
    }
    return text;
}

}  // namespace

// Returns a Decision or an install error in one integer. RunCopy tells them apart by the sign, so
// no Decision may have a negative value. The comparison keeps what was read on the way, for the
// reports and for NewerFileQuestion.
int32_t Decide(const std::string &destination, const std::string &source, CompareMode mode, Comparison *comparison) {
    comparison->installedExists = fs::Exists(destination);
    // Neither file's time or version is read here, so the optional fields of the comparison are
    // not filled.
    if (mode == CompareMode::Always || !comparison->installedExists) return static_cast<int32_t>(Decision::Copy);
    const bool times = mode == CompareMode::Date || mode == CompareMode::VersionThenDate;
    const bool versions = mode == CompareMode::Version || mode == CompareMode::VersionThenDate;
    uint32_t stamp = 0;
    // The installed file is examined before the new one, and time before version. When several
    // reads would fail, this order settles which error the caller sees.
    if (times) {
        if (!ReadFileTime(destination, &stamp)) return ZEL_INST_ERR_OLD_TIME;
        comparison->installedTime = stamp;
    }
    if (versions && !ReadFileVersion(destination, &comparison->installedVersion)) return ZEL_INST_ERR_OLD_VERSION;
    if (times) {
        if (!ReadFileTime(source, &stamp)) return ZEL_INST_ERR_NEW_TIME;
        comparison->newTime = stamp;
    }
    if (versions && !ReadFileVersion(source, &comparison->newVersion)) return ZEL_INST_ERR_NEW_VERSION;

    // Positive means the offered file is newer. A file with a version beats one without; if
    // neither has one, c stays 0.
    int c = 0;
    if (versions) {
        const auto &installed = comparison->installedVersion, &offered = comparison->newVersion;
        if (installed && offered)
            c = Compare(Combined(*offered), Combined(*installed));
        else if (offered)
            c = 1;
        else if (installed)
            c = -1;
    }
    // With VersionThenDate the time only breaks a tie between versions: equal versions and a later
    // offered time give Copy. With Date alone c is still 0 here, so the time decides. Both times
    // were filled in above whenever times is true.
    if (times && c == 0) c = Compare(*comparison->newTime, *comparison->installedTime);
    if (c > 0) return static_cast<int32_t>(Decision::Copy);
    if (c < 0) return static_cast<int32_t>(Decision::InstalledIsNewer);
    return static_cast<int32_t>(Decision::AsNew);
}

std::string NewerFileQuestion(const std::string &destination, const std::string &source, const Comparison &comparison) {
    std::string text = "Your current version of this file is newer than the one being installed.\n\nCurrent File: " +
                       destination + "\n\tVersion: " + VersionOrNone(comparison.installedVersion) + "\n";
    // The dates appear only if Decide read them; a comparison by version alone leaves both lines
    // out.
    if (comparison.installedTime) text += "\tDate: " + TimeText(*comparison.installedTime) + "\n";
    text += "\nNew File: " + source + "\n\tVersion: " + VersionOrNone(comparison.newVersion) + "\n";
    if (comparison.newTime) text += "\tDate: " + TimeText(*comparison.newTime) + "\n";
    text += "\n\nKeep the current version?";
    return text;
}

// On return 0, *copied is false only when source and target are the same file. *written names the
// file that holds the new contents, which differs from destination when the copy has to wait. With
// counted false, job.copied stays as it is, but a waiting file still raises job.pending and
// job.restart.
int32_t CopyForJob(ZelInstallJob &job, const Step &step, const std::string &source, const std::string &destination,
                   bool counted, bool *copied, std::string *written) {
    *copied = false;
    *written = destination;
    // Comes first, so an unreadable source leaves no new directories behind.
    if (!Readable(source)) return ZEL_INST_ERR_SOURCE;
    // A program that has the destination loaded keeps it until it starts
    // again: the new file waits beside it.
    const bool deferred = platform::fs::MappedByRunningProgram(destination);
    if (deferred) {
        *written = SiblingFor(destination);
        // An empty name means there is no sibling to write to, and the loaded destination must not
        // be written instead.
        if (written->empty()) return ZEL_INST_ERR_CREATE;
    }
    if (job.dryRun) {
        *copied = true;
    } else {
        if (int32_t r = MakeDirectoriesFor(destination)) return r;
        int32_t r = DrvCopyFile(written->c_str(), source.c_str());
        if (r == ZERR_FILE_EXISTS) return 0;  // one file: nothing to copy
        if (r != 0) {
            // A copy can fail after it is in place (its directory would not
            // sync): a waiting file nobody recorded must not stay. The name
            // was free, so what is there now is this copy.
            if (deferred) fs::Remove(*written);
            return CopyError(r);
        }
        *copied = true;
        if (deferred) {
            int32_t recorded = RecordReplacement(job.roots, destination, *written);
            // The record too may fail after it is in place; then it holds
            // the line, and the waiting file stays with it.
            if (recorded && !HasReplacement(job.roots, destination, *written)) {
                // Nothing may wait that nobody will put in place.
                fs::Remove(*written);
                *copied = false;
                return recorded;
            }
        }
    }
    // Reached only once the copy, and its record if it waits, are in place. A dry run gets here
    // too, so its counts tell what would happen.
    if (counted) ++job.copied;
    if (deferred) {
        ++job.pending;
        job.restart = true;
        job.Report(step, Prefix(job, "in use: ", "in use, would write ") + *written +
                             " replaces " + destination + " at the next start");
    }
    return 0;
}

int32_t RunCopy(ZelInstallJob &job, Step &step) {
    std::string source, destination;
    // Ready paths are used as they stand, with no expansion and no folder check; whoever fills in
    // the step must have settled both.
    if (step.sourceGiven) {
        source = step.source;
        destination = step.destination;
    } else {
        std::string expandedSource, expandedDestination;
        if (int32_t r = job.Expand(step.source, &expandedSource)) return r;
        if (int32_t r = job.Expand(step.destination, &expandedDestination)) return r;
        // The source is looked up from the disk and the script's folder, the destination from the
        // install roots. Either lookup may yield nothing, which refuses the step; when both do,
        // the report names SRC.
        std::optional<std::string> from = SourceFile(job.disk, step.scriptFolder, expandedSource);
        std::optional<std::string> to = DestinationFile(job.roots, expandedDestination);
        if (!from || !to) {
            job.Report(step, "refused: " + (!from ? "SRC " + expandedSource : "DST " + expandedDestination) +
                                 " leaves its folder");
            return ZEL_INST_ERR_OUTSIDE;
        }
        source = *from;
        destination = *to;
    }
    Comparison comparison;
    int32_t decision = Decide(destination, source, step.mode, &comparison);
    // Must precede the comparison with Decision::Copy, or an error code would be taken for a
    // reason to keep the file.
    if (decision < 0) return decision;
    if (decision != static_cast<int32_t>(Decision::Copy)) {
        job.SetOutcome(step, "0");
        if (decision == static_cast<int32_t>(Decision::InstalledIsNewer))
            job.Report(step, "kept " + destination + ": it is newer (" + VersionOrNone(comparison.installedVersion) +
                                 ") than " + source + " (" + VersionOrNone(comparison.newVersion) + ")");
        else
            job.Report(step, "kept " + destination + ": it is as new as " + source);
        return 0;
    }
    // job.copied runs over the whole job, so the difference from this value is what the present
    // step added.
    const int before = job.copied;
    bool copied = false;
    std::string written;
    if (int32_t r = CopyForJob(job, step, source, destination, true, &copied, &written)) return r;
    if (!copied) {
        job.SetOutcome(step, "0");
        job.Report(step, "kept " + destination + ": it is " + source + " itself");
        return 0;
    }
    if (step.scsiLayer && job.copied > before) {
        job.restart = true;
        job.scsiCopied += job.copied - before;
    }
    // For a waiting copy CopyForJob has already reported, and written differs from destination.
    if (written == destination) job.Report(step, Prefix(job, "copied ", "would copy ") + source + " to " + destination);
    // The new contents are what registers: the file beside the
    // destination when the copy waits for the next start.
    if (step.selfRegister && !job.dryRun)
        if (int32_t r = SelfRegister(written)) return r;
    // Set last, so an error return above leaves the step without an outcome.
    job.SetOutcome(step, "1");
    return 0;
}

// Both names must lie in the install roots, whereas the source of RunCopy comes from the disk.
// There is no call to Decide, so ages and versions play no part in whether the backup is written.
int32_t RunBackup(ZelInstallJob &job, Step &step) {
    std::string expandedFile, expandedBackup;
    if (int32_t r = job.Expand(step.source, &expandedFile)) return r;
    if (int32_t r = job.Expand(step.destination, &expandedBackup)) return r;
    std::optional<std::string> file = DestinationFile(job.roots, expandedFile);
    std::optional<std::string> backup = DestinationFile(job.roots, expandedBackup);
    if (!file || !backup) {
        job.Report(step, "refused: " + (!file ? "FILE " + expandedFile : "BACKUP " + expandedBackup) +
                             " lies outside the install directories");
        return ZEL_INST_ERR_OUTSIDE;
    }
    // A missing file is not an error, as on a first installation there is nothing to save; the
    // outcome "0" tells it from a backup.
    if (!fs::IsRegularFile(*file)) {
        job.SetOutcome(step, "0");
        job.Report(step, "no backup: " + *file + " is not there");
        return 0;
    }
    bool copied = false;
    std::string written;
    // Passes false for counted, so backups do not add to the number of installed files.
    if (int32_t r = CopyForJob(job, step, *file, *backup, false, &copied, &written)) return r;
    if (copied && written == *backup)
        job.Report(step, Prefix(job, "saved ", "would save ") + *file + " as " + *backup);
    job.SetOutcome(step, "1");
    return 0;
}

// Takes one of three ways: the job's own SETSCAN.INI entries go through ZelEnvPut, an AddLine step
// goes to AddIniLine, and other steps write the key through the platform's INI code. Only the last
// two expand their texts and check the path.
int32_t RunIni(ZelInstallJob &job, Step &step) {
    if (step.setscan) {
        // The job's own entries: names of the driver and the model, taken
        // as they are.
        const std::string &value = step.needsModel ? job.model : step.value;
        job.Report(step, Prefix(job, "set ", "would set ") + "SETSCAN.INI [" + step.section + "] " + step.key + "=" +
                             value);
        if (job.dryRun) return 0;
        return ZelEnvPut(nullptr, step.section.c_str(), step.key.c_str(), value.c_str()) == 0 ? 0 : ZEL_INST_ERR_INI;
    }
    std::string file, section, key, value;
    if (int32_t r = job.Expand(step.iniFile, &file)) return r;
    if (int32_t r = job.Expand(step.section, &section)) return r;
    if (int32_t r = job.Expand(step.key, &key)) return r;
    if (int32_t r = job.Expand(step.value, &value)) return r;
    std::optional<std::string> path = DestinationFile(job.roots, file);
    if (!path) {
        job.Report(step, "refused: INI " + file + " lies outside the install directories");
        return ZEL_INST_ERR_OUTSIDE;
    }
    const bool addLine = step.iniKind == IniKind::AddLine;
    // Reported before the attempt, so this line alone does not show that the entry was written;
    // the return value does.
    job.Report(step, Prefix(job, addLine ? "added to " : "set in ", addLine ? "would add to " : "would set in ") +
                         *path + ": [" + section + "] " + key + "=" + value);
    if (job.dryRun) return 0;
    if (addLine) return AddIniLine(*path, section, key, value);
    // The texts are tested first, so an entry that cannot be written creates no directories. A
    // failure to make them is returned as an INI error too.
    if (!platform::ini::Writable(section, key, value) || MakeDirectoriesFor(*path) != 0) return ZEL_INST_ERR_INI;
    return platform::ini::Write(*path, section.c_str(), key.c_str(), value.c_str()) ? 0 : ZEL_INST_ERR_INI;
}

int32_t RunRegistry(ZelInstallJob &job, Step &step) {
    // Matched without regard to letter case, against the root as written in the step. The report
    // then shows the spelling from the table.
    const RootName *root = nullptr;
    for (const RootName &candidate : kRegistryRoots)
        if (names::EqualNoCase(step.root, candidate.name)) root = &candidate;
    if (!root) {
        job.Report(step, "refused: no registry root " + step.root);
        return ZEL_INST_ERR_REG_ROOT;
    }
    std::string expandedKey, name;
    if (int32_t r = job.Expand(step.registryKey, &expandedKey)) return r;
    if (int32_t r = job.Expand(step.valueName, &name)) return r;
    // Doubled backslashes are reduced after expansion, so those that come in with a variable's
    // value are reduced as well.
    const std::string key = root->below + WithoutDoubledBackslashes(expandedKey);
    registry::Value value;
    std::string shown;
    switch (step.dataType) {
    case RegistryType::String: {
        std::string data;
        if (int32_t r = job.Expand(step.stringData, &data)) return r;
        // Built before the move below, which leaves data with unspecified contents.
        shown = "\"" + data + "\"";
        value = registry::Value::String(std::move(data));
        break;
    }
    case RegistryType::Number:
        shown = std::to_string(step.numberData);
        value = registry::Value::Number(step.numberData);
        break;
    case RegistryType::Binary:
        shown = "hex:" + HexText(step.binaryData);
        value = registry::Value::Binary(step.binaryData);
        break;
    }
    job.Report(step, Prefix(job, "set ", "would set ") + std::string(root->name) + "\\" + key + " " + name + " = " + shown);
    if (job.dryRun) return 0;
    // The test for an empty key looks at expandedKey, because key already carries
    // "Software\Classes\" for HKEY_CLASSES_ROOT and would never seem empty. A key made only of
    // slashes and backslashes counts as empty. The forbidden characters are sought in the full
    // key.
    if (expandedKey.find_first_not_of("\\/") == std::string::npos || key.find_first_of("]\r\n") != std::string::npos)
        return ZEL_INST_ERR_REG_KEY;
    return registry::Set(root->hive, key, name, value) ? 0 : ZEL_INST_ERR_REG_VALUE;
}

int32_t SelfRegister(const std::string &) { return 0; }

}  // namespace zel::install
