#include "session.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "output_file.h"
#include "tag_names.h"

namespace zelscan {

namespace {

// A settings file named without a directory is one in the current
// directory, as everywhere on a command line; the library would look for
// it in its configuration directory.
std::string CommandLinePath(const std::string &file) {
    if (file.find_first_of("/\\") == std::string::npos) return "./" + file;
    return file;
}

Status CheckReadable(const std::string &file) {
    FILE *stream = std::fopen(file.c_str(), "rb");
    if (!stream) return Status::Failure("cannot read " + file + ": " + std::strerror(errno));
    std::fclose(stream);
    return {};
}

bool IsSuccess(int32_t r) { return r >= 0 || ZelErrorNumber(r) == ZERR_TAG_UNCHANGED; }

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

std::string ConfiguredDriver() {
    char name[ZEL_MODEL_NAME_SIZE] = {};
    if (ZelDrvGetScanName(0, name) == 0 && name[0]) return name;
    return kBuiltInDriver;
}

Status Session::Open(const DriverChoice &choice, std::unique_ptr<Session> *session) {
    session->reset();
    std::unique_ptr<Session> opened(new Session());
    const char *directory = choice.directory.empty() ? nullptr : choice.directory.c_str();
    if (choice.model.size() >= ZEL_NAME_SIZE)
        return Status::Failure("the model name is longer than " + std::to_string(ZEL_NAME_SIZE - 1) +
                               " characters");
    int32_t r = 0;
    if (!choice.pipe.empty()) {
        opened->name_ = choice.pipe;
        r = ZelDrvLoadInitPipe(directory, choice.pipe.c_str(), &opened->head_, 0);
        if (r != 0) return opened->Failure("cannot load the pipe " + choice.pipe, r);
        opened->pipe_ = true;
        // The drivers of a pipe start up together; the head learns its
        // model afterwards.
        Status status = opened->TellModel(choice.model);
        if (!status) return status;
    } else {
        opened->name_ = choice.driver.empty() ? ConfiguredDriver() : choice.driver;
        r = ZelDrvLoad(directory, opened->name_.c_str(), &opened->head_, 0);
        if (r != 0) return opened->Failure("cannot load the driver " + opened->name_, r);
        Status status = opened->TellModel(choice.model);
        if (!status) return status;
        r = ZelDrvInitialize(&opened->head_, reinterpret_cast<uintptr_t>(opened->name_.c_str()), 0);
        if (r != 0) return opened->Failure("cannot initialize the driver " + opened->name_, r);
    }
    *session = std::move(opened);
    return {};
}

Status Session::TellModel(const std::string &name) {
    if (name.empty()) return {};
    // In place of the Model of the driver's SETSCAN.INI section, which the
    // load told the driver; the message carries a text area of its own.
    char model[ZEL_NAME_SIZE] = {};
    std::memcpy(model, name.data(), std::min(name.size(), sizeof model - 1));
    int32_t r = ZelDrvSend(&head_, ZM_SET_MODEL, reinterpret_cast<uintptr_t>(model), 0);
    if (r != 0) return Failure("model " + name, r);
    return {};
}

Session::~Session() {
    if (pipe_)
        ZelDrvUnloadPipe(&head_);
    else
        ZelDrvUnload(&head_);
}

std::string Session::ErrorText(int32_t code) const {
    char text[ZEL_STRING_WORK_SIZE] = {};
    ZelDrvGetError(nullptr, head_.lpfnProc ? &head_ : nullptr, code, text, sizeof text);
    return text;
}

Status Session::Failure(const std::string &context, int32_t code) const {
    return Status::Failure(context + ": " + ErrorText(code));
}

std::string Session::DriverText(int number) const {
    char text[ZEL_TEXT_SIZE] = {};
    if (ZelDrvGetString(&head_, ZEL_STRING_CODE(number), text) <= 0) return {};
    text[sizeof text - 1] = 0;
    return text;
}

Status Session::SetLong(const std::string &context, uint16_t tag, int32_t value) {
    int32_t r = ZelTagSetLong(&head_, tag, 0, value);
    if (!IsSuccess(r)) return Failure(context + ": " + TagLabel(tag) + "=" + std::to_string(value), r);
    return {};
}

Status Session::SetRational(const std::string &context, uint16_t tag, int32_t numerator,
                            int32_t denominator) {
    const int32_t pair[2] = {numerator, denominator};
    int32_t r = ZelTagSetRational(&head_, tag, 0, pair);
    if (!IsSuccess(r))
        return Failure(context + ": " + TagLabel(tag) + "=" + std::to_string(numerator) + "/" +
                           std::to_string(denominator),
                       r);
    return {};
}

Status Session::SetMode(ScanMode mode) {
    int32_t samples = 1, bits = 8;
    if (mode == ScanMode::BlackAndWhite) bits = 1;
    if (mode == ScanMode::Colour) samples = 3;
    // Samples first: the bits a scanner offers depend on them.
    Status status = SetLong("--mode", ZEL_TAG_SAMPLES_PER_PIXEL, samples);
    if (status) status = SetLong("--mode", ZEL_TAG_BITS_PER_SAMPLE, bits);
    return status;
}

Status Session::SetResolution(int32_t x, int32_t y) {
    Status status = SetRational("--resolution", ZEL_TAG_X_RESOLUTION, x, 1);
    if (status) status = SetRational("--resolution", ZEL_TAG_Y_RESOLUTION, y, 1);
    return status;
}

std::optional<double> Session::DotsPerInch(uint16_t tag) const {
    int32_t pair[2] = {0, 0};
    if (ZelTagGetRational(&head_, tag, 0, pair) != 0 || pair[0] <= 0 || pair[1] <= 0) return std::nullopt;
    return static_cast<double>(pair[0]) / pair[1];
}

Status Session::SetArea(const AreaMm &area) {
    const std::optional<double> x = DotsPerInch(ZEL_TAG_X_RESOLUTION);
    const std::optional<double> y = DotsPerInch(ZEL_TAG_Y_RESOLUTION);
    if (!x || !y)
        return Status::Failure("--area: the driver has no resolution to measure the area with; "
                               "set the area in pixels with --set");
    auto pixels = [](double mm, double dpi) {
        return static_cast<int32_t>(std::lround(mm / 25.4 * dpi));
    };
    struct Side {
        uint16_t position, size;
        int32_t newPosition, newSize;
    } sides[] = {
        {ZEL_TAG_X_POSITION, ZEL_TAG_IMAGE_WIDTH, pixels(area.left, *x),
         std::max(1, pixels(area.width, *x))},
        {ZEL_TAG_Y_POSITION, ZEL_TAG_IMAGE_LENGTH, pixels(area.top, *y),
         std::max(1, pixels(area.height, *y))},
    };
    for (const Side &side : sides) {
        // A driver may judge each value by the other one's: a smaller area
        // shrinks before it moves, a larger one moves before it grows, so
        // that each step stays on the sheet.
        int32_t oldSize = 0;
        ZelTagGetLong(&head_, side.size, 0, &oldSize);
        Status status;
        if (side.newSize <= oldSize) {
            status = SetLong("--area", side.size, side.newSize);
            if (status) status = SetLong("--area", side.position, side.newPosition);
        } else {
            status = SetLong("--area", side.position, side.newPosition);
            if (status) status = SetLong("--area", side.size, side.newSize);
        }
        if (!status) return status;
    }
    return {};
}

Status Session::SetTag(const std::string &name, const std::string &value) {
    const std::string context = "--set " + name + "=" + value;
    std::optional<uint16_t> tag = ParseTagDesignation(name);
    if (!tag)
        return Status::Failure(context + ": no tag is called " + name +
                               " (give a settings-file name such as XResolution, or a number such "
                               "as \"Tag 282\")");
    uint16_t type = 0;
    int32_t r = ZelTagGetType(&head_, *tag, &type);
    if (r != 0) return Failure(context, r);
    switch (type) {
    case ZEL_TYPE_BYTE:
    case ZEL_TYPE_SHORT:
    case ZEL_TYPE_LONG: {
        std::optional<int32_t> number = ParseLong(value);
        if (!number) return Status::Failure(context + ": " + TagLabel(*tag) + " takes a whole number");
        r = ZelTagSetLong(&head_, *tag, 0, *number);
        break;
    }
    case ZEL_TYPE_RATIONAL: {
        std::optional<std::pair<int32_t, int32_t>> pair = ParseRational(value);
        if (!pair)
            return Status::Failure(context + ": " + TagLabel(*tag) +
                                   " takes a rational N/D (D above 0) or a whole number");
        const int32_t parts[2] = {pair->first, pair->second};
        r = ZelTagSetRational(&head_, *tag, 0, parts);
        break;
    }
    case ZEL_TYPE_ASCII:
        r = ZelTagSetAscii(&head_, *tag, value.c_str());
        break;
    default:
        return Status::Failure(context + ": " + TagLabel(*tag) + " has a type (" +
                               std::to_string(type) + ") that cannot be set from here");
    }
    if (!IsSuccess(r)) return Failure(context, r);
    return {};
}

Status Session::LoadSettingsFile(const std::string &file, const std::string &section) {
    const std::string path = CommandLinePath(file);
    Status status = CheckReadable(path);
    if (!status) return status;
    int32_t r = fZelTagRestoreFile(&head_, section.empty() ? nullptr : section.c_str(), path.c_str(), 0);
    if (r < 0) return Failure("cannot load the settings from " + file, r);
    return {};
}

Status Session::SaveSettingsFile(const std::string &file, const std::string &section) {
    const std::string path = CommandLinePath(file);
    int32_t r = fZelTagSaveFile(&head_, section.empty() ? nullptr : section.c_str(), path.c_str(), 0);
    if (r < 0) return Failure("cannot save the settings to " + file, r);
    return {};
}

Status Session::LoadSettingsText(const std::string &file) {
    FILE *stream = file == "-" ? stdin : std::fopen(file.c_str(), "rb");
    if (!stream) return Status::Failure("cannot read " + file + ": " + std::strerror(errno));
    std::string text;
    std::vector<char> chunk(64 * 1024);
    size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), stream)) > 0) text.append(chunk.data(), got);
    const bool failed = std::ferror(stream);
    const int error = errno;
    if (stream != stdin) std::fclose(stream);
    if (failed) return Status::Failure("cannot read " + file + ": " + std::strerror(error));
    text = Trimmed(std::move(text));
    // The library takes any text and restores what it recognises; a file
    // that is no settings text at all is better refused here.
    if (text.rfind("_StateVer=", 0) != 0)
        return Status::Failure(file + " holds no settings text (it should begin with _StateVer=)");
    if (text.find('\0') != std::string::npos)
        return Status::Failure(file + " holds no settings text (it holds a zero byte)");
    ZelTagRestoreDeserialize(&head_, text.c_str());
    return {};
}

Status Session::SaveSettingsText(const std::string &file) {
    char *text = nullptr;
    ZelTagSaveSerialize(&head_, &text);
    if (!text) return Status::Failure("cannot save the settings: the driver gave no settings text");
    std::string copy(text);
    copy += '\n';
    ZelMemFreePtr(text);
    OutputFile output;
    Status status = OutputFile::Open(file, false, &output);
    if (!status) return status;
    errno = 0;
    if (std::fwrite(copy.data(), 1, copy.size(), output.stream()) != copy.size())
        return output.StreamFailure("cannot write");
    return output.Commit();
}

Status Session::Append(const ZelDrvHandle *driver) {
    int32_t r = ZelDrvAppend(&head_, driver);
    if (r != 0) return Failure("cannot put the image output behind " + name_, r);
    return {};
}

void Session::Detach(const ZelDrvHandle *driver) { ZelDrvChopBeforeDriver(&head_, driver); }

}  // namespace zelscan
