// zelscan's listings and settings through the real program: the installed
// models (--list), a driver's settings (--options), and settings saved to
// and loaded from a settings file section or a settings text.

#include <gtest/gtest.h>

#include <filesystem>

#include "zelscan_cli.h"

namespace zelscan::test {
namespace {

using zel::test::ReadFile;
using zel::test::WriteFile;

// Runs the real program once per step in a fresh sandbox directory and judges it by exit status,
// by the text on standard output and standard error, and by the files left behind. Listings are
// compared in fragments whose spaces and line ends count, so a change of layout fails as surely as
// a wrong value. The settings tests work as round trips: one run saves, the next loads from the
// same sandbox, and the page or the listing then shows what survived. Steps within a test
// therefore depend on their order, since later runs read the files and the SETSCAN.INI of earlier
// ones.
bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST(ZelscanList, ListsTheInstalledModelsAndMarksTheDefault) {
    Sandbox box;
    Result run = box.Run({"--list"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string drivers = std::string(ZEL_TEST_DRIVER_DIR) + "/testscan.zln";
    // Columns are as wide as their longest entry plus two spaces: "testscan" has 8 letters, so
    // "DRIVER" is followed by 4 spaces, and "Test Flatbed" has 12, so "MODEL" is followed by 9.
    EXPECT_TRUE(Has(run.out, "DRIVER    MODEL         VERSION  FILE\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "* testscan  Test Flatbed  1.0.0.1  " + drivers + "\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "  testscan  Test Feeder   1.0.0.1  " + drivers + "\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "* is the scanner zelscan uses")) << run.out;
    EXPECT_TRUE(box.Files().empty());

    // The configured model carries the mark.
    box.WriteSetscan("[Scanner]\nDriver=TESTSCAN\n[TESTSCAN]\nModel=Test Feeder\n");
    // -L is scanimage's name; -l is the scan area's left edge there.
    run = box.Run({"-L"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The two leading spaces prove that the mark is gone: a marked row reads "* testscan", with
    // just one space before the name.
    EXPECT_TRUE(Has(run.out, "  testscan  Test Flatbed")) << run.out;
    EXPECT_TRUE(Has(run.out, "* testscan  Test Feeder")) << run.out;

    // One directory alone: the example driver's model.
    run = box.Run({"--list", "--driver-dir", ZEL_EXAMPLES_DIR});
    // SETSCAN.INI still names TESTSCAN here, which this directory does not hold; the listing must
    // succeed all the same.
    ASSERT_EQ(run.status, 0) << run.err;
    // Without the longer names the columns shrink: "hello" is padded to the 6 letters of the
    // heading "DRIVER" plus two spaces.
    EXPECT_TRUE(Has(run.out, "hello   Hello Ramp  1.0.0.0  " ZEL_EXAMPLES_DIR "/hello.zln")) << run.out;
    EXPECT_FALSE(Has(run.out, "testscan")) << run.out;
    // A directory without scanners.
    std::filesystem::create_directory(box.path("empty"));
    run = box.Run({"--list", "--driver-dir", box.path("empty")});
    // Finding no scanner is a failure with a message, not an empty table with status 0.
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.err, "zelscan: no scanner driver module is in " + box.path("empty"))) << run.err;
}

TEST(ZelscanOptions, ShowsEveryTagWithValueDefaultAndChoices) {
    Sandbox box;
    Result run = box.Run({"--options"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string &out = run.out;
    // A search from the end that may start no later than position 0 matches at the very beginning
    // or nowhere, so this pins the head of the listing.
    EXPECT_EQ(out.rfind("Virtual Test Scanner (TESTSCAN Version 1.0)\n24 settings;", 0), 0u) << out;
    // Each tag with what it means and its unit: the area in pixels and in
    // millimetres, the resolution in dots per inch, the special values by
    // name, the virtual scanner's test tags by what they do, and a tag
    // without choices of its own as taking any value.
    for (const char *line : {
             "\nSamplesPerPixel (tag 277, 0x115): 1 (default 1)\n"
             "    samples per pixel: 1 for gray and black and white, 3 for colour\n    choices: 1, 3\n"
             "    limits: Dither, YResolution, XResolution, BitsPerSample\n",
             "\nBitsPerSample (tag 258, 0x102): 8 (default 8)\n"
             "    bits per sample (1 black and white, 8 gray or colour, 16 deep)\n    choices: 1, 8\n    limits: Dither\n",
             "\nDither (tag 1280, 0x500): \"None\" (default \"None\")\n    how gray becomes black and white\n"
             "    choices: \"None\"\n",
             "\nXResolution (tag 282, 0x11A): 300/1 (default 300/1)\n    horizontal resolution, in dots per inch\n"
             "    choices: 50/1 to 1200/1 in steps of 1/1\n",
             "\nImageWidth (tag 256, 0x100): 2550 (default 2550)\n"
             "    width of the scan area, in pixels at the horizontal resolution; now 2550 pixels = 215.9 mm\n"
             "    choices: 1 to 2550 in steps of 1 (0.1..215.9 mm)\n",
             "\nBrightness (tag 1282, 0x502): -3 automatic (default -3 automatic)\n"
             "    brightness: -3 automatic, -2 lighten, -1 normal, 0 darken, 1 and up a manual level\n"
             "    choices: -3 to 100 in steps of 1\n",
             "\nTag 1795 (0x703): 0 (default 0)\n"
             "    test: the stage that fails: 0 none, 1 stack start, 2 page start, 3 zone start, 4 data start, 5 zone end\n"
             "    choices: 0 to 5 in steps of 1\n",
             "\nTag 1792 (0x700): -1 (default -1)\n"
             "    test: the pull after this many buffers of the stack fails (-1 never)\n    choices: any value\n",
             // Gray, BlackIsZero; uncompressed.
             "\nTag 262 (0x106): 1 (default 1)\n",
             "\nTag 259 (0x103): 1 (default 1)\n",
         })
        EXPECT_TRUE(Has(out, line)) << line << "\nin\n" << out;
    // --options shows the settings as the other options leave them, and
    // scans nothing.
    run = box.Run({"--options", "-m", "bw", "-r", "150"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The value follows -m bw while the default in brackets stays the scanner's own, so the two
    // can differ on one line.
    EXPECT_TRUE(Has(run.out, "\nBitsPerSample (tag 258, 0x102): 1 (default 8)\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "\nTag 262 (0x106): 0 (default 1)\n")) << "black and white is WhiteIsZero\n" << run.out;
    // The choices depend on the other settings: at 8 bits the list above holds "None" alone, and
    // at 1 bit the ordered patterns join it.
    EXPECT_TRUE(Has(run.out, "\nDither (tag 1280, 0x500): \"None\" (default \"None\")\n"
                             "    how gray becomes black and white\n"
                             "    choices: \"None\", \"Ordered 4x4\", \"Ordered 8x8\"\n"))
        << run.out;
    EXPECT_TRUE(Has(run.out, "\nXResolution (tag 282, 0x11A): 150/1 (default 300/1)\n")) << run.out;
    // The area keeps its size on the sheet, so its pixels follow the resolution: 2550 pixels at
    // 300 dpi become 2550 * 150 / 300 = 1275.
    EXPECT_TRUE(Has(run.out, "\nImageWidth (tag 256, 0x100): 1275 (default 2550)\n")) << run.out;
    run = box.Run({"--options", "-m", "color"});
    // SamplesPerPixel is listed above as limiting XResolution: three samples end the range at 600
    // dpi where one sample allowed 1200.
    EXPECT_TRUE(Has(run.out, "    choices: 50/1 to 600/1 in steps of 1/1\n")) << run.out;
    // The feeder's own tags.
    run = box.Run({"--options", "--model", "Test Feeder"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "\nTag 1690 (0x69A): 1 front (default 1 front)\n    the region whose settings show: 0 both "
                             "main scans (a set reaches front and back), 1 front, -1 back, 2 and 3 more front regions, "
                             "-2 and -3 more back ones\n    choices: 0, 1, -1, 2, 3, -2, -3\n"))
        << run.out;
    EXPECT_TRUE(Has(run.out, "\nTag 1797 (0x705): 3 (default 3)\n")) << run.out;
    // The feeder offers separate resolutions, which are listed one by one instead of as a range
    // with a step.
    EXPECT_TRUE(Has(run.out, "    choices: 75/1, 100/1, 150/1, 200/1, 240/1, 300/1, 400/1, 600/1\n")) << run.out;
    EXPECT_TRUE(box.Files().empty());

    run = box.Run({"--options", "-d", "NOSUCHDRIVER"});
    EXPECT_EQ(run.status, 1);
    // A driver that cannot be loaded must leave standard output empty, so that whoever reads the
    // listing from there gets no part of one.
    EXPECT_EQ(run.out, "");
}

TEST(ZelscanSettings, ASettingsFileSectionKeepsTheSettings) {
    Sandbox box;
    // Saving alone scans nothing.
    Result save = box.Run({"-m", "color", "-r", "150", "--area=10,10,100,50", "--save-settings", "scan.ini"});
    ASSERT_EQ(save.status, 0) << save.err;
    // Without --output a scan would write page.tiff, so finding scan.ini alone shows that saving
    // did not scan.
    EXPECT_EQ(box.Files(), std::vector<std::string>{"scan.ini"});
    // The area is stored in pixels at the chosen resolution: 100 mm at 150 dpi is 100 / 25.4 * 150
    // = 590.6, rounded to 591, and the left edge of 10 mm is 59.06, rounded to 59.
    const std::string ini = ReadFile(box.path("scan.ini"));
    for (const char *entry : {"[TESTSCAN]", "SamplesPerPixel=3", "BitsPerSample=8", "XResolution=150/1",
                              "ImageWidth=591", "XPosition=59", "[Copy]", "TESTSCAN=1"})
        EXPECT_TRUE(Has(ini, entry)) << entry << "\nin\n" << ini;
    // The test tags are not settings to keep.
    EXPECT_FALSE(Has(ini, "Tag 1792")) << ini;

    // No mode, resolution or area is given here, so whatever differs from the scanner's defaults
    // in this page came from the file.
    Result load = box.Run({"--load-settings=scan.ini", "-o", "loaded.tiff"});
    ASSERT_EQ(load.status, 0) << load.err;
    std::vector<Image> pages = ReadTiff(box.path("loaded.tiff"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].samplesPerPixel, 3);
    EXPECT_EQ(pages[0].width, 591u);
    // The height of 50 mm at 150 dpi is 295.3 pixels, rounded to 295.
    EXPECT_EQ(pages[0].length, 295u);
    EXPECT_DOUBLE_EQ(pages[0].xResolution, 150);
    // Options after the load change what was loaded.
    Result changed = box.Run({"--load-settings", "scan.ini", "-m", "gray", "-o", "gray.tiff"});
    ASSERT_EQ(changed.status, 0) << changed.err;
    pages = ReadTiff(box.path("gray.tiff"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].samplesPerPixel, 1);
    // The mode replaces the samples per pixel and nothing of the area: the width is still the
    // loaded 591.
    EXPECT_EQ(pages[0].width, 591u);

    // A section of one's own, and saving and scanning in one run.
    Result named = box.Run({"-r", "75", "--save-settings=" + box.path("scan.ini"), "--section", "Quick",
                            "-o", "quick.tiff"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(ReadTiff(box.path("quick.tiff")).size(), 1u);
    EXPECT_TRUE(Has(ReadFile(box.path("scan.ini")), "[Quick]"));
    // The same file now holds two sections with different resolutions, 150 in [TESTSCAN] and 75 in
    // [Quick], so the value shown tells which one was read.
    Result quick = box.Run({"--load-settings", "scan.ini", "--section=Quick", "--options"});
    ASSERT_EQ(quick.status, 0) << quick.err;
    EXPECT_TRUE(Has(quick.out, "XResolution (tag 282, 0x11A): 75/1 (default 300/1)")) << quick.out;

    // The feeder keeps its settings per region.
    Result feeder = box.Run({"--model=Test Feeder", "-r", "200", "--save-settings=feeder.ini"});
    ASSERT_EQ(feeder.status, 0) << feeder.err;
    // The number in brackets is the region, as in Tag 1690, where 1 is the front.
    EXPECT_TRUE(Has(ReadFile(box.path("feeder.ini")), "XResolution(1)=200/1"));

    Result missing = box.Run({"--load-settings", "nosuch.ini"});
    EXPECT_EQ(missing.status, 1);
    // The message puts ./ before the bare name: it is looked for in the working directory.
    EXPECT_TRUE(Has(missing.err, "zelscan: cannot read ./nosuch.ini: No such file or directory")) << missing.err;
    Result unwritable = box.Run({"--save-settings", "/nonexistent-directory/s.ini"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_TRUE(Has(unwritable.err, "cannot save the settings to /nonexistent-directory/s.ini: ")) << unwritable.err;
}

TEST(ZelscanSettings, ASettingsTextKeepsTheSettings) {
    Sandbox box;
    Result save = box.Run({"-m", "bw", "-r", "100", "-s", "Dither=Ordered 8x8", "--save-text", "bw.txt"});
    ASSERT_EQ(save.status, 0) << save.err;
    const std::string text = ReadFile(box.path("bw.txt"));
    // The text opens with its own version and the driver's name and version, ahead of the first
    // setting.
    EXPECT_EQ(text.rfind("_StateVer=1.0,_DriverName=Virtual Test Scanner,_DriverVersion=TESTSCAN Version 1.0,", 0), 0u)
        << text;
    // The commas on both sides make this a match of the whole entry; without the last one, a value
    // of 16 would pass too.
    EXPECT_TRUE(Has(text, ",BitsPerSample=1,")) << text;
    EXPECT_TRUE(Has(text, ",Dither=Ordered 8x8,")) << text;
    EXPECT_EQ(box.Files(), std::vector<std::string>{"bw.txt"});

    Result direct = box.Run({"-m", "bw", "-r", "100", "-s", "Dither=Ordered 8x8", "-o", "direct.tiff"});
    ASSERT_EQ(direct.status, 0) << direct.err;
    // Neither mode nor dither is given. The scanner starts at 8 bits, where Dither offers "None"
    // alone, so equal pixels need both BitsPerSample and Dither to come from the text.
    Result loaded = box.Run({"--load-text", "bw.txt", "-o", "loaded.tiff"});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    std::vector<Image> a = ReadTiff(box.path("direct.tiff")), b = ReadTiff(box.path("loaded.tiff"));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].bitsPerSample, 1);
    EXPECT_EQ(a[0].pixels, b[0].pixels);

    // Standard output and input.
    Result out = box.Run({"-r", "120", "--save-text", "-"});
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_TRUE(Has(out.out, ",XResolution=120/1,")) << out.out;
    // The second argument is the run's standard input: the text that the run before printed goes
    // straight back in.
    Result in = box.Run({"--load-text", "-", "--options"}, out.out);
    ASSERT_EQ(in.status, 0) << in.err;
    EXPECT_TRUE(Has(in.out, "XResolution (tag 282, 0x11A): 120/1")) << in.out;

    // The line is a well-formed entry but has no _StateVer head like that of a saved text, and the
    // file is refused as a whole.
    WriteFile(box.path("notes.txt"), "XResolution=100/1\n");
    Result wrong = box.Run({"--load-text", "notes.txt"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(Has(wrong.err, "notes.txt holds no settings text")) << wrong.err;
    Result missing = box.Run({"--load-text", "nosuch.txt"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(Has(missing.err, "cannot read nosuch.txt: No such file or directory")) << missing.err;
    Result unwritable = box.Run({"--save-text", "/nonexistent-directory/s.txt"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_TRUE(Has(unwritable.err, "cannot create /nonexistent-directory/s.txt")) << unwritable.err;
}

// What is no settings file is refused before the library reads it (which
// would take a directory for an empty file and read a device that never
// ends until memory does), with the reason, and nothing is scanned.
TEST(ZelscanSettings, WhatIsNoSettingsFileOrTextIsRefused) {
    Sandbox box;
    std::filesystem::create_directory(box.path("folder"));
    const std::string big = box.path("big.ini");
    // The content is a valid section; only the size is wrong once the file is grown to 16 *
    // 1048576 + 1 = 16777217 bytes, a single byte over the limit.
    WriteFile(big, "[TESTSCAN]\nXResolution=100/1\n");
    std::filesystem::resize_file(big, (16 << 20) + 1);
    // The device /dev/zero fails for two reasons: a settings file must be a regular file, while a
    // settings text is read from it until the limit of 16 MiB stops the reading.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--load-settings", box.path("folder")}, "cannot read " + box.path("folder") + ": Is a directory"},
        {{"--load-settings", "/dev/zero"}, "cannot read /dev/zero: not a regular file"},
        {{"--load-settings", big},
         "cannot read " + big + ": too large for a settings file (16777217 bytes; at most 16 MiB)"},
        {{"--load-text", box.path("folder")}, "cannot read " + box.path("folder") + ": Is a directory"},
        {{"--load-text", "/dev/zero"}, "cannot read /dev/zero: too large for a settings text (more than 16 MiB)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        Result run = box.Run(c.args);
        EXPECT_EQ(run.status, 1);
        // The whole of standard error is compared, so a second message or a progress line would
        // fail the case as well.
        EXPECT_EQ(run.err, "zelscan: " + c.message + "\n");
        // None of the cases names an output, so a scan that ran by mistake would have written
        // page.tiff.
        EXPECT_FALSE(std::filesystem::exists(box.path("page.tiff")));
    }
    // A settings file of a size a settings file has is read (its lines
    // padded with comments to a megabyte; zero bytes would make it binary).
    std::string padded = "[TESTSCAN]\nXResolution=100/1\n";
    while (padded.size() < (1u << 20)) padded += "; a comment that fills the file up to a megabyte of text\n";
    // The loop stops at the first length of 1048576 bytes or more, about a sixteenth of the limit,
    // and the settings stand before all the padding.
    WriteFile(big, padded);
    Result run = box.Run({"--load-settings", big, "--options"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "XResolution (tag 282, 0x11A): 100/1 (default 300/1)")) << run.out;
}

}  // namespace
}  // namespace zelscan::test
