/* controller_upsert.h: sets one boolean key of game.toml's [controller]
** section and leaves every other line of the hand-written file as it was. */
#ifndef KORVANE_CONFIG_CONTROLLER_UPSERT_H
#define KORVANE_CONFIG_CONTROLLER_UPSERT_H

#include <filesystem>
#include <string>

namespace KorvaneV4 {

// True when the file was rewritten. False for a null or empty key, for a file
// that exists but cannot be read (it is never replaced by a guess), for an
// edit whose result would not read back as the old file with only
// controller.<key> set to `value` (the file is not valid TOML, or the key is
// written in a form the line rules do not know), or when the write fails. On
// false the old file stays whole and `error` says why. A missing file is
// created holding the new section only.
bool upsert_game_toml_controller_bool(const std::filesystem::path &file, const char *key, bool value,
                                      std::string &error);
bool upsert_game_toml_controller_bool(const std::filesystem::path &file, const char *key, bool value);

}  // namespace KorvaneV4

#endif
