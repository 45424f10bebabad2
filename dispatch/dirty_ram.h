/* dirty_ram.h: the guards that decide whether translated code may run for
** guest RAM: the dirty-page map and its generation, the reference image of
** the game's text with its modified and diverged page bitmaps, and the
** overlay page watch. Pages are the 512 4 KiB pages of the 2 MiB RAM; a page
** bitmap is 16 words, the bit of physical address A being bit (A >> 12) & 31
** of word A >> 17.
*/
#ifndef KORVANE_DISPATCH_DIRTY_RAM_H
#define KORVANE_DISPATCH_DIRTY_RAM_H

#include "dispatch/guest_interface.h"

#define DIRTY_RAM_PAGES 512u
#define DIRTY_RAM_BITMAP_WORDS 16u

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t dirty_ram_bitmap[DIRTY_RAM_BITMAP_WORDS];
extern uint32_t g_dirty_ram_code_gen;       /* grows when the map gains bits, resets or restores */
extern uint32_t g_text_image_lo;            /* physical start of the game's text */
extern uint32_t g_overlay_region_floor;     /* physical end of the game's text */
extern uint32_t text_modified_bitmap[DIRTY_RAM_BITMAP_WORDS];
extern uint32_t text_diverged_bitmap[DIRTY_RAM_BITMAP_WORDS];
extern uint32_t overlay_watch_bitmap[DIRTY_RAM_BITMAP_WORDS];
extern uint32_t overlay_page_gen[DIRTY_RAM_PAGES];
/* Words at which interpretation was entered (one bit per RAM word). */
extern uint32_t g_dirty_ram_dispatch_pc_bitmap[16384];
extern uint64_t g_text_native_blocked;
extern uint32_t g_text_diverged_pages;

/* Dirty map. */
int dirty_ram_is_dirty(uint32_t physical_address);
/* The pages every address of which dirty_ram_is_dirty answers 1 for, one bit
** per page; they change only with g_dirty_ram_code_gen, the switches, the
** text start and the overlay floor. */
void dirty_ram_whole_dirty_pages(uint32_t pages[DIRTY_RAM_BITMAP_WORDS]);
void dirty_ram_mark_executable_range(uint32_t address, uint32_t length_bytes);
void dirty_ram_clear_image_baseline(void);
uint32_t dirty_ram_get_bitmap(void);
uint32_t dirty_ram_get_bitmap_word(uint32_t index);
uint32_t dirty_ram_get_bitmap_word_count(void);
void dirty_ram_set_bitmap_words(const uint32_t *words, uint32_t count);
void dirty_ram_reset_for_boot(void);
/* Forget the environment switches read at first use (tests). */
void dirty_ram_reset_switches(void);

/* The RAM store path's code-change tracking for a store of width_bytes at
** RAM offset (before the bytes land): dirty bit of low RAM, kernel blessing,
** text-image comparison, executed-page records and the overlay watch. */
void dirty_ram_note_ram_store(uint32_t offset, uint32_t width_bytes, uint32_t value);
int dirty_ram_page_is_dirty(uint32_t offset);

/* Text image guard. The image stays owned by the caller, alive and writable
** for the whole run. Registration returns the image's physical end (0 when
** nothing was registered). */
uint32_t dirty_ram_register_text_image(uint32_t lo, uint8_t *image, uint32_t length_bytes);
int dirty_ram_text_image_registered(void);
/* Forgets the image and its guard records. */
void dirty_ram_unregister_text_image(void);
int dirty_ram_text_native_ok(uint32_t physical_address);
/* Is the code range [start, start + length) intact? (one row of the game's
** code ranges; counts blocks and mismatches like the table check) */
int dirty_ram_text_range_ok(uint32_t start, uint32_t length_bytes);
int dirty_ram_text_bless(uint32_t address, const uint8_t *source, uint32_t length_bytes);

typedef struct DirtyRamTextMismatch {
    uint32_t range_start;
    uint32_t range_length;
    uint32_t first_diff_address;
    uint8_t live_byte;
    uint8_t ref_byte;
} DirtyRamTextMismatch;

void dirty_ram_text_exact_mismatch_stats(uint64_t *count, DirtyRamTextMismatch *last);
uint64_t dirty_ram_text_native_blocked(void);
uint32_t dirty_ram_text_diverged_pages(void);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index);
void dirty_ram_text_guard_resync_after_restore(void);

/* Overlay page watch. */
void overlay_watch_set_range(uint32_t address, uint32_t length_bytes);
void overlay_watch_clear_range(uint32_t address, uint32_t length_bytes);
uint32_t overlay_watch_pagegen_sum(uint32_t address, uint32_t length_bytes);
void overlay_watch_invalidate_after_ram_restore(void);

#ifdef __cplusplus
}
#endif

#endif
