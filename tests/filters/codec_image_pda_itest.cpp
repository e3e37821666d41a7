// The PDA file packer (ZFPDA). PDA is a container of our own, defined by
// its layout in drivers/filters/README.md and nothing else: a reader in
// Python written from that description parses the files, the pages'
// uncompressed rows are the scanner's, and their G3 and G4 data are the
// strips libtiff coded, which libtiff decodes back to the rows.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <sstream>
#include <string>
#include <vector>

#include "codec_fax_support.h"
#include "codec_image_support.h"
#include "filter_pipe.h"
#include "support/test_env.h"
#include "zelfilter.h"

namespace zel::test {
namespace {

using namespace image;

// A page of a PDA file as the reader found it.
struct PdaPage {
    // Compared whole with a case's text, so the order and spacing must match the script's print; a
    // resolution is numerator/denominator, 300/1 when set and 0/0 when not.
    std::string fields;  // "width length bits samples compression photometric planar fill xres yres g3 colours"
    // Three 16-bit values a colour in the record's order; empty when the page has no colours.
    std::vector<int> colorMap;
    Bytes data;
};
// All pages, or none when the reader refused the file (with its reason in
// the first page's fields).
std::vector<PdaPage> ReadPda(const TempDir &dir, const Bytes &file) {
    WriteBytes(dir.file("in.pda"), file);
    // The file opens with 8 bytes read here, whose last field says where the first page starts. A
    // page's fixed part is 60 bytes: 4 for the mark and 56 unpacked little-endian without padding.
    // The map adds 6 bytes a colour, so 16 colours make a head of 156. A failed assertion ends the
    // script with a status other than 0, and Shell catches its message because it joins standard
    // error to the output.
    const Command c = Python(dir,
                             "import struct, sys\n"
                             "d = open(sys.argv[1], 'rb').read()\n"
                             "magic, version, size = d[0:4], *struct.unpack('<HH', d[4:8])\n"
                             "assert magic == b'PDA\\x1a' and version == 1, 'not a PDA file'\n"
                             "at, n = size, 0\n"
                             "while at < len(d):\n"
                             "    assert d[at:at + 4] == b'PAGE', 'not a page at %d' % at\n"
                             "    head, w, l, bits, spp, comp, photo, planar, fill, xn, xd, yn, yd, g3, size, colours = \\\n"
                             "        struct.unpack('<IIIHHHHHHIIIIIQI', d[at + 4:at + 60])\n"
                             "    cmap = struct.unpack('<%dH' % (3 * colours), d[at + 60:at + 60 + 6 * colours])\n"
                             "    assert head == 60 + 6 * colours, 'header size'\n"
                             "    data = d[at + head:at + head + size]\n"
                             "    assert len(data) == size, 'cut'\n"
                             "    print(w, l, bits, spp, comp, photo, planar, fill, '%d/%d' % (xn, xd), '%d/%d' % (yn, yd), g3, colours)\n"
                             "    print(' '.join(map(str, cmap)))\n"
                             "    open(sys.argv[2] + str(n), 'wb').write(data)\n"
                             "    at, n = at + head + size, n + 1\n",
                             {dir.file("in.pda"), dir.file("page.")});
    std::vector<PdaPage> pages;
    if (c.status != 0) {
        // Marks the test failed but does not stop it; the callers' check of the page count does
        // that.
        ADD_FAILURE() << "the reader refuses the file: " << c.output;
        return pages;
    }
    std::istringstream lines(c.output);
    std::string fields, map;
    // The script prints two lines a page. The second is empty for a page without colours, yet
    // getline still succeeds on it, so the pairs stay in step.
    while (std::getline(lines, fields) && std::getline(lines, map)) {
        PdaPage page;
        page.fields = fields;
        std::istringstream values(map);
        int v;
        while (values >> v) page.colorMap.push_back(v);
        // The count before push_back is this page's index, which matches the number the script put
        // in the file name: page.0 for the first.
        page.data = ReadBytes(dir.file("page." + std::to_string(pages.size())));
        pages.push_back(std::move(page));
    }
    return pages;
}

// Each mode runs twice, once up to the packer and once through it, so the packer's input is the
// reference for the record's data and colour map.
TEST(PdaPacker, EachPageIsARecordOfItsFieldsAndRows) {
    TempDir dir;
    struct Case {
        const char *name;
        const char *before;
        int samples, bits;
        // With 333 pixels a row does not end on a whole byte at 1 bit (42 bytes, 3 bits over) or
        // at 4 bits (167 bytes, 4 bits over), so the comparison covers the padding too.
        const char *fields;
    } cases[] = {
        {"black and white", "", 1, 1, "333 211 1 1 1 0 1 1 300/1 300/1 0 0"},
        {"gray", "", 1, 8, "333 211 8 1 1 1 1 1 300/1 300/1 0 0"},
        {"colour", "", 3, 8, "333 211 8 3 1 2 1 1 300/1 300/1 0 0"},
        {"line-planar colour", "ZFPLANAR|", 3, 8, "333 211 8 3 1 2 5000 1 300/1 300/1 0 0"},
        {"a 4-bit palette", "ZFPAL,4|", 3, 8, "333 211 4 1 1 3 1 1 300/1 300/1 0 16"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string front = c.before;
        const auto mode = Mode(c.samples, c.bits, 333, 211);
        // RunFront drops the closing bar, so "ZFPAL,4|" runs as "ZFPAL,4" here and as
        // "ZFPAL,4|ZFPDA" below.
        const Received rows = RunFront(front, mode);
        const Received pda = RunTestscan(front + "ZFPDA", mode, 1000);
        ASSERT_EQ(rows.status, 0);
        ASSERT_EQ(pda.status, 0) << ZelErrorNumber(pda.status);
        const std::vector<PdaPage> pages = ReadPda(dir, pda.bytes);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].fields, c.fields);
        EXPECT_TRUE(pages[0].data == rows.bytes);
        // Widened to int to have the type of the reader's map. Without a palette both must be
        // empty.
        std::vector<int> map(rows.colorMap.begin(), rows.colorMap.end());
        EXPECT_EQ(pages[0].colorMap, map);
    }
    // Rows of an unknown length: counted when the zone ends.
    const Bytes gray = Noise(50 * 9, 2);
    // Tag 257 is left out, so the length has to come from the data: 450 bytes at 50 a row are 9
    // rows. The resolution is absent as well, hence 0/0 in the fields.
    const Received open = RunFilters("ZFPDA", Image({{256, 50}, {258, 8}, {277, 1}}, gray), {7});
    ASSERT_EQ(open.status, 0);
    const std::vector<PdaPage> pages = ReadPda(dir, open.bytes);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].fields, "50 9 8 1 1 1 1 1 0/0 0/0 0 0");
    EXPECT_TRUE(pages[0].data == gray);
}

