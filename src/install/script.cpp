/*
 * Turns a parsed INI document into a list of Step records; nothing is run here. ReadScript walks
 * the sections CMD0, CMD1 and so on, StepTypeOf maps the TYPE word to a step type, and a switch
 * fills the fields that type uses through Key, LongText or ReadRegistry. Fields a type does not
 * use keep the defaults of Step. An unknown compare mode falls back to a default, while registry
 * data is checked and can end the reading with an error.
 */
#include "install/script.h"

#include <zel/install.h>

#include <cstdio>

#include "install/os_class.h"
#include "platform/filenames.h"

namespace zel::install {
namespace {

namespace ini = platform::ini;
using platform::names::EqualNoCase;

// The fallback stands in for a missing key only: a key present with an empty value gives an empty
// string.
std::string Key(const ini::Document &document, std::string_view section, std::string_view key,
                std::string_view fallback = {}) {
    std::optional<std::string_view> value = document.Find(section, key);
    return std::string(value ? *value : fallback);
}

// A key whose default also stands for an empty value.
std::string KeyOrDefault(const ini::Document &document, std::string_view section, std::string_view key,
                         std::string_view fallback) {
    std::string value = Key(document, section, key);
    return value.empty() ? std::string(fallback) : value;
}

// Takes bare digits, without sign or blanks. The limit is tested after each digit, so with a
// 32-bit limit the value stays at or below 4294967295 and the next multiplication by ten cannot
// overflow 64 bits.
std::optional<uint64_t> Decimal(std::string_view text, uint64_t largest) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > largest) return std::nullopt;
    }
    return value;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// REG_DWORD: a decimal number of 32 bits, negative ones as their two's
// complement.
int32_t ReadNumberData(std::string_view text, uint32_t *number) {
    bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    // The sign is already cut off, so the limits differ: 2147483648 for negative numbers,
    // 4294967295 otherwise. For "-1" the value 1 becomes ~1 + 1, whose low 32 bits are 0xFFFFFFFF.
    std::optional<uint64_t> value = Decimal(text, negative ? uint64_t{1} << 31 : UINT32_MAX);
    if (!value) return ZEL_INST_ERR_REG_DATA;
    *number = static_cast<uint32_t>(negative ? (~*value + 1) : *value);
    return 0;
}

// REG_BINARY: DATASIZE bytes from DATA0, DATA1, ..., each a text of
// hexadecimal pairs, high digit first.
int32_t ReadBinaryData(const ini::Document &document, std::string_view section, std::vector<uint8_t> *bytes) {
    std::optional<uint64_t> size = Decimal(Key(document, section, "DATASIZE", "0"), ZEL_INST_BINARY_MAX);
    if (!size) return ZEL_INST_ERR_REG_DATA;
    bytes->clear();
    // DATASIZE decides where reading stops. With DATASIZE=3, DATA0=0A1B and DATA1=FF00 the result
    // is 0A 1B FF and the last pair is ignored. A size of 0 needs no DATA key; a key missing
    // before the size is reached is an error.
    for (int i = 0; bytes->size() < *size; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "DATA%d", i);
        std::string digits = Key(document, section, name);
        if (digits.empty()) return ZEL_INST_ERR_DATA_MISSING;
        if (digits.size() % 2) return ZEL_INST_ERR_DATA_FORM;
        for (size_t at = 0; at < digits.size() && bytes->size() < *size; at += 2) {
            int high = HexDigit(digits[at]), low = HexDigit(digits[at + 1]);
            if (high < 0 || low < 0) return ZEL_INST_ERR_DATA_FORM;
            bytes->push_back(static_cast<uint8_t>(high << 4 | low));
        }
    }
    return 0;
}

// Root, key and value name are taken as written; the type and the data can fail. A missing or
// empty DATATYPE means REG_SZ, but an unknown one is refused.
int32_t ReadRegistry(const ini::Document &document, std::string_view section, Step *step) {
    step->root = KeyOrDefault(document, section, "ROOT", "HKEY_LOCAL_MACHINE");
    step->registryKey = Key(document, section, "KEY");
    step->valueName = Key(document, section, "VALUE");
    const std::string type = KeyOrDefault(document, section, "DATATYPE", "REG_SZ");
    if (EqualNoCase(type, "REG_SZ")) {
        step->dataType = RegistryType::String;
        step->stringData = Key(document, section, "DATA");
        return 0;
    }
    if (EqualNoCase(type, "REG_DWORD")) {
        step->dataType = RegistryType::Number;
        return ReadNumberData(Key(document, section, "DATA", "0"), &step->numberData);
    }
    if (EqualNoCase(type, "REG_BINARY")) {
        step->dataType = RegistryType::Binary;
        return ReadBinaryData(document, section, &step->binaryData);
    }
    return ZEL_INST_ERR_REG_DATA;
}

// Any other text, the empty one included, means VersionThenDate. ReadScript passes "VERSION" for a
// missing MODE, so a missing key and an empty one choose different modes.
CompareMode ModeOf(std::string_view mode) {
    if (EqualNoCase(mode, "always")) return CompareMode::Always;
    if (EqualNoCase(mode, "date")) return CompareMode::Date;
    if (EqualNoCase(mode, "version")) return CompareMode::Version;
    return CompareMode::VersionThenDate;
}

}  // namespace

