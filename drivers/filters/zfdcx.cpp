// ZFDCX, the DCX file packer: the PCX data (compression 50000,
// imgkit/pcx.h) of a stack's pages packed into one DCX file, the
// multi-page form of PCX: the number 987654321, a table of 1024 four-byte
// offsets (one for each page, then 0), then each page as a PCX file of
// its own (as ZFPCXF writes it). No maintained library in Debian writes
// DCX.
//
// The table in front names every page, and only the end of the stack
// tells which page is the last: the pages wait in the stack's store (in
// memory up to the kit's budget, then in its temporary file) and the
// file goes out once, as the stack's own bytes when it ends; the zones
// send nothing. (A zone outside a stack makes a file of its one page.) A
// page whose zone fails is left out. A DCX file holds 1023 pages; one
// more answers "There is more image data than the image holds.".

#include <memory>
#include <vector>

#include "imgkit/imgkit.h"
#include "imgkit/pcx.h"
#include "kit/zelfilter.h"

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 1);
ZEL_TEXT(128, "ZFDCX Version 1.0");
ZEL_TEXT(129, "+DCX File Packer");
ZEL_TEXT(150, "+DCX File Packer");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

namespace {

using namespace zelkit;

constexpr int32_t kCompressionPcx = 50000;
constexpr uint32_t kMagic = 987654321;
constexpr size_t kTableEntries = 1024;
constexpr size_t kMostPages = kTableEntries - 1;
constexpr uint64_t kTableEnd = 4 + 4 * kTableEntries;

// The pages of a stack so far: their PCX files one after another in one
// store, and where each starts and ends.
struct Pages {
    ByteStore files;
    struct Page {
        uint64_t start, size;
    };
    std::vector<Page> pages;

    // The DCX file of the pages.
    int32_t WriteFile(Output &out) const {
        if (pages.empty()) return 0;
        std::vector<uint8_t> head;
        zelimg::Le32(head, kMagic);
        uint64_t at = kTableEnd;
        for (const Page &page : pages) {
            if (at > 0xFFFFFFFFu) return ZEL_FILTER_ERR_FORMAT;  // past what the table's offsets reach
            zelimg::Le32(head, static_cast<uint32_t>(at));
            at += page.size;
        }
        head.resize(kTableEnd, 0);
        out.Write(head.data(), head.size());
        for (const Page &page : pages)
            if (int32_t r = files.WriteTo(out, page.start, page.size)) return r;
        return out.status();
    }
};

class DcxPage final : public Conversion {
public:
    DcxPage(const Format &in, const zelimg::PcxLayout &layout, Pages *stack)
        : pages_(stack ? stack : &own_), start_(pages_->files.size()), file_(in, layout, &pages_->files) {}

    int32_t Put(const uint8_t *data, size_t size, Output &out) override {
        if (pages_->pages.size() >= kMostPages) return ZEL_FILTER_ERR_LONG;
        return file_.Put(data, size, out);
    }

    int32_t End(Output &out) override {
        if (pages_->pages.size() >= kMostPages) return ZEL_FILTER_ERR_LONG;
        if (int32_t r = file_.End(out)) return r;
        pages_->pages.push_back({start_, pages_->files.size() - start_});
        return pages_ == &own_ ? own_.WriteFile(out) : 0;
    }

private:
    Pages own_;  // a zone outside a stack: a file of its one page
    Pages *pages_;
    uint64_t start_;  // where the page's file starts in the store
    zelimg::PcxFile file_;
};

class Packer final : public Filter {
public:
    std::vector<Form> Forms() const override {
        return {{{{kCompression, kCompressionPcx, kCompressionPcx},
                  {kFilePacking, kNotPacked, FilePacking(kFileDcx, kCompressionPcx)},
                  {kPrepared, 1, 1}}}};
    }
    int32_t Describe(const Format &in, const Form &, Format &) override {
        return zelimg::PcxLayoutOf(in) && in.Length() <= 0xFFFF ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    StartResult Start(const Zone &zone) override {
        const auto layout = zelimg::PcxLayoutOf(zone.in);
        if (!layout) return nullptr;
        return std::make_unique<DcxPage>(zone.in, *layout, static_cast<Pages *>(zone.stack));
    }
    int32_t StackStarted(ZelDrvD *, void **object) override {
        *object = new Pages();
        return 0;
    }
    int32_t StackEnded(ZelDrvD *, void *object, Output &out) override {
        std::unique_ptr<Pages> pages(static_cast<Pages *>(object));
        return pages->WriteFile(out);
    }
};

}  // namespace

ZEL_FILTER_MAIN(Packer)
