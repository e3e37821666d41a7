// State that the driver loader leaves for the error texts.
#ifndef ZEL_CORE_ERRORS_INTERNAL_H
#define ZEL_CORE_ERRORS_INTERNAL_H

#include <string>

namespace zel::errors {

// The loader refused a driver that needs a newer library: its path and the
// version stamp it asks for make the text of ZERR_WRONG_VERSION name both
// files and the version required. Kept for the life of the process.
void RecordTooNewDriver(const std::string &driverPath, const std::string &stamp);
void ForgetTooNewDriver();

// The four numbers of a version stamp: 8 digits are two 4-digit numbers
// (the last two numbers 0), 15 digits one of 3 and three of 4. False for
// any other text.
bool SplitVersionStamp(const std::string &stamp, int parts[4]);

}  // namespace zel::errors

#endif
