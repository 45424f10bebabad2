/* enhance_fuzz_entry.h: hostile translation tables through the loader and
** everything that uses what it loaded. Shared by the libFuzzer target and
** the corpus replay test. The entry puts the module, guest RAM it wrote and
** the GPU back as they were.
*/
#ifndef KORVANE_TESTS_ENHANCE_FUZZ_ENHANCE_FUZZ_ENTRY_H
#define KORVANE_TESTS_ENHANCE_FUZZ_ENHANCE_FUZZ_ENTRY_H

#include <cstddef>
#include <cstdint>

/* Byte 0: the language (en, fr, jp, off) and, in bit 2, capture on; the rest
** is a table file in the game's "translations" folder. The tables load at
** start-up, guest functions are dispatched with text in a0..a3 (the first
** dispatch runs the fixed-address pass), a block is uploaded to VRAM, and
** every diagnostics command is asked. */
void enhance_fuzz_xlate_tables_input(const uint8_t* data, std::size_t size);

#endif
