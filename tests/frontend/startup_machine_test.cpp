/* Start-up's machine steps that read launch choices: the player records
** filled from the device texts, the parity trace's watch list and the
** renderer choice. */
#include "frontend/startup_machine.h"

#include "debug/device_trace.h"
#include "debug/parity_trace.h"
#include "frontend/host_bringup.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "gpu/render_backend.h"
#include "renderers/gl_renderer.h"

#include "scoped_env.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The kind is 0 for no source, 1 for the keyboard and 2 for a gamepad. A gamepad with an empty
// guid stands for any of them.
struct PlayerCase {
    const char *device;
    int32_t kind;
    const char *guid;
};

TEST(StartupPlayers, DeviceTextGivesTheSourceKindAndGamepadName)
{
    const PlayerCase cases[] = {
        {"", 0, ""},                    // empty: no source
        {"  \t", 0, ""},                // blank: no source
        {"None", 0, ""},                // keywords ignore case
        {" Keyboard\n", 1, ""},
        {"AUTO", 2, ""},                // any gamepad, no name
        {"gamepad", 2, ""},
        {"controller", 2, ""},
        {"  03000000DE280000ff11 ", 2, "03000000DE280000ff11"}, // trimmed, case kept
    };
    for (const PlayerCase &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.device + "\"");
        PlayerInput player{};
        // Old text is put in first, so the cases that expect an empty name prove that the record's
        // field is cleared and not just left alone.
        std::snprintf(player.guid, sizeof player.guid, "stale");
        fill_player_record(player, c.device, 2, 1234);
        EXPECT_EQ(player.kind, c.kind);
        EXPECT_STREQ(player.guid, c.guid);
        EXPECT_EQ(player.mode, 2u);
        EXPECT_EQ(player.deadzone, 1234);
    }
    PlayerInput player{};
    fill_player_record(player, std::string(50, 'G'), 1, 3277); // a name is cut to 39
    // Fifty characters go in and 39 come out. Building a string from the field reads up to its
    // terminator, so the comparison also proves that the cut name is terminated.
    EXPECT_EQ(std::string(player.guid), std::string(39, 'G'));
}

TEST(StartupTraces, WatchListTakesAnyBaseSkipsEmptyItemsAndKeepsSix)
{
    uint32_t watch[6] = {};
    // Empty items between commas take no place and blanks round a number are allowed. 020 is 16,
    // the same as 0x10, and both are kept: repeats are not merged.
    ASSERT_EQ(parse_watch_list(",0x10,, 020 ,7,", watch), 3);
    EXPECT_EQ(watch[0], 0x10u);
    EXPECT_EQ(watch[1], 020u); // octal, as C reads it
    EXPECT_EQ(watch[2], 7u);
    uint32_t full[6] = {};
    // Eight items are given and the array holds six; the rest are dropped and the return value is
    // the number stored.
    EXPECT_EQ(parse_watch_list("1,2,3,4,5,6,7,8", full), 6);
    EXPECT_EQ(full[5], 6u);
}

