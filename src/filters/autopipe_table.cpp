// The conversion table of the automatic pipes, and the process's table of
// the conversions whose filter modules are installed.
//
// Filter texts name the modules by the stems of drivers/filters/README.md.

#include <zel/config.h>
#include <zel/errors.h>
#include <zel/limits.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "filters/autopipe_internal.h"
#include "platform/directories.h"
#include "platform/filenames.h"
#include "platform/filesystem.h"
#include "platform/ini.h"
#include "runtime/config.h"

namespace zel::autopipe {
namespace {

// Decides which conversions a search may use: those of a fixed table whose filter modules are
// found on disk. Table hands out one shared result, which it builds under a lock on the first call
// and keeps until ForgetTable drops it. A build lists the module files of several directories as
// one string, reads a setting from an INI file, and walks the fixed table from its end, keeping
// the entries whose filters are all listed. The entries kept are also sorted by the compression
// they take in, so that a search looks at few of them per state.
constexpr int32_t ANY = ZEL_AUTOPIPE_ANY;
// As an output, this stands for the value the goal holds for the tag, or 0 when the goal lacks it;
// the search fills it in when it applies the entry. Entry 129 uses it for tag 5135.
constexpr int32_t TARGET = ZEL_AUTOPIPE_TARGET;
// Unlike ANY and TARGET, this gets no special treatment in the search's comparison. Entry 20 is
// thus a real step, from an UNKNOWN 5416 to 1, and not a wildcard.
constexpr int32_t UNKNOWN = ZEL_AUTOPIPE_UNKNOWN;
// The search starts this tag at 0 when the source does not list it. Entry 25 sets it to 1 as it
// makes three samples out of one, and entries 29 and 36, which ask for 0, then no longer apply to
// that state.
constexpr int32_t EXPANDED = ZEL_AUTOPIPE_TAG_EXPANDED;

// In the order the table is built; the search visits it from the end.
constexpr Entry kTable[] = {
    /*   1 */ {1, "ZFJ2KENC", {{259, 50001, 50016}, {262, 120, 2}, {284, 1, 1}, {1688, ANY, 1}}},
    /*   2 */ {1, "ZFJ2KDEC", {{259, 50016, 50001}, {262, ANY, 120}, {1688, ANY, 1}}},
    /*   3 */ {1, "ZFJPGENC", {{259, 1, 6}, {262, 120, 120}, {284, 1, 1}, {1688, ANY, 1}}},
    /*   4 */ {1, "ZFJPGENC,W", {{259, 1, 50014}, {262, 120, 120}, {284, 1, 1}, {1688, ANY, 1}}},
    /*   5 */ {1, "ZFJPGENC,P", {{259, 1, 50015}, {262, 120, 120}, {284, 1, 1}, {1688, ANY, 1}}},
    /*   6 */ {1, "ZFJPGENC", {{259, 1, 6}, {262, 3, 3}, {277, 1, 1}, {258, 8, 8}, {1688, ANY, 1}}},
    /*   7 */ {1, "ZFJPGENC,W", {{259, 1, 50014}, {262, 3, 3}, {277, 1, 1}, {258, 8, 8}, {1688, ANY, 1}}},
    /*   8 */ {1, "ZFJPGENC,P", {{259, 1, 50015}, {262, 3, 3}, {277, 1, 1}, {258, 8, 8}, {1688, ANY, 1}}},
    /*   9 */ {1, "ZFJPGENC", {{259, 1, 6}, {262, 1, 1}, {258, 8, 8}, {1688, ANY, 1}}},
    /*  10 */ {1, "ZFJPGENC,W", {{259, 1, 50014}, {262, 1, 1}, {258, 8, 8}, {1688, ANY, 1}}},
    /*  11 */ {1, "ZFJPGENC,P", {{259, 1, 50015}, {262, 1, 1}, {258, 8, 8}, {1688, ANY, 1}}},
    /*  12 */ {1, "ZFJPGENC", {{259, 1, 6}, {262, 0, 0}, {258, 8, 8}, {1688, ANY, 1}}},
    /*  13 */ {1, "ZFJPGENC,W", {{259, 1, 50014}, {262, 0, 0}, {258, 8, 8}, {1688, ANY, 1}}},
    /*  14 */ {1, "ZFJPGENC,P", {{259, 1, 50015}, {262, 0, 0}, {258, 8, 8}, {1688, ANY, 1}}},
    /*  15 */ {0, "", {{259, 6, 6}, {262, 2, 120}}},
    /*  16 */ {0, "", {{274, 7, UNKNOWN}, {276, UNKNOWN, 7}}},
    /*  17 */ {0, "", {{274, 1, UNKNOWN}, {276, UNKNOWN, 1}}},
    /*  18 */ {0, "", {{274, 1, UNKNOWN}, {276, 7, 7}}},
    /*  19 */ {0, "", {{274, 1, UNKNOWN}, {276, 1, 1}}},
    /*  20 */ {0, "", {{5416, UNKNOWN, 1}}},
    /*  21 */ {0, "", {{262, 0, 50000}}},
    /*  22 */ {0, "", {{262, 1, 50000}}},
    /*  23 */ {1, "ZFSWAP", {{259, 1, 1}, {284, 1, 1}, {262, 2, 120}, {1688, ANY, 1}}},
    /*  24 */ {1, "ZFSWAP", {{259, 1, 1}, {284, 1, 1}, {262, 120, 2}, {1688, ANY, 1}}},
    /*  25 */ {1, "ZFRGB24", {{259, 1, 1}, {262, ANY, 2}, {EXPANDED, ANY, 1}, {258, 8, 8}, {277, 1, 3}, {1688, ANY, 1}}},
    /*  26 */ {1, "ZFRGB24", {{259, 1, 1}, {262, ANY, 2}, {258, 4, 8}, {277, 1, 3}, {1688, ANY, 1}}},
    /*  27 */ {1, "ZFRGB24", {{259, 1, 1}, {262, 2, 2}, {258, 8, 8}, {277, 3, 3}, {284, 5000, 1}, {1688, 1, 1}}},
    /*  28 */ {1, "ZFRGB24", {{259, 1, 1}, {262, 2, 2}, {258, 8, 8}, {277, 3, 3}, {284, 2, 1}, {1688, 1, 1}}},
    /*  29 */ {1, "ZFGRAY,8", {{259, 1, 1}, {262, 2, 1}, {EXPANDED, 0, 0}, {258, 8, 8}, {277, 3, 1}, {284, 1, 1}, {1688, ANY, 1}}},
    /*  30 */ {1, "ZFGRAY,8", {{259, 1, 1}, {262, 3, 1}, {258, 8, 8}, {277, 1, 1}, {1688, ANY, 1}}},
    /*  31 */ {1, "ZFGRAY,8", {{259, 1, 1}, {262, ANY, 1}, {258, 4, 8}, {277, 1, 1}, {1688, ANY, 1}}},
    /*  32 */ {1, "ZFGRAY,8", {{259, 1, 1}, {262, 1, 1}, {258, 1, 8}, {277, 1, 1}, {1688, ANY, 1}}},
    /*  33 */ {1, "ZFGRAY,8", {{259, 1, 1}, {262, 0, 1}, {258, 1, 8}, {277, 1, 1}, {1688, ANY, 1}}},
    /*  34 */ {1, "ZFGRAY,4", {{259, 1, 1}, {262, 1, 1}, {258, 1, 4}, {277, 1, 1}, {1688, ANY, 1}}},
    /*  35 */ {1, "ZFGRAY,4", {{259, 1, 1}, {262, 0, 1}, {258, 1, 4}, {277, 1, 1}, {1688, ANY, 1}}},
    /*  36 */ {1, "ZFGRAY,4", {{259, 1, 1}, {262, 2, 1}, {EXPANDED, 0, 0}, {258, 8, 4}, {277, 3, 1}, {284, 1, 1}, {1688, ANY, 1}}},
    /*  37 */ {1, "ZFGRAY,4", {{259, 1, 1}, {262, 50000, 1}, {258, 1, 4}, {277, 1, 1}, {1688, ANY, 1}}},
    /*  38 */ {1, "ZFGRAY,4", {{259, 1, 1}, {262, ANY, 1}, {258, 8, 4}, {277, 1, 1}, {1688, ANY, 1}}},
    /*  39 */ {1, "ZFGRAY,4", {{259, 1, 1}, {262, 3, 1}, {258, 4, 4}, {277, 1, 1}, {1688, ANY, 1}}},
    /*  40 */ {1, "ZFGRAY,1", {{259, 1, 1}, {262, 2, 1}, {258, 8, 1}, {277, 3, 1}, {284, 1, 1}, {1688, ANY, 1}}},
    /*  41 */ {1, "ZFGRAY,1", {{259, 1, 1}, {262, ANY, 1}, {258, 8, 1}, {277, 1, 1}, {1688, ANY, 1}}},
    /*  42 */ {1, "ZFGRAY,1", {{259, 1, 1}, {262, ANY, 1}, {258, 4, 1}, {277, 1, 1}, {1688, ANY, 1}}},
    /*  43 */ {2, "ZFPAL,8", {{259, 1, 1}, {262, 1, 3}, {258, 8, 8}, {277, 1, 1}, {1688, ANY, 1}}},
    /*  44 */ {2, "ZFPAL,8", {{259, 1, 1}, {262, 0, 3}, {258, 8, 8}, {277, 1, 1}, {1688, ANY, 1}}},
    /*  45 */ {2, "ZFPAL,8", {{259, 1, 1}, {262, ANY, 3}, {258, 4, 8}, {277, 1, 1}, {1688, ANY, 1}}},
    /*  46 */ {1, "ZFPAL,8", {{259, 1, 1}, {262, 2, 3}, {258, 8, 8}, {277, 3, 1}, {284, 1, 1}, {1688, ANY, 1}}},
    /*  47 */ {1, "ZFPAL,4", {{259, 1, 1}, {262, ANY, 3}, {258, 8, 4}, {277, 1, 1}, {1688, ANY, 1}}},
    /*  48 */ {1, "ZFPAL,4", {{259, 1, 1}, {262, 1, 3}, {258, 4, 4}, {277, 1, 1}, {1688, ANY, 1}}},
    /*  49 */ {1, "ZFPAL,4", {{259, 1, 1}, {262, 0, 3}, {258, 4, 4}, {277, 1, 1}, {1688, ANY, 1}}},
    /*  50 */ {1, "ZFPAL,4", {{259, 1, 1}, {262, 2, 3}, {258, 8, 4}, {277, 3, 1}, {284, 1, 1}, {1688, ANY, 1}}},
    /*  51 */ {1, "ZFPLANAR", {{259, 1, 1}, {262, 2, 2}, {258, 8, 8}, {277, 3, 3}, {284, 1, 5000}, {1688, ANY, 1}}},
    /*  52 */ {1, "ZFFLIP", {{259, 1, 1}, {258, 8, 8}, {277, 3, 3}, {284, 1, 1}, {276, 1, 7}, {1688, ANY, 1}}},
    /*  53 */ {1, "ZFFLIP", {{259, 1, 1}, {258, 8, 8}, {277, 3, 3}, {284, 1, 1}, {276, 7, 1}, {1688, ANY, 1}}},
    /*  54 */ {1, "ZFFLIP", {{259, 1, 1}, {277, 1, 1}, {276, 1, 7}, {1688, ANY, 1}}},
    /*  55 */ {1, "ZFFLIP", {{259, 1, 1}, {277, 1, 1}, {276, 7, 1}, {1688, ANY, 1}}},
    /*  56 */ {1, "ZFPBENC", {{259, 1, 32773}, {1688, ANY, 1}}},
    /*  57 */ {1, "ZFPCXINV", {{259, 1, 50000}, {262, 0, 1}, {1688, ANY, 1}}},
    /*  58 */ {1, "ZFPCXINV", {{259, 1, 50000}, {262, 1, 0}, {1688, ANY, 1}}},
    /*  59 */ {1, "ZFPCXENC", {{259, 1, 50000}, {262, 0, 0}, {1688, ANY, 1}}},
    /*  60 */ {1, "ZFPCXENC", {{259, 1, 50000}, {262, 1, 1}, {1688, ANY, 1}}},
    /*  61 */ {1, "ZFPCXENC", {{259, 1, 50000}, {262, 2, 2}, {284, 5000, 5000}, {1688, ANY, 1}}},
    /*  62 */ {1, "ZFPCXENC", {{259, 1, 50000}, {262, 3, 3}, {1688, ANY, 1}}},
    /*  63 */ {1, "ZFBMPENC", {{259, 1, 50006}, {1688, ANY, 1}}},
    /*  64 */ {1, "ZFRUNS", {{259, 1, 50002}, {258, 1, 1}, {277, 1, 1}, {1688, ANY, 1}}},
    /*  65 */ {1, "ZFG4ENC", {{259, 50002, 4}, {1688, ANY, 1}, {266, 1, 1}}},
    /*  66 */ {1, "ZFG3ENC", {{259, 50002, 3}, {1688, ANY, 1}, {266, 1, 1}}},
    /*  67 */ {1, "ZFMHENC", {{259, 50002, 2}, {1688, ANY, 1}, {266, 1, 1}}},
    /*  68 */ {1, "ZFLZWENC", {{259, 1, 5}, {1688, ANY, 1}}},
    /*  69 */ {1, "ZFGIFENC", {{259, 1, 50005}, {1688, ANY, 1}}},
    /*  70 */ {1, "ZFJBGRUN,3", {{259, 50002, 34661}, {1824, ANY, 3}, {1826, ANY, 0}, {1688, ANY, 1}}},
    /*  71 */ {1, "ZFJBGRUN,2", {{259, 50002, 34661}, {1824, ANY, 2}, {1826, ANY, 0}, {1688, ANY, 1}}},
    /*  72 */ {1, "ZFJBG8,31E", {{259, 1, 34661}, {258, 8, 1}, {1688, ANY, 1}, {1824, ANY, 3}, {1826, ANY, 1}}},
    /*  73 */ {1, "ZFJBG8,21E", {{259, 1, 34661}, {258, 8, 1}, {1688, ANY, 1}, {1824, ANY, 2}, {1826, ANY, 1}}},
    /*  74 */ {1, "ZFJBG4,32", {{259, 1, 34661}, {258, 4, 2}, {1688, ANY, 1}, {1824, ANY, 3}, {1826, ANY, 0}}},
    /*  75 */ {1, "ZFJBG4,22", {{259, 1, 34661}, {258, 4, 2}, {1688, ANY, 1}, {1824, ANY, 2}, {1826, ANY, 0}}},
    /*  76 */ {1, "ZFJBG8,32E", {{259, 1, 34661}, {258, 8, 2}, {1688, ANY, 1}, {1824, ANY, 3}, {1826, ANY, 1}}},
    /*  77 */ {1, "ZFJBG8,22E", {{259, 1, 34661}, {258, 8, 2}, {1688, ANY, 1}, {1824, ANY, 2}, {1826, ANY, 1}}},
    /*  78 */ {1, "ZFJBG4,33", {{259, 1, 34661}, {258, 4, 3}, {1688, ANY, 1}, {1824, ANY, 3}, {1826, ANY, 0}}},
    /*  79 */ {1, "ZFJBG4,23", {{259, 1, 34661}, {258, 4, 3}, {1688, ANY, 1}, {1824, ANY, 2}, {1826, ANY, 0}}},
    /*  80 */ {1, "ZFJBG8,33E", {{259, 1, 34661}, {258, 8, 3}, {1688, ANY, 1}, {1824, ANY, 3}, {1826, ANY, 1}}},
    /*  81 */ {1, "ZFJBG8,23E", {{259, 1, 34661}, {258, 8, 3}, {1688, ANY, 1}, {1824, ANY, 2}, {1826, ANY, 1}}},
    /*  82 */ {1, "ZFJBG4,34", {{259, 1, 34661}, {258, 4, 4}, {1688, ANY, 1}, {1824, ANY, 3}, {1826, ANY, 0}}},
    /*  83 */ {1, "ZFJBG4,24", {{259, 1, 34661}, {258, 4, 4}, {1688, ANY, 1}, {1824, ANY, 2}, {1826, ANY, 0}}},
    /*  84 */ {1, "ZFJBG8,34E", {{259, 1, 34661}, {258, 8, 4}, {1688, ANY, 1}, {1824, ANY, 3}, {1826, ANY, 1}}},
    /*  85 */ {2, "ZFGRAY,8|ZFJBG8,34E", {{259, 1, 34661}, {258, 8, 4}, {277, 3, 1}, {262, 2, 1}, {284, 1, 1}, {1688, ANY, 1}, {1824, ANY, 3}, {1826, ANY, 1}}},
    /*  86 */ {1, "ZFJBG8,24E", {{259, 1, 34661}, {258, 8, 4}, {1688, ANY, 1}, {1824, ANY, 2}, {1826, ANY, 1}}},
    /*  87 */ {1, "ZFJBG8,35", {{259, 1, 34661}, {258, 8, 5}, {1688, ANY, 1}, {1824, ANY, 3}, {1826, ANY, 0}}},
    /*  88 */ {1, "ZFJBG8,25", {{259, 1, 34661}, {258, 8, 5}, {1688, ANY, 1}, {1824, ANY, 2}, {1826, ANY, 0}}},
    /*  89 */ {1, "ZFJBG8,35E", {{259, 1, 34661}, {258, 8, 5}, {1688, ANY, 1}, {1824, ANY, 3}, {1826, ANY, 1}}},
    /*  90 */ {1, "ZFJBG8,25E", {{259, 1, 34661}, {258, 8, 5}, {1688, ANY, 1}, {1824, ANY, 2}, {1826, ANY, 1}}},
    /*  91 */ {1, "ZFG4DEC", {{266, ANY, 1}, {259, 4, 50002}, {1685, ANY, 0}}},
    /*  92 */ {1, "ZFG3DEC", {{266, ANY, 1}, {259, 3, 50002}, {1685, ANY, 0}}},
    /*  93 */ {1, "ZFG3DEC", {{266, ANY, 1}, {259, 2, 50002}, {1685, ANY, 0}}},
    /*  94 */ {1, "ZFUNRUNS", {{259, 50002, 1}, {1685, ANY, 1}, {1688, ANY, 1}}},
    /*  95 */ {1, "ZFPCXDEC", {{259, 50000, 1}, {1688, ANY, 1}}},
    /*  96 */ {1, "ZFPBDEC", {{259, 32773, 1}, {1688, ANY, 1}}},
    /*  97 */ {1, "ZFBMPDEC", {{259, 50006, 1}, {258, 4, 4}, {277, 1, 1}, {1688, ANY, 1}}},
    /*  98 */ {1, "ZFBMPDEC", {{259, 50006, 1}, {258, 8, 8}, {277, 1, 1}, {1688, ANY, 1}}},
    /*  99 */ {1, "ZFBMPDEC", {{259, 50001, 1}, {1688, ANY, 1}}},
    /* 100 */ {1, "ZFLZWDEC", {{259, 5, 1}, {1688, ANY, 1}}},
    /* 101 */ {1, "ZFGIFDEC", {{259, 50005, 1}, {1688, ANY, 1}}},
    /* 102 */ {1, "ZFZIPDEC", {{259, 50013, 1}}},
    /* 103 */ {1, "ZFZIPENC", {{259, 1, 50013}}},
    /* 104 */ {1, "ZFTIFF", {{259, 3, 3}, {1687, 1, 0x30003}, {1688, 1, 1}}},
    /* 105 */ {1, "ZFTIFF", {{259, 4, 4}, {1687, 1, 0x30004}, {1688, 1, 1}}},
    /* 106 */ {1, "ZFTIFF", {{259, 2, 2}, {1687, 1, 0x30002}, {1688, 1, 1}}},
    /* 107 */ {1, "ZFTIFF", {{259, 32773, 32773}, {1687, 1, 0x38005}, {1688, 1, 1}}},
    /* 108 */ {1, "ZFTIFF", {{259, 1, 1}, {1687, 1, 0x30001}}},
    /* 109 */ {1, "ZFTIFF", {{259, 5, 5}, {1687, 1, 0x30005}, {1688, 1, 1}}},
    /* 110 */ {1, "ZFPDA", {{259, 1, 1}, {1687, 1, 0x20001}, {1684, 0, 0}}},
    /* 111 */ {1, "ZFPDA", {{259, 3, 3}, {1687, 1, 0x20003}, {1684, 0, 0}, {1688, 1, 1}}},
    /* 112 */ {1, "ZFPDA", {{259, 4, 4}, {1687, 1, 0x20004}, {1684, 0, 0}, {1688, 1, 1}}},
    /* 113 */ {1, "ZFPCXF", {{259, 50000, 50000}, {1687, 1, 0x1C350}, {1688, 1, 1}}},
    /* 114 */ {1, "ZFDCX", {{259, 50000, 50000}, {1687, 1, 0x5C350}, {1688, 1, 1}}},
    /* 115 */ {1, "ZFGIFF", {{259, 50005, 50005}, {1687, 1, 0x8C355}, {1688, 1, 1}}},
    /* 116 */ {1, "ZFPICT", {{259, 1, 1}, {1687, 1, 0x40001}, {1688, 1, 1}}},
    /* 117 */ {1, "ZFBITREV", {{266, 2, 1}, {277, 1, 1}, {258, 1, 1}, {259, 1, 1}}},
    /* 118 */ {1, "ZFBITREV", {{266, 2, 1}, {277, 1, 1}, {258, 1, 1}, {259, 3, 3}}},
    /* 119 */ {1, "ZFBITREV", {{266, 2, 1}, {277, 1, 1}, {258, 1, 1}, {259, 2, 2}}},
    /* 120 */ {1, "ZFBITREV", {{266, 2, 1}, {277, 1, 1}, {258, 1, 1}, {259, 4, 4}}},
    /* 121 */ {1, "ZFBITREV", {{266, 1, 2}, {277, 1, 1}, {258, 1, 1}, {259, 1, 1}}},
    /* 122 */ {1, "ZFBITREV", {{266, 1, 2}, {277, 1, 1}, {258, 1, 1}, {259, 3, 3}}},
    /* 123 */ {1, "ZFBITREV", {{266, 1, 2}, {277, 1, 1}, {258, 1, 1}, {259, 2, 2}}},
    /* 124 */ {1, "ZFBITREV", {{266, 1, 2}, {277, 1, 1}, {258, 1, 1}, {259, 4, 4}}},
    /* 125 */ {1, "ZFINVERT", {{262, 1, 0}, {259, 1, 1}}},
    /* 126 */ {1, "ZFINVERT", {{262, 0, 1}, {259, 1, 1}}},
    /* 127 */ {1, "ZFDOUBLE", {{259, 1, 1}, {1684, 1, 0}}},
    /* 128 */ {1, "ZFPAD16", {{259, 1, 1}, {1686, 0, 1}}},
    /* 129 */ {1, "ZFIMGPRC", {{259, 1, 1}, {277, 1, 1}, {258, 1, 1}, {276, 1, 1}, {5135, ANY, TARGET}}},
    /* 130 */ {1, "ZFQUAD", {{259, 1, 50001}}},
    /* 131 */ {1, "ZFQUAD", {{259, 32771, 50001}}},
};
// An entry's place matters as well as its content: the search tries later entries first, and of
// new nodes with equal rank the one made first stays ahead. A line inserted in the middle also
// shifts the numbers of all that follow, so this count has to be changed knowingly.
static_assert(std::size(kTable) == 131);

// Where the installed modules are looked for, in this order.
std::vector<std::string> ModuleDirectories() {
    // The order does not affect which filters count as available, since ListModules joins the
    // names of all directories into one string. An empty entry is allowed here and skipped there.
    std::vector<std::string> directories;
    directories.push_back(config::ZelhomeDirectory());
    if (auto shared = config::SharedDirectory()) directories.push_back(*shared);
    // The program's own directory: its path up to the last separator or
    // colon.
    std::string program = platform::dirs::ExecutablePath();
    // The colon counts as an end too, so a program path such as "C:scan.exe" still yields "C:".
    size_t cut = program.find_last_of("/\\:");
    // The separator is kept, so "/scan" gives "/" and not an empty string, which ListModules would
    // skip. A path with neither separator nor colon adds no directory.
    if (cut != std::string::npos) directories.push_back(program.substr(0, cut + 1));
    char driverDirectory[ZEL_PATH_SIZE];
    // The vector stores a string of its own, so nothing refers to the local buffer after the
    // return.
    directories.push_back(ZelDrvGetSysDir(driverDirectory));
    return directories;
}

// Works on the letters a to z alone and leaves all other bytes as they are, so the result does not
// depend on the process's locale.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Both sides of the module lookup go through this, the file names in ListModules and the filter
// names in FilterAvailable, which makes the lookup ignore ASCII letter case.
std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char &c : upper) c = UpperAscii(c);
    return upper;
}

