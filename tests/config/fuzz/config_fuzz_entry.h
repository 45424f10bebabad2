/* config_fuzz_entry.h: one hostile configuration file through its reader.
** Shared by the libFuzzer targets and the corpus replay test. Each entry
** leaves the modules it drives as it found them.
*/
#ifndef KORVANE_TESTS_CONFIG_CONFIG_FUZZ_ENTRY_H
#define KORVANE_TESTS_CONFIG_CONFIG_FUZZ_ENTRY_H

#include <cstddef>
#include <cstdint>

/* The bytes are game.toml beside a small valid PS-X EXE, game.exe: load it,
** hash the overlay configuration, and set a controller key in it. */
void config_fuzz_game_toml_input(const uint8_t* data, std::size_t size);

/* The bytes are settings.toml: load it; what loads is written back as text,
** which must read back to the same settings. */
void config_fuzz_settings_toml_input(const uint8_t* data, std::size_t size);

/* The bytes are keybinds.ini: load it, query every player's pad word, sticks
** and d-pad with no key and with every key held, save it again. */
void config_fuzz_keybinds_ini_input(const uint8_t* data, std::size_t size);

/* The bytes are game_options.toml: load it (a refusal throws). */
void config_fuzz_game_options_toml_input(const uint8_t* data, std::size_t size);

/* The bytes are a game's saved option values: arm three options with and
** without ranges, read the file, ask for each option's value, report the
** state as JSON, disarm. */
void config_fuzz_game_option_values_input(const uint8_t* data, std::size_t size);

/* The bytes are a BIOS profile: load it (a refusal throws). */
void config_fuzz_bios_profile_input(const uint8_t* data, std::size_t size);

#endif
