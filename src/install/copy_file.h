// Installing a driver file: the copy that adding a scanner to the selection
// makes (reached through runtime/hooks.h), and the installer.
#ifndef ZEL_INSTALL_COPY_FILE_H
#define ZEL_INSTALL_COPY_FILE_H

#include <cstdint>

namespace zel::install {

// Copies source (any name the file services open) to destination (a plain
// file), with the source's date and time. The destination is replaced in
// one step, so a failure at any point leaves the file that was there.
// Returns 0, the file services' error, ZERR_NO_MEMORY, or ZERR_FILE_EXISTS
// when both names designate the same file (nothing to copy, and nothing
// is touched).
int32_t DrvCopyFile(const char *destination, const char *source);

}  // namespace zel::install

#endif
