/*
 * Loads a scanner driver, a driver with hosted filters or a whole pipe, passes settings to it as
 * tags, and turns its error codes into messages a user can act on. Open picks the driver and the
 * model, and the loaded chain then hangs from head_, which the setters, the settings loaders and
 * the output hooks share. Setters go through SetLong, SetRational or a direct tag call, and a
 * refusal ends in SetFailure, which asks the driver what it offers instead. Resolution must be set
 * before an area, since millimetres are converted with the resolution the driver holds at that
 * moment. An optional compression adapter sits in the same chain and is taken out before the
 * driver is unloaded.
 */
#include "session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "output_file.h"
#include "settings_check.h"
#include "tag_names.h"

namespace zelscan {

namespace {

// Settings files and texts are a few kilobytes; what is larger is no
// settings file, and a device that never ends (/dev/zero) must not be read
// until memory does.
constexpr uint64_t kLargestSettingsFile = 16 << 20;
// Must name the same size as kLargestSettingsFile: 16 << 20 is 16777216 bytes. The number does the
// comparing, this text goes into the messages, so change both together.
const std::string kLargestSettingsText = "16 MiB";

// A settings file named without a directory is one in the current
// directory, as everywhere on a command line; the library would look for
// it in its configuration directory.
std::string CommandLinePath(const std::string &file) {
    // A backslash counts as a directory separator too, so "a\b.ini" is passed on unchanged, while
    // "scan.ini" becomes "./scan.ini".
    if (file.find_first_of("/\\") == std::string::npos) return "./" + file;
    return file;
}

// Never answers an empty string, so a caller can add "/name" to the result: "scan.ini" gives ".",
// "/scan.ini" gives "/" and "conf/scan.ini" gives "conf".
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
    // stat follows symbolic links, so a link to a regular file passes and a link to a device is
    // judged as the device. The type is tested before the size because st_size says nothing useful
    // about a device or a pipe.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return refused(SystemReason(errno));
    if (S_ISDIR(info.st_mode)) return refused(SystemReason(EISDIR));
    if (!S_ISREG(info.st_mode)) return refused("not a regular file");
    if (static_cast<uint64_t>(info.st_size) > kLargestSettingsFile)
        return refused("too large for a settings file (" + std::to_string(info.st_size) + " bytes; at most " +
                       kLargestSettingsText + ")");
    // Opening is the test for read permission, which stat does not make. The descriptor is closed
    // at once, as the library is given the path and opens the file itself.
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
    // A directory at the path itself has to be caught first: the probe would be written beside it,
    // succeed, and so give no reason at all.
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return EISDIR;
    // mkostemp replaces the six X characters in place with a name not yet in use, which is why it
    // gets the string's writable buffer and why unlink can later use the same string.
    std::string probe = DirectoryOf(path) + "/.zelscan-probe-XXXXXX";
    const int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    static const char block[4096] = {};
    int error = 0;
    // A full block is written and synced because creating an empty file can succeed on a full
    // disk. A short write sets no errno, so it is reported as ENOSPC. EINVAL from fsync means that
    // the file system cannot sync this file, which is no write failure.
    const ssize_t written = write(fd, block, sizeof block);
    if (written != static_cast<ssize_t>(sizeof block))
        error = written < 0 ? errno : ENOSPC;
    else if (fsync(fd) != 0 && errno != EINVAL)
        error = errno;
    // The error was copied out before this point, since close and unlink may overwrite errno.
    close(fd);
    unlink(probe.c_str());
    return error;
}

// Setting a tag to the value it already has may be answered with the error ZERR_TAG_UNCHANGED,
// which is negative but leaves the driver as asked. Positive answers count as success too.
bool IsSuccess(int32_t r) { return r >= 0 || ZelErrorNumber(r) == ZERR_TAG_UNCHANGED; }

// Strips line ends from the back and nothing else; blanks there may belong to the last value. It
// undoes the newline that SaveSettingsText adds.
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
    // The copied handle keeps the driver's record and differs in its procedure alone, so the
    // library works on the real driver through it. The driver handle is held by reference and must
    // outlive the watch.
    AnswerWatch(const ZelDrvHandle &driver, uint32_t message) : driver_(driver), message_(message) {
        handle_ = driver;
        handle_.lpfnProc = &AnswerWatch::Forward;
        previous_ = current_;
        current_ = this;
    }
    // Watches nest like scopes: each puts back the one that was current before it, so they must
    // end in the reverse order of their creation, as local variables do.
    ~AnswerWatch() { current_ = previous_; }
    AnswerWatch(const AnswerWatch &) = delete;
    AnswerWatch &operator=(const AnswerWatch &) = delete;

    const ZelDrvHandle *handle() const { return &handle_; }
    // The answer to the watched message; nothing when it was not sent.
    const std::optional<int32_t> &answer() const { return answer_; }

private:
    // The callback's parameters leave no room for a pointer to the watch, so it finds its watch
    // through current_. It calls the original procedure with the same record and hands the answer
    // back unaltered. If the watched message is sent more than once, the last answer stays.
    static int32_t ZEL_CALL Forward(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
        AnswerWatch *watch = current_;
        const int32_t r = watch->driver_.lpfnProc(record, message, p1, p2);
        if (ZM_MESSAGE(message) == watch->message_) watch->answer_ = r;
        return r;
    }

    // One per thread, so that a call watched on one thread does not record its answer in a watch
    // of another.
    static thread_local AnswerWatch *current_;
    const ZelDrvHandle &driver_;
    uint32_t message_;
    ZelDrvHandle handle_{};
    AnswerWatch *previous_ = nullptr;
    std::optional<int32_t> answer_;
};

