// ZFDCX, the DCX file packer: the PCX data (compression 50000,
// imgkit/pcx.h) of a stack's pages packed into one DCX file, the
// multi-page form of PCX: the number 987654321, a table of 1024 four-byte
// offsets (one for each page, then 0), then each page as a PCX file of
// its own (as ZFPCXF writes it). No maintained library in Debian writes
// DCX.
//
// The table in front names every page, and a packer cannot know which
// page of a stack is the last (nothing comes after the last page's zone):
// so each zone's bytes are the whole DCX file of the stack's pages up to
// its own, and the last zone's bytes are the stack's file. The pages wait
// in the stack's store (in memory up to the kit's budget, then in its
// temporary file). A DCX file holds 1023 pages; one more answers "There is
// more image data than the image holds.".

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
using zelimg::ByteStore;

constexpr int32_t kCompressionPcx = 50000;
constexpr uint16_t kTagFilePacking = 1687;
constexpr int32_t kPackDcx = (5 << 16) | kCompressionPcx;
constexpr uint32_t kMagic = 987654321;
constexpr size_t kTableEntries = 1024;
constexpr size_t kMostPages = kTableEntries - 1;

// The pages of a stack so far.
struct Pages {
    std::vector<std::unique_ptr<ByteStore>> files;
};

class DcxPage final : public Conversion {
public:
    DcxPage(const Format &in, const zelimg::PcxLayout &layout, Pages *stack)
        : file_(std::make_unique<zelimg::PcxFile>(in, layout, true)), pages_(stack ? stack : &own_) {}

    int32_t Put(const uint8_t *data, size_t size, Output &out) override {
        if (pages_->files.size() >= kMostPages) return ZEL_FILTER_ERR_LONG;
        return file_->Put(data, size, out);
    }

    int32_t End(Output &out) override {
        if (pages_->files.size() >= kMostPages) return ZEL_FILTER_ERR_LONG;
        if (int32_t r = file_->End(out)) return r;
        pages_->files.push_back(file_->TakeFile());
        file_.reset();
        std::vector<uint8_t> head;
        zelimg::Le32(head, kMagic);
        uint64_t at = 4 + 4 * kTableEntries;
        for (const auto &page : pages_->files) {
            if (at > 0xFFFFFFFFu) return ZEL_FILTER_ERR_FORMAT;  // past what the table's offsets reach
            zelimg::Le32(head, static_cast<uint32_t>(at));
            at += page->size();
        }
        head.resize(4 + 4 * kTableEntries, 0);
        out.Write(head.data(), head.size());
        for (const auto &page : pages_->files)
            if (int32_t r = page->WriteTo(out)) return r;
        return out.status();
    }

private:
    std::unique_ptr<zelimg::PcxFile> file_;
    Pages own_;  // a zone outside a stack: a file of its one page
    Pages *pages_;
};

class Packer final : public Filter {
public:
    std::vector<Form> Forms() const override {
        // The table's input value of 1687 is 1 (not packed); the kit does
        // not carry that tag, so every input counts as not packed yet.
        return {{{{kCompression, kCompressionPcx, kCompressionPcx}, {kTagFilePacking, kAny, kPackDcx}, {kPrepared, 1, 1}}}};
    }
    int32_t Describe(const Format &in, const Form &, Format &) override {
        return zelimg::PcxLayoutOf(in) && in.Length() <= 0xFFFF ? 0 : ZEL_FILTER_ERR_FORMAT;
    }
    std::unique_ptr<Conversion> Start(const Zone &zone) override {
        const auto layout = zelimg::PcxLayoutOf(zone.in);
        if (!layout) return nullptr;
        return std::make_unique<DcxPage>(zone.in, *layout, static_cast<Pages *>(zone.stack));
    }
    int32_t StackStarted(ZelDrvD *, void **object) override {
        *object = new Pages();
        return 0;
    }
    int32_t StackEnded(ZelDrvD *, void *object) override {
        delete static_cast<Pages *>(object);
        return 0;
    }
};

}  // namespace

ZEL_FILTER_MAIN(Packer)
