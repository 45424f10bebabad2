/* device_fuzz_entry.h: hostile bytes through the devices' own readers: card
** files, the MDEC's command stream and every device's savestate section.
** Shared by the libFuzzer targets and the corpus replay test. Each entry
** powers the devices it drives off again, so a replay leaves no state.
*/
#ifndef KORVANE_TESTS_DEVICES_DEVICE_FUZZ_ENTRY_H
#define KORVANE_TESTS_DEVICES_DEVICE_FUZZ_ENTRY_H

#include <cstddef>
#include <cstdint>

/* The bytes are a memory-card file: bind it to slot 1, read every frame,
** summarise it for the launcher, write one frame back and flush. */
void device_fuzz_memcard_input(const uint8_t* data, std::size_t size);

/* The bytes are port operations of five bytes each, an operation (0 data
** word, 1 control word, 2 output read by DMA, 3 status and data reads with
** one DMA input word) and a little-endian word, then the output drained. */
void device_fuzz_mdec_input(const uint8_t* data, std::size_t size);

/* The bytes are a device (byte 0), an offset into its section (bytes 1-4,
** little-endian, taken modulo the section size) and bytes written there over
** a valid section of a device that has run a little; the section is loaded,
** and when the device takes it, its ports are driven for a while. */
void device_fuzz_section_input(const uint8_t* data, std::size_t size);

#endif