thread_local AnswerWatch *AnswerWatch::current_ = nullptr;

}  // namespace

// Fills in the driver to use when the command line names none. An empty name and ZERR_NO_SCANNER
// both mean that nothing was chosen and lead to the built-in driver; other errors are failures, so
// that a broken configuration does not silently scan with another device. On failure *driver is
// left as it was.
Status ConfiguredDriver(std::string *driver) {
    char name[ZEL_MODEL_NAME_SIZE] = {};
    // A configuration that could not be read for memory is no missing one.
    const int32_t r = Answered(ZelDrvGetScanName(0, name));
    const int32_t number = ZelErrorNumber(r);
    if (r == 0 && name[0]) {
        *driver = name;
        return {};
    }
    if (r == 0 || number == ZERR_NO_SCANNER) {
        *driver = kBuiltInDriver;
        return {};
    }
    if (number == ZERR_BAD_PATH)
        return Status::Failure("the scanner chosen in SETSCAN.INI ([Scanner] Driver) is a path, not a driver name; "
                               "choose a driver by its name there, or give -d");
    char text[ZEL_STRING_WORK_SIZE] = {};
    ZelDrvGetError(nullptr, nullptr, r, text, sizeof text);
    return Status::Failure(std::string("cannot tell the scanner chosen in SETSCAN.INI: ") +
                           (text[0] ? text : "error " + std::to_string(number)) + "; give -d to choose one");
}

