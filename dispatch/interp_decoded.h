/* interp_decoded.h: the interpreter's pre-decoded blocks. Guest RAM code is
** decoded once per straight-line block and kept in a set-associative store:
** four ways a set, the set chosen by the block's word in its page mixed with
** its page, so code laid out at any power-of-two distance spreads over the
** sets; a set whose blocks keep throwing each other out sends its other code
** to the reference step for a while instead. A block runs only while its
** page's write generation is the one it was decoded at, so a store or DMA
** into the page, a state load, a boot reset or a code-guard generation
** change makes it decode again. The step it runs is the fetch-and-decode
** step's, duty for duty; that step stays as the reference path
** (KORVANE_INTERP_REFERENCE=1). Inside a block, runs of ops whose charges
** depend only on the load-delay and batch books are worked out once per
** starting books and charged at once (timed stretches). */
#ifndef KORVANE_DISPATCH_INTERP_DECODED_H
#define KORVANE_DISPATCH_INTERP_DECODED_H

#include "dispatch/interpreter.h"

#define INTERP_DECODED_WAYS 4u    /* blocks one set holds */
#define INTERP_DECODED_SETS 1024u /* sets, chosen by a block's word and page */
#define INTERP_DECODED_SLOTS (INTERP_DECODED_SETS * INTERP_DECODED_WAYS) /* blocks kept at once */
#define INTERP_DECODED_MAX_OPS 32u /* instructions per block at most */

