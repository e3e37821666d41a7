// zelscan's command line through the real program: --help and --version,
// and every wrong command line refused with exit status 2 and a pointer to
// --help, before anything is loaded or written.

#include <gtest/gtest.h>

#include "zelscan_cli.h"

namespace zelscan::test {
namespace {

TEST(ZelscanUsage, HelpNamesEveryOption) {
    Sandbox box;
    Result help = box.Run({"--help"});
    ASSERT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: zelscan [OPTION]...\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    for (const char *option :
         {"-d, --driver=NAME", "--model=MODEL", "--pipe=TEXT", "--driver-dir=DIR", "-l, --list", "--options",
          "--load-settings=FILE", "--load-text=FILE", "-m, --mode=MODE", "-r, --resolution=DPI",
          "-a, --area=L,T,W,H", "-s, --set=NAME=VALUE", "--section=NAME", "--save-settings=FILE",
          "--save-text=FILE", "-n, --pages=N|all", "-o, --output=FILE", "-f, --format=FORMAT",
          "-c, --compression=METHOD", "-q, --quiet", "-h, --help", "-V, --version", "Exit status:"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(box.Run({"-h"}).out, help.out);
    // Help wins over everything else on the line, even a bad driver.
    EXPECT_EQ(box.Run({"-d", "NOSUCHDRIVER", "--help"}).status, 0);

    Result version = box.Run({"--version"});
    ASSERT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("zelscan 56.4.260\n", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("ZELDFLT Version 56.4.260"), std::string::npos) << version.out;
    EXPECT_EQ(box.Run({"-V"}).out, version.out);
    EXPECT_TRUE(box.Files().empty());
}

TEST(ZelscanUsage, WrongCommandLinesAreRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"-x"}, "invalid option -- 'x'"},
        {{"--list=yes"}, "option '--list' doesn't allow an argument"},
        {{"--output"}, "option '--output' requires an argument"},
        {{"-o"}, "option '-o' requires an argument"},
        {{"extra"}, "unexpected argument 'extra'"},
        {{"--mode=sepia"}, "unknown mode 'sepia' (use bw, gray or color)"},
        {{"-r", "0"}, "bad resolution '0'"},
        {{"-r", "300x"}, "bad resolution '300x'"},
        {{"-r", "fine"}, "bad resolution 'fine'"},
        {{"--area=1,2,3"}, "bad area '1,2,3'"},
        {{"--area=1,2,3,4,5"}, "bad area '1,2,3,4,5'"},
        {{"--area=0,0,0,10"}, "bad area '0,0,0,10'"},
        {{"--area=-1,0,10,10"}, "bad area '-1,0,10,10'"},
        {{"--area=a3"}, "bad area 'a3'"},
        {{"--set", "XResolution"}, "--set takes NAME=VALUE, not 'XResolution'"},
        {{"--set", "=300"}, "--set takes NAME=VALUE, not '=300'"},
        {{"-n", "0"}, "bad page count '0'"},
        {{"--pages=many"}, "bad page count 'many'"},
        {{"-f", "jpeg"}, "unknown format 'jpeg' (use tiff, png or pnm)"},
        {{"-o", "scan.jpg"}, "cannot tell the image format of 'scan.jpg' from its name"},
        {{"-c", "zip"}, "unknown compression 'zip'"},
        {{"-o", "scan.png", "-c", "lzw"}, "--compression is for TIFF output only"},
        {{"-f", "pnm", "--compression=none"}, "--compression is for TIFF output only"},
        {{"-o", "scan.png", "-n", "2"}, "a PNG file holds one page only"},
        {{"-f", "png", "--pages=all"}, "a PNG file holds one page only"},
        {{"-o", ""}, "the output file name is empty"},
        {{"-d", "TESTSCAN", "--pipe", "TESTSCAN|invert"}, "--pipe names the scanner itself; give either --driver or --pipe"},
        {{"--section", "Quick"}, "--section needs --load-settings or --save-settings"},
        {{"--save-text", "-", "-o", "-"}, "the settings text and the image cannot both go to standard output"},
        {{"--load-text", "-", "--save-text", "-"}, "the settings text cannot be read from and written to standard input and output"},
    };
    Sandbox box;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        Result run = box.Run(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("zelscan: " + c.message, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("\nTry 'zelscan --help' for more information.\n"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(box.Files().empty());
}

}  // namespace
}  // namespace zelscan::test
