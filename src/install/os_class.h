// The running system's class, as the OS key of a script command names
// systems. This platform is none of the named ones: "any other platform".
//
// The class decides which commands run and which SCSI-layer script is
// read. Tests replace it to walk through every branch.
#ifndef ZEL_INSTALL_OS_CLASS_H
#define ZEL_INSTALL_OS_CLASS_H

#include <cstdint>
#include <string_view>

namespace zel::install::os {

inline constexpr uint32_t kWindows95 = 0x1;
inline constexpr uint32_t kWindows98 = 0x2;
inline constexpr uint32_t kWindowsMe = 0x4;
inline constexpr uint32_t kOther9x = 0x80;
inline constexpr uint32_t kNt4 = 0x100;
inline constexpr uint32_t kWindows2000 = 0x200;
inline constexpr uint32_t kWindowsXp = 0x400;
inline constexpr uint32_t kNt351 = 0x800;
inline constexpr uint32_t kOtherNt = 0x8000;
// The mask of a command whose OS list leaves nothing: no system has it.
inline constexpr uint32_t kNoSystem = 0x20000000;
inline constexpr uint32_t kOtherPlatform = 0x40000000;

inline constexpr uint32_t kFamily9x = kWindows95 | kWindows98 | kWindowsMe | kOther9x;
inline constexpr uint32_t kFamilyNt = kNt4 | kWindows2000 | kWindowsXp | kNt351 | kOtherNt;

// The class of the running system (kOtherPlatform here, unless a test
// replaced it).
uint32_t Current();

// Replaces the class for the life of the object (tests).
class ScopedClass {
public:
    explicit ScopedClass(uint32_t bits);
    ~ScopedClass();
    ScopedClass(const ScopedClass &) = delete;
    ScopedClass &operator=(const ScopedClass &) = delete;

private:
    uint32_t saved_;
    bool hadSaved_;
};

// The mask of an OS list: the named systems, less the ones named with
// "!"; kNoSystem when that leaves none. Names are compared without regard
// to letter case; unknown names are ignored.
uint32_t MaskOf(std::string_view list);

// The folder under SUPPORT of the SCSI-layer script for the class, or
// empty when the class reads none.
std::string_view ScsiScriptFolder(uint32_t bits);

}  // namespace zel::install::os

#endif