// Scanner/NoCompress of the SETSCAN.INI that the bare file name designates,
// read as a number the way the private-profile number read does.
bool ReadNoCompress() {
    std::optional<std::string> value = platform::ini::Value("SETSCAN.INI", "Scanner", "NoCompress");
    // A missing file, section or key that yields no value means the setting is off.
    if (!value) return false;
    // Leading digits decide: "1" and "2x" give true, while "0", an empty value and a word such as
    // "yes" read as 0 and give false.
    return std::strtol(value->c_str(), nullptr, 10) != 0;
}

// The mutex guards the pointer, not the table behind it. The table is const once it is published,
// so holders of a copy of the pointer read it without the lock.
struct SharedTable {
    std::mutex mutex;
    std::shared_ptr<const InstalledTable> table;
};

SharedTable shared;

// Scans the directories and reads the INI file anew each time. Table calls it with the mutex held,
// so other callers of Table wait until the scan ends.
std::shared_ptr<const InstalledTable> Build() {
    return std::make_shared<InstalledTable>(TableFor(ListModules(), ReadNoCompress()));
}

}  // namespace

// Looks at outputs only; a TARGET among the inputs would not count. In this table the answer is
// true for entry 129 alone.
bool Entry::TakesTarget() const {
    for (const Conversion &c : list())
        if (c.output == ZEL_AUTOPIPE_TARGET) return true;
    return false;
}

