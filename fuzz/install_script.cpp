// Fuzzes the install script reader and the text expansion: any script
// reads without harm, every text of every command expands within its
// limit, no expanded name escapes its root, and the line writer keeps
// its promise of adding a line once.
//
// Input: three variable values and the line writer's section, key and
// value (random-length strings), then the script's text.

#include <fuzzer/FuzzedDataProvider.h>

#include <zel/install.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "install/expand.h"
#include "install/line_writer.h"
#include "install/paths.h"
#include "install/script.h"
#include "install/search_path.h"
#include "platform/ini.h"

namespace {

using namespace zel::install;

void Check(bool condition) {
    if (!condition) std::abort();
}

const Roots kRoots{"/home/u/.config/zel", "/usr/lib/zel/drivers", "/home/u/.config/zel/programs"};
constexpr const char *kDisk = "/media/disk";
constexpr const char *kFolder = "/media/disk/SUPPORT/DRIVER";

bool InsideRoots(const std::string &path) {
    return Below(path, kRoots.windows) || Below(path, kRoots.system) || Below(path, kRoots.programs);
}

void ExpandChecked(const std::string &text, const Variables &variables, std::string *out) {
    int32_t r = Expand(text, kRoots, variables, out);
    Check(r == 0 || r == ZEL_INST_ERR_TOO_LONG);
    if (r == 0) Check(out->size() <= text.size() + ZEL_INST_EXPANSION_MAX);
    if (r != 0) out->clear();
}

void CheckStep(const Step &step, const Variables &variables) {
    Check(step.type >= ZEL_INST_ASKYESNO && step.type <= ZEL_INST_REGISTRYSET && step.type != ZEL_INST_FINISH);
    Check(step.binaryData.size() <= ZEL_INST_BINARY_MAX);
    if (std::optional<uint32_t> k = VariableReference(step.condition)) Check(step.condition.size() >= 2);
    std::string out;
    for (const std::string *text : {&step.prompt, &step.yesValue, &step.noValue, &step.defaultAnswer, &step.value,
                                    &step.section, &step.key, &step.registryKey, &step.valueName, &step.stringData})
        ExpandChecked(*text, variables, &out);
    for (const std::string *name : {&step.destination, &step.iniFile, &step.source}) {
        ExpandChecked(*name, variables, &out);
        if (std::optional<std::string> file = DestinationFile(kRoots, out)) Check(InsideRoots(*file));
    }
    ExpandChecked(step.source, variables, &out);
    if (std::optional<std::string> file = SourceFile(kDisk, kFolder, out)) Check(Below(*file, kDisk));
    ExpandChecked(step.value, variables, &out);
    std::string entry;
    if (SearchPathEntry(out, &entry) == 0) {
        Check(!entry.empty() && entry.front() == '/');
        Check(entry.find_first_of(";:\"$`\r\n") == std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider input(data, size);
    Variables variables;
    for (uint32_t k = 0; k < 3; ++k) variables.Set(k, input.ConsumeRandomLengthString(2048));
    const std::string section = input.ConsumeRandomLengthString(32);
    const std::string key = input.ConsumeRandomLengthString(32);
    const std::string value = input.ConsumeRandomLengthString(64);
    const std::string text = input.ConsumeRemainingBytesAsString();

    Script script;
    int32_t r = ReadScript(zel::platform::ini::Document(text), kFolder, false, &script);
    Check(r == 0 || r == ZEL_INST_ERR_DATA_MISSING || r == ZEL_INST_ERR_DATA_FORM || r == ZEL_INST_ERR_REG_DATA);
    for (const Step &step : script.steps) CheckStep(step, variables);

    std::string expanded;
    ExpandChecked(text, variables, &expanded);

    if (CanAdd(section, key, value)) {
        std::optional<std::string> added = WithLineAdded(text, section, key, value);
        const std::string &now = added ? *added : text;
        Check(!WithLineAdded(now, section, key, value));
        // Nothing of the text is lost: it grows, it never shrinks.
        Check(now.size() >= text.size());
    }
    return 0;
}
