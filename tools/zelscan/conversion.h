// How zelscan makes the form the user asked for (-f, -c): by a writer of
// its own over the field's library (libtiff, libpng, libjpeg-turbo, qpdf),
// or by a chain of conversion filters that the automatic pipe finds
// (ZelAutoPipeVorn, or ZelAutoPipeMake when the user fixed the mode),
// loaded behind the scanner, whose output the writers store as it comes.
// Where both can make a form, the writer is used: it codes in place, while
// the chain first turns the rows into the filters' forms (the run lengths
// of the fax coders, for one), and it is the faster of the two
// (bench/zelscan_forms.sh measures both).
#ifndef ZELSCAN_CONVERSION_H
#define ZELSCAN_CONVERSION_H

#include <zel/zel.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "image_writer.h"
#include "session.h"
#include "status.h"

namespace zelscan {

// Which way -f/-c are made: auto (the writer where there is one, else the
// pipe), zelscan's writer only, the conversion filters only.
enum class Via { Auto, Writer, Pipe };
std::optional<Via> ParseVia(std::string_view text);

// A role of the conversion table with the module that does it.
struct FilterRole {
    const char *role;
    const char *stem;
};
// Every role of the table that has a module, in the table's order of
// first use.
const std::vector<FilterRole> &FilterRoles();

// What the output needs of the scanner and the pipe.
struct OutputPlan {
    bool pipe = false;            // a chain of filters makes the form
    std::vector<int32_t> target;  // its tag list, when pipe
    uint16_t fileFormat = 0;      // the file format the chain packs into (tag 1687's high half)
    std::string form;             // "CCITT G4 TIFF", for messages
    std::string writer;           // the writer's library, when !pipe
    std::vector<std::string> stems;  // the modules the chain needs at least
    bool bilevel = false;         // the form is for black and white pages only
    bool eightBit = false;        // the form is for 8-bit gray and colour only
    bool pipeAlso = false;        // a chain could make the form too (said in -v)
};

// The plan for the output options. A form that the chosen way cannot make
// is a wrong command line (the message says why).
Status PlanOutput(const OutputOptions &output, Via via, OutputPlan *plan);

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