// The full table, installed or not, in ascending order, the reverse of the lists in
// InstalledTable. The span refers to static data and stays valid for the life of the process.
std::span<const Entry> ConversionTable() { return kTable; }

// The result has a colon before and after each name, as in ":ZFGRAY:ZFPAL:", and is a lone ":"
// when no module is found. FilterAvailable relies on this form.
std::string ListModules() {
    std::string modules = ":";
    for (const std::string &directory : ModuleDirectories()) {
        // Must come before the separator test below, because back() on an empty string is
        // undefined.
        if (directory.empty()) continue;
        std::string pattern = directory;
        if (!platform::names::IsSeparator(pattern.back())) pattern += '/';
        pattern += "*.zln";
        std::unique_ptr<platform::fs::Search> search;
        platform::fs::DirectoryEntry entry;
        // Any result other than None ends this directory's loop, be it the end of the matches or a
        // directory that cannot be searched. The scan then goes on with the next directory, and
        // names already collected stay.
        for (auto found = platform::fs::Search::Start(pattern, &search, &entry);
             found == platform::fs::FileError::None; found = search->Next(&entry)) {
            // A directory whose own name ends in ".zln" matches the pattern but is no module.
            if (entry.attributes & platform::fs::kAttributeDirectory) continue;
            std::string_view name = entry.name;
            name.remove_suffix(4);  // ".zln" in any letter case: the pattern matched it
            // A file named just ".zln" leaves nothing here; adding it would put "::" into the
            // list, an entry for an empty name.
            if (name.empty()) continue;
            // A module present in two directories is listed twice, which does no harm because the
            // lookup asks only whether the name occurs.
            modules += Upper(name);
            modules += ':';
        }
    }
    return modules;
}

