// The forms zelscan writes (-f, -c) and how each is made: by a writer of
// its own over the field's library (libtiff, libpng, libjpeg-turbo, qpdf),
// or by a chain of conversion filters that the automatic pipe finds. Where
// both can make a form, the writer is used: it codes in place, while the
// chain first turns the rows into the filters' forms (the run lengths of
// the fax coders, for one), and it is the faster of the two
// (bench/zelscan_forms.sh measures both).
#ifndef ZELSCAN_FORMS_H
#define ZELSCAN_FORMS_H

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image_writer.h"
#include "status.h"

namespace zelscan {

// A tag list of the automatic pipe: the count of pairs, then each tag and
// its value.
std::vector<int32_t> TagList(std::initializer_list<std::pair<int32_t, int32_t>> pairs);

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

}  // namespace zelscan

#endif
