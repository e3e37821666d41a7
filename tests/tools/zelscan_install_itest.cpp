// The installed layout: `cmake --install` into a temporary prefix, then the
// installed zelscan scans with no settings at all (no ZEL_SYSDIR: the
// installed library finds the installed drivers beside itself, and the
// program finds the library through its RPATH), and a driver module built
// against the installed SDK with pkg-config's flags loads and scans.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <sstream>

#include "zelscan_cli.h"

namespace zelscan::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Words(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

TEST(ZelscanInstall, TheInstalledProgramScansWithTheInstalledDrivers) {
    Sandbox box;
    zel::test::TempDir prefixDir;
    const std::string prefix = prefixDir.str();
    Result install = box.RunProgram(ZEL_CMAKE_COMMAND, {"--install", ZEL_TEST_BINARY_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    const std::string lib = prefix + "/" ZEL_INSTALL_LIBDIR;
    for (const std::string &file :
         {prefix + "/bin/zelscan", prefix + "/share/man/man1/zelscan.1", lib + "/libzeldflt.so.1", lib + "/libzeldflt.so", lib + "/zel/drivers/testscan.zln",
          lib + "/pkgconfig/zeldflt.pc", prefix + "/include/zel/zel.h", prefix + "/include/zel/loader.h"})
        EXPECT_TRUE(fs::exists(file)) << file;

    // The test environment's ZEL_SYSDIR is not passed on: a clean run.
    for (const std::string &setting : box.Environment()) ASSERT_NE(setting.rfind("ZEL_SYSDIR=", 0), 0u);
    const std::string zelscan = prefix + "/bin/zelscan";
    Result scan = box.RunProgram(zelscan, {"-r", "100", "-o", "installed.tiff"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    std::vector<Image> pages = ReadTiff(box.path("installed.tiff"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width, 850u);
    EXPECT_EQ(Fnv(pages[0].pixels), 13922087197099612363ull);
    // The drivers it found are the installed ones, so the library it runs
    // is the installed one too.
    Result list = box.RunProgram(zelscan, {"--list"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("Test Flatbed  1.0.0.1  " + lib + "/zel/drivers/testscan.zln"), std::string::npos)
        << list.out;
    EXPECT_EQ(list.out.find(ZEL_TEST_BINARY_DIR), std::string::npos) << list.out;

    // A driver module of one's own, built with the installed SDK.
    box.SetEnv("PKG_CONFIG_PATH", lib + "/pkgconfig");
    Result flags = box.RunProgram(ZEL_PKG_CONFIG, {"--cflags", "--libs", "zeldflt"});
    ASSERT_EQ(flags.status, 0) << flags.err;
    Result version = box.RunProgram(ZEL_PKG_CONFIG, {"--modversion", "zeldflt"});
    EXPECT_EQ(version.out, "56.4.260\n");
    fs::create_directory(box.path("drivers"));
    std::vector<std::string> compile = {"-shared", "-fPIC", "-o", box.path("drivers/hello.zln"),
                                        ZEL_PROJECT_SOURCE_DIR "/examples/hello/hello.c"};
    for (const std::string &flag : Words(flags.out)) compile.push_back(flag);
    Result cc = box.RunProgram(ZEL_C_COMPILER, compile);
    ASSERT_EQ(cc.status, 0) << cc.err;
    Result hello = box.RunProgram(zelscan, {"--driver-dir", box.path("drivers"), "-d", "hello", "-o", "hello.pgm"});
    ASSERT_EQ(hello.status, 0) << hello.err;
    std::vector<Image> ramp = ParsePnm(zel::test::ReadFile(box.path("hello.pgm")));
    ASSERT_EQ(ramp.size(), 1u);
    EXPECT_EQ(ramp[0].width, 256u);
    EXPECT_EQ(ramp[0].length, 100u);
    EXPECT_EQ(ramp[0].pixels[255], 255);
}

// The manual page names every option that --help names, and the exit
// statuses; man formats it without a complaint.
TEST(ZelscanInstall, TheManualPageKeepsUpWithTheHelp) {
    Sandbox box;
    const std::string page = zel::test::ReadFile(ZEL_PROJECT_SOURCE_DIR "/tools/zelscan/zelscan.1");
    ASSERT_EQ(page.rfind(".TH ZELSCAN 1", 0), 0u);
    Result help = box.Run({"--help"});
    ASSERT_EQ(help.status, 0);
    std::istringstream words(help.out);
    int options = 0;
    for (std::string word; words >> word;) {
        if (word.rfind("--", 0) != 0 || word.size() < 3) continue;
        std::string name;
        for (char c : word) {
            if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '-')) break;
            name += c;
        }
        // The manual writes each hyphen of an option as "\-".
        std::string escaped;
        for (char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.find(escaped), std::string::npos) << name << " is not in the manual page";
        ++options;
    }
    EXPECT_GT(options, 40);
    for (const char *status : {".B 0\n", ".B 2\n", ".B 3\n", ".B 4\n", ".B 5\n", ".B 6\n"})
        EXPECT_NE(page.find(status), std::string::npos) << status;
    if (fs::exists("/usr/bin/groff")) {
        Result formatted = box.RunProgram("/usr/bin/groff", {"-man", "-Tutf8", "-ww", ZEL_PROJECT_SOURCE_DIR "/tools/zelscan/zelscan.1"});
        EXPECT_EQ(formatted.status, 0);
        EXPECT_EQ(formatted.err, "");
        EXPECT_NE(formatted.out.find("scan pages with a ZEL scanner driver"), std::string::npos) << formatted.out;
    }
}

}  // namespace
}  // namespace zelscan::test
