// Tests of the SPU, audio and MDEC commands: sound RAM and voices the test
// programs through the SPU's registers on the memory bus, audio trace taps
// and events it feeds, and the movie-skip settings.
#include "debug_state_dir.h"
#include "device_commands_fixture.h"
#include "full_tmpfs.h"
#include "python_json.h"

#include "frontend/frontend_settings.h"

#include <string>
#include <vector>

namespace {

// Checks the debug commands for sound RAM, voices, audio taps, the movie decoder trace and the
// movie-skip state by comparing their JSON replies with state the tests set up first. Sound state
// goes in through halfword writes to SPU registers, and audio samples are fed straight to a tap. A
// request then goes through ask, which hands back the parsed reply. The AudioWav tests at the end
// start from 1000 frames already fed to one tap, and also check the files the command writes into
// a debug folder.
constexpr uint32_t SPU_VOICES = 0x1F801C00u, SPU_KON_LO = 0x1F801D88u, SPU_MAIN_L = 0x1F801D80u;
constexpr uint32_t SPU_XFER_ADDR = 0x1F801DA6u, SPU_XFER_DATA = 0x1F801DA8u, SPU_CTRL = 0x1F801DAAu;

// A voice owns 16 bytes, which is eight halfword registers, and word picks one of them.
// voice_reg(5, 2) is 0x1F801C00 + 0x50 + 4 = 0x1F801C54. Nothing checks the range: v = 24 would
// already give 0x1F801D80, the main volume register.
uint32_t voice_reg(uint32_t v, uint32_t word)
{
    return SPU_VOICES + v * 16 + word * 2;
}

using SpuMdecCommands = DeviceCommands;

TEST_F(SpuMdecCommands, SpuRamStopsAtTheEndOfSoundRam)
{
    // The transfer address register counts in units of 8 bytes, so 0xFFFF * 8 is the last 8-byte
    // block of sound RAM. The four halfwords that follow fill it exactly.
    psx_write_half(SPU_XFER_ADDR, 0xFFFF); // byte address 0x7FFF8
    for (uint32_t v : {0x1122u, 0x3344u, 0x5566u, 0x7788u})
        psx_write_half(SPU_XFER_DATA, v);

    struct Row {
        const char *keys;
        const char *addr;
        int len;
        const char *hex;
    };
    // Halfwords are stored low byte first, so 0x1122 reads back as 2211. Sound RAM ends at
    // 0x80000: 16 bytes asked from 0x7FFF8 are cut to 8, and a start at the end itself answers
    // length 0 instead of an error. Addresses may be hex text or a plain number, as 524280 is
    // 0x7FFF8.
    const Row rows[] = {
        {"\"addr\":\"0x7FFF8\",\"len\":16", "0x7FFF8", 8, "2211443366558877"},
        {"\"addr\":524280,\"len\":16", "0x7FFF8", 8, "2211443366558877"},
        {"\"addr\":\"0x7FFFC\",\"len\":2", "0x7FFFC", 2, "6655"},
        {"\"addr\":\"0x80000\"", "0x80000", 0, ""},
        {"\"addr\":\"0x7FFFF\",\"len\":0", "0x7FFFF", 1, "77"}, // len clamped up to 1
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.keys);
        const JsonValue v = ask(std::string("{\"cmd\":\"spu_ram\",") + r.keys + "}");
        EXPECT_EQ(v["addr"].text, r.addr);
        EXPECT_EQ(v["len"].i(), r.len);
        EXPECT_EQ(v["hex"].text, r.hex);
    }
    // With neither address nor length given, the length defaults to 16.
    EXPECT_EQ(ask("{\"cmd\":\"spu_ram\"}")["len"].i(), 16);
}

