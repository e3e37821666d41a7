#include "conversion.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

#include "tag_names.h"

namespace zelscan {

namespace {

namespace fs = std::filesystem;

// Tags of the automatic pipe's lists.
constexpr int32_t kBits = 258, kCompression = 259, kPhotometric = 262, kFillOrder = 266, kSamples = 277,
                  kPlanar = 284, kFilePacking = 1687;

std::vector<int32_t> List(std::initializer_list<std::pair<int32_t, int32_t>> pairs) {
    std::vector<int32_t> words{static_cast<int32_t>(pairs.size())};
    for (auto [tag, value] : pairs) {
        words.push_back(tag);
        words.push_back(value);
    }
    return words;
}

std::string Lower(std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Upper(std::string text) {
    for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The directories where the automatic pipe finds its modules.
std::vector<std::string> FilterDirectories() {
    std::vector<std::string> directories;
    if (const char *home = GetZelhomeDir(); home && *home) directories.emplace_back(home);
    char exe[ZEL_PATH_SIZE] = {};
    if (ZelGetAppExe(exe, sizeof exe) > 0) directories.push_back(fs::path(exe).parent_path().string());
    char drivers[ZEL_PATH_SIZE] = {};
    if (ZelDrvGetSysDir(drivers) && drivers[0]) directories.emplace_back(drivers);
    return directories;
}

// The stems (upper case) of the *.zln files there, and their paths.
std::vector<std::pair<std::string, std::string>> InstalledModules() {
    std::vector<std::pair<std::string, std::string>> modules;
    std::set<std::string> seen;
    for (const std::string &directory : FilterDirectories()) {
        std::error_code error;
        for (const auto &entry : fs::directory_iterator(directory, error)) {
            const fs::path &path = entry.path();
            if (Lower(path.extension().string()) != ".zln") continue;
            const std::string stem = Upper(path.stem().string());
            if (seen.insert(stem).second) modules.emplace_back(stem, path.string());
        }
    }
    return modules;
}

bool Installed(const std::vector<std::pair<std::string, std::string>> &modules, const std::string &stem) {
    return std::any_of(modules.begin(), modules.end(), [&](const auto &m) { return m.first == stem; });
}

std::string RoleOf(const std::string &stem) {
    std::string roles;
    for (const FilterRole &role : FilterRoles())
        if (stem == role.stem) roles += (roles.empty() ? "" : ", ") + std::string(role.role);
    return roles;
}

// The scanner's data, as the automatic pipe's source list: what its tags
// say, the pipe's defaults for what they do not.
std::vector<int32_t> ScannerFormat(const ZelDrvHandle *head) {
    auto read = [head](uint16_t tag, int32_t fallback) {
        int32_t value = 0;
        return ZelTagGetLong(head, tag, 0, &value) == 0 ? value : fallback;
    };
    const int32_t samples = read(kSamples, 1), bits = read(kBits, 1);
    const int32_t photometric = read(kPhotometric, samples == 3 ? 2 : bits == 1 ? 0 : 1);
    return List({{kCompression, read(kCompression, 1)},
                 {kSamples, samples},
                 {kBits, bits},
                 {kPhotometric, photometric},
                 {kPlanar, read(kPlanar, 1)},
                 {kFillOrder, read(kFillOrder, 1)}});
}

}  // namespace

std::optional<Via> ParseVia(std::string_view text) {
    const std::string name = Lower(std::string(text));
    if (name == "auto") return Via::Auto;
    if (name == "writer") return Via::Writer;
    if (name == "pipe") return Via::Pipe;
    return std::nullopt;
}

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

Status PlanOutput(const OutputOptions &output, Via via, OutputPlan *plan) {
    *plan = OutputPlan{};
    OutputPlan &p = *plan;
    auto pipeOnly = [&](std::vector<int32_t> target, std::vector<std::string> stems) {
        p.pipe = true;
        p.target = std::move(target);
        p.stems = std::move(stems);
        if (via == Via::Writer)
            return Status::Failure(p.form + " is made by the conversion filters only; leave out --via=writer");
        return Status();
    };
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
    switch (output.format) {
    case ImageFormat::Tiff:
        switch (output.compression) {
        case TiffCompression::None: p.form = "uncompressed TIFF"; return writerOnly("libtiff");
        case TiffCompression::Lzw:
            p.form = "LZW TIFF";
            return either("libtiff", List({{kCompression, 5}}), {"ZFLZWENC"});
        case TiffCompression::Deflate:
            p.form = "deflate TIFF";
            return either("libtiff", List({{kCompression, 50013}}), {"ZFZIPENC"});
        case TiffCompression::PackBits:
            p.form = "PackBits TIFF";
            return either("libtiff", List({{kCompression, 32773}}), {"ZFPBENC"});
        case TiffCompression::Group3:
            p.form = "CCITT G3 TIFF";
            p.bilevel = true;
            return either("libtiff", List({{kCompression, 3}, {kSamples, 1}, {kBits, 1}}), {"ZFRUNS", "ZFG3ENC"});
        case TiffCompression::Group4:
            p.form = "CCITT G4 TIFF";
            p.bilevel = true;
            return either("libtiff", List({{kCompression, 4}, {kSamples, 1}, {kBits, 1}}), {"ZFRUNS", "ZFG4ENC"});
        case TiffCompression::ModifiedHuffman:
            p.form = "modified Huffman TIFF";
            p.bilevel = true;
            return either("libtiff", List({{kCompression, 2}, {kSamples, 1}, {kBits, 1}}), {"ZFRUNS", "ZFMHENC"});
        case TiffCompression::Jpeg:
            p.form = "JPEG TIFF";
            p.eightBit = true;
            return writerOnly("libtiff with libjpeg-turbo");
        case TiffCompression::Jbig:
            p.form = "JBIG TIFF";
            p.bilevel = true;
            return pipeOnly(List({{kCompression, 34661}, {kSamples, 1}, {kBits, 1}}), {"ZFRUNS", "ZFJBGRUN"});
        }
        break;
    case ImageFormat::Png: p.form = "PNG"; return writerOnly("libpng");
    case ImageFormat::Pnm: p.form = "PNM"; return writerOnly("zelscan");
    case ImageFormat::Jpeg:
        p.form = "JPEG";
        p.eightBit = true;
        return either("libjpeg-turbo", List({{kCompression, 50014}}), {"ZFJPGENC"});
    case ImageFormat::Pdf:
        p.form = "PDF";
        if (output.compression == TiffCompression::Group4) {
            p.form = "PDF of CCITT G4 pages";
            p.bilevel = true;
            return pipeOnly(List({{kCompression, 4}, {kSamples, 1}, {kBits, 1}}), {"ZFRUNS", "ZFG4ENC"});
        }
        if (output.compression == TiffCompression::Jpeg) {
            p.form = "PDF of JPEG pages";
            p.eightBit = true;
            return either("qpdf with libjpeg-turbo", List({{kCompression, 6}}), {"ZFJPGENC"});
        }
        if (output.compression != TiffCompression::None && output.compression != TiffCompression::Deflate)
            return Status::Failure("PDF pages are uncompressed (deflated), JPEG or G4: use -c none, jpeg or g4");
        return writerOnly("qpdf");
    case ImageFormat::Jp2: p.form = "JPEG 2000"; return pipeOnly(List({{kCompression, 50016}}), {"ZFJ2KENC"});
    case ImageFormat::Gif:
        p.form = "GIF";
        p.fileFormat = 8;
        return pipeOnly(List({{kFilePacking, 0x8C355}}), {"ZFGIFENC", "ZFGIFF"});
    case ImageFormat::Bmp: p.form = "BMP"; return pipeOnly(List({{kCompression, 50006}}), {"ZFBMPENC"});
    case ImageFormat::Pcx:
        p.form = "PCX";
        p.fileFormat = 1;
        return pipeOnly(List({{kFilePacking, 0x1C350}}), {"ZFPCXF"});
    case ImageFormat::Dcx:
        p.form = "DCX";
        p.fileFormat = 5;
        return pipeOnly(List({{kFilePacking, 0x5C350}}), {"ZFDCX"});
    case ImageFormat::Pict:
        p.form = "PICT";
        p.fileFormat = 4;
        return pipeOnly(List({{kFilePacking, 0x40001}}), {"ZFPICT"});
    }
    return Status::Failure("unknown output form");
}

Conversion::~Conversion() {
    if (!head_.lpfnProc) return;
    if (session_) session_->Detach(&head_);
    ZelDrvUnloadPipe(&head_);
}

Status Conversion::Find(Session &session, const OutputPlan &plan, bool modeFixed) {
    char text[ZEL_AUTOPIPE_TEXT_SIZE] = {};
    int32_t r;
    if (modeFixed) {
        const std::vector<int32_t> source = ScannerFormat(session.head());
        r = ZelAutoPipeMakeEx(source.data(), plan.target.data(), text, sizeof text);
    } else {
        r = ZelAutoPipeVornEx(session.head(), plan.target.data(), text, sizeof text);
    }
    if (ZelErrorNumber(r) == ZERR_NO_MEMORY) throw std::bad_alloc();
    if (r < 0) {
        if (ZelErrorNumber(r) != ZERR_BAD_PARAM) return session.Failure("cannot find the filters for " + plan.form, r);
        // Which of the modules the form needs at least is not there, by
        // the role it has.
        const auto modules = InstalledModules();
        std::string missing;
        for (const std::string &stem : plan.stems)
            if (!Installed(modules, stem)) missing += (missing.empty() ? "" : ", ") + RoleOf(stem) + " (" + stem + ")";
        if (!missing.empty())
            return Status::Failure("no installed filter chain makes " + plan.form + ": the " + missing +
                                   (missing.find(',') == std::string::npos ? " is" : " are") +
                                   " not installed (zelscan --list-filters shows what is)");
        return Status::Failure("no chain of the installed filters turns what the scanner delivers into " + plan.form +
                               "; try another --mode");
    }
    text_ = text;
    if (text_.empty()) return {};
    r = ZelDrvLoadInitPipe(nullptr, text, &head_, 0);
    if (r != 0) {
        head_ = {};
        return session.Failure("cannot load the filters " + text_, r);
    }
    Status status = session.Append(&head_);
    if (!status) {
        ZelDrvUnloadPipe(&head_);
        return status;
    }
    session_ = &session;
    return {};
}

Status ListFilters(FILE *out) {
    const auto modules = InstalledModules();
    size_t width = 6;
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto &[stem, path] : modules) {
        char name[ZEL_MODEL_NAME_SIZE] = {};
        if (ZelDrvGetInfo(path.c_str(), 0, 0, name, sizeof name, 0, nullptr, nullptr, nullptr, ZEL_INFO_NO_LOAD) != 0 ||
            name[0] != '+')
            continue;
        std::string role = RoleOf(stem);
        if (role.empty()) role = std::string(name + 1) + " (a filter of no role of the automatic pipe)";
        rows.emplace_back(stem, role + "  " + path);
        width = std::max(width, stem.size());
    }
    std::fprintf(out, "%-*s  ROLE  FILE\n", static_cast<int>(width), "MODULE");
    for (const auto &[stem, rest] : rows) std::fprintf(out, "%-*s  %s\n", static_cast<int>(width), stem.c_str(), rest.c_str());
    std::set<std::string> shown;
    std::string missing;
    for (const FilterRole &role : FilterRoles())
        if (!Installed(modules, role.stem) && shown.insert(role.stem).second)
            missing += std::string(missing.empty() ? "" : ", ") + role.role + " (" + role.stem + ")";
    if (!missing.empty()) std::fprintf(out, "\nNot installed: %s.\n", missing.c_str());
    errno = 0;
    if (std::fflush(out) != 0 || std::ferror(out))
        return Status::Failure("cannot write the list of filters: " + SystemReason(errno ? errno : EIO));
    return {};
}

}  // namespace zelscan
