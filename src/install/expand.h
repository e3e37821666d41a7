// Expanding the texts of an install script: "$win", "$sys", "$progfiles"
// and "$k" (the value of script variable k).
#ifndef ZEL_INSTALL_EXPAND_H
#define ZEL_INSTALL_EXPAND_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/paths.h"

namespace zel::install {

// Script variables, indexed by command number. A variable is set once its
// command has run.
class Variables {
public:
    // The value of variable k, or null while it is not set.
    const std::string *Get(uint64_t k) const;
    void Set(uint32_t k, std::string value);

private:
    std::vector<std::optional<std::string>> values_;
};

// Expands text left to right into *out: "$win", "$sys" and "$progfiles"
// (letter case ignored) become the roots, "$" and decimal digits k the
// value of variable k when it is set; any other "$", and "$k" while k is
// not set (or k is too large to be a variable), stay as they are. Values
// put in are not expanded again.
// Returns 0, or ZEL_INST_ERR_TOO_LONG when the text would grow by more
// than ZEL_INST_EXPANSION_MAX characters (*out is then unspecified).
int32_t Expand(std::string_view text, const Roots &roots, const Variables &variables, std::string *out);

// The variable number of an IF text "$k" (decimal digits only, none
// missing, within 32 bits); nothing for any other text.
std::optional<uint32_t> VariableReference(std::string_view text);

}  // namespace zel::install

#endif