// The traces armed from the environment, as the guest would then feed them.
class TraceArming : public testing::Test {
protected:
    void SetUp() override
    {
        // Cleared first, so that variables in the developer's own environment cannot arm a trace
        // or change its defaults.
        for (const char *name : {"PSX_PARITY_TRACE", "PSX_PARITY_TCB", "PSX_PARITY_TRIGGER", "PSX_PARITY_WATCH",
                                 "PSX_DEVTRACE"})
            env_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    }
    void TearDown() override
    {
        // Both traces are disarmed before their records are dropped. The configuration is cleared
        // as well, because a thread or watch list left behind would filter the next test's
        // records.
        parity_trace_arm(0);
        parity_trace_reset();
        parity_trace_config(0, 0, 0, 0, nullptr, 0);
        device_trace_arm(0);
        device_trace_reset();
        gpu_diag_rings_enable(0);
        s_words.clear();
    }
    // Arms from the environment; what it printed.
    std::string arm(const std::vector<std::pair<const char *, const char *>> &vars)
    {
        // The settings stay in env_ until the fixture goes, so a second arm() in the same test
        // adds to the first one's variables.
        for (const auto &v : vars)
            env_.push_back(std::make_unique<ScopedEnv>(v.first, v.second));
        testing::internal::CaptureStdout();
        arm_diagnostic_traces();
        return testing::internal::GetCapturedStdout();
    }
    // Static so that it can be passed as a plain function pointer. An address with no entry reads
    // as 0, like empty memory.
    static uint32_t read_word(CPUState *, uint32_t address)
    {
        const auto it = s_words.find(address);
        return it == s_words.end() ? 0 : it->second;
    }
    static void dispatch(uint32_t pc)
    {
        parity_trace_record(PARITY_KIND_DISPATCH, pc, 0, 0, pc, read_word, nullptr);
    }
    static std::vector<ParityRecord> records()
    {
        std::vector<ParityRecord> out(8);
        // Eight is the most that is fetched; the vector is then cut to the number returned, so its
        // size is the number of records.
        out.resize(parity_trace_get(out.data(), 8));
        return out;
    }

    // Static because the static callback reads it; TearDown empties it, as it outlives each
    // fixture.
    static std::map<uint32_t, uint32_t> s_words;

private:
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

std::map<uint32_t, uint32_t> TraceArming::s_words;

TEST_F(TraceArming, ParityTraceOnAloneWatchesTheDefaultThreadTriggerAndSixWords)
{
    EXPECT_EQ(arm({{"PSX_PARITY_TRACE", "1"}}),
              "korvane: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (6 watch)\n"
              "korvane: device-event trace ARMED\n");
    EXPECT_TRUE(parity_trace_is_armed());
    EXPECT_TRUE(device_trace_is_armed());

    const uint32_t defaults[] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u, 0x800CD3FCu, 0x800CD404u, 0x800200F4u};
    // The running thread is found through two steps: the word at 0x108 points to 0x80001000, and
    // the word there is the address of the current TCB.
    s_words = {{0x108, 0x80001000}, {0x80001000, 0xA000E35Cu}, {0xA000E35Cu + 136, 0x80045000}};
    for (uint32_t i = 0; i < 6; i++)
        s_words[defaults[i]] = 0x100 + i;
    dispatch(0x80020000);
    s_words[0x80001000] = 0xA000E400u; // another thread: not followed
    // The trigger address alone is not enough: on another thread it is neither recorded nor does
    // it freeze the trace.
    dispatch(0x800CD3F8u);
    s_words[0x80001000] = 0xA000E35Cu;
    dispatch(0x800CD3F8u);             // the trigger while the watched thread runs
    dispatch(0x80020000);              // frozen: not recorded

    const std::vector<ParityRecord> got = records();
    // Four dispatches leave two records, the ordinary one and the trigger. The check is fatal
    // because both are indexed below.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, (uint32_t)PARITY_KIND_DISPATCH);
    EXPECT_EQ(got[0].epc, 0x80045000u); // the saved EPC is 136 bytes into the TCB
    for (uint32_t i = 0; i < 6; i++)
        EXPECT_EQ(got[0].w[i], 0x100 + i) << "watch " << i;
    EXPECT_EQ(got[1].kind, (uint32_t)PARITY_KIND_TRIGGER);
    EXPECT_TRUE(parity_trace_is_frozen());
}

