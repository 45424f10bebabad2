/* settings_writer.h: writes settings.toml back from a UserSettings record,
** with only the settings whose has_ flag is set, in a fixed order. */
#ifndef KORVANE_CONFIG_SETTINGS_WRITER_H
#define KORVANE_CONFIG_SETTINGS_WRITER_H

#include "config/user_settings.h"

#include <filesystem>
#include <string>

namespace KorvaneV4 {

// The text save_user_settings writes (header, [video], [audio] always, the
// other sections only when one of their settings is set).
std::string format_user_settings(const UserSettings &settings);

// Writes `file` (creating missing parent folders) through a temporary file
// and a rename. True when every setting was saved. False with `error` set
// when the write failed or the file there could not be read (the old file is
// then untouched), or when a text
// setting TOML cannot hold (bytes that are not UTF-8, say) was refused: the
// rest is then written and the file keeps its old value for that key; `error`
// names each refused key. The file written always reads back with
// load_user_settings.
bool save_user_settings(const std::filesystem::path &file, const UserSettings &settings, std::string &error);
bool save_user_settings(const std::filesystem::path &file, const UserSettings &settings);

// `text` as a TOML basic string with its quotes: quote, backslash and control
// characters are escaped, so no value can end the string or add a line.
std::string toml_basic_string(const std::string &text);

}  // namespace KorvaneV4

#endif
