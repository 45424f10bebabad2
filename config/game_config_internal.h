/* game_config_internal.h: what the game.toml loader shares inside config/.
** The section readers throw: std::runtime_error with the loader's own text, or
** the TOML library's exceptions unchanged. Only load_game_config catches, so
** no exception leaves the folder's public interface.
*/
#ifndef KORVANE_CONFIG_GAME_CONFIG_INTERNAL_H
#define KORVANE_CONFIG_GAME_CONFIG_INTERNAL_H

#include "config/game_config.h"

#include <toml.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace KorvaneV4 {

/* Fills a whole RuntimeConfig from the parsed document: [localization],
** [runtime], [quillet_timing], [video], [audio], [controller], in that order.
** Throws on the first bad key; `out` is then not to be used. */
RuntimeConfig parse_runtime_block(const toml::value &root, const std::filesystem::path &project_root);

namespace game_toml {

constexpr uint32_t PHYS_MASK = 0x1FFFFFFFu;

/* Throws std::runtime_error(message). */
[[noreturn]] void fail(const std::string &message);

/* The child of `table` under `key`, or null when absent. A `table` that is not
** a TOML table raises the library's type error. */
const toml::value *child(const toml::value &table, const std::string &key);

std::string read_string(const toml::value &table, const std::string &key);
int64_t read_int(const toml::value &table, const std::string &key);
bool read_bool(const toml::value &table, const std::string &key);
double read_float(const toml::value &table, const std::string &key);

/* Hex text under `key` (required: the library's key-not-found error),
** low 32 bits of parse_hex with `field` in its message. */
uint32_t read_hex(const toml::value &table, const std::string &key, const std::string &field);

/* Array of hex texts under `key`, in order; every element uses `field`. */
std::vector<uint32_t> read_hex_list(const toml::value &table, const std::string &key,
                                    const std::string &field);

/* Array of strings under `key`. */
std::vector<std::string> read_string_list(const toml::value &table, const std::string &key);

/* `text` joined onto the project root and made absolute; an absolute text
** keeps its own location. */
std::filesystem::path project_path(const std::filesystem::path &project_root, const std::string &text);

/* Load facts of a PS-X EXE header: the KSEG0 bit is already given to each
** address that was a plain physical RAM address. */
struct ExeLoadFacts {
    uint32_t entry_pc = 0;
    uint32_t load_address = 0;
    uint32_t file_size = 0;  // header word 0x1C: bytes after the 2,048-byte header
    uint32_t stack_base = 0;
};

/* Reads and checks the header of the PS-X EXE at `path`; nothing when the
** file is missing, short or fails the header and size checks. */
std::optional<ExeLoadFacts> read_exe_load_facts(const std::filesystem::path &path);

/* Section readers of load_game_config, each for the whole document. */
void read_recompiler_sections(const toml::value &root, const std::string &exe_text, GameConfig &cfg);
void read_vsync_query_section(const toml::value &root, GameConfig &cfg);
void read_widescreen_sections(const toml::value &root, GameConfig &cfg);
void read_cull_section(const toml::value &cull, GameConfig &cfg);

/* [video], [audio] and [controller] of the runtime block, in that order. */
void read_presentation_sections(const toml::value &root, RuntimeConfig &rt);

}  // namespace game_toml
}  // namespace KorvaneV4

#endif
