// savestate_front_test.cpp: what the frontend shows and does when a slot
// save or load ends: the on-screen text of each result, the input guard
// after a successful load only, the loaded hook's repairs in their order,
// and the post-load probe's lines.
#include "osd_capture.h"

#include "frontend/audio_pump.h"
#include "frontend/frame_pacing.h"
#include "frontend/host_osd.h"
#include "frontend/input_sampling.h"
#include "frontend/post_load_probe.h"
#include "frontend/savestate_front.h"
#include "frontend/sw_present.h"
#include "gpu/gpu.h"
#include "core/cycles.h"
#include "core/memory.h"
#include "debug/hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

/* The loaded hook's calls into other modules, recorded while g_record_hooks
** is set (the renderers' then stay untouched: no context exists here). */
namespace {
bool g_record_hooks;
// Process-wide like the flag above, and appended to without limit, so a test that runs the hook
// twice must empty it between the runs to read each run by itself.
std::vector<std::string> g_savestate_hook_calls;
// Does nothing unless recording is on, so hook calls made while a fixture clears its state leave
// no trace in the list.
void note(const char *name)
{
    if (g_record_hooks)
        g_savestate_hook_calls.emplace_back(name);
}
}  // namespace

extern "C" {
// These names follow the linker's wrap option: a reference to the plain name from another object
// file lands in the __wrap_ function, and __real_ reaches the wrapped one. Both sides need C
// linkage, since the linker matches unmangled names.
void __real_mod_runtime_on_savestate_loaded(void);
void __real_smooth_60_reset(void);
void __real_gpu_depth24_on_savestate_loaded(void);
void __real_gl_renderer_restage_vram_after_savestate(void);
void __real_vk_renderer_restage_vram_after_savestate(void);
void __real_gl_renderer_invalidate_present(void);
void __real_gl_renderer_present_probe_reset(void);

// This wrapper and those for smoothing, depth24 and the probe reset note the call and then pass it
// on in either mode, so the effects of those hooks stay part of what the tests see.
void __wrap_mod_runtime_on_savestate_loaded(void)
{
    note("mods");
    __real_mod_runtime_on_savestate_loaded();
}
void __wrap_smooth_60_reset(void)
{
    note("smoothing");
    __real_smooth_60_reset();
}
void __wrap_gpu_depth24_on_savestate_loaded(void)
{
    note("depth24");
    __real_gpu_depth24_on_savestate_loaded();
}
// The note is taken before the flag is looked at, so the order is recorded even though the real
// function is skipped. The other restage and the invalidate work the same way.
void __wrap_gl_renderer_restage_vram_after_savestate(void)
{
    note("gl_restage");
    if (!g_record_hooks)
        __real_gl_renderer_restage_vram_after_savestate();
}
void __wrap_vk_renderer_restage_vram_after_savestate(void)
{
    note("vk_restage");
    if (!g_record_hooks)
        __real_vk_renderer_restage_vram_after_savestate();
}
void __wrap_gl_renderer_invalidate_present(void)
{
    note("gl_invalidate");
    if (!g_record_hooks)
        __real_gl_renderer_invalidate_present();
}
void __wrap_gl_renderer_present_probe_reset(void)
{
    note("probe_reset");
    __real_gl_renderer_present_probe_reset();
}
}

namespace {

// The message and the input guard are process-wide, so they are cleared both before and after each
// test; leftovers from another test would otherwise count as a result here.
class SavestateFront : public testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }

    static void clear()
    {
        host_osd_reset();
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    }

    // The message image now on screen.
    static std::vector<uint32_t> shown()
    {
        const uint32_t *px = nullptr;
        int w = 0, h = 0;
        if (!host_osd_image(&px, &w, &h))
            return {};
        // The cast comes before the multiplication, so the product is formed in size_t and not in
        // int.
        return std::vector<uint32_t>(px, px + (size_t)w * h);
    }
};

