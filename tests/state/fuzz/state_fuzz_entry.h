/* state_fuzz_entry.h: hostile bytes through the savestate readers: the
** container of slot files, rewind and the self-check, and slot thumbnails.
** Shared by the libFuzzer targets and the corpus replay test. Each entry puts
** every module it used back to its start, so a replay leaves no state.
*/
#ifndef KORVANE_TESTS_STATE_FUZZ_STATE_FUZZ_ENTRY_H
#define KORVANE_TESTS_STATE_FUZZ_STATE_FUZZ_ENTRY_H

#include <cstddef>
#include <cstdint>

/* Byte 0 odd: the rest is a whole container, loaded as a slot file is;
** with bit 1 set its first seven header words become this build's own.
** Byte 0 even: the rest is a list of edits to the sections of a container
** saved from a small running machine (see the entry's source for the
** record form): a section's payload resized or overwritten, stored
** compressed (with any raw length), its length field, flag or id changed,
** dropped or repeated, a header word replaced. A refused container must
** leave the machine as it was; a loaded one runs a little and must save a
** container that loads again. */
void state_fuzz_container_input(const uint8_t* data, std::size_t size);

/* The bytes are a slot's thumbnail file; the savestate menu is drawn with
** it on show. */
void state_fuzz_thumb_input(const uint8_t* data, std::size_t size);

#endif
