// What zelscan shows instead of scanning: the installed scanner models
// (--list) and every setting of a driver (--options).
#ifndef ZELSCAN_LISTING_H
#define ZELSCAN_LISTING_H

#include <cstdio>
#include <string>

#include "session.h"
#include "status.h"

namespace zelscan {

// The scanner models of every driver module the library finds (or of the
// modules in directory alone), one per line, the one zelscan scans with
// when nothing is named marked with "*".
// SANE's devices (ZELSANE's models) are those SANE listed last time, unless
// refresh asks SANE again.
Status ListModels(const std::string &directory, bool refresh, FILE *out);

// Every tag of the session's scanner driver with its value, its default,
// its choices and the tags it affects.
Status ListSettings(const Session &session, FILE *out);

}  // namespace zelscan

#endif