// The text is checked by its picture: the expected string is drawn through the ordinary message
// call, its pixels are kept, and the notification must then produce the same ones. Operation 0 is
// a save and 1 a load; slots come in counted from zero, so slot 11 is shown as 12.
TEST_F(SavestateFront, EachResultShowsItsTextWithTheSlotCountedFromOne)
{
    struct Case {
        int operation, slot, ok;
        const char *text;
        bool guard;
    };
    const Case cases[] = {
        {0, 3, 1, "Saved slot 4", false},
        {0, 0, 0, "Save failed slot 1", false},
        {1, 11, 1, "Loaded slot 12", true},
        {1, 5, 0, "Load failed slot 6", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        clear();
        // The reference message has a duration of its own, 5000, which cannot be confused with the
        // 2000 expected from the notification.
        host_osd_push(c.text, 5000);
        const std::vector<uint32_t> expected = shown();
        // Fatal on purpose: two empty pictures would compare equal and the case would pass with
        // nothing drawn.
        ASSERT_FALSE(expected.empty());
        clear();

        // Emptied after the reference push, so that the single 2000 compared below can only come
        // from the notification.
        g_osd_durations.clear();
        psx_frontend_on_savestate_notify(c.operation, c.slot, c.ok);
        EXPECT_EQ(shown(), expected);
        EXPECT_EQ(g_osd_durations, std::vector<int>{2000});
        // Only a load that succeeded may set the guard; a save, or a load that failed, has to
        // leave the zero written by clear().
        EXPECT_EQ(g_savestate_input_guard_max_until != 0, c.guard);
    }
}

class SavestateLoadedHook : public testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // Puts back everything the hook and the probe touch. The environment variable is removed here
    // because load() with a null switch leaves it as it finds it.
    static void clear()
    {
        g_record_hooks = false;
        g_savestate_hook_calls.clear();
        unsetenv("PSX_POST_LOAD_PROBE");
        post_load_probe_reset();
        g_audio_cycle_resync = false;
        s_d24_cutover_blank = 0;
        s_frame_pacer = 0;
        gpu_reset_state(1);
    }
    // Runs the hook with the probe switch as given; returns standard error.
    static std::string load(const char *probe)
    {
        if (probe)
            setenv("PSX_POST_LOAD_PROBE", probe, 1);
        post_load_probe_reset();
        // Recording covers the hook call alone. The list is not emptied here, so a second load()
        // appends to what the first one noted.
        g_record_hooks = true;
        testing::internal::CaptureStderr();
        psx_frontend_on_savestate_loaded();
        std::string err = testing::internal::GetCapturedStderr();
        g_record_hooks = false;
        return err;
    }
    // One probe vblank; draws is whether the guest sent GP0 words since the last.
    static void vblank(bool draws)
    {
        if (draws)
            gpu_write_gp0(0x00000000u);
        post_load_probe_on_vblank(0, 1);
    }
    // Splits at newlines and drops them. A newline at the very end adds no empty string, so the
    // last element is the last line printed.
    static std::vector<std::string> lines(const std::string &text)
    {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
};

TEST_F(SavestateLoadedHook, RepairsInOrderAndResetsTheClocks)
{
    // Both are set to something other than zero first, so finding zero after the hook proves that
    // it wrote them.
    s_frame_pacer = 12345;
    s_d24_cutover_blank = 2;
    EXPECT_EQ(load(nullptr), "");
    // Comparing whole vectors checks the order and also that nothing else was called: with the
    // switch unset, probe_reset must not appear.
    const std::vector<std::string> expected = {"mods",       "smoothing",  "depth24",
                                               "gl_restage", "vk_restage", "gl_invalidate"};
    EXPECT_EQ(g_savestate_hook_calls, expected);
    EXPECT_EQ(s_frame_pacer, 0u);
    EXPECT_TRUE(g_audio_cycle_resync);
    EXPECT_EQ(s_d24_cutover_blank, 0);
    EXPECT_EQ(post_load_probe_running(), 0);
}

TEST_F(SavestateLoadedHook, TheProbeArmsOnlyWhenItsSwitchStartsWithOne)
{
    struct Case {
        const char *value;
        bool armed;
    };
    // Only the first character counts, so "10" arms as "1" does. The unarmed cases come after an
    // armed one, which also shows that a later load with the switch off leaves no probe running.
    for (const Case &c : {Case{"1", true}, Case{"0", false}, Case{"", false}, Case{"10", true}}) {
        SCOPED_TRACE(c.value);
        g_savestate_hook_calls.clear();
        const std::string err = load(c.value);
        EXPECT_EQ(post_load_probe_running(), c.armed ? 1 : 0);
        EXPECT_EQ(err, c.armed ? "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; "
                                 "live_pc/ci/adv diag on)\n"
                               : "");
        // Looking at the last call places the probe's reset after the repairs; without the probe,
        // the present invalidation ends the list.
        EXPECT_EQ(g_savestate_hook_calls.back(), c.armed ? "probe_reset" : "gl_invalidate");
    }
}

// With 300 vblanks the numbered lines are 1 to 32, then 45, 60 and so on up to 300 (18 lines),
// then the stalls 100, 101 and 102: 53 in all. The last vblank is already a multiple of 15.
TEST_F(SavestateLoadedHook, TheProbePrintsTheFirst32EveryFifteenthStallsAndTheLast)
{
    load("1");
    testing::internal::CaptureStderr();
    for (int i = 1; i <= POST_LOAD_PROBE_VBLANKS; ++i)
        vblank(!(i >= 100 && i <= 102)); // three vblanks without drawing
    const std::vector<std::string> out = lines(testing::internal::GetCapturedStderr());
    std::vector<int> printed;
    std::vector<std::string> others;
    for (const std::string &line : out) {
        int index = 0;
        // The literal part of the format has to match up to the number sign, so STALL_END, the two
        // place lists and DONE convert nothing and go to the other list.
        if (std::sscanf(line.c_str(), "post_load_probe #%d:", &index) == 1)
            printed.push_back(index);
        else
            others.push_back(line);
    }
    std::vector<int> expected;
    for (int i = 1; i <= POST_LOAD_PROBE_VBLANKS; ++i)
        if (i <= 32 || i % 15 == 0 || (i >= 100 && i <= 102) || i == POST_LOAD_PROBE_VBLANKS)
            expected.push_back(i);
    EXPECT_EQ(printed, expected);
    ASSERT_EQ(others.size(), 4u);
    // Searching backwards from position 0 tests for a prefix only, which leaves the varying tail
    // of the line open. The stall is reported at 103, the first vblank that draws again.
    EXPECT_EQ(others[0].rfind("post_load_probe STALL_END at #103 after 3 vblanks (irq_pc=0x", 0), 0u) << others[0];
    EXPECT_EQ(others[1].rfind("post_load_probe stall_pcs (end): 0x", 0), 0u) << others[1];
    // A universal escape takes exactly four hex digits, so the 3 after it is an ordinary
    // character: the count of stall vblanks seen at that one place.
    EXPECT_EQ(others[2].rfind("post_load_probe live_pcs (end): 0x00000000\u00D73", 0), 0u) << others[2];
    // 300 vblanks less the three without drawing leave 297 words, one for each drawing vblank.
    EXPECT_EQ(others[3], "post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=297");
    EXPECT_EQ(post_load_probe_running(), 0);
    // One probe line: each vblank's own GP0 words, the turbo and presented flags.
    const std::string &first = out[0];
    EXPECT_NE(first.find(" turbo=0 reached=1 "), std::string::npos) << first;
    EXPECT_NE(first.find(" gp0=1 "), std::string::npos) << first;
    EXPECT_NE(first.find(" gp9f8=0 gpA48=0 "), std::string::npos) << first;
}

// The two words at the guest's global pointer come straight from RAM; a gp
// that points elsewhere (I/O registers, where a read has side effects)
// prints 0 instead of reading through the bus.
TEST_F(SavestateLoadedHook, TheProbeReadsTheGlobalPointerWordsOnlyFromRam)
{
    CPUState cpu{};
    memory_install_accessors(&cpu); // the thread control block is read through them
    debug_cpu_ptr = &cpu;
    uint8_t *ram = memory_get_ram_ptr();
    // The probe prints these as signed decimals: the first is 305441741, and the second, with its
    // top bit set, comes out as -2.
    const uint32_t a = 0x1234ABCDu, b = 0xFFFFFFFEu;
    // The words lie 0x9F8 and 0xA48 bytes past the global pointer. For 0x80001000 the segment bits
    // drop away, leaving RAM offset 0x1000; 0xA0201000 leaves 0x201000, which wraps to the same
    // place in 2 MB.
    std::memcpy(ram + 0x1000 + 0x9F8, &a, 4);
    std::memcpy(ram + 0x1000 + 0xA48, &b, 4);
    struct Case {
        uint32_t gp;
        const char *expected;
    };
    const Case cases[] = {
        {0x80001000u, " gp9f8=305441741 gpA48=-2 "},
        {0xA0201000u, " gp9f8=305441741 gpA48=-2 "}, // a RAM mirror through KSEG1
        {0x1F801000u, " gp9f8=0 gpA48=0 "},          // I/O
        {0xBFC00000u, " gp9f8=0 gpA48=0 "},          // BIOS ROM
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gp);
        // Register 28 is the MIPS global pointer. It is set before the probe arms, so the first
        // vblank already prints the pair for this case.
        cpu.gpr[28] = c.gp;
        load("1");
        testing::internal::CaptureStderr();
        vblank(true);
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
    }
    // The global points at a local variable, so it must be cleared before the test returns. The
    // checks above are non-fatal, which means this cleanup is reached even when one of them fails.
    debug_cpu_ptr = nullptr;
    post_load_probe_reset();
    // Guest RAM outlives the test and the fixture does not clear it, so the two words are put back
    // to zero by hand.
    std::memset(ram + 0x1000 + 0x9F8, 0, 4);
    std::memset(ram + 0x1000 + 0xA48, 0, 4);
}