namespace {

// The driver that Open loads when the given device name turns out to be a SANE one; the device
// name is then passed to it as its model.
constexpr const char *kSaneBridge = "ZELSANE";
constexpr uint16_t kTagRegion = 0x69A;  // a feeder's sides: 0 both, 1 front, -1 back
constexpr uint16_t kTagSource = 0x6B0;  // a text with the driver's sources as choices

std::string LowerText(std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The file a driver name would load, in the directories the library
// looks in (without regard to letter case); empty when none is there.
std::string FindModuleFile(const std::string &name, const std::string &directory) {
    // Cuts off an argument after a comma and adds the extension unless it is there in some letter
    // case: "Abc,1" is looked for as "Abc.zln" and also matches "abc.ZLN". The size test keeps
    // substr from starting before the beginning of a short name.
    std::string stem = name.substr(0, name.find(','));
    if (LowerText(stem).size() < 4 || LowerText(stem).substr(stem.size() - 4) != ".zln") stem += ".zln";
    // The order is the order of preference: the directory the user gave, the driver directory,
    // then the home directory. The first match wins.
    std::vector<std::string> directories;
    if (!directory.empty()) directories.push_back(directory);
    char drivers[ZEL_PATH_SIZE] = {};
    if (ZelDrvGetSysDir(drivers) && drivers[0]) directories.emplace_back(drivers);
    if (const char *home = GetZelhomeDir(); home && *home) directories.emplace_back(home);
    for (const std::string &d : directories) {
        std::error_code error;
        // The error_code form makes a directory that is missing or cannot be opened an empty one
        // instead of throwing, so the search goes on with the next.
        for (const auto &entry : std::filesystem::directory_iterator(d, error))
            if (LowerText(entry.path().filename().string()) == LowerText(stem)) return entry.path().string();
    }
    return {};
}

}  // namespace

// Looks into the module file itself to explain a failed load more closely than the library's code
// does. An empty answer means that nothing better is known and the caller should use ErrorText.
// That is so for a version or memory error, where the file is not to blame, and when no file of
// that name is found.
std::string Session::LoadFailureReason(const std::string &name, const std::string &directory, int32_t code) {
    const int32_t number = ZelErrorNumber(code);
    if (number == ZERR_WRONG_VERSION || number == ZERR_NO_MEMORY) return {};
    const std::string path = FindModuleFile(name, directory);
    if (path.empty()) return {};
    const std::string file = std::filesystem::path(path).filename().string();
    FILE *stream = std::fopen(path.c_str(), "rb");
    if (!stream) return file + " cannot be read (" + SystemReason(errno) + ")";
    unsigned char header[64] = {};
    const size_t got = std::fread(header, 1, sizeof header, stream);
    std::fclose(stream);
    auto notModule = [&](const std::string &why) { return file + " is not a driver module (" + why + ")"; };
    if (got == 0) return notModule("the file is empty");
    // The literal is split because a hexadecimal escape takes every hex digit that follows:
    // unsplit, the E of ELF would be read as part of \x7f.
    if (got < 4 || std::memcmp(header, "\x7f" "ELF", 4) != 0) return notModule("it is not an ELF shared object");
    // The fields read below end at byte 19, so 20 bytes are needed. A file of 10 bytes with the
    // right first four is called cut short, one of 3 bytes not ELF at all.
    if (got < 20) return notModule("it is cut short");
    const bool ours64 = sizeof(void *) == 8;
    // Byte 4 of an ELF header is the class, 2 for 64-bit. It is compared with the pointer size of
    // this program, since a process cannot load a module of the other class.
    if ((header[4] == 2) != ours64) return notModule("it is built for another kind of machine");
    uint16_t type = 0, machine = 0;
    // The ELF header holds the file type at offset 16 and the machine at 18, two bytes each. Type
    // 3 is a shared object; 62 is x86-64 and 183 is AArch64. On other machines the number is not
    // checked.
    std::memcpy(&type, header + 16, 2);
    std::memcpy(&machine, header + 18, 2);
    if (type != 3) return notModule("it is an ELF file but no shared object");
#if defined(__x86_64__)
    if (machine != 62) return notModule("it is built for another kind of machine");
#elif defined(__aarch64__)
    if (machine != 183) return notModule("it is built for another kind of machine");
#endif
    // The header has passed by now, so for these codes the fault lies deeper, such as a missing
    // dependency or entry point, and both possibilities are named. Other codes keep the library's
    // own text.
    if (number == ZERR_DRIVER_FILE_NOT_FOUND || number == ZERR_FILE_NOT_FOUND || number == ZERR_BAD_DRIVER_FILE ||
        number == ZERR_BAD_DRIVER || number == ZERR_CANT_LOAD_DRIVER || number == ZERR_NO_FUNCTION)
        return notModule("the system cannot load it, or it has no ZelMain");
    return {};
}

// Tries a pipe first and otherwise a single driver, from the command line or the configuration.
// The half-built session is owned locally until everything has worked, so each failing return
// destroys it and leaves *session null, as the reset at the top set it.
Status Session::Open(const DriverChoice &choice, std::unique_ptr<Session> *session) {
    session->reset();
    std::unique_ptr<Session> opened(new Session());
    const char *directory = choice.directory.empty() ? nullptr : choice.directory.c_str();
    // TellModel copies into a buffer of ZEL_NAME_SIZE with its closing zero and would cut a longer
    // name, so a --model that long is refused before anything is loaded.
    if (choice.model.size() >= ZEL_NAME_SIZE)
        return Status::Failure("the model name is longer than " + std::to_string(ZEL_NAME_SIZE - 1) +
                               " characters");
    int32_t r = 0;
    if (!choice.pipe.empty()) {
        opened->name_ = choice.pipe;
        r = ZelDrvLoadInitPipe(directory, choice.pipe.c_str(), &opened->head_, 0);
        if (r != 0) {
            // The library says that the pipe did not load; the element that
            // did not is named here.
            std::string text = choice.pipe;
            if (!text.empty() && text[0] == '|') text.erase(0, 1);
            // Walks the elements between the bars and tries each alone until one fails. For
            // "|A|B,1" the leading bar is dropped; the first round takes "A" and moves to 2, the
            // second takes "B,1" and sets the position past the end. The <= lets a trailing bar
            // yield one last, empty element, which is tried like the others.
            for (size_t at = 0; at <= text.size();) {
                const size_t bar = text.find('|', at);
                const std::string element = text.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
                at = bar == std::string::npos ? text.size() + 1 : bar + 1;
                const std::string stem = element.substr(0, element.find(','));
                ZelDrvHandle probe{};
                // The element is loaded by its name without the argument and then initialized with
                // the whole text, so that a module that cannot load is told apart from one that
                // refuses its argument.
                const int32_t alone = ZelDrvLoad(directory, stem.c_str(), &probe, 0);
                if (alone == 0) {
                    // It loads: its argument may be what it refuses, in its
                    // own words.
                    const int32_t init = ZelDrvInitialize(&probe, reinterpret_cast<uintptr_t>(element.c_str()), 0);
                    std::string said;
                    if (init < 0) {
                        char text[ZEL_STRING_WORK_SIZE] = {};
                        ZelDrvGetError(nullptr, &probe, init, text, sizeof text);
                        said = text[0] ? text : opened->ErrorText(init);
                    }
                    // The text must be fetched before this unload, because the driver that
                    // explains its code has to be loaded still.
                    ZelDrvUnload(&probe);
                    if (init < 0)
                        return Status::Failure("cannot load the pipe " + choice.pipe + ": its element " + element + ": " + said);
                    continue;
                }
                std::string reason = LoadFailureReason(stem, choice.directory, alone);
                if (reason.empty()) reason = opened->ErrorText(alone);
                return Status::Failure("cannot load the pipe " + choice.pipe + ": its element " + element + ": " + reason);
            }
            // Each element works by itself, so the trouble lies in their combination, and the
            // library's reason for the whole pipe is all there is to tell.
            return opened->Failure("cannot load the pipe " + choice.pipe, r);
        }
        // Tells the destructor to unload the whole pipe and not just its head. It is set before
        // TellModel, whose failure already destroys the session.
        opened->pipe_ = true;
        // The drivers of a pipe start up together; the head learns its
        // model afterwards.
        Status status = opened->TellModel(choice.model);
        if (!status) return status;
        *session = std::move(opened);
        return {};
    }

    std::string driver = choice.driver;
    if (driver.empty()) {
        if (Status configured = ConfiguredDriver(&driver); !configured) return configured;
    }
    std::string model = choice.model;
    bool viaSane = false;
    // DRIVER:MODEL as libsane-zel lists this library's scanners ("zel:"
    // in front allowed), or a SANE device name, which ZELSANE scans.
    if (const size_t colon = driver.find(':'); colon != std::string::npos && !choice.driver.empty()) {
        std::string name = driver;
        const bool ours = LowerText(name.substr(0, 4)) == "zel:";
        if (ours) name.erase(0, 4);
        const size_t split = name.find(':');
        const std::string stem = name.substr(0, split), named = split == std::string::npos ? "" : name.substr(split + 1);
        if (ours || (!stem.empty() && LowerText(stem) != LowerText(kSaneBridge) &&
                     !FindModuleFile(stem, choice.directory).empty())) {
            // The model may be given twice if both agree; two different ones are refused, as
            // neither has a better claim.
            if (!model.empty() && model != named)
                return Status::Refused("the device " + choice.driver + " names the model " + named + ", --model " + model);
            driver = stem;
            model = named;
        } else {
            if (!model.empty())
                return Status::Refused("the SANE device " + choice.driver + " is the model; leave out --model");
            driver = kSaneBridge;
            model = choice.driver;
            viaSane = true;
        }
    }
    opened->name_ = driver;
    // Giving filters, even an empty list, keeps the driver from loading its configured ones. Those
    // given are then added below; a list of nothing but blanks and bars adds none, which is the
    // way to scan without filters.
    const uint32_t flags = (choice.pageSizes ? ZEL_LOAD_PAGE_SIZE : 0) | (choice.filtersGiven ? ZEL_LOAD_NO_FILTERS : 0);
    r = ZelDrvLoad(directory, driver.c_str(), &opened->head_, flags);
    if (r == 0 && choice.filtersGiven && choice.filters.find_first_not_of(" |") != std::string::npos) {
        r = ZelDrvFilterAdd(&opened->head_, choice.filters.c_str());
        if (r != 0) {
            Status failed = opened->Failure("cannot host the filters " + choice.filters + " behind " + driver, r);
            ZelDrvUnload(&opened->head_);
            return failed;
        }
    }
    if (r != 0) {
        if (viaSane)
            return opened->Failure("cannot scan the SANE device " + model + ": ZELSANE, the driver over SANE, does not load", r);
        const std::string reason = LoadFailureReason(driver, choice.directory, r);
        if (!reason.empty()) return Status::Failure("cannot load the driver " + driver + ": " + reason);
        return opened->Failure("cannot load the driver " + driver, r);
    }
    // A single driver learns its model between load and initialization, unlike a pipe. The code
    // comes back in r, so that a wrong model can be recognised below whether this step or the
    // initialization reports it.
    Status status = opened->TellModel(model, &r);
    if (status) {
        r = ZelDrvInitialize(&opened->head_, reinterpret_cast<uintptr_t>(driver.c_str()), 0);
        if (r != 0) status = opened->Failure("cannot initialize the driver " + driver, r);
    }
    // Failure puts the error text at the end of its message, so a message that ends in the memory
    // text came from lack of memory. Such a failure must not be told as an unknown model, whatever
    // its number says.
    const std::string &said = status.message();
    const bool memory = said.size() >= std::strlen(kNoMemoryText) &&
                        said.compare(said.size() - std::strlen(kNoMemoryText), std::string::npos, kNoMemoryText) == 0;
    if (!status && !memory && ZelErrorNumber(r) == ZERR_WRONG_SCANNER) {
        if (viaSane)
            return Status::Failure("SANE has no device " + model +
                                   " (a name with a colon that names no installed driver is taken for a SANE "
                                   "device, scanned through ZELSANE; zelscan --list --refresh shows what SANE finds)");
        // The models there are, from the driver's own texts.
        std::string models;
        // The driver lists its models as consecutive texts, ended by the first empty one; the
        // limit of 64 stops a driver that answers every number. Names that begin with a tilde are
        // left out: "A", "~B", "C" and an empty text are shown as "A", "C".
        for (int i = 0; i < 64; ++i) {
            const std::string name = opened->DriverText(150 + i);
            if (name.empty()) break;
            if (name[0] == '~') continue;
            models += (models.empty() ? "" : ", ") + ("\"" + name + "\"");
        }
        if (!models.empty()) return Status::Failure(status.message() + " (" + driver + " has the models " + models + ")");
    }
    if (!status) return status;
    *session = std::move(opened);
    return {};
}

// Sends the model and keeps the raw answer for a caller that wants to tell errors apart. An empty
// name sends nothing and leaves the driver's configured model in force. Any answer but 0 is a
// failure here, a positive one included.
Status Session::TellModel(const std::string &name, int32_t *answer) {
    if (answer) *answer = 0;
    if (name.empty()) return {};
    // In place of the Model of the driver's SETSCAN.INI section, which the
    // load told the driver; the message carries a text area of its own.
    char model[ZEL_NAME_SIZE] = {};
    // At most one byte less than the buffer is copied, so the zero it was filled with still ends
    // the text.
    std::memcpy(model, name.data(), std::min(name.size(), sizeof model - 1));
    int32_t r = ZelDrvSend(&head_, ZM_SET_MODEL, reinterpret_cast<uintptr_t>(model), 0);
    if (answer) *answer = r;
    if (r != 0) return Failure("model " + name, r);
    return {};
}

Session::~Session() {
    // The adapter belongs to this session but was loaded apart from the driver, so it must leave
    // the chain while the driver in front of it is still there.
    DetachCompression();
    if (pipe_)
        ZelDrvUnloadPipe(&head_);
    else
        ZelDrvUnload(&head_);
}

// Describes the chain for display, for instance "Driver -> Filter -> compression adapter". It is
// empty unless the driver runs behind the library's filter host, which shows in its procedure
// being ZelFilterMain.
std::string Session::HostedChain() const {
    if (!head_.Self || head_.lpfnProc != &ZelFilterMain) return {};
    uint32_t count = 0;
    if (ZelTagGetLength(&head_, ZEL_TAG_FILTER_ELEMENTS, &count) != 0) return {};
    std::vector<ZelDrvD *> elements;
    // The tag's values are driver handles, fetched through the call for long values into a
    // handle's storage. Its index has 16 bits, hence the second limit: a larger count would wrap
    // round to the first elements. Just the records are kept, to recognise the elements along the
    // chain.
    for (uint32_t i = 0; i < count && i <= 0xFFFF; ++i) {
        ZelDrvHandle element{};
        if (ZelTagGetLong(&head_, ZEL_TAG_FILTER_ELEMENTS, static_cast<uint16_t>(i),
                          reinterpret_cast<int32_t *>(&element)) == 0)
            elements.push_back(element.Self);
    }
    auto nameOf = [](const ZelDrvHandle &handle) {
        char text[ZEL_TEXT_SIZE] = {};
        if (ZelDrvGetString(&handle, ZEL_STRING_CODE(128), text) < 0) return std::string("?");
        std::string word(text, strnlen(text, sizeof text));
        return word.substr(0, word.find(' '));
    };
    std::string chain = nameOf(head_);
    // From the driver along the links to the host's own end of the chain
    // (its callback driver), or to a destination of zelscan's.
    ZelDrvHandle at = *ZelDrvDDestination(head_.Self);
    // The last hosted element is taken for the compression adapter and ends the description; other
    // elements appear by name, and drivers the host does not own stand in brackets. The guard ends
    // the walk if the links should form a ring.
    for (int guard = 0; guard < 256 && at.lpfnProc && at.lpfnProc != &ZelFilterCallback; ++guard) {
        const bool element = std::find(elements.begin(), elements.end(), at.Self) != elements.end();
        const bool adapter = element && at.Self == elements.back();
        chain += " -> " + (adapter ? std::string("compression adapter") : element ? nameOf(at) : "[" + nameOf(at) + "]");
        if (adapter) break;
        ZelDrvHandle next{};
        if (ZelDrvGetLink(&at, &next) != 0) break;
        at = next;
    }
    return chain;
}

// Looks for the best text in turn: the driver's own, the fixed memory text, the library's text for
// the bare number, and at last "error" with the number. The driver is asked only if one is loaded,
// because Open also comes here after a load that failed.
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

// Answers an empty string for a text the driver does not have as well as for an error, which Open
// uses as the end of the list of models. The last byte is set to zero in case the driver filled
// the whole buffer.
std::string Session::DriverText(int number) const {
    char text[ZEL_TEXT_SIZE] = {};
    if (Answered(ZelDrvGetString(&head_, ZEL_STRING_CODE(number), text)) <= 0) return {};
    text[sizeof text - 1] = 0;
    return text;
}

Status Session::SetLong(const std::string &context, uint16_t tag, int32_t value) {
    int32_t r = ZelTagSetLong(&head_, tag, 0, value);
    if (!IsSuccess(r)) return SetFailure(context, tag, std::to_string(value), r);
    return {};
}

// The pair is passed as numerator and denominator. In a message a denominator of 1 is left out, so
// 300/1 reads as 300.
Status Session::SetRational(const std::string &context, uint16_t tag, int32_t numerator,
                            int32_t denominator) {
    const int32_t pair[2] = {numerator, denominator};
    int32_t r = ZelTagSetRational(&head_, tag, 0, pair);
    if (!IsSuccess(r))
        return SetFailure(context, tag,
                          denominator == 1 ? std::to_string(numerator)
                                           : std::to_string(numerator) + "/" + std::to_string(denominator),
                          r);
    return {};
}

namespace {

// What a tag is called in messages, and its unit.
struct TagWords {
    std::string what, unit;
    // Marks tags whose values the driver holds in pixels but which the user gives in millimetres;
    // messages convert them back with the resolution.
    bool millimetres = false;
};

TagWords WordsFor(uint16_t tag) {
    switch (tag) {
    case ZEL_TAG_X_RESOLUTION: return {"resolution", "dpi"};
    case ZEL_TAG_Y_RESOLUTION: return {"vertical resolution", "dpi"};
    case ZEL_TAG_BITS_PER_SAMPLE: return {"depth", "bits"};
    case ZEL_TAG_SAMPLES_PER_PIXEL: return {"samples per pixel", ""};
    case ZEL_TAG_IMAGE_WIDTH: return {"width", "mm", true};
    case ZEL_TAG_IMAGE_LENGTH: return {"height", "mm", true};
    case ZEL_TAG_X_POSITION: return {"left edge", "mm", true};
    case ZEL_TAG_Y_POSITION: return {"top edge", "mm", true};
    default: return {TagLabel(tag), ""};
    }
}

// One decimal, dropped when it is zero: 215.9 stays "215.9", while 2480 pixels at 300 dpi are
// 209.97 mm and come out as "210". This hides the rounding to whole pixels from the user.
std::string Millimetres(double mm) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", mm);
    std::string out = text;
    if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
    return out;
}

}  // namespace

