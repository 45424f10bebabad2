/* start_diag.cpp: the Start-button diagnostics (input_diag_hooks.h).
** Owns: the seven switches, the bisect sample counter, the consumer line
** counter with its per-slot memory, and the offline frame counter.
** Each switch reads its variable on first use and keeps the answer for the
** run; the two main switches announce themselves when they come on.
*/
#include "state/input_diag_hooks.h"

#include "frontend/host_time.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Prints diagnostic lines about the Start button to stderr, controlled by environment variables.
// These indices pick both a row of the switch table and its cached answer, and the public query
// functions are thin wrappers over that one lookup. The two logging paths ask their own switch
// first, so while it is off they neither print nor count. The consumer path also remembers the
// last line of each slot to drop repeats and mark edges. All of this state sits in one static
// structure that the reset function returns to its starting values.
enum {
    SW_BISECT,
    SW_NO_GC_UPDATE,
    SW_NO_TIPHOLD_CAPTURE,
    SW_NO_CATCHUP,
    SW_NO_REPLAY_PRODUCE,
    SW_SPIN,
    SW_CONSUMER,
    SW_COUNT
};

typedef struct SwitchInfo {
    const char *variable;
    const char *announce; /* printed when it comes on; null for none */
    int flush;
} SwitchInfo;

// Rows must follow the order of the enum, because they are looked up by its values.
static const SwitchInfo k_switches[SW_COUNT] = {
    {"PSX_START_BISECT",
     "korvane: start-bisect ON (PSX_START_BISECT=1 — every SDL/cap/stage/sio Start sample; hold Start 1s "
     "offline + online; compare streams)\n",
     1},
    {"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT", "korvane: start-bisect NO GameControllerUpdate in admit spin\n", 0},
    {"PSX_START_BISECT_NO_TIPHOLD_CAPTURE", "korvane: start-bisect NO TipHold capture refresh\n", 0},
    {"PSX_START_BISECT_NO_CATCHUP", "korvane: start-bisect NO catch-up budget\n", 0},
    {"PSX_START_BISECT_NO_REPLAY_PRODUCE", "korvane: start-bisect NO Replay tip produce\n", 0},
    {"PSX_START_BISECT_SPIN", NULL, 0},
    {"PSX_START_CONSUMER",
     "korvane: start-consumer ON (PSX_START_CONSUMER=1 — per-sim Start bit at SIO apply; hold Start offline + "
     "online; compare game-visible timelines)\n",
     1},
};

#define CONSUMER_SLOTS 3
#define PAD_START_BIT 0x0008u /* active low */

// Each switch needs its own -1 here: an entry left out of the initializer would be 0, which reads
// as already off, and its variable would never be consulted.
static struct {
    int switches[SW_COUNT]; /* -1 unread, 0 off, 1 on */
    uint32_t bisect_samples;
    uint32_t consumer_lines;
    uint32_t offline_frame;
    struct {
        int seen;
        uint32_t sim;
        int start;
    } slot[CONSUMER_SLOTS];
} s_diag = {{-1, -1, -1, -1, -1, -1, -1}, 0, 0, 0, {}};

static int switch_on(int which)
{
    int *sw = &s_diag.switches[which];
    if (*sw < 0) {
        const SwitchInfo *info = &k_switches[which];
        // Only the exact text "1" turns a switch on; unset, empty, "01" or "true" all count as
        // off.
        const char *v = getenv(info->variable);
        *sw = v && strcmp(v, "1") == 0;
        if (*sw && info->announce) {
            fputs(info->announce, stderr);
            if (info->flush)
                fflush(stderr);
        }
    }
    return *sw;
}

int psx_start_bisect_enabled(void)
{
    return switch_on(SW_BISECT);
}

int psx_start_bisect_no_gc_update_in_admit(void)
{
    return switch_on(SW_NO_GC_UPDATE);
}

int psx_start_bisect_no_tiphold_capture(void)
{
    return switch_on(SW_NO_TIPHOLD_CAPTURE);
}

int psx_start_bisect_no_catchup(void)
{
    return switch_on(SW_NO_CATCHUP);
}

int psx_start_bisect_no_replay_produce(void)
{
    return switch_on(SW_NO_REPLAY_PRODUCE);
}

// Comes on silently, as its row has no announcement.
int psx_start_bisect_spin_log(void)
{
    return switch_on(SW_SPIN);
}

int psx_start_consumer_enabled(void)
{
    return switch_on(SW_CONSUMER);
}

// A negative value means the sample was not available at that point and prints as "na", so it
// cannot be mistaken for a released button.
static const char *tri_state(int v)
{
    return v < 0 ? "na" : v ? "1" : "0";
}

// Cut to 32 bits to suit the %u in both log lines; a millisecond count of that width wraps after
// about 49.7 days.
static uint32_t wall_ms(void)
{
    return (uint32_t)psx_host_mono_ms();
}

// sdl, cap, deb and sio may be negative for "na"; latch, tip_hold and resim are plain flags, where
// any non-zero value prints as 1.
void psx_start_bisect_log(const char *path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch,
                          int tip_hold, int resim)
{
    if (!psx_start_bisect_enabled())
        return;
    s_diag.bisect_samples++;
    fprintf(stderr,
            "korvane: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
            "tip_hold=%d resim=%d\n",
            s_diag.bisect_samples, "offline", path ? path : "?", wall_ms(), sim, tri_state(sdl), tri_state(cap),
            tri_state(deb), tri_state(sio), latch ? 1 : 0, tip_hold ? 1 : 0, resim ? 1 : 0);
    fflush(stderr);
}

uint32_t psx_start_consumer_offline_frame(void)
{
    if (!psx_start_consumer_enabled())
        return 0;
    // Counts calls, not time, so it should be called once per frame. The first call gives 1, which
    // keeps 0 as the answer for a switch that is off.
    return ++s_diag.offline_frame;
}

void psx_start_consumer_note(int slot, uint32_t sim, uint32_t buttons)
{
    if (!psx_start_consumer_enabled() || slot < 0 || slot >= CONSUMER_SLOTS)
        return;
    // The bit is clear while Start is held: 0xFFF7 gives 1, 0xFFFF gives 0.
    const int start = (buttons & PAD_START_BIT) == 0;
    auto &mem = s_diag.slot[slot];
    // Skips only a repeat of both sim and Start state. A new sim prints even with Start unchanged,
    // and a change of Start within one sim prints too, but a change in other buttons alone does
    // not.
    if (mem.seen && mem.sim == sim && mem.start == start)
        return;
    const char *edge = "-";
    // The first sample of a slot has nothing to compare with, so its edge stays "-" even if Start
    // is already down.
    if (mem.seen && start != mem.start)
        edge = start ? "↓" : "↑";
    s_diag.consumer_lines++;
    fprintf(stderr,
            "korvane: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u resim=%d\n",
            s_diag.consumer_lines, "offline", sim, slot, start, edge, buttons & 0xFFFFu, wall_ms(), 0);
    fflush(stderr);
    mem.seen = 1;
    mem.sim = sim;
    mem.start = start;
}

void psx_start_diag_reset(void)
{
    memset(&s_diag, 0, sizeof s_diag);
    // Zero would mean "off", so the switches go back to -1 and read their variables again on next
    // use, announcing themselves anew if on.
    for (int &sw : s_diag.switches)
        sw = -1;
}
