/* config_values.h: small value readers shared by every configuration reader.
** Owns: hexadecimal text, "W:H" aspect ratios, pad mode names, the project
** folder that relative game.toml paths hang from, and the default stem of the
** generated-code output files.
** None of them keeps state. Only find_project_root touches the file system.
*/
#ifndef KORVANE_CONFIG_CONFIG_VALUES_H
#define KORVANE_CONFIG_CONFIG_VALUES_H

#include <cstdint>
#include <filesystem>
#include <string>

namespace KorvaneV4 {

/* Pad mode numbers, the same in game.toml and settings.toml. */
constexpr int PAD_MODE_ANALOG = 1;
constexpr int PAD_MODE_DIGITAL = 2;

/* Reads hexadecimal text the way strtoul(…, 16) does: leading blanks, an
** optional sign, an optional "0x", digits up to the first other character
** (the rest is ignored); a minus sign negates modulo 2^64.
** No digit or a value past 64 bits throws std::runtime_error
** "config field '<field>': expected hex string, got '<text>' (stoul)".
** Callers that store 32-bit fields keep the low 32 bits. */
uint64_t parse_hex(const std::string &text, const std::string &field);

/* The same conversion without exceptions: false (value untouched) and the
** same message in `error` when the text does not convert. */
bool try_parse_hex(const std::string &text, const std::string &field, uint64_t &value,
                   std::string &error);

/* "W:H" with both numbers in 1..99, no narrower than 4:3 and no wider than 32:9.
** The outs are written only when the text is accepted. Never throws. */
bool parse_aspect_ratio(const std::string &text, int32_t &width, int32_t &height);

/* game.toml pad mode name: "analog" 1, "digital" 2 (ASCII case ignored), any
** other name the fallback. "hybrid" throws std::runtime_error: it is a
** mod policy, not a value a game.toml may select. */
int pad_mode_from_string(const std::string &text, int fallback);

/* settings.toml pad mode name: "analog" and "hybrid" 1, "digital" 2, else the
** fallback. Never throws. */
int pad_mode_from_settings_string(const std::string &text, int fallback);

/* 2 gives "digital", every other number "analog". */
const char *pad_mode_to_string(int mode);

/* The folder that project-relative paths of a configuration file hang from:
** the nearest of the file's folder and its ancestors (8 folders at most) that
** holds ".gitignore", ".git" or "CMakeLists.txt"; the file's own folder when
** none does. An error other than absence while probing (a folder that may not
** be searched) throws std::filesystem::filesystem_error. */
std::filesystem::path find_project_root(const std::filesystem::path &file);

/* The name without a trailing ".bin" or ".exe" (ASCII case ignored); any other
** name unchanged, so a serial-named "SLUS_123.45" keeps its whole name. */
std::string derive_out_stem(const std::string &name);

/* ASCII letters lower-cased, every other byte unchanged. */
std::string ascii_lower(std::string text);

}  // namespace KorvaneV4

#endif
