// The result of an output operation: success, or a failure with a message
// that names what failed, ready to be shown to a person.
#ifndef ZELSCAN_STATUS_H
#define ZELSCAN_STATUS_H

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace zelscan {

class [[nodiscard]] Status {
public:
    Status() = default;
    static Status Failure(std::string message) {
        Status status;
        status.failed_ = true;
        status.message_ = message.empty() ? "unknown output error" : std::move(message);
        return status;
    }

    // A value of the command line that the scanner refused: a wrong
    // command line, told with what the scanner offers.
    static Status Refused(std::string message) {
        Status status = Failure(std::move(message));
        status.refused_ = true;
        return status;
    }

    bool ok() const { return !failed_; }
    bool refused() const { return refused_; }
    explicit operator bool() const { return ok(); }
    const std::string &message() const { return message_; }

private:
    bool failed_ = false;
    bool refused_ = false;
    std::string message_;
};

// Memory that ran out, in the library's words (its text of ZERR_NO_MEMORY):
// every failure of memory reads the same, whoever met it.
inline constexpr const char *kNoMemoryText = "Not enough memory.";

// The system's reason for error (an errno value), as a person reads it.
inline std::string SystemReason(int error) {
    if (error == ENOMEM) return kNoMemoryText;
    return std::strerror(error);
}

}  // namespace zelscan

#endif
