// What the image processor's tests share: TESTSCAN's document page (its
// local tags), a stack scanned through a pipe of the build's modules into
// a sink that keeps every page with the image processor's findings, and
// the measures the tests take of a black and white page.
#ifndef ZEL_TESTS_FILTERS_IMGPROC_SUPPORT_H
#define ZEL_TESTS_FILTERS_IMGPROC_SUPPORT_H

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "filters/filter_pipe.h"
#include "support/bilevel_page.h"
#include "support/test_env.h"

namespace zel::test {

// TESTSCAN's document page (drivers/testscan/README.md).
constexpr uint16_t kTagDrawing = 0x706, kTagSkew = 0x707, kTagSpeckSize = 0x708, kTagBorder = 0x709,
                   kTagBlankPage = 0x70A, kTagSheets = 0x705;
constexpr int32_t kPageWidth = 2550, kPageLength = 3300;  // letter at 300 dpi
// Its text: a title and eight lines.
constexpr int kTextLines = 9;

struct DocumentPage {
    int32_t samples = 1, bits = 1;
    int32_t skew = 0;  // hundredths of a degree
    int32_t speckSize = 0, border = 0, blankPage = 0;
    int32_t sheets = 0;  // the feeder with that many sheets; 0: the flatbed
};

inline std::function<void(const ZelDrvHandle *)> Document(const DocumentPage &page) {
    return [page](const ZelDrvHandle *scanner) {
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_SAMPLES_PER_PIXEL, 0, page.samples), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, ZEL_TAG_BITS_PER_SAMPLE, 0, page.bits), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, kTagDrawing, 0, 1), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, kTagSkew, 0, static_cast<uint32_t>(page.skew)), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, kTagSpeckSize, 0, page.speckSize), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, kTagBorder, 0, page.border), 0);
        ASSERT_EQ(ZelTagSetLong(scanner, kTagBlankPage, 0, page.blankPage), 0);
        if (page.sheets > 0) {
            ASSERT_EQ(ZelTagSetLong(scanner, kTagSheets, 0, page.sheets), 0);
        }
    };
}

// One page as the sink got it.
struct ScannedPage {
    std::map<uint16_t, int32_t> tags;  // the format and the image processor's long tags
    std::string note;                  // ZEL_IP_TAG_NOTE, empty when not set
    std::vector<uint8_t> bytes;
    int32_t tag(uint16_t number) const {
        auto at = tags.find(number);
        return at == tags.end() ? kAbsent : at->second;
    }
    static constexpr int32_t kAbsent = -7777;
};

struct ScannedStack {
    int32_t status = 0;  // the first failure, or 0
    int32_t pagesScanned = 0;  // pages the scanner gave
    std::vector<ScannedPage> pages;  // pages that reached the sink
    int32_t dropped = ScannedPage::kAbsent;  // ZEL_IP_TAG_DROPPED as the sink's stack got it
};