bool Session::HasTag(uint16_t tag) const {
    uint16_t type = 0;
    return ZelTagGetType(&head_, tag, &type) == 0;
}

// Lists what the driver offers for a tag, as "first..last" for a range or separated by commas for
// a list of at most 64 entries. Empty means that there is nothing to choose from, and SetFailure
// then words its message differently. A width from 1 to 2550 pixels at 300 dpi reads "0.1..215.9".
std::string Session::ChoicesText(uint16_t tag, bool millimetres) const {
    uint32_t flags = 0;
    uint16_t type = 0;
    if (ZelChoiceGetFlags(&head_, tag, &flags) != 0 || ZelTagGetType(&head_, tag, &type) != 0) return {};
    const bool across = tag == ZEL_TAG_IMAGE_WIDTH || tag == ZEL_TAG_X_POSITION;
    const std::optional<double> dpi = DotsPerInch(across ? ZEL_TAG_X_RESOLUTION : ZEL_TAG_Y_RESOLUTION);
    auto shown = [&](uint16_t index) -> std::string {
        if (type == ZEL_TYPE_RATIONAL) {
            int32_t pair[2] = {0, 1};
            if (ZelChoiceGetRational(&head_, tag, index, pair) != 0 || pair[1] == 0) return "?";
            return pair[1] == 1 ? std::to_string(pair[0]) : std::to_string(pair[0]) + "/" + std::to_string(pair[1]);
        }
        if (type == ZEL_TYPE_ASCII) {
            uint16_t length = 0;
            if (ZelChoiceGetAsciiLen(&head_, tag, index, &length) != 0) return "?";
            // The driver's length is taken with two bytes to spare, all zero, and the last is set
            // to zero again after the call, so the text is ended even if the driver writes no
            // zero.
            std::vector<char> text(size_t{length} + 2, 0);
            if (ZelChoiceGetAscii(&head_, tag, index, text.data()) != 0) return "?";
            text.back() = 0;
            return "\"" + std::string(text.data()) + "\"";
        }
        int32_t value = 0;
        if (ZelChoiceGetLong(&head_, tag, index, &value) != 0) return "?";
        if (millimetres && dpi) return Millimetres(value / *dpi * 25.4);
        return std::to_string(value);
    };
    // A tag without choices of its own answers any index with its value:
    // nothing to choose from.
    if (!(flags & ZEL_CHOICE_RANGE)) {
        uint16_t count = 0;
        int32_t value = 0, pair[2] = {0, 1};
        uint16_t length = 0;
        if (ZelChoiceGetCount(&head_, tag, &count) != 0 || count == 0) return {};
        // Index 5 lies outside a list of one entry, so a real list refuses it. If it is answered
        // all the same, the driver returns the current value for any index and has no choices.
        const bool beyond = type == ZEL_TYPE_ASCII      ? ZelChoiceGetAsciiLen(&head_, tag, 5, &length) == 0
                            : type == ZEL_TYPE_RATIONAL ? ZelChoiceGetRational(&head_, tag, 5, pair) == 0
                                                        : ZelChoiceGetLong(&head_, tag, 5, &value) == 0;
        if (count == 1 && beyond) return {};
    }
    if (flags & ZEL_CHOICE_RANGE) return shown(ZEL_CHOICE_FIRST) + ".." + shown(ZEL_CHOICE_LAST);
    uint16_t count = 0;
    if (ZelChoiceGetCount(&head_, tag, &count) != 0 || count == 0) return {};
    std::string list;
    for (uint16_t i = 0; i < count && i < 64; ++i) list += (list.empty() ? "" : ", ") + shown(i);
    return list;
}

