// The chain of conversion filters that makes a form (forms.h): found by
// the automatic pipe (ZelAutoPipeVorn, or ZelAutoPipeMake when the user
// fixed the mode), loaded behind the scanner, whose output the writers
// store as it comes.
#ifndef ZELSCAN_CONVERSION_H
#define ZELSCAN_CONVERSION_H

#include <zel/zel.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "forms.h"
#include "image_writer.h"
#include "session.h"
#include "status.h"

namespace zelscan {

// The chain that turns what the scanner delivers into the plan's form,
// loaded and linked behind the session's scanner; it stays there for the
// object's life.
class Conversion {
public:
    Conversion() = default;
    ~Conversion();
    Conversion(const Conversion &) = delete;
    Conversion &operator=(const Conversion &) = delete;

    // Finds the chain (ZelAutoPipeMake from the scanner's format when
    // modeFixed, else ZelAutoPipeVorn, which may choose the scanner's
    // compression) and loads it. An empty chain (the scanner delivers the
    // form) loads nothing. A form that no installed chain reaches fails,
    // naming the filter roles that are missing.
    Status Find(Session &session, const OutputPlan &plan, bool modeFixed);

    // The chain as a pipe text ("ZFRUNS|ZFG4ENC"); empty for none.
    const std::string &text() const { return text_; }
    bool loaded() const { return head_.lpfnProc != nullptr; }

private:
    Session *session_ = nullptr;
    ZelDrvHandle head_{};
    std::string text_;
};

// The filter modules installed where the automatic pipe looks (ZELHOME, the
// program's directory, the driver directory), one line each with the
// roles they do; --list-filters.
Status ListFilters(FILE *out);

}  // namespace zelscan

#endif