namespace imgproc_detail {

constexpr uint16_t kLongTags[] = {256, 257, 258, 259, 262, 266, 277, 284, 1687, ZEL_IP_TAG_SKEW, ZEL_IP_TAG_BLANK};

struct SinkArea {
    ScannedStack *stack;
};

inline ScannedStack *StackOf(ZelDrvD *record) {
    return static_cast<SinkArea *>(ZelDrvDPrivate(ZelDrvDDriver(record)))->stack;
}

// The sink's tags live on its driver record, where every zone finds them;
// each zone starts them as absent again.
inline void Forget(ZelDrvD *zone) {
    for (uint16_t tag : kLongTags) ZelTagSetLong(zone, tag, 0, static_cast<uint32_t>(ScannedPage::kAbsent));
    ZelTagSetAscii(zone, ZEL_IP_TAG_NOTE, "");
}

inline int32_t ZEL_CALL Sink(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    switch (ZM_MESSAGE(message)) {
    case ZM_DRIVER_EXTRA: return sizeof(SinkArea);
    case ZM_ZONE_STARTED:
        if (record->wType == ZEL_RECORD_ZONE) Forget(record);
        return 0;
    case ZM_DATA_STARTED:
        if (record->wType == ZEL_RECORD_ZONE) {
            ScannedPage page;
            for (uint16_t tag : kLongTags) {
                int32_t value = ScannedPage::kAbsent;
                uint32_t length = 0;
                if (ZelTagGetLength(record, tag, &length) == 0 && length > 0 && ZelTagGetLong(record, tag, 0, &value) == 0 &&
                    value != ScannedPage::kAbsent)
                    page.tags[tag] = value;
            }
            char note[256] = {};
            ZelTagGetAscii(record, ZEL_IP_TAG_NOTE, sizeof note - 1, note);
            page.note = note;
            StackOf(record)->pages.push_back(std::move(page));
        }
        return 0;
    case ZM_PUT_DATA:
        if (record->wType == ZEL_RECORD_ZONE && !StackOf(record)->pages.empty()) {
            const auto *bytes = reinterpret_cast<const uint8_t *>(p2);
            std::vector<uint8_t> &into = StackOf(record)->pages.back().bytes;
            into.insert(into.end(), bytes, bytes + ZEL_LOWORD(p1));
            return 0;
        }
        break;
    default: break;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

struct SourceArea {
    const Picture *picture;
    size_t chunk, offset;
};

inline int32_t ZEL_CALL Source(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    switch (ZM_MESSAGE(message)) {
    case ZM_DRIVER_EXTRA: return sizeof(SourceArea);
    case ZM_ZONE_STARTED:
        static_cast<SourceArea *>(ZelDrvDPrivate(ZelDrvDDriver(record)))->offset = 0;
        break;
    case ZM_PUT_DATA:
        if (record->wType == ZEL_RECORD_ZONE) {
            auto *area = static_cast<SourceArea *>(ZelDrvDPrivate(ZelDrvDDriver(record)));
            const std::vector<uint8_t> &bytes = area->picture->bytes;
            if (area->offset >= bytes.size()) return ZERR_END_OF_ZONE;
            const size_t n = std::min({size_t{ZEL_LOWORD(p1)}, area->chunk, bytes.size() - area->offset});
            auto *buffer = reinterpret_cast<uint8_t *>(p2);
            std::copy_n(bytes.data() + area->offset, n, buffer);
            area->offset += n;
            const int32_t r = ZelDrvPutDataDest(record, buffer, static_cast<uint16_t>(n), 0);
            return r < 0 ? r : 0;
        }
        break;
    default: break;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}

// The sink, loaded with the tags it receives.
class SinkDriver {
public:
    explicit SinkDriver(ScannedStack *stack) {
        EXPECT_EQ(ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(Sink), &handle_, ZEL_LOAD_PROCEDURE), 0);
        static_cast<SinkArea *>(ZelDrvDPrivate(handle_.Self))->stack = stack;
        for (uint16_t tag : kLongTags) {
            ZelTagCreate(&handle_, 0, tag, ZEL_TYPE_LONG);
            ZelTagSetLong(&handle_, tag, 0, static_cast<uint32_t>(ScannedPage::kAbsent));
        }
        ZelTagCreate(&handle_, 0, ZEL_IP_TAG_NOTE, ZEL_TYPE_ASCII);
        ZelTagCreate(&handle_, 0, ZEL_IP_TAG_DROPPED, ZEL_TYPE_LONG);
        ZelTagSetLong(&handle_, ZEL_IP_TAG_DROPPED, 0, static_cast<uint32_t>(ScannedPage::kAbsent));
    }
    ~SinkDriver() { ZelDrvUnload(&handle_); }
    ZelDrvHandle *handle() { return &handle_; }
    int32_t Dropped() {
        int32_t dropped = ScannedPage::kAbsent;
        ZelTagGetLong(&handle_, ZEL_IP_TAG_DROPPED, 0, &dropped);
        return dropped;
    }

private:
    ZelDrvHandle handle_{};
};

// Runs the stack of head's pipe (with the sink appended) page after page:
// one page, or until the scanner's stack ends when feeder.
inline void RunStack(ZelDrvHandle *head, SinkDriver &sink, bool feeder, uint16_t pull, ScannedStack &result) {
    EXPECT_EQ(ZelDrvAppend(head, sink.handle()), 0);
    auto keep = [&result](int32_t r) {
        if (result.status == 0 && r < 0) result.status = r;
    };
    ZelDrvHandle stack{}, zone{}, sheet{};
    std::vector<uint8_t> buffer(pull);
    keep(ZelDrvStartStack(head, &stack));
    while (result.status == 0) {
        const int32_t started = ZelDrvStartPage(&stack, &sheet);
        if (started != 0) {
            const int32_t number = ZelErrorNumber(started);
            if (number != ZERR_END_OF_STACK && number != ZERR_FEEDER_EMPTY) keep(started);
            break;
        }
        ++result.pagesScanned;
        int32_t r = ZelDrvStartZone(&sheet, &zone);
        if (r == 0) r = ZelDrvForward(&zone, nullptr);
        if (r == 0) r = ZelDrvStartData(&zone);
        while (r == 0) r = ZelDrvPutData(&zone, buffer.data(), pull, 0);
        if (ZelErrorNumber(r) != ZERR_END_OF_ZONE) keep(r);
        if (zone.lpfnProc) keep(ZelDrvEndZone(&zone));
        keep(ZelDrvEndPage(&sheet));
        zone = {};
        if (!feeder) break;
    }
    if (stack.lpfnProc) keep(ZelDrvEndStack(&stack));
    result.dropped = sink.Dropped();
    EXPECT_EQ(ZelDrvChopTail(head), 0);
}

}  // namespace imgproc_detail

// A picture of the test's own, given in buffers of chunk bytes by a
// scanner of the test, through pipe into the sink.
inline ScannedStack ScanPicture(const std::string &pipe, const Picture &picture, size_t chunk = 4096) {
    ScannedStack result;
    ZelDrvHandle source{};
    EXPECT_EQ(ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(imgproc_detail::Source), &source, ZEL_LOAD_PROCEDURE), 0);
    *static_cast<imgproc_detail::SourceArea *>(ZelDrvDPrivate(source.Self)) = {&picture, chunk, 0};
    for (const auto &[tag, value] : picture.tags) {
        EXPECT_EQ(ZelTagCreate(&source, 0, tag, ZEL_TYPE_LONG), 0);
        EXPECT_EQ(ZelTagSetLong(&source, tag, 0, static_cast<uint32_t>(value)), 0);
    }
    for (uint16_t tag : {ZEL_TAG_X_RESOLUTION, ZEL_TAG_Y_RESOLUTION}) {
        const auto &resolution = tag == ZEL_TAG_X_RESOLUTION ? picture.xResolution : picture.yResolution;
        if (!resolution) continue;
        const int32_t pair[2] = {resolution->first, resolution->second};
        EXPECT_EQ(ZelTagCreate(&source, 0, tag, ZEL_TYPE_RATIONAL), 0);
        EXPECT_EQ(ZelTagSetRational(&source, tag, 0, pair), 0);
    }
    {
        FilterPipe filters(pipe);
        if (filters.status() != 0) {
            result.status = filters.status();
        } else {
            EXPECT_EQ(ZelDrvAppend(&source, filters.head()), 0);
            imgproc_detail::SinkDriver sink(&result);
            imgproc_detail::RunStack(&source, sink, false, 4096, result);
        }
    }
    ZelDrvUnload(&source);
    return result;
}

// Scans every page of TESTSCAN's stack (the feeder when settings ask for
// sheets) through pipe ("" for none) into the sink.
inline ScannedStack ScanStack(const std::string &pipe, const DocumentPage &page, uint16_t pull = 60000) {
    ScannedStack result;
    TempDir configuration;
    ZelDrvSetIniDir(configuration.str().c_str());
    if (page.sheets > 0) {
        EXPECT_EQ(ZelEnvPut(nullptr, "TESTSCAN", "Model", "Test Feeder"), 0);
    }
    FilterPipe scanner(pipe.empty() ? std::string("TESTSCAN") : "TESTSCAN|" + pipe);
    ZelDrvSetIniDir(nullptr);
    if (scanner.status() != 0) {
        result.status = scanner.status();
        return result;
    }
    Document(page)(scanner.head());
    imgproc_detail::SinkDriver sink(&result);
    imgproc_detail::RunStack(scanner.head(), sink, page.sheets > 0, pull, result);
    return result;
}

}  // namespace zel::test

#endif
