/* mod_toml.h: how the mod framework reads its TOML files (manifest.toml,
** state.toml). They arrive in downloaded archives, and the TOML library
** trusts its input: beyond what the shared pre-parse check refuses (text
** that is not UTF-8, nesting that runs the stack out), the work it spends
** per value grows with the length of the value's line, so a one-line array
** or inline table of some thousands of values takes minutes. The file is
** read through the safe open with a size cap and checked before the library
** sees it; every refusal names the file by the caller's noun ("manifest is
** too large"). */
#ifndef KORVANE_MODS_MOD_TOML_H
#define KORVANE_MODS_MOD_TOML_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <toml.hpp>

namespace KorvaneV4 {

inline constexpr uint64_t kModTomlMaxBytes = 1 << 20;
// Sum over all lines of (commas on the line x bytes in the line), a bound
// on the library's work beyond the linear. A real manifest spends a few
// thousand; commas inside strings count too, which only makes it stricter.
inline constexpr uint64_t kModTomlMaxLineWork = 1 << 24;

// Why `text` may not be handed to the TOML library, or "" when it may, in
// this order: "<noun> is too large", "<noun> is not UTF-8 text", "<noun>
// nests too deeply" (the shared bound of config/toml_text.h), "<noun> holds
// too many values on one line".
std::string mod_toml_problem(std::string_view text, std::string_view noun);

// Reads and parses one file. On failure returns false with `message` set to
// the first problem: "toml::parse: file open error -> <path>", a refusal of
// mod_toml_problem, or the TOML library's own message; `out` is untouched.
bool read_mod_toml(const std::filesystem::path &path, std::string_view noun, toml::value &out, std::string &message);

}  // namespace KorvaneV4

#endif
