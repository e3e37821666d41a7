// The install job: what ZelInstallDriverInit makes and the steps work on.
#ifndef ZEL_INSTALL_JOB_H
#define ZEL_INSTALL_JOB_H

#include <zel/install.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "install/expand.h"
#include "install/paths.h"
#include "install/script.h"

struct ZelInstallJob {
    std::string path;      // the driver file, absolute and normal
    std::string disk;      // its folder: what the scripts may read
    std::string fileName;  // its last component
    std::string baseName;  // without the extension: its script's folder, its SETSCAN.INI section

    std::string model;
    uintptr_t parent = 0;
    bool select = false;
    bool dryRun = false;
    std::string title;

    std::vector<zel::install::Step> steps;
    ptrdiff_t current = -1;  // before the first step at start
    zel::install::Variables variables;
    zel::install::Roots roots;
    uint32_t osClass = 0;

    int copied = 0;       // files copied (backups are not counted)
    int scsiCopied = 0;   // ... of them by SCSI-layer scripts
    int pending = 0;      // replacements waiting for the next start
    bool pathChanged = false;
    bool restart = false;
    int32_t error = 0;    // the error that ended the stepping

    ZelInstallReportProc report = nullptr;
    void *reportContext = nullptr;

    // Tells the report function what a step did.
    void Report(const zel::install::Step &step, const std::string &text) const;
    // The current step, or null.
    zel::install::Step *Current();
    // Sets the script variable of the step's command.
    void SetOutcome(const zel::install::Step &step, std::string value);
    // Expands a text of a step for this job.
    int32_t Expand(const std::string &text, std::string *out) const;
};

#endif
