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

/* The bytes are a cached library's ".resident" marker: the cache is
** scanned (one library with a manifest that matches guest RAM) and its
** BIOS-resident libraries are loaded. */
void dispatch_fuzz_resident_input(const uint8_t* data, std::size_t size);

/* Byte 0: bit 0 history on, bit 1 with a folder of immutable copies, bit 2
** the capture's stored name taken by other bytes; bytes 1-8 name pages whose
** words ran, byte 9 which of them were dispatch entries. Then three texts,
** each a little-endian u16 length and its bytes: the capture file already
** there, the stored copy under the capture's name, and the history log
** already there. A capture is committed into that store, and the capture
** file's signature read back. */
void dispatch_fuzz_capture_store_input(const uint8_t* data, std::size_t size);

#endif
