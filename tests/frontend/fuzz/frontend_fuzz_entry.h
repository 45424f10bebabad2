/* frontend_fuzz_entry.h: one hostile host input file through its reader.
** Shared by the libFuzzer targets and the corpus replay test. Each entry
** leaves the tables it loads back at their defaults.
*/
#ifndef KORVANE_TESTS_FRONTEND_FRONTEND_FUZZ_ENTRY_H
#define KORVANE_TESTS_FRONTEND_FRONTEND_FUZZ_ENTRY_H

#include <cstddef>
#include <cstdint>

/* The bytes are input.ini beside the executable: load the pad mapping (and
** the keyboard binds after it), then look at every row's sources. */
void frontend_fuzz_input_ini_input(const uint8_t* data, std::size_t size);

/* The bytes are config.ini: load the host hotkeys, then match, test and
** label every action. */
void frontend_fuzz_config_ini_input(const uint8_t* data, std::size_t size);

/* The bytes are the one-line path files beside the executable (bios.cfg,
** disc.cfg, rom.cfg), each read back; a disc path the cache names within
** the working folder is resolved for the run as start-up does. */
void frontend_fuzz_sidecar_cfg_input(const uint8_t* data, std::size_t size);

/* The bytes are the overlay worker's .korvane.env (and .env): the capture
** keys read from each. */
void frontend_fuzz_overlay_env_input(const uint8_t* data, std::size_t size);

#endif