#ifdef __cplusplus
extern "C" {
#endif

/* Writes into decoded words, counted per RAM page: a block runs only while
** its page's count is the one it was decoded at. */
extern uint32_t g_interp_code_page_gen[512];
/* Per RAM page, moves on whenever one of its decoded words is written or its
** executed-PC bits are cleared. */
extern uint64_t g_interp_page_watch[512];
/* Moves whenever any page's watch count moves, and whenever the links
** between blocks are voided: a link looked at fully answers the same while
** it stands, and the cache's tags with it. Never goes back, and starts at 1. */
extern uint64_t g_interp_link_world;
/* One bit per RAM word that some block was decoded from. */
extern uint32_t g_interp_decoded_words[16384];

/* The RAM store path's note of a store at RAM offset (below 2 MiB): a store
** into a decoded word makes its page's blocks stale. Stores into data that
** shares a page with code leave the page's blocks alone. Answers 1 when the
** store made its page's blocks stale. */
static inline __attribute__((always_inline)) int interp_decoded_note_store(uint32_t offset)
{
    if (g_interp_decoded_words[offset >> 7] & (1u << ((offset >> 2) & 31u))) {
        g_interp_code_page_gen[offset >> 12]++;
        g_interp_page_watch[offset >> 12]++;
        g_interp_link_world++;
        return 1;
    }
    return 0;
}

/* The executed-PC bits of RAM page page (4 KiB) were cleared. Whoever clears
** them says so here: a jump between decoded blocks skips the look at the
** bits while the page's watch count stands. (The one exception is the
** interpreter's own: a stretch that set its words' bits as it started takes
** back those of ops it did not reach, and no such jump stands on them.) */
static inline void interp_decoded_note_marks_wiped(uint32_t page)
{
    g_interp_page_watch[page & 511u]++;
    g_interp_link_world++;
}
/* The same for every page. */
void interp_decoded_note_all_marks_wiped(void);

/* The same contract as interp_run_straight, through pre-decoded blocks. */
int interp_decoded_run_straight(CPUState *cpu, uint32_t *pc, uint64_t start, uint64_t limit, uint64_t pump_gap);
/* interp_run_chained's contract through pre-decoded blocks: the pump runs
** between blocks inside the loop; at a transfer its quiet form, where given,
** is tried first, and when it answers the run goes straight on with the
** books it holds. */
int interp_decoded_run_chained(CPUState *cpu, uint32_t *pc, uint64_t start, uint64_t limit, uint64_t pump_gap,
                               InterpPumpFn pump, InterpQuietPumpFn quiet, InterpQuietSettleFn settle);
/* Where a gated chained run goes on by itself: the pages its caller would
** go on in (one bit per 4 KiB RAM page), good while *gen_now equals gen.
** Entering another page with no pump between (falling through, or a
** transfer taken on credit) stops the run there with PSX_STRAIGHT_RECHECK,
** as does a stale gate; so does an MTC0 to SR or CAUSE that the step ran
** (not in a delay slot) and that did not transfer, just after it. */
typedef struct InterpChainGate {
    uint32_t pages[16];
    const uint32_t *gen_now;
    uint32_t gen;
    /* Credit is taken only while fewer than mark_gap instructions ran since
    ** the count at *mark (a duty of the caller's pump falls due there). */
    const uint64_t *mark;
    uint64_t mark_gap;
    /* Set by the run when it returns: the page it last went on in (by the
    ** pump's leave, by the gate or where it started), and the address of
    ** the MTC0 it stopped after (0 for none). */
    uint32_t page;
    uint32_t mtc0;
    /* Main instructions (interp_main_insns) that guest code run inside the
    ** run's calls (the step's, the call protocol's; the pump adds its own)
    ** counted: the run's own are the count's growth less these. */
    uint64_t nested;
    /* 1 when it stopped at *pc because the rest of the straight run there
    ** is the reference step's (a switch or hook the decoded ops cannot
    ** keep, the kernel area, a set that keeps evicting): a plain
    ** interp_run_straight runs it. */
    int declined;
} InterpChainGate;
/* The gate of the gated run whose pump or quiet form is being called (null
** for a run with none): set just before each such call, so it names the
** right run even after guest code nested in the run left by a long jump. */
extern InterpChainGate *g_interp_gate_calling;
/* Interpreted instructions less delay slots: main instructions. */
static inline uint64_t interp_main_insns(void)
{
    return g_dirty_ram_insns_run - g_interp_delay_slots_run;
}
/* Would a gated run start on the decoded blocks now (no switch or hook
** that sends runs to the reference step)? */
int interp_decoded_gated_ok(void);
/* interp_decoded_run_chained within a gate: pump, quiet and settle answer
** for every transfer, credit covers only transfers into the gate's pages,
** and the run stops where the gate says. */
int interp_decoded_run_gated(CPUState *cpu, uint32_t *pc, uint64_t start, uint64_t limit, uint64_t pump_gap,
                             InterpPumpFn pump, InterpQuietPumpFn quiet, InterpQuietSettleFn settle,
                             InterpChainGate *gate);
/* The fetch-and-decode loop behind the same contract. */
int interp_run_straight_reference(CPUState *cpu, uint32_t *pc, uint64_t start, uint64_t limit, uint64_t pump_gap);

/* 1 when interp_run_straight takes the reference path: KORVANE_INTERP_REFERENCE
** read at first use, or what interp_set_reference_mode last set. */
extern int g_interp_reference_mode; /* -1 until settled */
int interp_reference_mode_settle(void);
static inline int interp_reference_mode(void)
{
    return g_interp_reference_mode >= 0 ? g_interp_reference_mode : interp_reference_mode_settle();
}
void interp_set_reference_mode(int on);
/* Forget the switch, so the environment is read again at next use (tests). */
void interp_reset_reference_mode(void);

/* What the block decoded at pc knows of the dirty-RAM loop's plan of a
** straight run from there (dirty_run_plan.h), while its words are the ones
** it was decoded from: sets *known to the words it holds up to and with its
** closing transfer, and returns the first of them that ends a run (*known
** when none does). With no such block, *known is 0. */
uint32_t interp_decoded_run_stop(uint32_t pc, uint32_t *known);

/* Forget every decoded block. */
void interp_decoded_drop_all(void);

typedef struct InterpDecodedStats {
    uint64_t blocks_decoded;  /* blocks built */
    uint64_t hits;            /* lookups that found their block held */
    uint64_t evictions;       /* live blocks replaced by another PC's block */
    uint64_t reference_runs;  /* runs given to the reference step: their block's set kept evicting */
    uint64_t sets_referred;   /* times a set was found to keep evicting and sent its misses there */
    uint64_t stale_redecodes; /* blocks built again after their page was written */
    uint64_t drops;           /* whole-cache drops (state load, reset, generation change) */
    uint64_t stretches_built; /* timed stretches worked out (a new start or new starting books) */
    uint64_t stretches_run;   /* timed stretches run with their charges applied at once */
    uint64_t stretch_exits;   /* stretches left early (an exception, a load off RAM, a store elsewhere or into code) */
    uint64_t stretches_marking; /* of those run, stretches that marked their block's last unmarked words */
    uint64_t stretches_fetching; /* of those run, stretches whose instruction fetches missed the cache */
    uint64_t quiet_transfers; /* transfers of a chained run taken on the pump's quiet form */
    uint64_t stretch_loops;   /* of those, a block's stretch going round again in place */
    uint64_t credit_transfers; /* of those, taken on credit the quiet form granted */
    uint64_t stretch_links;   /* stretches gone straight to from an end's link: after a transfer on
                                 credit, or where a block ends with no branch */
    uint32_t live_blocks;     /* blocks decoded since the last drop and still held */
    uint32_t budget_bytes;    /* the fixed memory of the block store */
} InterpDecodedStats;

void interp_decoded_stats(InterpDecodedStats *out);
/* Zero the counters and drop every block (tests). */
void interp_decoded_reset(void);

#ifdef __cplusplus
}
#endif

#endif
