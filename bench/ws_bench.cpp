// ws_bench.cpp: what the widescreen answers cost per call. They run per GP0
// primitive (the present decision, the tag lookup) and per interpreted
// instruction at a site (the culling hooks), so each is timed in the state
// it is cheapest in (widescreen off, the reference of its rows) and in the
// states a widened game keeps it in. Counter: ns_per_call. Each row checks
// its answers, so a fast wrong one fails.
#include "core/memory.h"
#include "debug/hooks.h"
#include "dispatch/guest_interface.h"
#include "enhance/dma_ws_hooks.h"
#include "enhance/gpu_ws_hooks.h"
#include "enhance/ws_backdrop_stretch_hooks.h"
#include "enhance/ws_ui_groups.h"
#include "enhance/ws_interp_sites.h"
#include "enhance/ws_native_hooks.h"
#include "enhance/ws_present.h"
#include "enhance/ws_setup.h"
#include "gpu/gpu.h"

#include <benchmark/benchmark.h>

#include <string.h>
#include <time.h>

namespace {

constexpr uint32_t GATE = 0x80010100u, ANCHOR = 0x80010200u, PACKET = 0x80040004u;
constexpr int CALLS = 1 << 20;

enum class Ws { Off, SquashShown43, SquashWidened, Gated, NativeWide };

double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

uint32_t read_anchor(uint32_t address)
{
    return psx_read_word(address);
}

/* The GPU with a 320-wide display, the widescreen state `ws`, and the packet
** now executing read from PACKET (tagged when `tag`). */
void set_up(Ws ws, bool tag)
{
    gpu_init();
    gpu_write_gp1(0x06000000u | 0x260u | (0x260u + 320u * 8u) << 12);
    gpu_write_gp1(0x08000001u);
    gpu_ws_reset();
    s_frame_count = 1000;
    if (ws == Ws::NativeWide)
        gpu_ws_configure(16, 9, ANCHOR, 1, 2);
    else if (ws != Ws::Off)
        gpu_ws_configure(16, 9, ANCHOR, 1, 1);
    if (ws == Ws::SquashWidened || ws == Ws::NativeWide)
        gpu_ws_set_full_2d(1);
    if (ws == Ws::Gated) {
        const uint32_t values[] = {1, 2, 3, 4};
        gpu_ws_set_gameplay_state_gate(GATE, values, 4);
        gpu_ws_set_full_2d(1);
        psx_write_word(GATE, 4);
    }
    if (tag) {
        CPUState cpu{};
        cpu.read32 = read_anchor;
        cpu.gpr[4] = PACKET - 4;
        psx_ws_sprite_tag(&cpu);
    }
    gpu_set_gp0_source(PACKET);
    gpu_write_gp0(0x68000000u);
    gpu_write_gp0(0x01000100u);
}

template <typename Call>
void time_calls(benchmark::State &state, Call call, int expected_sum)
{
    double seconds = 0;
    int64_t calls = 0;
    for (auto _ : state) {
        int sum = 0;
        const double t0 = thread_cpu_seconds();
        for (int i = 0; i < CALLS; i++) {
            sum += call(i);
            benchmark::ClobberMemory(); // each call reads the state afresh, as between primitives
        }
        seconds += thread_cpu_seconds() - t0;
        calls += CALLS;
        benchmark::DoNotOptimize(sum);
        if (sum != expected_sum) {
            state.SkipWithError("wrong answer");
            break;
        }
    }
    gpu_ws_reset();
    gpu_init();
    if (calls > 0)
        state.counters["ns_per_call"] = seconds * 1e9 / static_cast<double>(calls);
}

void BM_WsPresentNative43(benchmark::State &state, Ws ws, int shown_43)
{
    set_up(ws, false);
    time_calls(state, [](int) { return gpu_ws_present_native_43(); }, shown_43 * CALLS);
}

void BM_WsPrimIsTagged(benchmark::State &state, Ws ws, bool tag)
{
    set_up(ws, tag);
    time_calls(state, [](int) { return psx_ws_prim_is_tagged(); }, tag ? CALLS : 0);
}

/* SLTI of x = i mod 400 against 320: at 4:3 x < 320 (320 of every 400),
** widened by 53 x < 373. */
void BM_WsCullSlti(benchmark::State &state, Ws ws, int inside_of_400)
{
    set_up(ws, false);
    int expected = 0;
    for (int i = 0; i < CALLS; i++)
        expected += i % 400 < inside_of_400;
    time_calls(state, [](int i) { return psx_ws_cull_slti(i % 400, 320); }, expected);
}

/* The backdrop classifier, per primitive, with phase backdrops on in
** native-wide mode (every primitive before the 3D phase is backdrop). */
void BM_WsPrimInBackdrop(benchmark::State &state, Ws ws)
{
    set_up(ws, false);
    if (ws == Ws::NativeWide)
        gpu_ws_set_nw_phase_backdrop(1);
    const int expected = ws == Ws::NativeWide ? CALLS : 0;
    time_calls(state, [](int) { return psx_ws_prim_in_backdrop(); }, expected);
}

/* The native-wide HUD corner shift of a rectangle at x = i mod 320, 16 wide:
** left third -53, right third +53 (x 0..98 and 215..319 of every 320). */
void BM_WsNwHudShift(benchmark::State &state, Ws ws)
{
    set_up(ws, false);
    int expected = 0;
    if (ws == Ws::NativeWide) {
        gpu_ws_configure(16, 9, 0, 1, 2);
        gpu_ws_set_nw_hud_corners(1);
        for (int i = 0; i < CALLS; i++) {
            const int t = 6 * (i % 320) + 48;
            expected += t < 640 ? -53 : t > 1280 ? 53 : 0;
        }
    }
    time_calls(state, [](int i) { return ws_nw_hud_shift(i % 320, 16); }, expected);
}

/* One ordering table of 2,048 front-bucket candidates (8 x 8 sprites, 64
** per node) in guest RAM, prepassed with game mode on, so the pieces are
** grouped; the reference rows take the same list with the automatic squash
** off (no walk) and without game mode (walked and recorded, but dense: one
** anchor for all, no grouping). Counter: us_per_list. */
void BM_WsUiPrepass(benchmark::State &state, bool squash, bool game_mode)
{
    set_up(Ws::SquashWidened, false);
    gpu_ws_set_gte_game_mode(game_mode ? 1 : 0);
    gpu_ws_set_auto_ui_squash(squash ? 1 : 0);
    constexpr uint32_t LIST = 0x80100000u, NODES = 32, PER_NODE = 64;
    psx_write_word(LIST, (LIST + 4) & 0xFFFFFFu); // the empty bucket before the front one
    for (uint32_t n = 0; n < NODES; n++) {
        const uint32_t at = LIST + 4 + n * (4 + 12 * PER_NODE);
        const uint32_t next = n + 1 == NODES ? 0xFFFFFFu : (at + 4 + 12 * PER_NODE) & 0xFFFFFFu;
        psx_write_word(at, (3 * PER_NODE) << 24 | next);
        for (uint32_t k = 0; k < PER_NODE; k++) {
            const uint32_t i = n * PER_NODE + k, p = at + 4 + 12 * k;
            psx_write_word(p, 0x74808080u);
            psx_write_word(p + 4, (i / 32 * 3) << 16 | (i % 32) * 10);
            psx_write_word(p + 8, 0x7F000000u | (i & 7) << 16);
        }
    }
    double seconds = 0;
    int64_t lists = 0;
    for (auto _ : state) {
        const double t0 = thread_cpu_seconds();
        for (int i = 0; i < 64; i++)
            gpu_ws_prepass_linked_list(LIST);
        seconds += thread_cpu_seconds() - t0;
        lists += 64;
        int count = 0;
        ws_ui_prepass_records(&count);
        if (count != (squash ? 2048 : 0)) {
            state.SkipWithError("wrong candidate count");
            break;
        }
    }
    memset(memory_get_ram_ptr() + 0x100000, 0, 0x20000);
    gpu_ws_reset();
    gpu_init();
    if (lists > 0)
        state.counters["us_per_list"] = seconds * 1e6 / static_cast<double>(lists);
}

BENCHMARK_CAPTURE(BM_WsPrimInBackdrop, off, Ws::Off)->Iterations(5);
BENCHMARK_CAPTURE(BM_WsPrimInBackdrop, native_wide_phase, Ws::NativeWide)->Iterations(5);
BENCHMARK_CAPTURE(BM_WsNwHudShift, off, Ws::Off)->Iterations(5);
BENCHMARK_CAPTURE(BM_WsNwHudShift, native_wide_corners, Ws::NativeWide)->Iterations(5);
BENCHMARK_CAPTURE(BM_WsUiPrepass, squash_off_reference, false, true)->Iterations(5);
BENCHMARK_CAPTURE(BM_WsUiPrepass, dense_2048_reference, true, false)->Iterations(5);
BENCHMARK_CAPTURE(BM_WsUiPrepass, game_mode_2048, true, true)->Iterations(5);

BENCHMARK_CAPTURE(BM_WsPresentNative43, off, Ws::Off, 0)->Iterations(5);
BENCHMARK_CAPTURE(BM_WsPresentNative43, squash_shown_43, Ws::SquashShown43, 1)->Iterations(5);
BENCHMARK_CAPTURE(BM_WsPresentNative43, squash_widened, Ws::SquashWidened, 0)->Iterations(5);
BENCHMARK_CAPTURE(BM_WsPresentNative43, gated, Ws::Gated, 0)->Iterations(5);
BENCHMARK_CAPTURE(BM_WsPrimIsTagged, off, Ws::Off, false)->Iterations(5);
BENCHMARK_CAPTURE(BM_WsPrimIsTagged, squash_untagged, Ws::SquashWidened, false)->Iterations(5);
BENCHMARK_CAPTURE(BM_WsPrimIsTagged, squash_tagged, Ws::SquashWidened, true)->Iterations(5);
BENCHMARK_CAPTURE(BM_WsCullSlti, off, Ws::Off, 320)->Iterations(5);
BENCHMARK_CAPTURE(BM_WsCullSlti, squash_shown_43, Ws::SquashShown43, 320)->Iterations(5);
BENCHMARK_CAPTURE(BM_WsCullSlti, squash_widened, Ws::SquashWidened, 373)->Iterations(5);
BENCHMARK_CAPTURE(BM_WsCullSlti, native_wide, Ws::NativeWide, 373)->Iterations(5);

} // namespace
