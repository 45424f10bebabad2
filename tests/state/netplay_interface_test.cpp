// netplay_interface_test.cpp: every netplay, rollback, scheduler and lobby
// function answers as for a local game (from a C caller), the lobby's
// endpoint, and the Start-button diagnostics' switches and lines.
#include "devices/sio.h"
#include "dispatch/guest_interface.h"
#include "state/input_diag_hooks.h"
#include "state/psx_lobby.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <string>

// Checks what a local game gets from the netplay functions and which text the Start-button
// diagnostics print. The function declared here makes the calls from C and reports wrong answers
// as text, so an empty buffer means success. The remaining tests set environment variables, call a
// query or log function and compare the result or the captured stderr as whole lines, with the
// clock digits masked. A diagnostic switch keeps its first answer until the diagnostics are reset,
// so the fixture unsets the variables and resets around each test, and a test trying several
// values of one switch resets between them.
extern "C" void netplay_interface_call_all(CPUState *cpu, char *wrong, size_t wrong_size);

namespace {

const char *const kSwitches[] = {
    "PSX_START_BISECT",          "PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT", "PSX_START_BISECT_NO_TIPHOLD_CAPTURE",
    "PSX_START_BISECT_NO_CATCHUP", "PSX_START_BISECT_NO_REPLAY_PRODUCE",   "PSX_START_BISECT_SPIN",
    "PSX_START_CONSUMER",        "PSX_NET_LOBBY_URL",
};

class StartDiag : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        for (const char *v : kSwitches)
            unsetenv(v);
        // Unsetting the variables isn't enough, because an answer already read from them would
        // carry over into the next test.
        psx_start_diag_reset();
    }
    static std::string stderr_of(const std::function<void()> &fn)
    {
        testing::internal::CaptureStderr();
        fn();
        return testing::internal::GetCapturedStderr();
    }
    // The host clock's milliseconds as "T", so lines compare whole.
    static std::string without_clock(std::string text)
    {
        // "wall_ms=" is 8 characters long, so at + 8 is the first digit: "wall_ms=4821 sim=5"
        // becomes "wall_ms=T sim=5". The search then resumes past this match to reach later lines.
        for (size_t at = text.find("wall_ms="); at != std::string::npos; at = text.find("wall_ms=", at + 1)) {
            size_t end = at + 8;
            while (end < text.size() && isdigit((unsigned char)text[end]))
                end++;
            // A clock field without digits returns a text that matches no expected line, so it
            // fails instead of being masked as valid.
            if (end == at + 8)
                return "wall_ms without digits";
            text.replace(at + 8, end - at - 8, "T");
        }
        return text;
    }
};

} // namespace

TEST_F(StartDiag, EveryInterfaceFunctionAnswersAsOffline)
{
    CPUState cpu{};
    cpu.gpr[4] = 0xCAFEF00Du;
    char wrong[4096];
    netplay_interface_call_all(&cpu, wrong, sizeof wrong);
    EXPECT_STREQ(wrong, "") << "answers that differ from the offline ones";
    sio_reset_all(); // psx_netplay_release_pads put the pads in their session state
}

TEST_F(StartDiag, LobbyEndpointIsLocalUnlessTheEnvironmentNamesOne)
{
    EXPECT_STREQ(psx_lobby_default_url(), "ws://localhost:8765");
    // An empty value counts as no value, and the local address stays.
    setenv("PSX_NET_LOBBY_URL", "", 1);
    EXPECT_STREQ(psx_lobby_default_url(), "ws://localhost:8765");
    setenv("PSX_NET_LOBBY_URL", "ws://lobby.example:9000", 1);
    EXPECT_STREQ(psx_lobby_default_url(), "ws://lobby.example:9000");
}