// Every module of a chain must be listed: "ZFGRAY,8|ZFJBG8,34E" needs both ZFGRAY and ZFJBG8. An
// empty filter needs none and is available, which keeps entries 15 to 22 in each table. The
// modules argument must have the form that ListModules returns.
bool FilterAvailable(std::string_view filter, std::string_view modules) {
    while (!filter.empty()) {
        size_t bar = filter.find('|');
        std::string_view module = filter.substr(0, bar);
        // Drops the arguments, so "ZFGRAY,8" is looked up as "ZFGRAY". Without a comma, find gives
        // npos and the whole name stays.
        module = module.substr(0, module.find(','));
        // The colons on both sides force a match of the whole name; a listed ZFGRAYX does not
        // satisfy ZFGRAY.
        std::string listed = ":";
        listed += Upper(module);
        listed += ':';
        if (modules.find(listed) == std::string_view::npos) return false;
        // The last module has to leave the loop here: npos + 1 wraps to 0, so the line below would
        // remove nothing and the loop would never end.
        if (bar == std::string_view::npos) break;
        filter.remove_prefix(bar + 1);
    }
    return true;
}

// Takes the module list as an argument and touches no files, so the same arguments give the same
// table. Each kept entry goes into entries and into exactly one of anyCompression and the
// byCompression lists.
InstalledTable TableFor(std::string modules, bool noCompress) {
    InstalledTable table;
    table.noCompress = noCompress;
    // The parameter is moved from here, so the loop below has to read table.modules.
    table.modules = std::move(modules);
    table.entries.reserve(std::size(kTable));
    // Runs from index 130 down to 0; the test comes before the decrement takes effect in the body,
    // so the unsigned index never wraps inside it. ForEachCandidate merges two of these lists by
    // comparing entry addresses, highest first, and needs each list in this descending order.
    for (size_t i = std::size(kTable); i-- > 0;) {
        const Entry &entry = kTable[i];
        if (!FilterAvailable(entry.filter, table.modules)) continue;
        // Stores the address of the static entry, not a copy, so the pointers stay valid when the
        // table is moved or outlives this call.
        table.entries.push_back(&entry);
        const Conversion *compression = nullptr;
        for (const Conversion &c : entry.list())
            if (c.tag == 259) compression = &c;
        // An entry that names no definite input compression may apply to any state, so it must be
        // offered with each compression. In this table those are entries 16 to 22, which do not
        // mention tag 259.
        if (!compression || compression->input == ZEL_AUTOPIPE_ANY || compression->input == ZEL_AUTOPIPE_TARGET) {
            table.anyCompression.push_back(&entry);
            continue;
        }
        // There must be one list per compression, because ForEachCandidate keeps a single match
        // and would pass over a second list with the same value.
        auto same = std::find_if(table.byCompression.begin(), table.byCompression.end(),
                                 [&](const auto &list) { return list.compression == compression->input; });
        if (same == table.byCompression.end()) {
            table.byCompression.push_back({compression->input, {}});
            // push_back may have moved the elements, so the iterator is taken again.
            same = table.byCompression.end() - 1;
        }
        // Appending keeps the descending order: with all modules installed, the list for 50002
        // holds entries 94, 71, 70, 67, 66 and 65.
        same->entries.push_back(&entry);
    }
    return table;
}