// Separates a value the scanner does not take from a call that went wrong. The first becomes a
// refusal with the choices, such as "--area: width 300 mm is outside 0.1..215.9 mm"; the second a
// plain failure with the error text. A context that begins with "--set " already holds tag and
// value, so they are not added again.
Status Session::SetFailure(const std::string &context, uint16_t tag, const std::string &value, int32_t code) const {
    if (ZelErrorNumber(code) != ZERR_BAD_SCANNER_PARAMS && ZelErrorNumber(code) != ZERR_BAD_PARAM)
        return Failure(context.rfind("--set ", 0) == 0 ? context : context + ": " + TagLabel(tag) + "=" + value, code);
    // The scanner does not offer the value: a wrong command line, told
    // with what it offers, in the unit the option speaks.
    const TagWords words = WordsFor(tag);
    std::string shown = value;
    if (words.millimetres) {
        const bool across = tag == ZEL_TAG_IMAGE_WIDTH || tag == ZEL_TAG_X_POSITION;
        // Converts the pixel count back: 300 mm at 300 dpi was set as 3543 pixels, which is 299.97
        // mm and is shown as 300 again.
        if (std::optional<double> dpi = DotsPerInch(across ? ZEL_TAG_X_RESOLUTION : ZEL_TAG_Y_RESOLUTION))
            shown = Millimetres(std::strtod(value.c_str(), nullptr) / *dpi * 25.4);
    }
    const std::string unit = words.unit.empty() ? "" : " " + words.unit;
    uint32_t flags = 0;
    const std::string choices = ChoicesText(tag, words.millimetres);
    std::string message = context + ": " + words.what + " " + shown + unit;
    if (choices.empty())
        message += " is refused by the scanner (" + ErrorText(code) + ")";
    else if (ZelChoiceGetFlags(&head_, tag, &flags) == 0 && (flags & ZEL_CHOICE_RANGE))
        message += " is outside " + choices + unit;
    else
        message += " is not one of " + choices + unit;
    return Status::Refused(message);
}

