/* controller_upsert.h: sets one boolean key of game.toml's [controller]
** section and leaves every other line of the hand-written file as it was. */
#ifndef KORVANE_CONFIG_CONTROLLER_UPSERT_H
#define KORVANE_CONFIG_CONTROLLER_UPSERT_H

#include <filesystem>

namespace KorvaneV4 {

// True when the file was rewritten. False for a null or empty key, for a file
// that exists but cannot be read (it is never replaced by a guess), or when
// the write fails (the old file then stays whole). A missing file is created
// holding the new section only.
bool upsert_game_toml_controller_bool(const std::filesystem::path &file, const char *key, bool value);

}  // namespace KorvaneV4

#endif