// Null comes back only together with ZERR_NO_MEMORY in status, and Search returns that status as
// its own result. A caller's pointer keeps its table alive even if ForgetTable runs meanwhile.
std::shared_ptr<const InstalledTable> Table(int32_t *status) {
    *status = 0;
    // Held through the build too, so that two first callers do not both scan the directories.
    std::lock_guard lock(shared.mutex);
    if (!shared.table) {
        // A build that ran out of memory leaves no table behind, so the
        // next call builds it again instead of taking a part for the whole.
        try {
            shared.table = Build();
        } catch (const std::bad_alloc &) {
            *status = ZERR_NO_MEMORY;
            return nullptr;
        }
    }
    // The returned copy is made before the lock is released, so it cannot race with the swap in
    // ForgetTable.
    return shared.table;
}

// Makes the next call of Table build afresh, which is how a module added or removed since the last
// build gets noticed. Searches under way keep the table they hold.
void ForgetTable() {
    // Declared outside the locked block so that, if this was the last reference, the table is
    // freed after the mutex is released.
    std::shared_ptr<const InstalledTable> old;
    {
        std::lock_guard lock(shared.mutex);
        // Leaves the shared pointer null, the state in which Table builds; when there was no
        // table, nothing changes.
        old.swap(shared.table);
    }
}

}  // namespace zel::autopipe