// Greyscale is the starting point, one sample of 8 bits; black and white lowers the bits to 1 and
// colour raises the samples to 3. A given depth replaces the bits of any mode and counts per
// sample, so colour with 16 makes 3 samples of 16 bits. A refused depth is blamed on the option
// that set it.
Status Session::SetMode(ScanMode mode, std::optional<int32_t> depth) {
    int32_t samples = 1, bits = 8;
    if (mode == ScanMode::BlackAndWhite) bits = 1;
    if (mode == ScanMode::Colour) samples = 3;
    if (depth) bits = *depth;
    // Samples first: the bits a scanner offers depend on them.
    Status status = SetLong("--mode", ZEL_TAG_SAMPLES_PER_PIXEL, samples);
    if (status) status = SetLong(depth ? "--depth" : "--mode", ZEL_TAG_BITS_PER_SAMPLE, bits);
    return status;
}

Status Session::SetDepth(int32_t bits) { return SetLong("--depth", ZEL_TAG_BITS_PER_SAMPLE, bits); }

// Handles three kinds of scanner in turn: one with a region tag for the sides of a feeder, one
// that lists its sources as texts, and one with neither, for which "flatbed" is accepted and
// changes nothing. The first tag found decides; the second is not tried after it.
Status Session::SetSource(const std::string &source) {
    const std::string name = LowerText(source);
    const std::string context = "--source " + source;
    if (HasTag(kTagRegion)) {
        // A feeder with sides: the region tag chooses them; "both" makes
        // every setting after it reach the front and the back.
        int32_t region = 0;
        if (name == "front" || name == "adf" || name == "feeder") region = 1;
        else if (name == "back") region = -1;
        else if (name == "duplex" || name == "both") region = 0;
        else
            return Status::Refused(context + ": this scanner's sources are front, back and duplex" +
                                   (name == "flatbed" ? " (it has no flatbed)" : ""));
        return SetLong(context, kTagRegion, region);
    }
    if (HasTag(kTagSource)) {
        uint16_t count = 0;
        std::vector<std::string> sources;
        if (ZelChoiceGetCount(&head_, kTagSource, &count) == 0)
            for (uint16_t i = 0; i < count; ++i) {
                uint16_t length = 0;
                // A choice that cannot be read is skipped, so the others can still be selected.
                if (ZelChoiceGetAsciiLen(&head_, kTagSource, i, &length) != 0) continue;
                std::vector<char> text(size_t{length} + 2, 0);
                if (ZelChoiceGetAscii(&head_, kTagSource, i, text.data()) == 0) sources.emplace_back(text.data());
            }
        auto find = [&](auto accepts) -> std::optional<std::string> {
            for (const std::string &s : sources)
                if (accepts(LowerText(s))) return s;
            return std::nullopt;
        };
        auto has = [](const std::string &s, const char *part) { return s.find(part) != std::string::npos; };
        // The exact name, letter case aside, comes before the looser search for a word, so every
        // source the scanner lists can be chosen by its full name. The driver's own spelling is
        // what gets set.
        std::optional<std::string> chosen = find([&](const std::string &s) { return s == name; });
        if (!chosen && name == "flatbed") chosen = find([&](const std::string &s) { return has(s, "flatbed"); });
        if (!chosen && name == "duplex") chosen = find([&](const std::string &s) { return has(s, "duplex"); });
        if (!chosen && name == "back") chosen = find([&](const std::string &s) { return has(s, "back"); });
        if (!chosen && name == "front")
            chosen = find([&](const std::string &s) {
                // Names of back and duplex sources often hold the word for the feeder as well:
                // "ADF Duplex" contains "adf" but must not be picked for "front".
                return (has(s, "adf") || has(s, "feeder") || has(s, "front")) && !has(s, "back") && !has(s, "duplex");
            });
        if (!chosen) {
            std::string list;
            for (const std::string &s : sources) list += (list.empty() ? "" : ", ") + ("\"" + s + "\"");
            return Status::Refused(context + ": the scanner has no such source (its sources: " + list + ")");
        }
        const int32_t r = ZelTagSetAscii(&head_, kTagSource, chosen->c_str());
        if (!IsSuccess(r)) return SetFailure(context, kTagSource, *chosen, r);
        return {};
    }
    if (name == "flatbed") return {};
    return Status::Refused(context + ": the scanner has one source, a flatbed");
}