TEST(PdaPacker, AStacksZonesAreOneFileWithARecordForEachPage) {
    TempDir dir;
    // A length of 0 makes Mode leave the length tag unset.
    const auto mode = Mode(1, 1, 700, 0);
    const Stack plain = ScanFeeder("", 3, mode);
    const Stack pda = ScanFeeder("ZFPDA", 3, mode);
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(pda.status, 0) << ZelErrorNumber(pda.status);
    ASSERT_EQ(pda.zones.size(), 3u);
    // If the sheets were alike, the comparison below could not notice pages that were swapped or
    // repeated.
    EXPECT_NE(plain.zones[0], plain.zones[1]) << "the sheets carry their numbers";
    Bytes file;
    // Joined with nothing between them. The reader wants a page mark straight after each page's
    // data, so a second file header in a later zone would be refused.
    for (const Bytes &zone : pda.zones) file.insert(file.end(), zone.begin(), zone.end());
    const std::vector<PdaPage> pages = ReadPda(dir, file);
    ASSERT_EQ(pages.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(pages[i].data == plain.zones[i]) << "page " << i;
    // Reading again overwrites the files in the directory, which does no harm because the pages
    // above are already in memory.
    EXPECT_EQ(ReadPda(dir, pda.zones[0]).size(), 1u) << "the first zone alone is a file of one page";
}

// The packer must pass coded data through unchanged. The strip is coded by libtiff from a scanned
// page, compared byte for byte after packing, then decoded to the page's rows.
TEST(PdaPacker, FaxPagesKeepTheirDataAndTheGroup3Options) {
    TempDir dir;
    const Received page = RunTestscan("", Mode(1, 1, 1001, 600));
    ASSERT_EQ(page.status, 0);
    struct Case {
        const char *name;
        uint16_t compression;
        int32_t options;
        bool knownLength;
        const char *fields;
    } cases[] = {
        {"G4", COMPRESSION_CCITTFAX4, 0, true, "1001 600 1 1 4 0 1 1 0/0 0/0 0 0"},
        {"G3, two-dimensional", COMPRESSION_CCITTFAX3, 1, true, "1001 600 1 1 3 0 1 1 0/0 0/0 1 0"},
        {"G3, no length in the tags", COMPRESSION_CCITTFAX3, 0, false, "1001 0 1 1 3 0 1 1 0/0 0/0 0 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fax::StripFields fields;
        fields.width = 1001;
        // Stays 600 even in the case without a length tag: libtiff codes and decodes with these
        // fields, while the packer sees the tags below.
        fields.length = 600;
        fields.compression = c.compression;
        fields.group3Options = uint32_t(c.options);
        const Bytes strip = fax::LibtiffCodes(page.bytes, fields);
        ASSERT_FALSE(strip.empty());
        Tags tags = {{256, 1001}, {258, 1}, {277, 1}, {262, 0}, {259, c.compression}, {1688, 1}};
        // Without this tag the record is expected to hold length 0; coded rows are not counted as
        // plain ones are.
        if (c.knownLength) tags[257] = 600;
        FilterPipe pipe("ZFPDA");
        ASSERT_EQ(pipe.status(), 0);
        // Tag 0x124 (292) carries the Group 3 options. It is set on the pipe's head before the
        // data runs, which is why the pipe is built here instead of by RunFilters.
        ASSERT_EQ(ZelTagSetLong(pipe.head(), 0x124, 0, c.options), 0);
        const Received pda = RunThrough(&pipe, Image(tags, strip), {999});
        ASSERT_EQ(pda.status, 0) << ZelErrorNumber(pda.status);
        const std::vector<PdaPage> pages = ReadPda(dir, pda.bytes);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].fields, c.fields);
        EXPECT_TRUE(pages[0].data == strip);
        EXPECT_TRUE(fax::LibtiffDecodes(pages[0].data, fields) == page.bytes);
    }
}

