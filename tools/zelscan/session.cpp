#include "session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Settings files and texts are a few kilobytes; what is larger is no
// settings file, and a device that never ends (/dev/zero) must not be read
// until memory does.
constexpr uint64_t kLargestSettingsFile = 16 << 20;
const std::string kLargestSettingsText = "16 MiB";

// A settings file named without a directory is one in the current
// directory, as everywhere on a command line; the library would look for
// it in its configuration directory.
std::string CommandLinePath(const std::string &file) {
    if (file.find_first_of("/\\") == std::string::npos) return "./" + file;
    return file;
}

std::string DirectoryOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The library reads a settings file that it cannot read as an empty one,
// and reads any file whole: what it would take for nothing, or read
// without end, is refused here, with the reason.
Status CheckSettingsFile(const std::string &path) {
    auto refused = [&path](const std::string &reason) { return Status::Failure("cannot read " + path + ": " + reason); };
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return refused(SystemReason(errno));
    if (S_ISDIR(info.st_mode)) return refused(SystemReason(EISDIR));
    if (!S_ISREG(info.st_mode)) return refused("not a regular file");
    if (static_cast<uint64_t>(info.st_size) > kLargestSettingsFile)
        return refused("too large for a settings file (" + std::to_string(info.st_size) + " bytes; at most " +
                       kLargestSettingsText + ")");
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return refused(SystemReason(errno));
    close(fd);
    return {};
}

// Why a settings file could not be written at path, as the system tells
// a writer that tries the same: a small file in its directory, written and
// synced, then removed. 0 when that goes through (the library's reason
// then stands alone).
int WriteFailureReason(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return EISDIR;
    std::string probe = DirectoryOf(path) + "/.zelscan-probe-XXXXXX";
    const int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    static const char block[4096] = {};
    int error = 0;
    const ssize_t written = write(fd, block, sizeof block);
    if (written != static_cast<ssize_t>(sizeof block))
        error = written < 0 ? errno : ENOSPC;
    else if (fsync(fd) != 0 && errno != EINVAL)
        error = errno;
    close(fd);
    unlink(probe.c_str());
    return error;
}

bool IsSuccess(int32_t r) { return r >= 0 || ZelErrorNumber(r) == ZERR_TAG_UNCHANGED; }

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// ZelTagSaveSerialize and ZelTagRestoreDeserialize answer nothing; the
// driver's answer to the message each of them sends says how it went. The
// call goes through a handle of the driver's own record whose procedure
// passes every message on and keeps that answer.
class AnswerWatch {
public:
    AnswerWatch(const ZelDrvHandle &driver, uint32_t message) : driver_(driver), message_(message) {
        handle_ = driver;
        handle_.lpfnProc = &AnswerWatch::Forward;
        previous_ = current_;
        current_ = this;
    }
    ~AnswerWatch() { current_ = previous_; }
    AnswerWatch(const AnswerWatch &) = delete;
    AnswerWatch &operator=(const AnswerWatch &) = delete;

    const ZelDrvHandle *handle() const { return &handle_; }
    // The answer to the watched message; nothing when it was not sent.
    const std::optional<int32_t> &answer() const { return answer_; }

private:
    static int32_t ZEL_CALL Forward(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
        AnswerWatch *watch = current_;
        const int32_t r = watch->driver_.lpfnProc(record, message, p1, p2);
        if (ZM_MESSAGE(message) == watch->message_) watch->answer_ = r;
        return r;
    }

    static thread_local AnswerWatch *current_;
    const ZelDrvHandle &driver_;
    uint32_t message_;
    ZelDrvHandle handle_{};
    AnswerWatch *previous_ = nullptr;
    std::optional<int32_t> answer_;
};

thread_local AnswerWatch *AnswerWatch::current_ = nullptr;

}  // namespace

std::string ConfiguredDriver() {
    char name[ZEL_MODEL_NAME_SIZE] = {};
    // A configuration that could not be read for memory is no missing one.
    if (Answered(ZelDrvGetScanName(0, name)) == 0 && name[0]) return name;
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
        r = ZelDrvLoad(directory, opened->name_.c_str(), &opened->head_,
                       choice.pageSizes ? ZEL_LOAD_PAGE_SIZE : 0);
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
    DetachCompression();
    if (pipe_)
        ZelDrvUnloadPipe(&head_);
    else
        ZelDrvUnload(&head_);
}

std::string Session::ErrorText(int32_t code) const {
    char text[ZEL_STRING_WORK_SIZE] = {};
    ZelDrvGetError(nullptr, head_.lpfnProc ? &head_ : nullptr, code, text, sizeof text);
    if (text[0]) return text;
    // No text: the driver found none, or memory ran out on the way; the
    // library's own text of the number is the next best.
    const int32_t number = ZelErrorNumber(code);
    if (number == ZERR_NO_MEMORY) return kNoMemoryText;
    if (ZelDrvGetError(nullptr, nullptr, number, text, sizeof text) > 0) return text;
    return "error " + std::to_string(number);
}

Status Session::Failure(const std::string &context, int32_t code) const {
    return Status::Failure(context + ": " + ErrorText(code));
}