// Fills the edges the user left out with those the driver has now, so that giving the width alone
// keeps position and height. They pass through millimetres and back unharmed: 100 pixels at 300
// dpi are 8.47 mm, which SetArea rounds to 100 again.
Status Session::SetGeometry(const GeometryMm &geometry) {
    const std::optional<double> x = DotsPerInch(ZEL_TAG_X_RESOLUTION);
    const std::optional<double> y = DotsPerInch(ZEL_TAG_Y_RESOLUTION);
    if (!x || !y)
        return Status::Failure("-l, -t, -x, -y: the driver has no resolution to measure the area with; "
                               "set the area in pixels with --set");
    auto millimetres = [this](uint16_t tag, double dpi) {
        int32_t pixels = 0;
        // The answer is not checked: a position or size that cannot be read counts as 0.
        ZelTagGetLong(&head_, tag, 0, &pixels);
        return pixels / dpi * 25.4;
    };
    AreaMm area;
    area.left = geometry.left.value_or(millimetres(ZEL_TAG_X_POSITION, *x));
    area.top = geometry.top.value_or(millimetres(ZEL_TAG_Y_POSITION, *y));
    area.width = geometry.width.value_or(millimetres(ZEL_TAG_IMAGE_WIDTH, *x));
    area.height = geometry.height.value_or(millimetres(ZEL_TAG_IMAGE_LENGTH, *y));
    return SetArea(area);
}

// The two directions are set one after the other; if the vertical one is refused, the horizontal
// one has already taken effect.
Status Session::SetResolution(int32_t x, int32_t y) {
    Status status = SetRational("--resolution", ZEL_TAG_X_RESOLUTION, x, 1);
    if (status) status = SetRational("--resolution", ZEL_TAG_Y_RESOLUTION, y, 1);
    return status;
}

// Nothing is answered for a missing, zero or negative resolution, so callers can divide by the
// result without a test of their own.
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
        // Rounds to the nearest pixel: 210 mm at 300 dpi are 2480.3 and become 2480. The sizes
        // below are raised to at least 1, as a very small one would round to nothing.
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
        // On a sheet 2550 pixels wide, going from 0 with width 2550 to 1000 with width 1000 must
        // shrink first, since moving first would reach to 3550. The way back moves to 0 first,
        // since growing first would reach 3550 as well. A size that cannot be read counts as 0 and
        // takes the second branch.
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

// Sets any tag by name or number. The type the driver reports decides how the value is parsed, so
// a tag the driver does not have fails before the value is looked at. Text that does not parse is
// a failure; a number the scanner does not take goes to SetFailure.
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
    if (!IsSuccess(r)) return SetFailure(context, *tag, value, r);
    return {};
}