TEST(PdaPacker, RefusesWhatItCannotPack) {
    struct Case {
        const char *name;
        Tags tags;
        // Chosen against the row size: 8 pixels of 8 bits and 2 rows need 16 bytes, so 15 is short
        // and 24 is a row over. Without a length 12 bytes are a row and a half, which is an error
        // too, as no whole number of rows fits.
        size_t bytes;
        int32_t error;
    } cases[] = {
        {"lines still to double", {{256, 8}, {257, 1}, {258, 8}, {1684, 1}}, 8, ZEL_FILTER_ERR_FORMAT},
        {"G4 data of gray", {{256, 8}, {257, 1}, {258, 8}, {259, 4}, {1688, 1}}, 8, ZEL_FILTER_ERR_FORMAT},
        {"PackBits data", {{256, 8}, {257, 1}, {258, 8}, {259, 32773}, {1688, 1}}, 8, ZEL_FILTER_ERR_FORMAT},
        {"a row short", {{256, 8}, {257, 2}, {258, 8}}, 15, ZEL_FILTER_ERR_SHORT},
        {"a row more", {{256, 8}, {257, 2}, {258, 8}}, 24, ZEL_FILTER_ERR_LONG},
        {"a part row, no length", {{256, 8}, {258, 8}}, 12, ZEL_FILTER_ERR_SHORT},
        {"no data", {{256, 8}, {257, 2}, {258, 1}, {259, 4}, {1688, 1}}, 0, ZEL_FILTER_ERR_SHORT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes are all 3, as their values do not matter here; the tags and the count decide
        // the error.
        EXPECT_EQ(ZelErrorNumber(RunFilters("ZFPDA", Image(c.tags, Bytes(c.bytes, 3))).status), c.error);
    }
}

}  // namespace
}  // namespace zel::test
