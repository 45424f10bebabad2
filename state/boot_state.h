/* boot_state.h: the savestate container, the one byte format of every saved
** machine state (slot files, rewind snapshots, self-check snapshots).
**
** A container is a 36-byte header of nine little-endian u32 words followed
** by sections: u32 id, u32 flag (0 plain, 1 zlib), u64 payload length, the
** payload. A zlib payload is a u32 raw length and a stream made at level 1.
** Sections are written in the order 1..13, 15, 16, 14.
**
** Loading has two phases. Phase 1 (prepare) walks, inflates and checks every
** section and every device payload without touching the machine; phase 2
** (commit) applies the staged sections and cannot fail. A refused container
** therefore leaves the machine exactly as it was.
**
** Emulation thread only, at a safe point; nothing here locks.
*/
#ifndef KORVANE_STATE_BOOT_STATE_H
#define KORVANE_STATE_BOOT_STATE_H

#include <stddef.h>
#include <stdint.h>

#include "core/safe_file.h"
#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BOOT_STATE_MAGIC 0x50535842u /* the bytes "BXSP" */
#define BOOT_STATE_VERSION 7u
#define BOOT_STATE_SECTION_COUNT 16u
#define BOOT_STATE_HEADER_BYTES 36u
#define BOOT_STATE_SECTION_HEADER_BYTES 16u
#define BOOT_STATE_MAX_BYTES (64u * 1024u * 1024u) /* a container, a section or a raw length */
#define BOOT_STATE_COMPRESS_MIN_BYTES 256u
#define BOOT_STATE_CAPTURE_PATH_MAX_CHARS 511u

typedef struct BootStateHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t bios_checksum;
    uint32_t entry_pc;
    uint32_t codegen_hash;
    uint32_t abi_tag;
    uint32_t codegen_version;
    uint32_t section_count;
    uint32_t reserved;
} BootStateHeader;

/* Where a container goes: a started atomic file replacement, or a memory
** buffer that grows (0 -> 256 KiB, then doubling). raw: no compression. */
typedef struct bs_sink {
    SafeFileWriter *file; /* non-null: the file form */
    uint8_t *data;
    size_t used_bytes;
    size_t capacity_bytes;
    int raw;
} bs_sink;

/* 1 when every byte went to the sink; a buffer that cannot grow fails. */
int bs_write(bs_sink *sink, const void *bytes, size_t length_bytes);

/* ---- saving ------------------------------------------------------------ */
/* Header and the sixteen sections; 1, or 0 at the first failed write. */
int boot_state_save_to(bs_sink *sink, CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc);
/* A compressed container written to a temporary beside path, fsynced and
** renamed over it; on failure only the temporary is removed. */
int boot_state_save(CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc, const char *path);
/* Compressed (first capacity 2 MiB) or raw (5 MiB) containers in a new
** buffer the caller frees; on failure null and 0. */
int boot_state_save_buffer(CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t **out_data,
                           size_t *out_len);
int boot_state_save_buffer_raw(CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t **out_data,
                               size_t *out_len);

/* ---- header ------------------------------------------------------------ */
/* 0 for null data or a length outside 36..64 MiB; else the nine words. */
int boot_state_parse_header(const uint8_t *data, size_t len, BootStateHeader *header_out);
/* 1 when the header is acceptable; reason (cleared first when given)
** receives the comma-joined reasons otherwise. */
int boot_state_check_buffer(const uint8_t *data, size_t len, uint32_t bios_checksum, uint32_t entry_pc,
                            char *reason, size_t reason_cap);
/* Appends text to a reason list with "," between entries; nothing when the
** buffer is null or full or the text empty. */
void boot_state_append_reason(char *reason, size_t cap, const char *text);

/* ---- loading ----------------------------------------------------------- */
/* Phase 1 of a load: every check, nothing applied. 1 when a container is
** staged; the bytes must stay unchanged until the commit or the discard.
** A new prepare discards whatever was staged. */
int boot_state_prepare_buffer(const uint8_t *data, size_t len, uint32_t bios_checksum, uint32_t entry_pc);
/* The same for a regular file, read whole (the staging owns the bytes). */
int boot_state_prepare_file(const char *path, uint32_t bios_checksum, uint32_t entry_pc);
/* The transfer PC the staged CPU section resumes at; 0 when nothing is staged. */
uint32_t boot_state_staged_pc(void);
/* Phase 2: applies the staged container (the CPU context receives section
** 1) and releases the staging. 1 on success; 0 when nothing was staged, or
** (this module's mistake: phase 1 runs each device's own check) when a
** device refused what its check accepted, with a reject line. */
int boot_state_commit(CPUState *cpu);
void boot_state_discard(void);
/* Prepare and commit in one call. */
int boot_state_load_buffer(const uint8_t *data, size_t len, uint32_t bios_checksum, uint32_t entry_pc,
                           CPUState *cpu);
int boot_state_load(const char *path, uint32_t bios_checksum, uint32_t entry_pc, CPUState *cpu);

/* ---- VRAM mirror (raw saves while VRAM dirty tracking is on) ------------ */
uint32_t boot_state_last_vram_dirty_rows(void);
int boot_state_last_vram_incremental(void);
void boot_state_vram_mirror_reset(void);

/* ---- one-shot capture at game start ------------------------------------ */
/* Arms the capture; 0 (nothing armed) for a null path or one longer than
** 511 characters. */
int boot_state_set_capture(const char *path, uint32_t bios_checksum, uint32_t entry_pc);
/* Called once when the game starts: writes an armed capture as
** boot_state_save does and disarms it. */
void boot_state_trigger_capture(CPUState *cpu);

#ifdef __cplusplus
}
#endif

#endif
