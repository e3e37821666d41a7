// The scanner that zelscan works with: a driver (or a pipe of drivers,
// scanner first) loaded through the library, its settings changed the way
// a person asks for them, and every failure told with the library's texts.
#ifndef ZELSCAN_SESSION_H
#define ZELSCAN_SESSION_H

#include <zel/zel.h>

#include <memory>
#include <new>
#include <optional>
#include <string>

#include "status.h"

namespace zelscan {

// A library answer, with memory that ran out inside the library carried on
// as std::bad_alloc, which main tells as every failure of memory: a value
// that could not be read for memory fails the run rather than show as a
// value the driver lacks.
inline int32_t Answered(int32_t r) {
    if (ZelErrorNumber(r) == ZERR_NO_MEMORY) throw std::bad_alloc();
    return r;
}

// The driver used when neither the command line nor SETSCAN.INI names one.
inline constexpr const char *kBuiltInDriver = "TESTSCAN";

enum class ScanMode { BlackAndWhite, Gray, Colour };

// A scan area in millimetres from the top left corner of the sheet.
struct AreaMm {
    double left = 0, top = 0, width = 0, height = 0;
};

// Scan area edges and sizes in millimetres, each one optional (-l -t -x -y).
struct GeometryMm {
    std::optional<double> left, top, width, height;
    bool Any() const { return left || top || width || height; }
};

struct DriverChoice {
    std::string driver;     // empty: SETSCAN.INI Scanner/Driver, else kBuiltInDriver
    std::string model;      // empty: the driver's section of SETSCAN.INI
    std::string pipe;       // "SCANNER|FILTER|...", loaded in place of driver
    std::string directory;  // where else to look for driver modules
    bool pageSizes = false; // the library's page sizes for a driver without its own
    std::string filters;    // with filtersGiven: hosted in place of the driver's Filter setting
    bool filtersGiven = false;
};

// The driver that SETSCAN.INI names, or the built-in one when it names
// none. A SETSCAN.INI that cannot be read, or whose driver is a path, is a
// failure that says so: the person chose a scanner there, and another one
// must not be scanned in its place.
Status ConfiguredDriver(std::string *driver);

class Session {
public:
    static Status Open(const DriverChoice &choice, std::unique_ptr<Session> *session);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The head of the pipe: the scanner driver.
    const ZelDrvHandle *head() const { return &head_; }
    // The driver name or pipe text as loaded.
    const std::string &name() const { return name_; }

    // The chain the library hosts behind the driver as it was built,
    // "DRIVER -> [CONVERSION] -> FILTER -> compression adapter" (the
    // conversion filters it put in front of a filter in brackets); empty
    // when the driver hosts no filters.
    std::string HostedChain() const;

    // The library's text of code, asked through the pipe's head so that a
    // driver's own codes find the driver's texts.
    std::string ErrorText(int32_t code) const;
    // "context: text of code".
    Status Failure(const std::string &context, int32_t code) const;
    // One of the driver's numbered texts (128 version, 129 name); empty
    // when it has none.
    std::string DriverText(int number) const;

    // The source: "flatbed", "front", "back", "duplex" by the driver's
    // region tag (0x69A) or source tag (0x6B0), or a source the driver
    // names.
    Status SetSource(const std::string &source);
    Status SetMode(ScanMode mode, std::optional<int32_t> depth);
    Status SetDepth(int32_t bits);
    Status SetResolution(int32_t x, int32_t y);
    Status SetArea(const AreaMm &area);
    // The parts given; the others stay where they are.
    Status SetGeometry(const GeometryMm &geometry);
    // name: a settings-file name or a tag number; value as the tag's type
    // asks for it (a whole number, N/D, or a text).
    Status SetTag(const std::string &name, const std::string &value);

    // A section of a settings file (empty section: the driver's own).
    Status LoadSettingsFile(const std::string &file, const std::string &section);
    Status SaveSettingsFile(const std::string &file, const std::string &section);
    // The serialized settings text, in a file of its own ("-": standard
    // input or output).
    Status LoadSettingsText(const std::string &file);
    Status SaveSettingsText(const std::string &file);

    // Whether the driver has the tag.
    bool HasTag(uint16_t tag) const;
    // The tag's choices as a person reads them ("50..1200", "75, 100,
    // 150"), in millimetres for the area's tags; empty when it has none.
    std::string ChoicesText(uint16_t tag, bool millimetres) const;

    // Puts a driver behind the pipe's tail, and takes it off again.
    Status Append(const ZelDrvHandle *driver);
    void Detach(const ZelDrvHandle *driver);

    // Puts the library's compression adapter behind the pipe's tail and
    // chooses compression (a TIFF number) on it, when the pipe delivers
    // black and white. *attached is false, and nothing stays behind the
    // tail, when the adapter does not offer it (no filters make it) or the
    // pipe delivers anything else.
    Status AttachCompression(int32_t compression, bool *attached);

private:
    Session() = default;
    // Tells the driver its model (ZM_SET_MODEL); nothing for an empty name.
    Status TellModel(const std::string &name, int32_t *answer = nullptr);
    Status SetLong(const std::string &context, uint16_t tag, int32_t value);
    Status SetRational(const std::string &context, uint16_t tag, int32_t numerator,
                       int32_t denominator);
    // A set that the driver refused: with the choices, and a refusal of
    // the command line when the driver said the value is not one of them.
    Status SetFailure(const std::string &context, uint16_t tag, const std::string &value, int32_t code) const;
    // Why a driver did not load, when its file says more than the
    // library's code.
    static std::string LoadFailureReason(const std::string &name, const std::string &directory, int32_t code);
    std::optional<double> DotsPerInch(uint16_t tag) const;

    void DetachCompression();

    ZelDrvHandle head_{};
    ZelDrvHandle adapter_{};  // the compression adapter, when attached
    bool pipe_ = false;
    std::string name_;
};

}  // namespace zelscan

#endif
