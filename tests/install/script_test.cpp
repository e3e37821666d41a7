// Reading install scripts: which commands become steps, what each keeps,
// and the data of REGISTRYSET, which is read with the script.

#include "install/script.h"

#include <zel/install.h>

#include <gtest/gtest.h>

#include "install/os_class.h"

namespace zel::install {
namespace {

// Parses the text in memory and reads it as if it came from the folder /disk/SUPPORT/X. A wrong
// result code is reported with the script text, but reading goes on, because a fatal gtest
// assertion cannot be used in a function that returns a value. Callers must therefore check the
// number of steps before they index them.
Script Read(const std::string &text, int32_t expected = 0) {
    Script script;
    EXPECT_EQ(ReadScript(platform::ini::Document(text), "/disk/SUPPORT/X", false, &script), expected) << text;
    return script;
}

TEST(InstallScript, CommandsAreReadUpToTheFirstSectionWithoutType) {
    // CMD1 is missing: CMD2 is never reached.
    Script gap = Read("[CMD0]\nTYPE=MSG\nMSG0=a\n[CMD2]\nTYPE=MSG\nMSG0=b\n");
    // Fatal on purpose: the next line indexes the first step.
    ASSERT_EQ(gap.steps.size(), 1u);
    EXPECT_EQ(gap.steps[0].command, 0u);

    // An empty TYPE ends the list as a missing one does.
    EXPECT_EQ(Read("[CMD0]\nTYPE=\n[CMD1]\nTYPE=MSG\n").steps.size(), 0u);

    // Lower case and unknown types add no step, but the numbering goes on.
    Script mixed = Read("[cmd0]\nTYPE=copy\n[CMD1]\nTYPE=FROBNICATE\n[CMD2]\nTYPE=MSGOS\nMSG0=x\n");
    // The section is spelled [cmd0] here. Had it not been found as CMD0, the list would have ended
    // there with no steps, so the one step also shows that section names are matched without
    // regard to case.
    ASSERT_EQ(mixed.steps.size(), 1u);
    // A step keeps the number of its section, not its place in the list: the step at index 0 came
    // from CMD2.
    EXPECT_EQ(mixed.steps[0].command, 2u);
    EXPECT_EQ(mixed.steps[0].type, ZEL_INST_MSG);
}

TEST(InstallScript, EveryTypeNamesItsStep) {
    struct Case {
        const char *type;
        int32_t step;
    };
    // Several types share one step: ASKSTRING, ASKNUM and ASKDIR all ask, and SETINI and ADDINI
    // both edit an ini file. An OS ending gives the step of the type before it, as in COPYOS.
    // Result 0 means no step: the match is exact and minds case, and neither a partial ending
    // (MSGO) nor the ending alone (OS) counts.
    const Case cases[] = {
        {"MSG", ZEL_INST_MSG},           {"ASKYESNO", ZEL_INST_ASKYESNO},     {"ASKSTRING", ZEL_INST_ASK},
        {"ASKNUM", ZEL_INST_ASK},        {"ASKDIR", ZEL_INST_ASK},            {"COPY", ZEL_INST_COPY},
        {"FILEBACKUP", ZEL_INST_FILEBACKUP}, {"SETINI", ZEL_INST_INI},       {"ADDINI", ZEL_INST_INI},
        {"REGISTRYSET", ZEL_INST_REGISTRYSET}, {"ADDTOPATH", ZEL_INST_ADDTOPATH}, {"COPYOS", ZEL_INST_COPY},
        {"FINISH", 0}, {"Msg", 0}, {"MSGO", 0}, {"OS", 0},
    };
    for (const Case &c : cases) {
        // A new step for each case, so that nothing set for one type carries over to the next.
        Step step;
        EXPECT_EQ(StepTypeOf(c.type, &step), c.step) << c.type;
    }
    // Types that share a step number are told apart only by the extra fields StepTypeOf sets in
    // the step.
    Step directory;
    StepTypeOf("ASKDIR", &directory);
    EXPECT_TRUE(directory.askDirectory);
    Step line;
    StepTypeOf("ADDINI", &line);
    EXPECT_EQ(line.iniKind, IniKind::AddLine);
}

TEST(InstallScript, KeysAndTheirDefaults) {
    Script script = Read(
        "[GENERAL]\nScanner=My Scanner\n"
        "[CMD0]\nTYPE=MSG\nMSG0=Hello\nMSG1=world\nMSG3=never read\n"
        "[CMD1]\nTYPE=ASKYESNO\nMSG0=Sure?\nDEFAULT=no way\n"
        "[CMD2]\nTYPE=ASKYESNO\nYESVAL=ok\nNOVAL=nope\nIF=$1\nOS=NT\n"
        "[CMD3]\nTYPE=COPY\nSRC=a.dat\nDST=$win\\a.dat\n"
        "[CMD4]\nTYPE=COPY\nMODE=Always\nSELFREG=1\n"
        "[CMD5]\nTYPE=COPY\nMODE=DATE\n[CMD6]\nTYPE=COPY\nMODE=whatever\n"
        "[CMD7]\nTYPE=ADDTOPATH\nVALUE=$win\\bin\n");
    ASSERT_TRUE(script.title);
    EXPECT_EQ(*script.title, "My Scanner");
    ASSERT_EQ(script.steps.size(), 8u);
    const auto &s = script.steps;
    // Each MSG line is followed by a space, the last one too. MSG2 is missing, so reading stops
    // after MSG1 and MSG3 is not reached.
    EXPECT_EQ(s[0].prompt, "Hello world ");
    // "no way" counts as no, while a question without DEFAULT, such as CMD2, starts at yes.
    EXPECT_FALSE(s[1].defaultYes);
    EXPECT_EQ(s[1].yesValue, "YES");
    EXPECT_EQ(s[1].noValue, "NO");
    EXPECT_TRUE(s[2].defaultYes);
    EXPECT_EQ(s[2].yesValue, "ok");
    EXPECT_EQ(s[2].noValue, "nope");
    EXPECT_EQ(s[2].condition, "$1");
    EXPECT_EQ(s[2].osMask, os::kFamilyNt);
    EXPECT_FALSE(s[1].osMask);
    EXPECT_EQ(s[3].source, "a.dat");
    EXPECT_EQ(s[3].destination, "$win\\a.dat");
    // A missing MODE and an unknown one differ: without the key the mode is Version, while the
    // text "whatever" in CMD6 gives VersionThenDate.
    EXPECT_EQ(s[3].mode, CompareMode::Version);
    EXPECT_EQ(s[3].scriptFolder, "/disk/SUPPORT/X");
    EXPECT_FALSE(s[3].selfRegister);
    EXPECT_EQ(s[4].mode, CompareMode::Always);
    EXPECT_TRUE(s[4].selfRegister);
    EXPECT_EQ(s[5].mode, CompareMode::Date);
    EXPECT_EQ(s[6].mode, CompareMode::VersionThenDate);
    EXPECT_EQ(s[7].value, "$win\\bin");
    EXPECT_EQ(s[7].pathMode, "SYSTEM");
}

TEST(InstallScript, OsListsMakeMasks) {
    struct Case {
        const char *list;
        uint32_t mask;
    };
    // A term with ! takes systems away from what the list has chosen, so "!NT" alone leaves
    // nothing. "95" stands for the whole 9x family and "95ONLY" for Windows 95 itself. Blanks
    // after a comma and lower case are accepted. A list that chooses nothing gives kNoSystem.
    const Case cases[] = {
        {"NT", os::kFamilyNt},
        {"NT,!XP", os::kFamilyNt & ~os::kWindowsXp},
        {"!NT", os::kNoSystem},
        {"95", os::kFamily9x},
        {"98, me", os::kWindows98 | os::kWindowsMe},
        {"95ONLY", os::kWindows95},
        {"2000,NT4,NT351", os::kWindows2000 | os::kNt4 | os::kNt351},
        {"LINUX", os::kNoSystem},
        {"", os::kNoSystem},
    };
    for (const Case &c : cases) EXPECT_EQ(os::MaskOf(c.list), c.mask) << c.list;
    // This platform is none of them.
    EXPECT_EQ(os::Current() & (os::kFamilyNt | os::kFamily9x | os::kNoSystem), 0u);
    EXPECT_EQ(os::ScsiScriptFolder(os::Current()), "");
    EXPECT_EQ(os::ScsiScriptFolder(os::kWindowsXp), "ASPI");
    EXPECT_EQ(os::ScsiScriptFolder(os::kWindows98), "ASPI95");
}

TEST(InstallScript, RegistryDataIsReadWithTheScript) {
    struct Case {
        const char *keys;
        int32_t result;
        std::vector<uint8_t> bytes;
    };
    // DATASIZE counts bytes, and each byte is two hex digits of either case: "0a0B" gives two
    // bytes and "ff" the third. An empty DATA0 is an error even when DATA1 could fill the size.
    // The size is checked before the data: 65537 gives the size error, not the one for missing
    // data.
    const Case cases[] = {
        {"DATASIZE=3\nDATA0=0a0B\nDATA1=ff\n", 0, {0x0A, 0x0B, 0xFF}},
        // What the last key has beyond DATASIZE is not read.
        {"DATASIZE=2\nDATA0=0102\nDATA1=zz\n", 0, {0x01, 0x02}},
        {"DATASIZE=1\nDATA0=0102\n", 0, {0x01}},
        {"", 0, {}},
        {"DATASIZE=3\nDATA0=0a0B\n", ZEL_INST_ERR_DATA_MISSING, {}},
        {"DATASIZE=2\nDATA0=\nDATA1=0102\n", ZEL_INST_ERR_DATA_MISSING, {}},
        {"DATASIZE=2\nDATA0=012\n", ZEL_INST_ERR_DATA_FORM, {}},
        {"DATASIZE=2\nDATA0=0g12\n", ZEL_INST_ERR_DATA_FORM, {}},
        // Sizes are bounded and must be numbers.
        {"DATASIZE=65537\nDATA0=00\n", ZEL_INST_ERR_REG_DATA, {}},
        {"DATASIZE=99999999999999999999999\n", ZEL_INST_ERR_REG_DATA, {}},
        {"DATASIZE=-1\n", ZEL_INST_ERR_REG_DATA, {}},
        {"DATASIZE=3x\n", ZEL_INST_ERR_REG_DATA, {}},
    };
    for (const Case &c : cases) {
        Script script = Read(std::string("[CMD0]\nTYPE=REGISTRYSET\nDATATYPE=REG_BINARY\n") + c.keys, c.result);
        // Read has already compared the error code, and a failed read has no step to look at.
        if (c.result != 0) continue;
        ASSERT_EQ(script.steps.size(), 1u) << c.keys;
        EXPECT_EQ(script.steps[0].binaryData, c.bytes) << c.keys;
    }

    struct Number {
        const char *data;
        int32_t result;
        uint32_t value;
    };
    // Accepted numbers run from -2147483648 to 4294967295, and one past either end is refused.
    // Negative ones are kept as their 32-bit two's complement, so -1 becomes 0xFFFFFFFF. A missing
    // DATA is 0.
    const Number numbers[] = {
        {"DATA=42", 0, 42},         {"", 0, 0},
        {"DATA=4294967295", 0, 0xFFFFFFFFu}, {"DATA=-1", 0, 0xFFFFFFFFu},
        {"DATA=-2147483648", 0, 0x80000000u}, {"DATA=4294967296", ZEL_INST_ERR_REG_DATA, 0},
        {"DATA=12abc", ZEL_INST_ERR_REG_DATA, 0}, {"DATA=-2147483649", ZEL_INST_ERR_REG_DATA, 0},
    };
    for (const Number &n : numbers) {
        Script script = Read(std::string("[CMD0]\nTYPE=REGISTRYSET\nDATATYPE=REG_DWORD\n") + n.data + "\n", n.result);
        if (n.result == 0) {
            EXPECT_EQ(script.steps.at(0).numberData, n.value) << n.data;
        }
    }

    // With neither a root nor a DATATYPE given, the step falls back to the local machine and a
    // string. The $win in the data is still unexpanded after reading.
    Script text = Read("[CMD0]\nTYPE=REGISTRYSET\nKEY=Software\\\\A\nVALUE=Name\nDATA=$win\n");
    ASSERT_EQ(text.steps.size(), 1u);
    EXPECT_EQ(text.steps[0].root, "HKEY_LOCAL_MACHINE");
    EXPECT_EQ(text.steps[0].dataType, RegistryType::String);
    EXPECT_EQ(text.steps[0].stringData, "$win");
    Read("[CMD0]\nTYPE=REGISTRYSET\nDATATYPE=REG_MULTI_SZ\n", ZEL_INST_ERR_REG_DATA);
}

}  // namespace
}  // namespace zel::install
