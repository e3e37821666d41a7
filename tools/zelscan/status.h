// The result of an output operation: success, or a failure with a message
// that names what failed, ready to be shown to a person.
#ifndef ZELSCAN_STATUS_H
#define ZELSCAN_STATUS_H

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

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string &message() const { return message_; }

private:
    bool failed_ = false;
    std::string message_;
};

}  // namespace zelscan

#endif
