/* interp_block_store.cpp: the interpreter's decoded-block store.
** Owns: the fixed table of decoded blocks in sets of four ways, the sets'
** tags and fortunes, the epoch and the code generation the blocks were last
** dropped for, the link stamp, the store's counters, and the switch to the
** reference path.
** Leaves to others: decoding a block into its way (interp_block_decode.cpp),
** running blocks (interp_decoded.cpp).
** A block is found by its PC in its set (lookup, interp_decoded_internal.h)
** and is current while its page's write count and the epoch are the ones it
** was decoded at; dropping every block is moving the epoch on.
**
** A miss takes, in this order: the way of the same PC gone stale, a way
** holding nothing current, else the set's next way in turn. A set that keeps
** evicting (SHORT_LIVES_TO_REFER evictions in a row of blocks that had run
** fewer than SHORT_LIFE_INSNS instructions) keeps the blocks it holds and
** answers its next REFERENCE_MISSES misses with NULL: that code runs on the
** reference step, which costs nothing to set up, where decoding it again
** and again would cost more than the decoded ops save. Then it decodes
** again, and is watched again.
*/
#include "dispatch/interp_decoded_internal.h"

#include <stdlib.h>
#include <string.h>

uint32_t g_interp_code_page_gen[512];
uint64_t g_interp_page_watch[512];
uint64_t g_interp_link_world = 1;
uint32_t g_interp_decoded_words[16384];

#define SHORT_LIFE_INSNS 4096u
#define SHORT_LIVES_TO_REFER 8u
#define REFERENCE_MISSES 1024u

DecodedBlock g_interp_blocks[INTERP_DECODED_SLOTS];
BlockSet g_interp_sets[INTERP_DECODED_SETS];
const void *const *g_interp_timed_handlers;
const void *(*g_interp_slot_forms)[OP_TBRANCH_END + 1];
const void *(*g_interp_pair_handlers)[OP_TBRANCH_END + 1];
const void *(*g_interp_branch_triples)[OP_TBRANCH_END + 1][OP_TBRANCH_END + 1];
uint32_t g_interp_link_stamp = 1;
uint32_t g_interp_block_epoch = 1;
uint32_t g_interp_code_gen_seen, g_interp_ws_gen_seen, g_interp_tables_gen_seen;
InterpDecodedStats g_interp_decoded_stats;
uint64_t g_interp_credit_links;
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
    /* The code behind the tags is gone: every set starts afresh. */
    memset(g_interp_sets, 0, sizeof g_interp_sets);
    interp_links_void();
    g_interp_decoded_stats.drops++;
    g_interp_decoded_stats.live_blocks = 0;
    g_interp_code_gen_seen = g_dirty_ram_code_gen;
    g_interp_ws_gen_seen = g_ws_interp_sites_gen;
    g_interp_tables_gen_seen = g_psx_game_tables_gen;
}

/* Is this way's block the one lookup would find current? */
static int way_current(const DecodedBlock *b)
{
    return block_current(b, b->pc);
}

DecodedBlock *interp_block_miss(uint32_t s, uint32_t pc)
{
    BlockSet *set = &g_interp_sets[s];
    DecodedBlock *ways = &g_interp_blocks[s * INTERP_DECODED_WAYS];
    uint32_t w = 0;
    while (w < INTERP_DECODED_WAYS && set->pc[w] != pc)
        w++;
    if (w == INTERP_DECODED_WAYS) {
        if (set->reference_left) {
            set->reference_left--;
            g_interp_decoded_stats.reference_runs++;
            return NULL;
        }
        w = 0;
        while (w < INTERP_DECODED_WAYS && way_current(&ways[w]))
            w++;
        if (w == INTERP_DECODED_WAYS) {
            w = set->victim;
            const uint64_t lived = g_dirty_ram_insns_run - ways[w].decoded_at_insns;
            if (lived >= SHORT_LIFE_INSNS) {
                set->short_lives = 0;
            } else if (++set->short_lives >= SHORT_LIVES_TO_REFER) {
                /* Keeps evicting: what it holds stays, this miss is the
                ** first given to the reference step. */
                set->short_lives = 0;
                set->reference_left = REFERENCE_MISSES - 1u;
                g_interp_decoded_stats.sets_referred++;
                g_interp_decoded_stats.reference_runs++;
                return NULL;
            }
            set->victim = (uint16_t)((w + 1u) % INTERP_DECODED_WAYS);
        }
        set->pc[w] = pc;
    }
    return interp_block_decode(&ways[w], pc);
}

uint32_t interp_decoded_run_stop(uint32_t pc, uint32_t *known)
{
    const uint32_t s = block_set_of(pc);
    *known = 0;
    if (blocks_outdated())
        return 0;
    for (uint32_t w = 0; w < INTERP_DECODED_WAYS; w++) {
        const DecodedBlock *b = &g_interp_blocks[s * INTERP_DECODED_WAYS + w];
        if (g_interp_sets[s].pc[w] == pc && block_current(b, pc)) {
            *known = b->plan_known;
            return b->plan_stop;
        }
    }
    return 0;
}

void interp_decoded_stats(InterpDecodedStats *out)
{
    *out = g_interp_decoded_stats;
    out->stretches_run += g_interp_credit_links;
    out->stretch_links += g_interp_credit_links;
    out->credit_transfers += g_interp_credit_links;
    out->quiet_transfers += g_interp_credit_links;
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
    g_interp_credit_links = 0;
    memset(&g_interp_marking, 0, sizeof g_interp_marking);
    memset(g_interp_blocks, 0, sizeof g_interp_blocks);
    memset(g_interp_sets, 0, sizeof g_interp_sets);
    memset(g_interp_decoded_words, 0, sizeof g_interp_decoded_words);
    dirty_ram_store_duty_clear_all(STORE_DUTY_DECODED);
    g_interp_block_epoch = 1;
    g_interp_link_stamp = 1;
    g_interp_code_gen_seen = g_dirty_ram_code_gen;
    g_interp_ws_gen_seen = g_ws_interp_sites_gen;
    g_interp_tables_gen_seen = g_psx_game_tables_gen;
}