// Checks the file before the library sees it and again afterwards, even after a success, since the
// library's answer alone does not name an entry. The messages use the name as the user typed it,
// not the path with "./" in front.
Status Session::LoadSettingsFile(const std::string &file, const std::string &section) {
    const std::string path = CommandLinePath(file);
    Status status = CheckSettingsFile(path);
    if (!status) return status;
    int32_t r = fZelTagRestoreFile(&head_, section.empty() ? nullptr : section.c_str(), path.c_str(), 0);
    // The library's code says that the restore failed; the entry that
    // made it fail is named where it can be found.
    if (r < 0) {
        // With memory short no entry is at fault, so none is looked for.
        if (ZelErrorNumber(r) == ZERR_NO_MEMORY) return Failure("cannot load the settings from " + file, r);
        Status status = CheckRestoredFile(*this, path, file, section);
        if (!status) return Status::Failure(status.message() + " (" + ErrorText(r) + ")");
        return Failure("cannot load the settings from " + file, r);
    }
    return CheckRestoredFile(*this, path, file, section);
}

Status Session::SaveSettingsFile(const std::string &file, const std::string &section) {
    const std::string path = CommandLinePath(file);
    if (Status status = CheckSettingsTarget(path, file); !status) return status;
    int32_t r = fZelTagSaveFile(&head_, section.empty() ? nullptr : section.c_str(), path.c_str(), 0);
    if (r >= 0) return {};
    Status status = Failure("cannot save the settings to " + file, r);
    // The library's code says that the write failed, not why.
    if (ZelErrorNumber(r) == ZERR_CANT_WRITE)
        if (int reason = WriteFailureReason(path))
            status = Status::Failure(status.message() + " (" + SystemReason(reason) + ")");
    return status;
}

// Takes a settings text from a file or, for "-", from standard input. A plain name needs no
// CommandLinePath here, because fopen already looks in the current directory.
Status Session::LoadSettingsText(const std::string &file) {
    FILE *stream = file == "-" ? stdin : std::fopen(file.c_str(), "rb");
    if (!stream) return Status::Failure("cannot read " + file + ": " + SystemReason(errno));
    std::string text;
    std::vector<char> chunk(64 * 1024);
    size_t got;
    bool tooLarge = false;
    errno = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), stream)) > 0) {
        // Tested before the chunk is added, so the text never grows beyond the limit, even when
        // the input has no end and no size to ask for beforehand.
        if (text.size() + got > kLargestSettingsFile) {
            tooLarge = true;
            break;
        }
        text.append(chunk.data(), got);
    }
    const bool failed = std::ferror(stream);
    // Saved before fclose can change it. errno was cleared before the loop, so a zero here means
    // that the read failed without a reason, and EIO stands in.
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
    // The text is handed over as a C string, which would end at the first zero byte and silently
    // drop the rest.
    if (text.find('\0') != std::string::npos)
        return Status::Failure(file + " holds no settings text (it holds a zero byte)");
    AnswerWatch watch(head_, ZM_TAG_RESTORE_FILE_EX);
    ZelTagRestoreDeserialize(watch.handle(), text.c_str());
    // No answer means that the message never reached the driver, which is reported as lack of
    // memory.
    if (!watch.answer()) return Failure("cannot load the settings from " + file, ZERR_NO_MEMORY);
    if (!IsSuccess(*watch.answer())) return Failure("cannot load the settings from " + file, *watch.answer());
    return CheckRestoredText(*this, text, file);
}

// Has the library build the text in memory and then writes it with a closing newline, so that a
// failure to build it does not touch the output at all.
Status Session::SaveSettingsText(const std::string &file) {
    char *text = nullptr;
    std::optional<int32_t> answer;
    {
        // The block ends the watch as soon as the call is over; the answer is copied out first
        // because it is needed below.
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
        // The library allocated the text, so it must be freed with the library's function and not
        // with delete or free.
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
    // The output is finished by this call, so a failure here must reach the caller like one of the
    // write itself.
    return output.Commit();
}

// Puts the writer or another destination at the end of the driver's chain. The session does not
// take the driver over; Detach cuts the chain in front of it again.
Status Session::Append(const ZelDrvHandle *driver) {
    int32_t r = ZelDrvAppend(&head_, driver);
    if (r != 0) return Failure("cannot put the image output behind " + name_, r);
    return {};
}

void Session::Detach(const ZelDrvHandle *driver) { ZelDrvChopBeforeDriver(&head_, driver); }

// Success alone does not mean that an adapter is there: images other than one sample of one bit,
// and a compression that is not offered, return success with *attached false, and the caller must
// look at it. Call it once mode and size are set, since the adapter is set up for the settings of
// that moment.
Status Session::AttachCompression(int32_t compression, bool *attached) {
    *attached = false;
    ZelDrvHandle tail{};
    int32_t samples = 0, bits = 0;
    // The tail has to be fetched before the adapter is appended, because afterwards the adapter
    // would itself be the tail. It is handed to the adapter as it is initialized.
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
        // Undoes the append and the load before the cause is judged, so the chain is as it was
        // whether the compression is merely not offered or the setup failed.
        DetachCompression();
        if (ZelErrorNumber(r) == ZERR_BAD_PARAM) return {};  // not offered
        return Failure("cannot set up the compression adapter", r);
    }
    *attached = true;
    return {};
}

// Does nothing when no adapter is loaded, so the destructor can call it in every case. The chain
// is cut before the unload, as the driver would otherwise still be linked to an adapter that is
// gone.
void Session::DetachCompression() {
    if (!adapter_.lpfnProc) return;
    ZelDrvChopBeforeDriver(&head_, &adapter_);
    ZelDrvUnload(&adapter_);
}

}  // namespace zelscan