// An explicit 0 for the thread or trigger replaces the default, whereas an unset variable keeps
// it. "yes" arms the trace just as "1" does.
TEST_F(TraceArming, TheWatchListKeepsSixAndASingleCommaWatchesNothing)
{
    EXPECT_EQ(arm({{"PSX_PARITY_TRACE", "yes"}, {"PSX_PARITY_TRIGGER", "0"}, {"PSX_PARITY_TCB", "0"},
                   {"PSX_PARITY_WATCH", "0x80000010,0x80000020,0x80000030,0x80000040,0x80000050,0x80000060,"
                                        "0x80000070"}})
                  .substr(0, 71),
              "korvane: parity trace ARMED tcb=0x00000000 trigger=0x00000000 (6 watch)");
    // Each word holds its own address, so the sixth slot shows which entry filled it; the seventh,
    // 0x80000070, has no slot.
    for (uint32_t a = 0x80000010; a <= 0x80000070; a += 0x10)
        s_words[a] = a;
    dispatch(0x80020000); // no watched thread: every thread is followed
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].w[5], 0x80000060u);

    // Drops the record of the first half, so that exactly one is expected again.
    parity_trace_reset();
    // The list is set but holds no items, which means zero watches and not the six defaults. The
    // other variables still stand from the first call.
    EXPECT_NE(arm({{"PSX_PARITY_WATCH", ","}}).find("(0 watch)"), std::string::npos);
    dispatch(0x80020000);
    const std::vector<ParityRecord> got = records();
    ASSERT_EQ(got.size(), 1u);
    for (uint32_t w : got[0].w)
        EXPECT_EQ(w, 0u);
}

// "0" does not arm the parity trace. Comparing the whole output also proves that no parity line
// was printed.
TEST_F(TraceArming, DevtraceAloneArmsOnlyTheDeviceTrace)
{
    EXPECT_EQ(arm({{"PSX_DEVTRACE", "1"}, {"PSX_PARITY_TRACE", "0"}}), "korvane: device-event trace ARMED\n");
    EXPECT_FALSE(parity_trace_is_armed());
    EXPECT_TRUE(device_trace_is_armed());
}

class RendererChoice : public testing::Test {
protected:
    // Goes back to the software backend at scale 1 before the GPU is set up again, so later tests
    // do not start on a backend chosen here.
    void TearDown() override
    {
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gr_set_scale(1);
        gpu_init();
        gl_renderer_set_cpu_auth_dual(0);
        s_netplay_gl_present = s_netplay_sim_native_scale = 0;
        frontend_settings_reset();
    }
};

// Outside netplay the choice clears the netplay present modes, and only
// those: whether OpenGL presents from its own framebuffer stays as the
// configuration left it, or every OpenGL frame would go through the CPU copy
// at 1x whatever the supersampling.
TEST_F(RendererChoice, WithoutNetplayKeepsTheOpenGlPresentSwitch)
{
    struct Case {
        int renderer, fbo_present, backend;
        const char *line;
    };
    const Case cases[] = {
        {1, 1, GR_BACKEND_OPENGL, "korvane: renderer backend requested: opengl\n"},
        {1, 0, GR_BACKEND_OPENGL, "korvane: renderer backend requested: opengl\n"}, // PSX_GL_FORCE_CPU_PRESENT
        {2, 1, GR_BACKEND_VULKAN, "korvane: renderer backend requested: vulkan\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The first two cases print the same line, so the present switch is traced as well to tell
        // them apart in a failure.
        SCOPED_TRACE(c.fbo_present);
        // Comes before the assignments, so that the reset cannot undo the values this case needs.
        frontend_settings_reset();
        g_video_renderer = c.renderer;
        g_gl_fbo_present = c.fbo_present;
        // The netplay modes are switched on beforehand, so the zeros below show that the choice
        // cleared them.
        s_netplay_gl_present = s_netplay_sim_native_scale = 1;
        gl_renderer_set_cpu_auth_dual(1);
        LaunchState state;
        testing::internal::CaptureStdout();
        choose_renderer(state);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(gr_backend(), c.backend);
        // Must equal what was set above. The case with 0 is the telling one: a choice that always
        // switched it on would pass the others.
        EXPECT_EQ(g_gl_fbo_present, c.fbo_present);
        EXPECT_EQ(s_netplay_gl_present, 0);
        EXPECT_EQ(s_netplay_sim_native_scale, 0);
        EXPECT_EQ(gl_renderer_cpu_auth_dual(), 0);
    }
}

}  // namespace
