/* dispatch_fuzz_entry.h: one hostile file through the dispatch layer's
** readers. Shared by the libFuzzer targets and the corpus replay test.
*/
#ifndef KORVANE_TESTS_DISPATCH_DISPATCH_FUZZ_ENTRY_H
#define KORVANE_TESTS_DISPATCH_DISPATCH_FUZZ_ENTRY_H

#include <cstddef>
#include <cstdint>

/* The bytes are a PS-X EXE: parse the buffer and the file, validate, decode
** the guard count and try the analysis bounds a game.toml may give. */
void dispatch_fuzz_psx_exe_input(const uint8_t* data, std::size_t size);

/* The bytes are a ".ranges" overlay manifest: parse it, check each record's
** structure and, for a sound one, match it against guest RAM. */
void dispatch_fuzz_overlay_manifest_input(const uint8_t* data, std::size_t size);

#endif