TEST_F(SpuMdecCommands, VoicesListAll24WithByteAddressesAndKeyOnEvents)
{
    psx_write_half(SPU_CTRL, 0x8000);
    psx_write_half(SPU_MAIN_L, 0x3FFF);
    psx_write_half(voice_reg(5, 0), 0x3FFF);
    psx_write_half(voice_reg(5, 2), 0x1000);
    // The start register also counts in units of 8 bytes, so 0x0200 * 8 = 0x1000.
    psx_write_half(voice_reg(5, 3), 0x0200); // start: byte address 0x1000
    psx_write_half(voice_reg(5, 4), 0x00FF);
    // Bit n of this register keys on voice n, for voices 0 to 15. It is written last because a
    // voice starts from the start address and pitch it has at key-on.
    psx_write_half(SPU_KON_LO, 1u << 5);
    pass_cycles(20000);

    const JsonValue v = ask("{\"cmd\":\"spu_voices\"}");
    // An assertion, because the loop and the reference to voice 5 below index into this array.
    ASSERT_EQ(v["voices"].size(), 24u);
    for (size_t i = 0; i < 24; i++)
        EXPECT_EQ(v["voices"][i]["v"].u(), i);
    const JsonValue &five = v["voices"][5];
    EXPECT_EQ(five["start"].text, "0x01000");
    EXPECT_EQ(five["pitch"].text, "0x1000");
    EXPECT_EQ(five["adsr_lo"].text, "0x00FF");
    EXPECT_EQ(five["active"].i(), 1);
    // One bit per voice: 1 << 5 is 0x20.
    EXPECT_EQ(v["active_mask"].text, "0x000020");
    EXPECT_EQ(v["ctrl"].text, "0x8000");

    const JsonValue status = ask("{\"cmd\":\"spu_status\"}");
    EXPECT_EQ(status["active_mask"].text, "0x000020");
    EXPECT_EQ(status["main_l"].i(), 0x3FFF); // a fixed volume shows its register
    EXPECT_GE(status["key_on_count"].u(), 1u);

    const JsonValue events = ask("{\"cmd\":\"spu_events\"}");
    // At least one event must exist before entry 0 is read below.
    ASSERT_GE(events["count"].u(), 1u);
    EXPECT_EQ(events["events"].size(), events["count"].u());
    EXPECT_EQ(events["events"][0]["kind"].text, "KEYON");
    EXPECT_EQ(events["events"][0]["v"].u(), 5u);
    EXPECT_EQ(events["events"][0]["pitch"].u(), 0x1000u);

    EXPECT_TRUE(ask("{\"cmd\":\"spu_events_reset\"}")["ok"].flag);
    const JsonValue cleared = ask("{\"cmd\":\"spu_events\"}");
    // The reset clears the running total as well as the stored events.
    EXPECT_EQ(cleared["total"].u(), 0u);
    EXPECT_EQ(cleared["count"].u(), 0u);
    EXPECT_EQ(cleared["events"].size(), 0u);
}

TEST_F(SpuMdecCommands, AudioStatsAndEventsCountWhatTheTapsWereFed)
{
    // Three stereo frames with left and right interleaved: (0,0), (300,-5) and (7,0). Two of them
    // are not silent, but the one peaking at 7 is too quiet to count as audible, which gives
    // nonzero 2, audible 1 and peak 300.
    const int16_t frames[6] = {0, 0, 300, -5, 7, 0};
    audio_trace_pcm(AUDIO_TAP_CD, frames, 3);
    audio_trace_event(5, 0x10, 0x20); // a mute
    // A kind without a name is still recorded: it raises the total to 2 and is listed as "?".
    audio_trace_event(99, 1, 2);

    const JsonValue s = ask("{\"cmd\":\"audio_stats\"}");
    ASSERT_EQ(s["taps"].size(), 3u);
    EXPECT_EQ(s["taps"][1]["name"].text, "cd_in");
    EXPECT_EQ(s["taps"][1]["frames"].u(), 3u);
    EXPECT_EQ(s["taps"][1]["nonzero"].u(), 2u);
    EXPECT_EQ(s["taps"][1]["audible"].u(), 1u);
    EXPECT_EQ(s["taps"][1]["peak"].i(), 300);
    EXPECT_EQ(s["taps"][1]["rate"].i(), 44100);
    EXPECT_EQ(s["events_total"].u(), 2u);
    EXPECT_TRUE(s["out"].has("correction"));

    // A count of 1 returns the newest event, while the request without a count below lists the
    // oldest first.
    const JsonValue e = ask("{\"cmd\":\"audio_events\",\"count\":1}");
    EXPECT_EQ(e["total"].u(), 2u);
    ASSERT_EQ(e["events"].size(), 1u);
    EXPECT_EQ(e["events"][0]["kind"].text, "?");
    const JsonValue both = ask("{\"cmd\":\"audio_events\"}");
    ASSERT_EQ(both["events"].size(), 2u);
    EXPECT_EQ(both["events"][0]["kind"].text, "MUTE");
    EXPECT_EQ(both["events"][0]["a"].text, "0x10");
    EXPECT_EQ(both["events"][0]["b"].text, "0x20");
}