// Where words share one step type, the step keeps the difference: askDirectory marks ASKDIR,
// iniKind tells SETINI from ADDINI. ASKSTRING and ASKNUM set nothing here. The comparison is exact
// in case.
int32_t StepTypeOf(std::string_view type, Step *step) {
    // "COPYOS" and the like name the command before "OS".
    auto is = [&](std::string_view name) {
        return type == name || (type.size() == name.size() + 2 && type.substr(0, name.size()) == name &&
                                type.substr(name.size()) == "OS");
    };
    if (is("MSG")) return ZEL_INST_MSG;
    if (is("ASKYESNO")) return ZEL_INST_ASKYESNO;
    if (is("ASKSTRING") || is("ASKNUM")) return ZEL_INST_ASK;
    if (is("ASKDIR")) {
        step->askDirectory = true;
        return ZEL_INST_ASK;
    }
    if (is("COPY")) return ZEL_INST_COPY;
    if (is("FILEBACKUP")) return ZEL_INST_FILEBACKUP;
    if (is("SETINI")) {
        step->iniKind = IniKind::Set;
        return ZEL_INST_INI;
    }
    if (is("ADDINI")) {
        step->iniKind = IniKind::AddLine;
        return ZEL_INST_INI;
    }
    if (is("REGISTRYSET")) return ZEL_INST_REGISTRYSET;
    if (is("ADDTOPATH")) return ZEL_INST_ADDTOPATH;
    return 0;
}

std::string LongText(const ini::Document &document, std::string_view section, std::string_view prefix) {
    std::string text;
    for (int i = 0;; ++i) {
        std::string key = std::string(prefix) + std::to_string(i);
        std::optional<std::string_view> line = document.Find(section, key);
        // An empty line ends the message just as a missing key does, so keys after it are not
        // read.
        if (!line || line->empty()) break;
        text.append(*line);
        text += ' ';
    }
    return text;
}

int32_t ReadScript(const ini::Document &document, std::string_view scriptFolder, bool scsiLayer, Script *script) {
    // A title that is already set stays: when several documents are read into one Script, the
    // first that has the key wins.
    if (!script->title) {
        if (std::optional<std::string_view> title = document.Find("GENERAL", "Scanner"))
            script->title = std::string(*title);
    }
    for (uint32_t n = 0;; ++n) {
        const std::string section = "CMD" + std::to_string(n);
        std::optional<std::string_view> type = document.Find(section, "TYPE");
        // A gap ends the script: with CMD0, CMD1 and CMD3, the last is not reached.
        if (!type || type->empty()) break;
        Step step;
        step.typeText = std::string(*type);
        step.type = StepTypeOf(step.typeText, &step);
        // The number still moves on, so command is the n of CMDn and not the index in steps. If
        // CMD1 is unknown, CMD2 becomes the second step but keeps command 2.
        if (step.type == 0) continue;
        step.command = n;
        step.scsiLayer = scsiLayer;
        step.scriptFolder = std::string(scriptFolder);
        step.condition = Key(document, section, "IF");
        if (std::optional<std::string_view> list = document.Find(section, "OS")) step.osMask = os::MaskOf(*list);
        switch (step.type) {
        case ZEL_INST_MSG: step.prompt = LongText(document, section, "MSG"); break;
        case ZEL_INST_ASKYESNO: {
            step.prompt = LongText(document, section, "MSG");
            const std::string answer = Key(document, section, "DEFAULT");
            // The first letter alone decides: "No" and "n" mean no, while an empty or any other
            // text means yes.
            step.defaultYes = answer.empty() || (answer.front() != 'N' && answer.front() != 'n');
            step.yesValue = Key(document, section, "YESVAL", "YES");
            step.noValue = Key(document, section, "NOVAL", "NO");
            break;
        }
        case ZEL_INST_ASK:
            step.prompt = LongText(document, section, "MSG");
            step.defaultAnswer = Key(document, section, "DEFAULT");
            break;
        case ZEL_INST_COPY:
            step.source = Key(document, section, "SRC");
            step.destination = Key(document, section, "DST");
            step.mode = ModeOf(Key(document, section, "MODE", "VERSION"));
            step.selfRegister = Key(document, section, "SELFREG", "0") == "1";
            break;
        case ZEL_INST_FILEBACKUP:
            step.source = Key(document, section, "FILE");
            step.destination = Key(document, section, "BACKUP");
            step.description = Key(document, section, "FILEDESC");
            break;
        case ZEL_INST_INI:
            step.iniFile = Key(document, section, "INI");
            step.section = Key(document, section, "SECTION");
            step.key = Key(document, section, "KEY");
            step.value = Key(document, section, "VALUE");
            break;
        case ZEL_INST_REGISTRYSET:
            // Steps read before the error stay in script->steps, so a caller must look at the
            // result before using them.
            if (int32_t r = ReadRegistry(document, section, &step)) return r;
            break;
        case ZEL_INST_ADDTOPATH:
            step.value = Key(document, section, "VALUE");
            step.pathMode = Key(document, section, "MODE", "SYSTEM");
            break;
        default: break;
        }
        script->steps.push_back(std::move(step));
    }
    return 0;
}

}  // namespace zel::install