TEST_F(StartDiag, BisectSwitchIsOnOnlyForExactlyOne)
{
    struct Case {
        const char *value;
        bool on;
    };
    // "1 " and "11" rule out a number parse or a prefix match; the whole string has to be "1".
    const Case cases[] = {{"1", true}, {"1 ", false}, {"11", false}, {"0", false}, {"", false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << k.value << '"');
        // Without this reset the first row's "on" would be remembered and the later rows would log
        // too.
        psx_start_diag_reset();
        setenv("PSX_START_BISECT", k.value, 1);
        const std::string err = stderr_of([] {
            // The two calls cover the special spellings: a cap of -1 prints as "na" but 0 as "0",
            // and a null path prints as "?". The ON line comes once, before the first sample.
            psx_start_bisect_log("offline", 12, 1, -1, 0, 1, 1, 0, 0);
            psx_start_bisect_log(nullptr, 13, 0, 0, 0, 0, 1, 1, 1);
        });
        if (!k.on) {
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_EQ(without_clock(err),
                  "korvane: start-bisect ON (PSX_START_BISECT=1 — every SDL/cap/stage/sio Start sample; hold Start "
                  "1s offline + online; compare streams)\n"
                  "korvane: start-bisect n=1 mode=offline path=offline wall_ms=T sim=12 sdl=1 cap=na deb=0 sio=1 "
                  "latch=1 tip_hold=0 resim=0\n"
                  "korvane: start-bisect n=2 mode=offline path=? wall_ms=T sim=13 sdl=0 cap=0 deb=0 sio=0 latch=1 "
                  "tip_hold=1 resim=1\n");
    }
    // The answer holds for the rest of the run.
    psx_start_diag_reset();
    setenv("PSX_START_BISECT", "1", 1);
    // Captured only to swallow the ON line; the returned text isn't used.
    stderr_of([] { EXPECT_EQ(psx_start_bisect_enabled(), 1); });
    unsetenv("PSX_START_BISECT");
    EXPECT_EQ(psx_start_bisect_enabled(), 1);
}

TEST_F(StartDiag, ConsumerLogsNewFramesAndStartEdgesForSlotsZeroToTwo)
{
    setenv("PSX_START_CONSUMER", "1", 1);
    const std::string err = stderr_of([] {
        EXPECT_EQ(psx_start_consumer_offline_frame(), 1u);
        EXPECT_EQ(psx_start_consumer_offline_frame(), 2u);
        // Start is the bit 0x0008 and reads 0 while held, so 0xFFF7 is a press. Of the seven notes
        // three print: the first, the new frame 6 with its press, and the release within frame 6.
        // Exact repeats and slots outside 0 to 2 stay silent.
        psx_start_consumer_note(0, 5, 0xFFFF); // released
        psx_start_consumer_note(0, 5, 0xFFFF);
        psx_start_consumer_note(0, 6, 0xFFF7); // held
        psx_start_consumer_note(0, 6, 0xFFF7);
        psx_start_consumer_note(3, 6, 0xFFF7); // no such slot
        psx_start_consumer_note(-1, 6, 0xFFF7);
        // Bit 16 is set too, yet the line shows buttons=ffff: only the low 16 bits are printed.
        psx_start_consumer_note(0, 6, 0x1FFFF); // released again within the frame
    });
    EXPECT_EQ(without_clock(err),
              "korvane: start-consumer ON (PSX_START_CONSUMER=1 — per-sim Start bit at SIO apply; hold Start offline + "
              "online; compare game-visible timelines)\n"
              "korvane: start-consumer n=1 mode=offline sim=5 slot=0 start=0 edge=- buttons=ffff wall_ms=T resim=0\n"
              "korvane: start-consumer n=2 mode=offline sim=6 slot=0 start=1 edge=↓ buttons=fff7 wall_ms=T resim=0\n"
              "korvane: start-consumer n=3 mode=offline sim=6 slot=0 start=0 edge=↑ buttons=ffff wall_ms=T resim=0\n");
}

TEST_F(StartDiag, NoSwitchesAnnounceThemselvesAndSpinStaysQuiet)
{
    struct Case {
        const char *variable;
        int (*query)(void);
        const char *line;
    };
    // The last row expects no text: that switch answers 1 like the others but prints no line of
    // its own.
    const Case cases[] = {
        {"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT", psx_start_bisect_no_gc_update_in_admit,
         "korvane: start-bisect NO GameControllerUpdate in admit spin\n"},
        {"PSX_START_BISECT_NO_TIPHOLD_CAPTURE", psx_start_bisect_no_tiphold_capture,
         "korvane: start-bisect NO TipHold capture refresh\n"},
        {"PSX_START_BISECT_NO_CATCHUP", psx_start_bisect_no_catchup, "korvane: start-bisect NO catch-up budget\n"},
        {"PSX_START_BISECT_NO_REPLAY_PRODUCE", psx_start_bisect_no_replay_produce,
         "korvane: start-bisect NO Replay tip produce\n"},
        {"PSX_START_BISECT_SPIN", psx_start_bisect_spin_log, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.variable);
        setenv(k.variable, "1", 1);
        // Both queries share one capture, so a line printed on each call would appear twice and
        // fail the comparison.
        EXPECT_EQ(stderr_of([&] {
                      EXPECT_EQ(k.query(), 1);
                      EXPECT_EQ(k.query(), 1);
                  }),
                  k.line)
            << "announced once";
    }
}
