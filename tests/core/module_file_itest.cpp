// Module files cut short or damaged, lying where listing and loading look:
// never described, never handed to the system loader (which maps the file
// and dies of SIGBUS at the first page past the end of a cut one), never a
// crash; and a module that cannot be read from its file is never loaded to
// be described instead.
//
// The truncation sweep puts cuts of TESTSCAN into the ZELHOME directory,
// where it is the only copy, and lists and scans after each: every cut
// through the ELF header and the program headers, every cut within a
// window around each segment's start and end, and some 600 cuts spread
// evenly through the rest of the segments, and 24 through what follows
// them (the section headers and the debugging information). Every cut of
// the file would be one to two million rounds, for builds with debugging
// information and sanitizers; the windows hold every place where the
// file's answer changes.

#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>

#include <zel/zel.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/driver_sandbox.h"
#include "support/sink_driver.h"

namespace zel::test {
namespace {

namespace fs = std::filesystem;

const std::string kTestscan = std::string(ZEL_TEST_DRIVER_DIR) + "/testscan.zln";

struct Segment {
    uint64_t begin, end;  // file offsets
};

struct Layout {
    uint64_t headersEnd = 0;   // the ELF header and the program headers
    uint64_t segmentsEnd = 0;  // the end of the last loadable (or dynamic) segment's bytes
    std::vector<Segment> segments;
};

Layout LayoutOf(const std::string &image) {
    Layout layout;
    ElfW(Ehdr) header{};
    std::memcpy(&header, image.data(), sizeof header);
    layout.headersEnd = std::max<uint64_t>(sizeof header, header.e_phoff + uint64_t{header.e_phnum} * header.e_phentsize);
    for (size_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) s{};
        std::memcpy(&s, image.data() + header.e_phoff + i * sizeof s, sizeof s);
        if (s.p_type != PT_LOAD && s.p_type != PT_DYNAMIC) continue;
        layout.segments.push_back({s.p_offset, s.p_offset + s.p_filesz});
        layout.segmentsEnd = std::max<uint64_t>(layout.segmentsEnd, s.p_offset + s.p_filesz);
    }
    return layout;
}

std::vector<uint64_t> SweepCuts(const Layout &layout, uint64_t size) {
    constexpr uint64_t kWindow = 32, kSegmentSteps = 600, kTailSteps = 24;
    const uint64_t stride = std::max<uint64_t>(97, layout.segmentsEnd / kSegmentSteps);
    std::set<uint64_t> cuts;
    for (uint64_t cut = 0; cut <= layout.headersEnd; ++cut) cuts.insert(cut);
    for (const Segment &s : layout.segments) {
        for (uint64_t edge : {s.begin, s.end}) {
            for (uint64_t cut = edge > kWindow ? edge - kWindow : 0; cut <= edge + kWindow; ++cut)
                cuts.insert(cut);
        }
    }
    for (uint64_t cut = 0; cut < layout.segmentsEnd; cut += stride) cuts.insert(cut);
    const uint64_t tailStep = std::max<uint64_t>(1, (size - layout.segmentsEnd) / kTailSteps);
    for (uint64_t cut = layout.segmentsEnd; cut < size; cut += tailStep) cuts.insert(cut);
    cuts.insert(size - 1);
    cuts.insert(size);
    std::vector<uint64_t> result;
    for (uint64_t cut : cuts)
        if (cut <= size) result.push_back(cut);
    return result;
}

// A new file under the name: a file cut in place under a mapping of the
// module would be a fault of the test's own.
void Place(const std::string &path, const std::string &bytes) {
    WriteFile(path + ".new", bytes);
    fs::rename(path + ".new", path);
}

// The scanner models that the selection interface lists.
std::vector<std::string> ListedModels() {
    std::vector<std::string> models;
    ZelSelection *selection = nullptr;
    EXPECT_GE(ZelSelectionInit(&selection, 0, nullptr), 0);
    int32_t r = 0;
    while ((r = ZelSelectionBuild(&selection, nullptr, 0)) == 0) {
    }
    EXPECT_EQ(r, 1);
    ZelSelectionIterator *iterator = nullptr;
    ZelSelectionInfo info{};
    for (int32_t more = ZelSelectionIterateInit(&selection, &iterator, &info); more == 0;
         more = ZelSelectionIterateNext(&iterator, &info))
        models.push_back(std::string(info.szDriver) + ":" + info.szModel);
    if (iterator) ZelSelectionIterateDone(&iterator);
    ZelSelectionDone(&selection);
    return models;
}

// Loads TESTSCAN and scans a small zone; 0 when a whole zone arrived, the
// load's status when it did not load.
int32_t ScanWithTestscan() {
    ZelDrvHandle scanner{};
    const int32_t loaded = ZelDrvLoad(nullptr, "TESTSCAN", &scanner, 0);
    if (loaded != 0) {
        EXPECT_TRUE(AllZero(scanner));
        return loaded;
    }
    SinkDriver sink;
    char model[ZEL_NAME_SIZE] = "Test Flatbed";
    EXPECT_EQ(ZelDrvSend(&scanner, ZM_SET_MODEL, reinterpret_cast<uintptr_t>(model), 0), 0);
    EXPECT_EQ(ZelDrvInitialize(&scanner, 0, 0), 0);
    const int32_t dpi[2] = {50, 1};
    EXPECT_EQ(ZelTagSetRational(&scanner, ZEL_TAG_X_RESOLUTION, 0, dpi), 0);
    EXPECT_EQ(ZelTagSetRational(&scanner, ZEL_TAG_Y_RESOLUTION, 0, dpi), 0);
    EXPECT_EQ(ZelTagSetLong(&scanner, ZEL_TAG_IMAGE_WIDTH, 0, 40), 0);
    EXPECT_EQ(ZelTagSetLong(&scanner, ZEL_TAG_IMAGE_LENGTH, 0, 20), 0);
    EXPECT_EQ(ZelDrvLink(&scanner, sink.handle()), 0);
    ZelDrvRunContext *run = nullptr;
    std::vector<uint8_t> buffer(4096);
    int32_t r = ZelDrvRunStart(&scanner, &run);
    while (r == 0) r = ZelDrvRunStep(run, buffer.data(), static_cast<uint16_t>(buffer.size()), 0);
    EXPECT_EQ(ZelErrorNumber(r), ZERR_END_OF_ZONE);
    if (run) {
        EXPECT_EQ(ZelDrvRunDone(run), 0);
    }
    EXPECT_EQ(ZelDrvUnload(&scanner), 0);
    EXPECT_GT(sink.byteCount, 0u);
    return ZelErrorNumber(r) == ZERR_END_OF_ZONE && sink.byteCount > 0 ? 0 : r;
}

class DamagedModules : public ::testing::Test {
protected:
    DriverSandbox box;  // its driver directory stays empty
};

TEST_F(DamagedModules, EveryCutOfTestscanInZelhomeListsAndScansWithoutACrash) {
    const std::string whole = ReadFile(kTestscan);
    ASSERT_GT(whole.size(), sizeof(ElfW(Ehdr)));
    const Layout layout = LayoutOf(whole);
    ASSERT_LT(layout.segmentsEnd, whole.size());
    const std::string placed = box.zelhome + "/testscan.zln";
    size_t loadable = 0, refused = 0;
    // The cuts that keep every segment whole load: each is a new file. The
    // others never load, and are cut from one file, from the longest down.
    std::vector<uint64_t> cuts = SweepCuts(layout, whole.size());
    std::stable_partition(cuts.begin(), cuts.end(), [&](uint64_t cut) { return cut >= layout.segmentsEnd; });
    const auto firstRefused =
        std::find_if(cuts.begin(), cuts.end(), [&](uint64_t cut) { return cut < layout.segmentsEnd; });
    std::reverse(firstRefused, cuts.end());
    for (auto at = cuts.begin(); at != cuts.end(); ++at) {
        const uint64_t cut = *at;
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
        if (cut >= layout.segmentsEnd || at == firstRefused)
            Place(placed, whole.substr(0, cut));
        else
            fs::resize_file(placed, cut);
        const std::vector<std::string> models = ListedModels();
        // Only the whole file still has its resource section, which lies
        // among the section headers at its end.
        if (cut == whole.size())
            EXPECT_NE(std::find(models.begin(), models.end(), "testscan:Test Flatbed"), models.end());
        else
            ASSERT_TRUE(models.empty()) << models.front();
        const int32_t scanned = ScanWithTestscan();
        if (cut >= layout.segmentsEnd) {
            ASSERT_EQ(scanned, 0) << "every segment is whole: the module loads and scans";
            ++loadable;
        } else {
            ASSERT_EQ(scanned, ZERR_BAD_DRIVER);
            ++refused;
        }
    }
    EXPECT_GT(refused, 1000u);
    EXPECT_GT(loadable, 24u);
}

// The same cuts in ZELHOME beside a whole copy in the driver directory:
// listing and scanning go on with the whole one.
TEST_F(DamagedModules, ACutCopyBesideAWholeOneLeavesTheWholeOneInUse) {
    const std::string whole = ReadFile(kTestscan);
    Place(box.drivers + "/testscan.zln", whole);
    const Layout layout = LayoutOf(whole);
    for (uint64_t cut : {uint64_t{0}, uint64_t{64}, layout.headersEnd, uint64_t{30000} % layout.segmentsEnd,
                         layout.segmentsEnd - 1, layout.segmentsEnd, uint64_t{whole.size() - 1}}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Place(box.zelhome + "/testscan.zln", whole.substr(0, cut));
        const std::vector<std::string> models = ListedModels();
        EXPECT_NE(std::find(models.begin(), models.end(), "testscan:Test Flatbed"), models.end());
        EXPECT_EQ(ScanWithTestscan(), 0);
    }
}

// Describing reads the file; it never runs a module to find out what the
// file does not say - not to choose the directory, not for a list.
TEST_F(DamagedModules, AModuleWithoutResourcesIsNotReadyAndNeverRunsToBeDescribed) {
    const std::string path = box.Install("loadnores", box.drivers);
    char name[ZEL_MODEL_NAME_SIZE];
    for (uint32_t flags : {0u, unsigned{ZEL_INFO_NO_LOAD}})
        EXPECT_EQ(ZelDrvGetInfo(path.c_str(), 0, 0, name, sizeof name, 0, nullptr, nullptr, nullptr, flags),
                  ZEL_INFO_NOT_LOADABLE);
    EXPECT_TRUE(ListedModels().empty());
    EXPECT_TRUE(box.Log().empty()) << "described without running it";

    // Loading it is the loader's job, and runs it.
    ZelDrvHandle handle{};
    ASSERT_EQ(ZelDrvLoad(nullptr, "loadnores", &handle, 0), 0);
    EXPECT_EQ(box.Count("loadnores load"), 1u);
    EXPECT_EQ(ZelDrvUnload(&handle), 0);
}

}  // namespace
}  // namespace zel::test
