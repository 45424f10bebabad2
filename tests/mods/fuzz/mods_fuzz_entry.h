/* mods_fuzz_entry.h: hostile bytes through the mod framework's readers: mod
** archives, manifests and the selection's state.toml. Shared by the
** libFuzzer targets and the corpus replay test. Each entry works in a mods
** folder of its own below the process's scratch folder and removes it.
*/
#ifndef KORVANE_TESTS_MODS_FUZZ_MODS_FUZZ_ENTRY_H
#define KORVANE_TESTS_MODS_FUZZ_MODS_FUZZ_ENTRY_H

#include <cstddef>
#include <cstdint>

/* The bytes are a ".psxmod" archive: its directory is walked, every entry
** read, and it is installed into an empty store and scanned. */
void mods_fuzz_zip_input(const uint8_t* data, std::size_t size);

/* The bytes are a manifest.toml: read; a manifest the reader accepts is
** installed where its id and version say, scanned, selected with every
** feature and option at a value, and resolved for the game. */
void mods_fuzz_manifest_input(const uint8_t* data, std::size_t size);

/* The bytes are state.toml beside a store of a feature package and a legacy
** package: loaded and resolved; what it held is saved, and that file loads
** and saves to the same text. */
void mods_fuzz_state_toml_input(const uint8_t* data, std::size_t size);

#endif
