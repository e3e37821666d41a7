/*
 * Decides how an output form is made, before anything is opened or loaded. PlanOutput takes the
 * format, the compression and the wanted way and fills an OutputPlan: either the writer's library,
 * or the tag list and filter modules that a chain needs, with limits such as black and white only.
 * The tag lists come from TagList in the layout the automatic pipe reads. FilterRoles is the fixed
 * table that pairs module stems, the names the plans use too, with readable roles.
 */
#include "forms.h"

#include <cctype>
#include <utility>

#include "ascii.h"

namespace zelscan {

namespace {

// Tags of the automatic pipe's lists.
constexpr int32_t kBits = 258, kCompression = 259, kSamples = 277, kFilePacking = 1687;

}  // namespace

// The list starts with the number of pairs, not of words: {259, 4}, {277, 1}, {258, 1} becomes 3,
// 259, 4, 277, 1, 258, 1, seven words in all.
std::vector<int32_t> TagList(std::initializer_list<std::pair<int32_t, int32_t>> pairs) {
    std::vector<int32_t> words{static_cast<int32_t>(pairs.size())};
    for (auto [tag, value] : pairs) {
        words.push_back(tag);
        words.push_back(value);
    }
    return words;
}

// Case does not matter; an unknown word gives no value, so that the caller can tell it from
// "auto".
std::optional<Via> ParseVia(std::string_view text) {
    const std::string name = LowerAscii(text);
    if (name == "auto") return Via::Auto;
    if (name == "writer") return Via::Writer;
    if (name == "pipe") return Via::Pipe;
    return std::nullopt;
}

// The table is built at the first call and lives until the program ends, so references and
// pointers into it stay valid. A module that a plan names in its stems needs a row here to have a
// readable role.
const std::vector<FilterRole> &FilterRoles() {
    static const std::vector<FilterRole> roles = {
        {"JPEG 2000 encoder", "ZFJ2KENC"},     {"JPEG 2000 decoder", "ZFJ2KDEC"},
        {"JPEG encoder", "ZFJPGENC"},          {"colour-order swapper", "ZFSWAP"},
        {"24-bit colour expander", "ZFRGB24"}, {"gray converter", "ZFGRAY"},
        {"palette converter", "ZFPAL"},        {"line-planar arranger", "ZFPLANAR"},
        {"flipper", "ZFFLIP"},                 {"PackBits encoder", "ZFPBENC"},
        {"PCX encoder, inverting", "ZFPCXINV"}, {"PCX encoder", "ZFPCXENC"},
        {"BMP encoder", "ZFBMPENC"},           {"run-length extractor", "ZFRUNS"},
        {"G4 encoder", "ZFG4ENC"},             {"G3 encoder", "ZFG3ENC"},
        {"modified Huffman encoder", "ZFMHENC"}, {"LZW encoder", "ZFLZWENC"},
        {"GIF encoder", "ZFGIFENC"},           {"JBIG encoder from runs", "ZFJBGRUN"},
        {"JBIG encoder from 8-bit data", "ZFJBG8"}, {"JBIG encoder from 4-bit data", "ZFJBG4"},
        {"G4 decoder", "ZFG4DEC"},             {"G3 and modified Huffman decoder", "ZFG3DEC"},
        {"run-length expander", "ZFUNRUNS"},   {"PCX decoder", "ZFPCXDEC"},
        {"PackBits decoder", "ZFPBDEC"},       {"BMP decoder", "ZFBMPDEC"},
        {"LZW decoder", "ZFLZWDEC"},           {"GIF decoder", "ZFGIFDEC"},
        {"deflate decoder", "ZFZIPDEC"},       {"deflate encoder", "ZFZIPENC"},
        {"TIFF file packer", "ZFTIFF"},        {"PDA file packer", "ZFPDA"},
        {"PCX file packer", "ZFPCXF"},         {"DCX file packer", "ZFDCX"},
        {"GIF file packer", "ZFGIFF"},         {"PICT file packer", "ZFPICT"},
        {"bit-order reverser", "ZFBITREV"},    {"inverter", "ZFINVERT"},
        {"line doubler", "ZFDOUBLE"},          {"width padder", "ZFPAD16"},
        {"image processor", "ZFIMGPRC"},       {"four-byte compressor", "ZFQUAD"},
    };
    return roles;
}

// The plan is reset first, so nothing of an earlier one survives. After a failure it may be partly
// filled and must not be used.
Status PlanOutput(const OutputOptions &output, Via via, OutputPlan *plan) {
    *plan = OutputPlan{};
    OutputPlan &p = *plan;
    // The three helpers below put p.form into their messages, so each case sets the form before it
    // calls one. This one fills in the target even when it then refuses --via=writer.
    auto pipeOnly = [&](std::vector<int32_t> target, std::vector<std::string> stems) {
        p.pipe = true;
        p.target = std::move(target);
        p.stems = std::move(stems);
        if (via == Via::Writer)
            return Status::Failure(p.form + " is made by the conversion filters only; leave out --via=writer");
        return Status();
    };
    // With Via::Auto the writer wins: pipe stays false and the target stays empty, while pipeAlso
    // records that a chain was possible. Only --via=pipe fills in the chain, and the writer's name
    // then stays set beside it, so callers must look at pipe to learn which way was chosen.
    auto either = [&](const char *writer, std::vector<int32_t> target, std::vector<std::string> stems) {
        p.writer = writer;
        p.pipeAlso = true;
        if (via == Via::Pipe) {
            p.pipe = true;
            p.target = std::move(target);
            p.stems = std::move(stems);
        }
        return Status();
    };
    auto writerOnly = [&](const char *writer) {
        p.writer = writer;
        if (via == Via::Pipe)
            return Status::Failure("no conversion filter makes " + p.form + "; leave out --via=pipe");
        return Status();
    };
    // No switch here has a default: a value outside the enumerators falls through to the failure
    // at the end.
    switch (output.format) {
    case ImageFormat::Tiff:
        switch (output.compression) {
        case TiffCompression::None: p.form = "uncompressed TIFF"; return writerOnly("libtiff");
        case TiffCompression::Lzw:
            p.form = "LZW TIFF";
            // No samples or bits are asked for, so the target leaves the page's depth open, unlike
            // the fax and JBIG targets below.
            return either("libtiff", TagList({{kCompression, 5}}), {"ZFLZWENC"});
        case TiffCompression::Deflate:
            p.form = "deflate TIFF";
            return either("libtiff", TagList({{kCompression, 50013}}), {"ZFZIPENC"});
        case TiffCompression::PackBits:
            p.form = "PackBits TIFF";
            return either("libtiff", TagList({{kCompression, 32773}}), {"ZFPBENC"});
        case TiffCompression::Group3:
            p.form = "CCITT G3 TIFF";
            p.bilevel = true;
            // The fax coders take one bit per pixel, so the target fixes samples and bits at 1
            // besides the compression. The stems stand in the order the data pass: the run lengths
            // are extracted first, then coded.
            return either("libtiff", TagList({{kCompression, 3}, {kSamples, 1}, {kBits, 1}}), {"ZFRUNS", "ZFG3ENC"});
        case TiffCompression::Group4:
            p.form = "CCITT G4 TIFF";
            p.bilevel = true;
            return either("libtiff", TagList({{kCompression, 4}, {kSamples, 1}, {kBits, 1}}), {"ZFRUNS", "ZFG4ENC"});
        case TiffCompression::ModifiedHuffman:
            p.form = "modified Huffman TIFF";
            p.bilevel = true;
            return either("libtiff", TagList({{kCompression, 2}, {kSamples, 1}, {kBits, 1}}), {"ZFRUNS", "ZFMHENC"});
        case TiffCompression::Jpeg:
            p.form = "JPEG TIFF";
            p.eightBit = true;
            return writerOnly("libtiff with libjpeg-turbo");
        case TiffCompression::Jbig:
            p.form = "JBIG TIFF";
            p.bilevel = true;
            return pipeOnly(TagList({{kCompression, 34661}, {kSamples, 1}, {kBits, 1}}), {"ZFRUNS", "ZFJBGRUN"});
        }
        break;
    case ImageFormat::Png: p.form = "PNG"; return writerOnly("libpng");
    case ImageFormat::Pnm: p.form = "PNM"; return writerOnly("zelscan");
    case ImageFormat::Jpeg:
        p.form = "JPEG";
        p.eightBit = true;
        return either("libjpeg-turbo", TagList({{kCompression, 50014}}), {"ZFJPGENC"});
    case ImageFormat::Pdf:
        p.form = "PDF";
        // G4 inside a PDF has no writer here and asks the pipe for the same target as a G4 TIFF;
        // only the form and the way differ.
        if (output.compression == TiffCompression::Group4) {
            p.form = "PDF of CCITT G4 pages";
            p.bilevel = true;
            return pipeOnly(TagList({{kCompression, 4}, {kSamples, 1}, {kBits, 1}}), {"ZFRUNS", "ZFG4ENC"});
        }
        if (output.compression == TiffCompression::Jpeg) {
            p.form = "PDF of JPEG pages";
            p.eightBit = true;
            // The target is compression 6 here but 50014 for a plain JPEG file, although the same
            // encoder module serves both.
            return either("qpdf with libjpeg-turbo", TagList({{kCompression, 6}}), {"ZFJPGENC"});
        }
        // None and deflate lead to the same plan; what remains, such as lzw or g3, is refused here
        // instead of being silently replaced.
        if (output.compression != TiffCompression::None && output.compression != TiffCompression::Deflate)
            return Status::Failure("PDF pages are uncompressed (deflated), JPEG or G4: use -c none, jpeg or g4");
        return writerOnly("qpdf");
    case ImageFormat::Jp2: p.form = "JPEG 2000"; return pipeOnly(TagList({{kCompression, 50016}}), {"ZFJ2KENC"});
    case ImageFormat::Gif:
        p.form = "GIF";
        // The file format must equal the high half of the packing value in the target: 0x8C355 >>
        // 16 is 8. The same holds for PCX (0x1C350, 1), DCX (0x5C350, 5) and PICT (0x40001, 4), so
        // change the two together.
        p.fileFormat = 8;
        return pipeOnly(TagList({{kFilePacking, 0x8C355}}), {"ZFGIFENC", "ZFGIFF"});
    case ImageFormat::Bmp: p.form = "BMP"; return pipeOnly(TagList({{kCompression, 50006}}), {"ZFBMPENC"});
    case ImageFormat::Pcx:
        p.form = "PCX";
        p.fileFormat = 1;
        return pipeOnly(TagList({{kFilePacking, 0x1C350}}), {"ZFPCXF"});
    case ImageFormat::Dcx:
        p.form = "DCX";
        p.fileFormat = 5;
        return pipeOnly(TagList({{kFilePacking, 0x5C350}}), {"ZFDCX"});
    case ImageFormat::Pict:
        p.form = "PICT";
        p.fileFormat = 4;
        return pipeOnly(TagList({{kFilePacking, 0x40001}}), {"ZFPICT"});
    }
    return Status::Failure("unknown output form");
}

}  // namespace zelscan
