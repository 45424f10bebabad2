/* player_values_internal.h: the few shared configuration value readers the
** player-file modules need (hex text, aspect ratio, pad mode words, project
** root, output stem). They live in a nested namespace so that they never
** collide with the game configuration's own copies; FIXME: switch the callers
** to the shared config value parsers once both are on one branch. */
#ifndef KORVANE_CONFIG_PLAYER_VALUES_INTERNAL_H
#define KORVANE_CONFIG_PLAYER_VALUES_INTERNAL_H

#include <cstdint>
#include <filesystem>
#include <string>

namespace KorvaneV4::player_values {

// Hexadecimal text ("0x1F", "1f", "  0x1f", "1Fzz"); throws std::runtime_error
// "config field '{}': expected hex string, got '{}' (stoul)" when no digit
// converts or the value does not fit in 64 bits.
uint64_t parse_hex(const std::string &text, const std::string &field);

// "W:H" with both terms in 1..99 and the ratio between 4:3 and 32:9.
bool parse_aspect_ratio(const std::string &text, int32_t &width, int32_t &height);

// settings.toml pad mode word: analog/hybrid 1, digital 2, else the fallback.
int pad_mode_from_settings_string(const std::string &text, int fallback);

// Nearest folder (up to 8 from the file's own) holding .gitignore, .git or CMakeLists.txt.
std::filesystem::path find_project_root(const std::filesystem::path &file);

// File name less a trailing ".bin" or ".exe" (any case).
std::string derive_out_stem(const std::string &name);

}  // namespace KorvaneV4::player_values

#endif
