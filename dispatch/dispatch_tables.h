/* dispatch_tables.h: the records the recompiler emits next to the generated
** code, and the backend record that packages one translated BIOS.
**
** Layouts are fixed: generated units are built against these declarations
** outside the runtime. Every table is sorted by physical address (address AND
** 0x1FFFFFFF) so KUSEG, KSEG0 and KSEG1 forms of one address find the same
** row. The runtime takes every size from the tables and records; nothing here
** knows how many rows a particular BIOS or game has.
*/
#ifndef KORVANE_DISPATCH_DISPATCH_TABLES_H
#define KORVANE_DISPATCH_DISPATCH_TABLES_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*PsxGuestFn)(CPUState *cpu);

/* One row of a BIOS unit's dispatch table. Kernel code copied to low RAM is
** listed at its RAM address (below 0x10000), everything else at its ROM
** address (0x1FC00000 and up). */
typedef struct PsxBiosDispatchEntry {
    uint32_t address;    /* physical guest address */
    uint32_t reserved;   /* always 0 */
    PsxGuestFn fn;
} PsxBiosDispatchEntry;

/* One row of a kernel-body table: a dispatchable kernel entry and the RAM
** range [start, end) of the translated function that contains it. */
typedef struct PsxKernelBody {
    uint32_t entry;
    uint32_t start;
    uint32_t end;
} PsxKernelBody;

/* The facts of one BIOS image. */
typedef struct PsxBiosImage {
    uint32_t kbless_ram_lo;     /* start of the kernel's RAM copy */
    uint32_t kbless_ram_hi;     /* end (exclusive) of the kernel's RAM copy */
    uint32_t kbless_rom_off;    /* ROM offset of the kernel's source bytes */
    uint32_t shell_entry_phys;  /* physical shell entry in RAM; 0 = no boot skip */
    uint32_t deliver_event_ret; /* event-delivery anchor; 0 = no high-level tier */
    uint32_t size;              /* ROM image size in bytes */
    uint32_t crc32;             /* CRC-32 of the whole ROM file */
    uint32_t image_wordsum;     /* 32-bit sum of the ROM's little-endian words */
    const char *sha256;         /* 64 lowercase hexadecimal digits */
    const char *image_id;       /* image name, e.g. "OPENBIOS" */
    uint32_t bundled;           /* 1 = may ship with the program */
} PsxBiosImage;

typedef void (*PsxBiosDispatchFn)(CPUState *cpu, uint32_t pc);
typedef void (*PsxBiosDispatchCallFn)(CPUState *cpu, uint32_t pc, uint32_t return_pc);

/* One translated BIOS variant. */
typedef struct PsxBiosBackend {
    const PsxBiosImage *image;
    PsxBiosDispatchFn dispatch;
    PsxBiosDispatchCallFn dispatch_call;
    const PsxKernelBody *kernel_bodies;
    uint32_t kernel_body_count;
} PsxBiosBackend;

/* One row of the game's dispatch table. */
typedef struct PsxGameDispatchEntry {
    uint32_t address;     /* KSEG0 guest address */
    uint32_t resume_pc;   /* 0 for a function's entry row, else == address */
    uint32_t range_index; /* first code range of the row */
    uint32_t range_count; /* number of code ranges */
    PsxGuestFn fn;
} PsxGameDispatchEntry;

/* One code range of a game function. */
typedef struct PsxGameCodeRange {
    uint32_t start;        /* KSEG0 */
    uint32_t length_bytes; /* multiple of 4 */
} PsxGameCodeRange;

/* The game's tables as its generated units emit them, with the physical
** extent [text_lo, text_hi) of the game's text. */
typedef struct PsxGameTables {
    const PsxGameDispatchEntry *rows;
    uint32_t row_count;
    const PsxGameCodeRange *ranges;
    uint32_t range_count;
    uint32_t text_lo;
    uint32_t text_hi;
} PsxGameTables;

#ifdef __cplusplus
}
#endif

#endif