TEST_F(SavestateLoadedHook, AProbeEndingInAStallListsItsPlaces)
{
    load("1");
    testing::internal::CaptureStderr();
    // Vblanks 290 to 300 do not draw, so the stall is eleven long and still open when the probe
    // finishes.
    for (int i = 1; i <= POST_LOAD_PROBE_VBLANKS; ++i)
        vblank(i < 290);
    const std::vector<std::string> out = lines(testing::internal::GetCapturedStderr());
    // Guards the subtractions below: with fewer than three lines the unsigned index would wrap
    // round.
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[out.size() - 3].rfind("post_load_probe stall_pcs (done-still-stalled):", 0), 0u);
    EXPECT_EQ(out[out.size() - 2], "post_load_probe live_pcs (done-still-stalled): 0x00000000\u00D711");
    EXPECT_EQ(out.back().rfind("post_load_probe DONE: n=300 ", 0), 0u);
}

// Each list keeps its first eight places, counting repeats.
TEST_F(SavestateLoadedHook, AStallsPcListsKeepEightPlacesWithTheirCounts)
{
    CPUState cpu{};
    memory_install_accessors(&cpu);
    debug_cpu_ptr = &cpu;
    load("1");
    testing::internal::CaptureStderr();
    // Eleven stall vblanks: the first place twice, then nine others.
    const uint32_t places[] = {0x80010000u, 0x80010000u, 0x80010004u, 0x80010008u, 0x8001000Cu, 0x80010010u,
                               0x80010014u, 0x80010018u, 0x8001001Cu, 0x80010020u, 0x80010024u};
    for (uint32_t pc : places) {
        cpu.pc = pc;
        vblank(false);
    }
    // The lists are printed when drawing resumes, so one drawing vblank is needed to close the
    // stall; it is the twelfth.
    vblank(true);
    const std::string err = testing::internal::GetCapturedStderr();
    debug_cpu_ptr = nullptr;
    post_load_probe_reset();
    // The newline after the eighth entry is part of the expected text, so a ninth place would make
    // the search fail.
    const std::string expected = "post_load_probe live_pcs (end): 0x80010000\u00D72 0x80010004\u00D71 0x80010008\u00D71 "
                                 "0x8001000C\u00D71 0x80010010\u00D71 0x80010014\u00D71 0x80010018\u00D71 "
                                 "0x8001001C\u00D71\n";
    EXPECT_NE(err.find("post_load_probe STALL_END at #12 after 11 vblanks ("), std::string::npos) << err;
    EXPECT_NE(err.find(expected), std::string::npos) << err;
}