TEST_F(SpuMdecCommands, MdecTraceWindowAndClear)
{
    const JsonValue st = ask("{\"cmd\":\"mdec_state\"}");
    EXPECT_EQ(st["trace_total"].u(), 0u);
    EXPECT_TRUE(st.has("dma_read_underflows"));

    // The trace is empty, so the lower bound comes back as given while the upper one drops to 0.
    // The window then ends below its start and yields no entries.
    const JsonValue w = ask("{\"cmd\":\"mdec_trace\",\"seq_lo\":5,\"seq_hi\":5}");
    EXPECT_EQ(w["entries"].size(), 0u);
    EXPECT_EQ(w["emitted"].i(), 0);
    EXPECT_EQ(w["seq_lo"].u(), 5u);
    EXPECT_EQ(w["seq_hi"].u(), 0u); // capped at the total

    EXPECT_TRUE(ask("{\"cmd\":\"mdec_trace_clear\"}")["ok"].flag);
    EXPECT_EQ(ask("{\"cmd\":\"mdec_trace\"}")["total"].u(), 0u);
}

TEST_F(SpuMdecCommands, FmvStateNamesTheConfigurationFileEscaped)
{
    // The path is a process-wide pointer, so it is saved here and put back before the test ends.
    const char *saved = g_game_config_path;
    g_game_config_path = nullptr;
    EXPECT_EQ(ask("{\"cmd\":\"fmv_state\"}")["config_path"].text, "(null)");
    // Quotes and backslashes would break the reply if copied in raw. The parsed text matches the
    // original only when the command escapes them.
    g_game_config_path = "cfg/\"odd\"\\game.toml";
    const JsonValue v = ask("{\"cmd\":\"fmv_state\"}");
    g_game_config_path = saved;
    EXPECT_EQ(v["config_path"].text, "cfg/\"odd\"\\game.toml");
    EXPECT_EQ(v["pad1"].text.size(), 6u);
}

// Fixture for the WAV dump: every test starts with the same 1000 known frames in the SPU output
// tap.
class AudioWav : public DeviceCommands {
protected:
    void SetUp() override
    {
        DeviceCommands::SetUp();
        for (int i = 0; i < 1000; i++) {
            frames_.push_back(static_cast<int16_t>(i * 3));
            frames_.push_back(static_cast<int16_t>(-i));
        }
        // The length is in frames, not samples: 1000 frames are 2000 values.
        audio_trace_pcm(AUDIO_TAP_SPU_OUT, frames_.data(), 1000);
    }
    // The folder's entries (none when it does not exist).
    static std::vector<std::string> names_in(const std::filesystem::path &folder)
    {
        std::vector<std::string> out;
        // With an error code passed in, a missing folder gives an empty iteration instead of an
        // exception.
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(folder, ec))
            out.push_back(e.path().filename().string());
        return out;
    }

    DebugStateDir state_;
    // Left and right samples alternating: frame i holds i * 3 and -i, so a dump starting at the
    // wrong frame shows up.
    std::vector<int16_t> frames_;
};

TEST_F(AudioWav, TheLastTenFramesOfATapBecomeAWavThatPythonReads)
{
    // Without a count the dump runs to the newest frame, 1000 - 990 = 10, and without a tap it
    // takes tap 0.
    const JsonValue v = ask("{\"cmd\":\"audio_wav\",\"path\":\"taps/out.wav\",\"start\":990,\"id\":2}");
    ASSERT_TRUE(v["ok"].flag);
    EXPECT_EQ(v["tap"].i(), 0);
    EXPECT_EQ(v["frames"].i(), 10);
    EXPECT_EQ(v["rate"].i(), 44100);
    EXPECT_EQ(v["tap_total"].u(), 1000u);

    const std::filesystem::path file = state_.debug_folder() / "taps" / "out.wav";
    const std::string bytes = DebugStateDir::read(file);
    // A 44-byte header, then 10 frames of two 16-bit samples, 4 bytes a frame.
    ASSERT_EQ(bytes.size(), 44u + 40u);
    EXPECT_EQ(bytes.compare(36, 4, "data"), 0);
    EXPECT_EQ(static_cast<uint8_t>(bytes[40]), 40); // the data size
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"out.wav"}); // no temporary left

    std::string expected;
    for (int i = 990; i < 1000; i++)
        for (int16_t s : {static_cast<int16_t>(i * 3), static_cast<int16_t>(-i)})
            for (int b = 0; b < 2; b++) {
                static const char digits[] = "0123456789abcdef";
                // WAV samples are little-endian, so the low byte comes first. Frame 990 has left
                // 2970 = 0x0B9A, giving "9a0b", and right -990 = 0xFC22, giving "22fc".
                const uint8_t byte = static_cast<uint8_t>(static_cast<uint16_t>(s) >> (8 * b));
                expected += digits[byte >> 4];
                expected += digits[byte & 15];
            }
    // Python's wave module parses the header on its own, so a wrong size or format field fails
    // here even if the byte checks above pass.
    EXPECT_EQ(python3_over(file, "import wave,sys\nw=wave.open(sys.argv[1])\n"
                                 "print(w.getnchannels(),w.getsampwidth(),w.getframerate(),w.getnframes(),"
                                 "w.readframes(w.getnframes()).hex())"),
              "2 2 44100 10 " + expected);

    // A count keeps its value as a bare number and as quoted decimal text.
    EXPECT_EQ(ask("{\"cmd\":\"audio_wav\",\"path\":\"a.wav\",\"start\":\"100\",\"count\":25}")["frames"].i(), 25);
    EXPECT_EQ(DebugStateDir::read(state_.debug_folder() / "a.wav").size(), 44u + 100u);
}

