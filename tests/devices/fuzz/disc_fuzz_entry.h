/* disc_fuzz_entry.h: one hostile input through the disc code.
** Shared by the libFuzzer targets and the corpus replay test, so a crash the
** fuzzer found is replayed by the normal test suite through the same path.
*/
#ifndef KORVANE_TESTS_DEVICES_DISC_FUZZ_ENTRY_H
#define KORVANE_TESTS_DEVICES_DISC_FUZZ_ENTRY_H

#include <cstddef>
#include <cstdint>

/* The bytes are a cue sheet beside a raw data file, an audio file and a
** cooked image: parse, mount, read every sector, Q records, path resolution. */
void disc_fuzz_cue_input(const uint8_t* data, std::size_t size);

/* The bytes are an ISO9660 volume from LBA 16 on (the system area before it
** is zero): mount, list, look up and read files. Bytes that begin with a
** sector's sync pattern are raw 2,352-byte sectors from LBA 16 on (before
** them, mode 2 sectors of zeros), a last one perhaps cut short; their
** sectors are also read raw with their subchannel. */
void disc_fuzz_iso_input(const uint8_t* data, std::size_t size);

/* The bytes are a .chd file: mount, read every sector (at most a few
** thousand), identify the disc. */
void disc_fuzz_chd_input(const uint8_t* data, std::size_t size);

#endif