std::string Session::DriverText(int number) const {
    char text[ZEL_TEXT_SIZE] = {};
    if (Answered(ZelDrvGetString(&head_, ZEL_STRING_CODE(number), text)) <= 0) return {};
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
    Status status = CheckSettingsFile(path);
    if (!status) return status;
    int32_t r = fZelTagRestoreFile(&head_, section.empty() ? nullptr : section.c_str(), path.c_str(), 0);
    if (r < 0) return Failure("cannot load the settings from " + file, r);
    return {};
}

Status Session::SaveSettingsFile(const std::string &file, const std::string &section) {
    const std::string path = CommandLinePath(file);
    int32_t r = fZelTagSaveFile(&head_, section.empty() ? nullptr : section.c_str(), path.c_str(), 0);
    if (r >= 0) return {};
    Status status = Failure("cannot save the settings to " + file, r);
    // The library's code says that the write failed, not why.
    if (ZelErrorNumber(r) == ZERR_CANT_WRITE)
        if (int reason = WriteFailureReason(path))
            status = Status::Failure(status.message() + " (" + SystemReason(reason) + ")");
    return status;
}

Status Session::LoadSettingsText(const std::string &file) {
    FILE *stream = file == "-" ? stdin : std::fopen(file.c_str(), "rb");
    if (!stream) return Status::Failure("cannot read " + file + ": " + SystemReason(errno));
    std::string text;
    std::vector<char> chunk(64 * 1024);
    size_t got;
    bool tooLarge = false;
    errno = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), stream)) > 0) {
        if (text.size() + got > kLargestSettingsFile) {
            tooLarge = true;
            break;
        }
        text.append(chunk.data(), got);
    }
    const bool failed = std::ferror(stream);
    const int error = errno ? errno : EIO;
    if (stream != stdin) std::fclose(stream);
    if (failed) return Status::Failure("cannot read " + file + ": " + SystemReason(error));
    if (tooLarge)
        return Status::Failure("cannot read " + file + ": too large for a settings text (more than " +
                               kLargestSettingsText + ")");
    text = Trimmed(std::move(text));
    // The library takes any text and restores what it recognises; a file
    // that is no settings text at all is better refused here.
    if (text.rfind("_StateVer=", 0) != 0)
        return Status::Failure(file + " holds no settings text (it should begin with _StateVer=)");
    if (text.find('\0') != std::string::npos)
        return Status::Failure(file + " holds no settings text (it holds a zero byte)");
    AnswerWatch watch(head_, ZM_TAG_RESTORE_FILE_EX);
    ZelTagRestoreDeserialize(watch.handle(), text.c_str());
    if (!watch.answer()) return Failure("cannot load the settings from " + file, ZERR_NO_MEMORY);
    if (!IsSuccess(*watch.answer())) return Failure("cannot load the settings from " + file, *watch.answer());
    return {};
}

Status Session::SaveSettingsText(const std::string &file) {
    char *text = nullptr;
    std::optional<int32_t> answer;
    {
        AnswerWatch watch(head_, ZM_TAG_SAVE_FILE_EX);
        ZelTagSaveSerialize(watch.handle(), &text);
        answer = watch.answer();
    }
    if (!text) {
        // The driver's own failure, else the text's: the library builds it
        // in memory, and a text that cannot grow is all that fails there
        // (its writer reports that to the driver as a failed write).
        const int32_t r = answer && *answer < 0 && ZelErrorNumber(*answer) != ZERR_CANT_WRITE
                              ? *answer
                              : ZERR_NO_MEMORY;
        return Failure("cannot save the settings", r);
    }
    struct Free {
        void operator()(char *block) const { ZelMemFreePtr(block); }
    };
    const std::unique_ptr<char, Free> owned(text);
    std::string copy = owned.get();
    copy += '\n';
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

Status Session::AttachCompression(int32_t compression, bool *attached) {
    *attached = false;
    ZelDrvHandle tail{};
    int32_t samples = 0, bits = 0;
    if (ZelDrvGetTail(&head_, &tail) != 0 || ZelTagGetLong(&head_, ZEL_TAG_SAMPLES_PER_PIXEL, 0, &samples) != 0 ||
        ZelTagGetLong(&head_, ZEL_TAG_BITS_PER_SAMPLE, 0, &bits) != 0 || samples != 1 || bits != 1)
        return {};
    int32_t r = ZelDrvLoad(nullptr, ZEL_LOAD_PROCEDURE_NAME(&CompressionZelMain), &adapter_, ZEL_LOAD_PROCEDURE);
    if (r != 0) return Failure("cannot load the compression adapter", r);
    // The adapter's pipes are found for the settings the driver has now.
    r = ZelDrvAppend(&head_, &adapter_);
    if (r == 0) r = ZelDrvInitialize(&adapter_, 0, reinterpret_cast<uintptr_t>(&tail));
    if (r == 0) r = ZelTagSetLong(&adapter_, ZEL_TAG_COMPRESSION, 0, compression);
    if (r != 0) {
        DetachCompression();
        if (ZelErrorNumber(r) == ZERR_BAD_PARAM) return {};  // not offered
        return Failure("cannot set up the compression adapter", r);
    }
    *attached = true;
    return {};
}

void Session::DetachCompression() {
    if (!adapter_.lpfnProc) return;
    ZelDrvChopBeforeDriver(&head_, &adapter_);
    ZelDrvUnload(&adapter_);
}

}  // namespace zelscan