TEST_F(AudioWav, RefusalsAnswerTheirErrorsAndWriteNothing)
{
    struct Row {
        const char *keys, *key, *message;
    };
    // Failures of the dump answer under "err", refused paths under "error". The first row has a
    // bad tap too, yet the missing path is what gets reported. Start 1000 lies just past the
    // newest frame, 999, so there is nothing to dump.
    const Row rows[] = {
        {"\"tap\":7", "err", "missing path"},
        {"\"path\":\"t.wav\",\"tap\":4", "err", "dump failed (bad tap/path or empty ring)"},
        {"\"path\":\"t.wav\",\"tap\":3", "err", "dump failed (bad tap/path or empty ring)"}, // nothing fed
        {"\"path\":\"t.wav\",\"start\":1000", "err", "dump failed (bad tap/path or empty ring)"},
        {"\"path\":\"../x.wav\"", "error", DEBUG_OUTPUT_PATH_RULE},
        {"\"path\":\"/tmp/x.wav\"", "error", DEBUG_OUTPUT_PATH_RULE},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.keys);
        const JsonValue v = ask(std::string("{\"cmd\":\"audio_wav\",\"id\":5,") + r.keys + "}");
        EXPECT_EQ(v["id"].i(), 5);
        EXPECT_FALSE(v["ok"].flag);
        EXPECT_EQ(v[r.key].text, r.message);
    }
    EXPECT_TRUE(names_in(state_.debug_folder()).empty());
    // The listing above covers just the debug folder, so the state folder is checked separately
    // for a file that climbed out through "..".
    EXPECT_FALSE(std::filesystem::exists(state_.dir() / "x.wav"));

    // An overlong path must be refused, not cut short and written under another name.
    const std::string long_name(512, 'n'); // one more than the key holds
    EXPECT_EQ(ask("{\"cmd\":\"audio_wav\",\"path\":\"" + long_name + "\"}")["error"].text, DEBUG_OUTPUT_PATH_RULE);
}

TEST_F(AudioWav, AFullFolderAnswersTheDumpErrorAndLeavesNoFile)
{
    std::filesystem::create_directories(state_.debug_folder());
    const FullTmpfsResult r = run_on_full_tmpfs(state_.debug_folder(), [this] {
        const std::string reply = run("{\"cmd\":\"audio_wav\",\"path\":\"full.wav\",\"id\":8}");
        std::string left;
        // The file named "fill" is not counted as a leftover of the dump.
        for (const std::string &name : names_in(state_.debug_folder()))
            if (name != "fill")
                left += " " + name;
        return reply + (left.empty() ? "nothing left" : "left:" + left);
    });
    // Where the mount is not possible the test is skipped, since the full folder cannot be
    // produced.
    if (!r.mounted)
        GTEST_SKIP() << "no private tmpfs mount here: " << r.answer;
    // A failed write answers with the same text as a bad tap. The reply carries its own line end,
    // hence the break before "nothing left".
    EXPECT_EQ(r.answer, "{\"id\":8,\"ok\":false,\"err\":\"dump failed (bad tap/path or empty ring)\"}\nnothing left");
}

} // namespace
