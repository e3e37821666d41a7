// What zelscan checks around the library's settings files and texts: the
// library takes whatever it can read from them and passes over the rest,
// so a corrupt file, a missing section or a value the scanner did not
// take would scan the defaults, or half the settings, without a word.
#ifndef ZELSCAN_SETTINGS_CHECK_H
#define ZELSCAN_SETTINGS_CHECK_H

#include <string>

#include "session.h"
#include "status.h"

namespace zelscan {

// A file that --save-settings may add a section to: none yet, or one that
// reads as a settings file (INI lines: sections, keys with values,
// comments), never an image or anything else with binary data.
Status CheckSettingsTarget(const std::string &path, const std::string &shownName);

// After the library restored a section (empty: the driver's own) of the
// settings file at path: the section is there, its lines are settings,
// and every value for the region the scanner shows is the scanner's now.
Status CheckRestoredFile(const Session &session, const std::string &path, const std::string &shownName,
                         const std::string &section);

// The same for a serialized settings text.
Status CheckRestoredText(const Session &session, const std::string &text, const std::string &shownName);

}  // namespace zelscan

#endif
