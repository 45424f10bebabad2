/* interp_stretch_links.cpp: links between timed stretches, and marking
** runs.
** Owns: the full look at a link (is the block it leads to still the one the
** lookup would find, unwritten, marked and all hits) and the marking run's
** setting and giving back of executed-PC bits.
** Leaves to others: making links and following them (interp_decoded.cpp),
** the stretches themselves (interp_stretch.cpp).
*/
#include "dispatch/interp_decoded_internal.h"

/* The executed-PC bits of ops [from, to) of block b, from bit 0 of the
** bitmap word holding its first op's bit: a block of at most 33 words
** spans that word and the next. */
static inline uint64_t block_span_bits(const DecodedBlock *b, uint32_t from, uint32_t to)
{
    uint32_t n = to - from, first = ((b->pc >> 2) & 31u) + from;
    return n == 0 ? 0u : (n >= 64u ? ~0ull : (1ull << n) - 1u) << first;
}

/* Sets the executed-PC bits of the stretch st's words and its page's bit,
** keeping what they were in g_interp_marking, where that leaves the whole block
** marked; else changes nothing and answers 0. A stretch that runs whole
** leaves the bits the step leaves op by op: nothing it calls reads them but
** a store's wipe of the page, which clears them either way. */
__attribute__((noinline)) int interp_marking_run_start(const DecodedBlock *b, const Stretch *st, uint64_t insns)
{
    uint32_t *bm = &g_dirty_ram_exec_pc_bitmap[(b->pc & 0x1FFFFFu) >> 7];
    const uint64_t span = block_span_bits(b, st->start, st->start + st->len);
    const uint32_t lo = (uint32_t)span, hi = (uint32_t)(span >> 32);
    /* mark_word[0] is bm[0]; mark_word[1] is bm[1] where the block spans two. */
    const uint32_t two = b->mark_word[1] != b->mark_word[0];
    if (((bm[0] | lo) & b->mark_mask[0]) != b->mark_mask[0] ||
        (two && ((bm[1] | hi) & b->mark_mask[1]) != b->mark_mask[1]))
        return 0;
    g_interp_marking.st = st;
    g_interp_marking.insns0 = insns;
    g_interp_marking.bits[0] = bm[0];
    g_interp_marking.bits[1] = hi ? bm[1] : 0u;
    bm[0] |= lo;
    if (hi)
        bm[1] |= hi;
    dirty_ram_exec_page_set(b->page);
    g_interp_decoded_stats.stretches_marking++;
    return 1;
}

/* The marking run left its stretch before op `from`: of the ops from there
** to its end, the bits it set are cleared (a store's wipe of the page on
** the way cleared them already, as the step's run leaves them). The page's
** bit stays: op `from` runs next, with its duties (the step marks even an
** op that raises). No link stands on a bit cleared here: a link needs its
** block all marked when made, and the run makes none (its block was not all
** marked; a block that was keeps its bits). The run is over. */
__attribute__((noinline)) void interp_marking_run_leave(const DecodedBlock *b, uint32_t from)
{
    const Stretch *st = g_interp_marking.st;
    uint32_t *bm = &g_dirty_ram_exec_pc_bitmap[(b->pc & 0x1FFFFFu) >> 7];
    const uint64_t back = block_span_bits(b, from, st->start + st->len);
    const uint32_t lo = (uint32_t)back, hi = (uint32_t)(back >> 32);
    bm[0] &= ~(lo & ~g_interp_marking.bits[0]);
    if (hi)
        bm[1] &= ~(hi & ~g_interp_marking.bits[1]);
    g_interp_marking.st = NULL;
}

/* The block a link of the current stamp leads to, where it is still the
** block at pc; else NULL. */
static inline DecodedBlock *link_target(const StretchLink *lk, uint32_t pc)
{
    if (lk->stamp != g_interp_link_stamp)
        return NULL;
    DecodedBlock *tb = lk->b;
    return tb->pc == pc ? tb : NULL;
}

