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

}  // namespace zel::errors

#endif
