// zelscan's command line through the real program: --help and --version,
// and every wrong command line refused with exit status 2 and a pointer to
// --help, before anything is loaded or written.

#include <gtest/gtest.h>

#include "zelscan_cli.h"

namespace zelscan::test {
namespace {

// Runs the program five times in one sandbox and compares only what it prints and returns, so the
// help text, the version text and this test have to change together.
TEST(ZelscanUsage, HelpNamesEveryOption) {
    Sandbox box;
    Result help = box.Run({"--help"});
    // An assertion that stops the test, because the text checks below would only add noise if the
    // run itself had failed.
    ASSERT_EQ(help.status, 0);
    // Searching backwards from position 0 can match only at position 0, so a result of 0 means the
    // output starts with this text. The same words further down would give npos and fail.
    EXPECT_EQ(help.out.rfind("Usage: zelscan [OPTION]...\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    // Each entry is looked up as one unbroken piece of the help, spacing and placeholder included.
    // Writing "--depth=N" for "--depth=BITS", or splitting the -l, -t, -x, -y group over two
    // lines, fails here. The loop goes on after a miss and names each absent entry.
    for (const char *option :
         {"-d, --driver=NAME", "--model=MODEL", "--pipe=TEXT", "--driver-dir=DIR", "-L, --list, --list-devices",
          "--refresh", "--list-filters", "-A, --options, --all-options", "--load-settings=FILE",
          "--load-text=FILE", "--source=SOURCE", "-m, --mode=MODE", "--depth=BITS", "-r, --resolution=DPI",
          "-a, --area=L,T,W,H", "-l, --left=MM, -t, --top=MM, -x, --width=MM, -y, --height=MM",
          "-s, --set=NAME=VALUE", "--section=NAME", "--save-settings=FILE", "--save-text=FILE",
          "-n, --pages=N|all", "-o, --output=FILE", "-f, --format=FORMAT", "-c, --compression=METHOD",
          "--quality=N", "--via=WAY", "--batch[=PATTERN]", "--batch-start=N", "--batch-count=N",
          "--batch-increment=N", "--batch-double", "--batch-prompt", "-T, --test", "-B, --buffer-size[=KiB]",
          "-p, --progress", "-v, --verbose", "-q, --quiet", "-h, --help", "-V, --version", "Exit status:",
          "3 for a paper jam, 4 when the feeder had no page"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // The short form has to print the same text byte for byte, so both spellings must share one
    // help text.
    EXPECT_EQ(box.Run({"-h"}).out, help.out);
    // Help wins over everything else on the line, even a bad driver.
    EXPECT_EQ(box.Run({"-d", "NOSUCHDRIVER", "--help"}).status, 0);

    Result version = box.Run({"--version"});
    ASSERT_EQ(version.status, 0);
    // The newline belongs to the expected text: the first line must end right after the number,
    // and "zelscan 56.4.2601" would not pass. A version bump has to change this string and the one
    // below.
    EXPECT_EQ(version.out.rfind("zelscan 56.4.260\n", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("ZELDFLT Version 56.4.260"), std::string::npos) << version.out;
    EXPECT_EQ(box.Run({"-V"}).out, version.out);
    // Comes last so that it covers all the runs above, which share the sandbox.
    EXPECT_TRUE(box.Files().empty());
}

// Table driven: each row is one command line and the start of the complaint it must get. A new
// refusal needs only a new row.
TEST(ZelscanUsage, WrongCommandLinesAreRefused) {
    // A row needs at least one argument, since the loop reads args[0]. The message leaves out the
    // "zelscan: " prefix and may stop early: "bad resolution '0'" leaves any hint after it open,
    // while "bad width '0' (millimetres, above 0)" pins the hint too.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"-X"}, "invalid option -- 'X'"},
        {{"-x"}, "option '-x' requires an argument"},
        {{"-x", "0"}, "bad width '0' (millimetres, above 0)"},
        {{"-l", "left"}, "bad left edge 'left'"},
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
        {{"-f", "webp"}, "unknown format 'webp' (use tiff, png, pnm, jpeg, pdf, jp2, gif, bmp, pcx, dcx or pict)"},
        {{"-o", "scan.webp"}, "cannot tell the image format of 'scan.webp' from its name"},
        {{"-c", "zip"}, "unknown compression 'zip'"},
        {{"-o", "scan.png", "-c", "lzw"}, "--compression is for TIFF and PDF output only"},
        {{"-f", "pnm", "--compression=none"}, "--compression is for TIFF and PDF output only"},
        {{"-f", "pdf", "-c", "lzw"}, "PDF pages are uncompressed (deflated), JPEG or G4"},
        {{"-m", "gray", "-c", "g3"}, "CCITT G3 TIFF is for black and white pages only; use -m bw (not gray)"},
        {{"-m", "color", "-c", "jbig"}, "JBIG TIFF is for black and white pages only"},
        {{"-m", "bw", "-c", "jpeg"}, "JPEG TIFF is for gray and colour pages only"},
        {{"-m", "bw", "-f", "jpeg"}, "JPEG is for gray and colour pages only"},
        {{"-c", "none", "--via=pipe"}, "no conversion filter makes uncompressed TIFF; leave out --via=pipe"},
        {{"-f", "jp2", "--via=writer"}, "JPEG 2000 is made by the conversion filters only; leave out --via=writer"},
        {{"-f", "png", "-o", "y.tiff"}, "'y.tiff' is named for TIFF but --format is png"},
        {{"-m", "gray", "-o", "x.pbm"}, "'x.pbm' is named for bw pages but --mode is gray"},
        {{"-m", "color", "-o", "x.pgm"}, "'x.pgm' is named for gray pages but --mode is color"},
        {{"-o", "x.jpg", "-n", "2"}, "a JPEG file holds one page only"},
        {{"--depth", "12"}, "bad depth '12' (use 1, 8 or 16 bits)"},
        {{"--quality", "101"}, "bad JPEG quality '101' (use 1 to 100)"},
        {{"-B100"}, "buffer size '100' is outside 1..64 KiB"},
        {{"--refresh"}, "--refresh is for --list"},
        {{"--batch", "-n", "2"}, "--batch scans until the stack ends or --batch-count; leave out --pages"},
        {{"--batch=p.tif"}, "the batch pattern 'p.tif' must hold one %d for the page number"},
        {{"--batch=p%d%d.tif"}, "the batch pattern 'p%d%d.tif' must hold one %d"},
        {{"--batch-count=2"}, "--batch-start, --batch-count, --batch-increment, --batch-double and --batch-prompt need --batch"},
        {{"--batch", "-o", "x.tif"}, "--batch names its files itself; leave out --output"},
        {{"--via=fast"}, "unknown way 'fast' (use auto, writer or pipe)"},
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
        // Adds the first argument to each failure report. Several rows begin with the same one,
        // such as "-o" or "-m", so the printed error text is what tells them apart.
        SCOPED_TRACE(c.args[0]);
        Result run = box.Run(c.args);
        EXPECT_EQ(run.status, 2);
        // The complaint must be the very first thing on standard error. For {"-r", "0"} the text
        // has to begin "zelscan: bad resolution '0'", so a warning printed before it would fail
        // the row.
        EXPECT_EQ(run.err.rfind("zelscan: " + c.message, 0), 0u) << run.err;
        // The leading newline makes the pointer to --help start a line of its own. It is searched
        // for rather than compared at a fixed place, because the message before it may be longer
        // than the row gives.
        EXPECT_NE(run.err.find("\nTry 'zelscan --help' for more information.\n"), std::string::npos) << run.err;
        // Standard output stays empty even for the rows that send an image or settings text to
        // "-", so a program reading from a pipe never takes an error for data.
        EXPECT_EQ(run.out, "");
    }
    // Checked once after all rows, as they share the sandbox. Rows such as "-o scan.png -c lzw"
    // name a real output file, which would show up here if it were created before the options were
    // checked. A failure here does not say which row left the file.
    EXPECT_TRUE(box.Files().empty());
}

}  // namespace
}  // namespace zelscan::test
