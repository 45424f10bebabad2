/* kernel_bless.h: blessing of translated kernel functions. A translated
** kernel function registered at a RAM address may run only while the RAM
** bytes of its body still equal the ROM bytes they were copied from. */
#ifndef KORVANE_DISPATCH_KERNEL_BLESS_H
#define KORVANE_DISPATCH_KERNEL_BLESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int psx_kernel_bless_dispatchable(uint32_t ram_address);
/* One store into low RAM: bodies containing the address lose their blessing. */
void kbless_note_write(uint32_t address);
/* A bulk change of RAM: every body returns to unchecked when it overlaps. */
void psx_kernel_bless_note_range(uint32_t address, uint32_t length_bytes);
/* Code marked executable over [address, +length): when that overlaps the
** kernel window, every checked body returns to unchecked. */
void psx_kernel_bless_note_overlap(uint32_t address, uint32_t length_bytes);
/* Six counters: bodies, blessed, mismatched, native hits, verifies, invalidations. */
void psx_kernel_bless_stats(uint64_t out[6]);
void psx_kernel_bless_resync_after_restore(void);
void psx_kernel_bless_reset_for_boot(void);

#ifdef __cplusplus
}
#endif

#endif
