/* user_settings_internal.h: the settings.toml reader on text already in
** memory, shared with the writer, which reads back what it is about to write. */
#ifndef KORVANE_CONFIG_USER_SETTINGS_INTERNAL_H
#define KORVANE_CONFIG_USER_SETTINGS_INTERNAL_H

#include "config/user_settings.h"

#include <string>

namespace KorvaneV4 {

// Reads `text` (named `name` in messages) into `s` with the rules of
// load_user_settings. False with the TOML library's message in `error` when
// the text is not TOML; `s` may then hold nothing useful.
bool read_user_settings_text(const std::string &text, const std::string &name, UserSettings &s,
                             std::string &error);

}  // namespace KorvaneV4

#endif