// While the probe runs the core's device service counts its calls for it;
// the probe clears the accumulators when it arms and prints their growth.
TEST_F(SavestateLoadedHook, TheProbeRunsTheCoresCycleDiagnosticsOnlyWhileItRuns)
{
    // The seeds add up to 95, so the zero sum after arming shows that the accumulators were
    // cleared.
    g_plp_svc_calls = 77;
    g_plp_adv_calls = 5;
    g_plp_adv_sum = 9;
    g_plp_adv_max_chunk = 4;
    load("1");
    EXPECT_EQ(g_plp_cycle_diag, 1);
    EXPECT_EQ(g_plp_svc_calls + g_plp_adv_calls + g_plp_adv_sum + g_plp_adv_max_chunk, 0u);
    // Counted because arming switched the diagnostics on; these three calls are the svc=3 in the
    // line below.
    for (int i = 0; i < 3; ++i)
        psx_devices_service_to_now();
    g_plp_adv_calls += 2; // nothing in the core adds to these; the probe only reports them
    g_plp_adv_sum += 40;
    g_plp_adv_max_chunk = 25;
    testing::internal::CaptureStderr();
    vblank(true);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(" adv(n=2 sum=40 max=25 svc=3) "), std::string::npos) << err;
    testing::internal::CaptureStderr();
    // Starts at 2 because one vblank has already run; the 300th ends the probe and switches the
    // diagnostics off.
    for (int i = 2; i <= POST_LOAD_PROBE_VBLANKS; ++i)
        vblank(true);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("post_load_probe DONE: n=300 "), std::string::npos);
    EXPECT_EQ(g_plp_cycle_diag, 0);
    const uint64_t counted = g_plp_svc_calls;
    psx_devices_service_to_now();
    EXPECT_EQ(g_plp_svc_calls, counted) << "no counting once the probe is done";

    // Switched on by hand with no probe running: a load that does not arm the probe still has to
    // switch it off.
    g_plp_cycle_diag = 1;
    load("0");
    EXPECT_EQ(g_plp_cycle_diag, 0);
    // The fixture's clear() does not reach these accumulators, so the test leaves them at zero
    // itself.
    g_plp_adv_calls = g_plp_adv_sum = g_plp_svc_calls = 0;
    g_plp_adv_max_chunk = 0;
}

}  // namespace