/* Does block tb, whose tags moved since it was last seen to hit (other
** code's fills, mostly), hit now? Where it does, the tags of its lines
** answer again for the link's stretch ts while they stand, whatever the
** fills do elsewhere (link_block). Out of line: the look's common answer
** is the kept one. */
static __attribute__((noinline, cold)) int link_hits_keep(StretchLink *lk, DecodedBlock *tb, Stretch *ts)
{
    if (!block_hits(tb))
        return 0;
    stretch_keep_tags(ts, tb->pc, tb->count);
    if (ts->kept_lines)
        lk->answer = LINK_KEPT_HITS;
    return 1;
}

/* The block a link leads to, where it still runs at pc as the lookup would
** find it there: unwritten and all its words marked (both held when the link
** was made, and hold while its page's watch count stands) and all hitting;
** else NULL. A link found to hold answers again without the look while
** nothing it reads has moved. */
__attribute__((noinline)) DecodedBlock *interp_link_block_look(StretchLink *lk, uint32_t pc)
{
    DecodedBlock *tb = link_target(lk, pc);
    if (!tb)
        return NULL;
    if (g_interp_page_watch[tb->page] != lk->watch) {
        /* The page's bits were cleared or a word of it written since: the
        ** link holds again where the block is still unwritten and all its
        ** words are marked again, as when it was made. */
        if (block_written(tb) || !block_marked(tb))
            return NULL;
        lk->watch = g_interp_page_watch[tb->page];
    }
    Stretch *ts = link_stretch(lk, tb);
    if (ts->fetch) {
        /* A stretch worked out for misses: its block's fetches must miss
        ** as they did (its fills move the tags, so no key is kept). */
        return g_psx_icache_active && fetch_matches_kept(tb, ts) ? tb : NULL;
    }
    /* Other code's fills move the tags: the block's are looked at again,
    ** as the lookup would look at them. */
    if (!g_psx_icache_active) {
        lk->key = 0;
        return tb;
    }
    if (!block_hits_kept(tb) && !link_hits_keep(lk, tb, ts))
        return NULL;
    lk->key = link_key();
    return tb;
}

/* The block a link that answers from the tags its stretch keeps
** (LINK_FETCHES, LINK_KEPT_HITS) leads to once its key failed, as link_block
** looks at it where its world key does not answer: with its block where
** that block stands and the lines hold those tags still; a stretch worked
** out for misses with its block where they miss as then; else the full
** look. A link found standing keeps the world as its key (LINK_WORLD_KEY):
** the key it had failed already, and only a full look sets one again. */
__attribute__((noinline)) DecodedBlock *interp_link_block_answer(StretchLink *lk, uint32_t pc)
{
    DecodedBlock *tb = lk->b;
    const uint64_t world_key = LINK_WORLD_KEY(g_interp_link_world);
    if (lk->key != world_key) {
        if (!link_block_stands(lk, tb, pc))
            return interp_link_block_look(lk, pc);
        lk->key = world_key;
    } else if (tb->pc != pc) {
        return interp_link_block_look(lk, pc);
    }
    Stretch *ts = link_stretch(lk, tb);
    if (fetch_kept_still(ts))
        return tb;
    if (lk->answer == LINK_FETCHES)
        return fetch_matches_keep(tb, ts) ? tb : NULL;
    return interp_link_block_look(lk, pc);
}

/* The block a link leads to where its marks alone fail it (a store into its
** page cleared them): still unwritten and all hits, so its stretch there may
** run as a marking run; else NULL. */
__attribute__((noinline)) DecodedBlock *interp_link_block_unmarked(const StretchLink *lk, uint32_t pc)
{
    DecodedBlock *tb = link_target(lk, pc);
    if (!tb || link_stretch(lk, tb)->fetch || block_written(tb) || block_marked(tb))
        return NULL;
    if (g_psx_icache_active && !block_hits(tb))
        return NULL;
    return tb;
}
