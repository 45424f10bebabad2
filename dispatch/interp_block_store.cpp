/* interp_block_store.cpp: the interpreter's decoded-block store.
** Owns: the fixed table of decoded blocks, its epoch and the code
** generation it was last dropped for, the link stamp, the store's counters,
** and the switch to the reference path.
** Leaves to others: decoding a block into its slot (interp_block_decode.cpp),
** running blocks (interp_decoded.cpp).
** A block is found by its PC (lookup, interp_decoded_internal.h) and is
** current while its page's write count and the epoch are the ones it was
** decoded at; dropping every block is moving the epoch on.
*/
#include "dispatch/interp_decoded_internal.h"

#include <stdlib.h>
#include <string.h>

uint32_t g_interp_code_page_gen[512];
uint64_t g_interp_page_watch[512];
uint64_t g_interp_link_world = 1;
uint32_t g_interp_decoded_words[16384];

DecodedBlock g_interp_blocks[INTERP_DECODED_SLOTS];
const void *const *g_interp_timed_handlers;
uint32_t g_interp_link_stamp = 1;
uint32_t g_interp_block_epoch = 1;
uint32_t g_interp_code_gen_seen;
InterpDecodedStats g_interp_decoded_stats;
MarkingRun g_interp_marking;
int g_interp_reference_mode = -1;

int interp_reference_mode_settle(void)
{
    const char *v = getenv("KORVANE_INTERP_REFERENCE");
    g_interp_reference_mode = v && *v && strcmp(v, "0") != 0;
    return g_interp_reference_mode;
}

void interp_set_reference_mode(int on)
{
    g_interp_reference_mode = on ? 1 : 0;
}

void interp_reset_reference_mode(void)
{
    g_interp_reference_mode = -1;
}

/* Voids every link between stretches. A wrap clears them all, so no old
** stamp can match again. */
void interp_links_void(void)
{
    g_interp_link_world++;
    if (++g_interp_link_stamp != 0)
        return;
    for (uint32_t i = 0; i < INTERP_DECODED_SLOTS; i++)
        for (uint32_t k = 0; k < INTERP_STRETCHES; k++)
            for (uint32_t j = 0; j < INTERP_STRETCH_ENDS; j++) {
                StretchEnd *e = &g_interp_blocks[i].stretches[k].ends[j];
                memset(e->link, 0, sizeof e->link);
            }
    g_interp_link_stamp = 1;
}

void interp_decoded_drop_all(void)
{
    /* Every block carries the epoch it was built in: moving the epoch on
    ** drops them all at once. A wrap clears the table so no old block can
    ** match again. */
    if (++g_interp_block_epoch == 0) {
        memset(g_interp_blocks, 0, sizeof g_interp_blocks);
        g_interp_block_epoch = 1;
    }
    interp_links_void();
    g_interp_decoded_stats.drops++;
    g_interp_decoded_stats.live_blocks = 0;
    g_interp_code_gen_seen = g_dirty_ram_code_gen;
}

uint32_t interp_decoded_run_stop(uint32_t pc, uint32_t *known)
{
    const DecodedBlock *b = &g_interp_blocks[(pc >> 2) & (INTERP_DECODED_SLOTS - 1u)];
    if (!block_current(b, pc) || g_dirty_ram_code_gen != g_interp_code_gen_seen) {
        *known = 0;
        return 0;
    }
    *known = b->plan_known;
    return b->plan_stop;
}

void interp_decoded_stats(InterpDecodedStats *out)
{
    *out = g_interp_decoded_stats;
    out->budget_bytes = (uint32_t)sizeof g_interp_blocks;
}

void interp_decoded_note_all_marks_wiped(void)
{
    for (uint32_t i = 0; i < 512u; i++)
        g_interp_page_watch[i]++;
    g_interp_link_world++;
}

void interp_decoded_reset(void)
{
    memset(&g_interp_decoded_stats, 0, sizeof g_interp_decoded_stats);
    memset(&g_interp_marking, 0, sizeof g_interp_marking);
    memset(g_interp_blocks, 0, sizeof g_interp_blocks);
    memset(g_interp_decoded_words, 0, sizeof g_interp_decoded_words);
    g_interp_block_epoch = 1;
    g_interp_link_stamp = 1;
    g_interp_code_gen_seen = g_dirty_ram_code_gen;
}
