/* The product executable started in an empty folder: what it prints and how
** it ends before a BIOS exists. */
#include "tests/config/game_toml_fixture.h"
#include "json_check.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Last stderr line of a run that reached the BIOS choice and had none. Tests match it at the very
// end, or check its absence when start-up must stop sooner.
const std::string kNoBios = "korvane: no BIOS selected; exiting.\n";

// A text shorter than the prefix gives false: compare clamps the count to the text's length, and
// position 0 is in range even for an empty string.
bool starts_with(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The size test has to come first. For a text shorter than the suffix the unsigned subtraction
// would wrap to a huge position, and compare throws std::out_of_range past the end.
bool ends_with(const std::string &text, const std::string &suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The message is split around its variable part. Tests put a sentence and a path between head and
// tail, so one search proves the wording, the path and their order.
const std::string kSettingsHead =
    "Settings file ignored: settings.toml has a TOML syntax error, so ALL settings in it were ignored this run "
    "(renderer, BIOS/disc paths, everything).\n\n";
const std::string kSettingsTail =
    "\n\nFix the syntax error and restore the file, or set your options again from the launcher (a fresh "
    "settings.toml will be written).\n";

TEST(StartupProgram, EmptyFolderEndsWithoutBios)
{
    ProgramFolder folder(KORVANE_PROGRAM);
    const ProgramResult r = folder.run({});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(starts_with(r.err, "korvane: main() entered\n")) << r.err;
    EXPECT_NE(r.err.find("Setup host — finish Generate & rebuild: This executable is the first-run setup host"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(ends_with(r.err, kNoBios)) << r.err;
    // Beside the program only the run report appears: no cards, caches or settings.
    for (const auto &entry : fs::directory_iterator(folder.dir())) {
        // A file that start-up begins to write beside the program fails here until its name is
        // admitted; a run without the report still passes.
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "korvane" || name == "psx_last_run_report.json") << name;
    }
}

TEST(StartupProgram, MissingGameConfigRefuses)
{
    ProgramFolder folder(KORVANE_PROGRAM);
    // The file is deliberately not created. A configuration asked for by name is an error, whereas
    // a folder without game.toml goes on to the BIOS step.
    const ProgramResult r = folder.run({"--game", "missing.toml"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(starts_with(r.err, "korvane: main() entered\nkorvane: failed to load --game missing.toml: ")) << r.err;
    // Without the BIOS line, the run is known to have stopped at the failed load.
    EXPECT_EQ(r.err.find(kNoBios), std::string::npos);
}

TEST(StartupProgram, BrokenSettingsAreSetAsideAndReplaceAnOlderCopy)
{
    ProgramFolder folder(KORVANE_PROGRAM);
    // The table header lacks its closing bracket, so parsing fails although the second line is
    // valid TOML.
    const std::string broken = "[video\nrenderer = \"software\"\n";
    folder.write("settings.toml", broken);
    // An older copy is already in the way. Comparing the .bad file with the broken text afterwards
    // tells a replaced copy from a kept one.
    folder.write("settings.toml.bad", "older\n");
    const ProgramResult r = folder.run({});
    EXPECT_EQ(r.exit_code, 1);
    const fs::path bad = folder.dir() / "settings.toml.bad";
    EXPECT_FALSE(fs::exists(folder.dir() / "settings.toml"));
    EXPECT_EQ(ProgramFolder::read(bad), broken);
    EXPECT_NE(r.err.find(kSettingsHead + "The broken file was preserved as:\n" + bad.string() + kSettingsTail),
              std::string::npos)
        << r.err;
}

// Settings the TOML library would crash on reach the same path.
TEST(StartupProgram, SettingsTooDeepOrNotUtf8AreSetAside)
{
    // The first text is an array nested 20000 deep with balanced brackets, so depth alone is the
    // trouble; the second holds the byte 0xFF, which cannot occur in UTF-8. Both get a fresh
    // folder, so the first .bad copy cannot satisfy the second pass.
    for (const std::string &broken :
         {"a = " + std::string(20000, '[') + std::string(20000, ']') + "\n", std::string("\x20\x27\x6f\xff\x27")}) {
        ProgramFolder folder(KORVANE_PROGRAM);
        folder.write("settings.toml", broken);
        const ProgramResult r = folder.run({});
        EXPECT_EQ(r.exit_code, 1);
        const fs::path bad = folder.dir() / "settings.toml.bad";
        EXPECT_EQ(ProgramFolder::read(bad), broken);
        EXPECT_NE(r.err.find(kSettingsHead + "The broken file was preserved as:\n" + bad.string() + kSettingsTail),
                  std::string::npos)
            << r.err;
    }
}

TEST(StartupProgram, BrokenSettingsThatCannotBeMovedAreLeftInPlace)
{
    ProgramFolder folder(KORVANE_PROGRAM);
    const std::string broken = "= 1\n";
    const fs::path settings = folder.write("settings.toml", broken);
    // A non-empty folder in the way of the rename: neither removable nor replaceable.
    folder.write("settings.toml.bad/keep", "x");
    const ProgramResult r = folder.run({});
    // The file keeps its bytes at its old path, and the message switches to the "left at"
    // sentence, so the user is not sent to a copy that was not made.
    EXPECT_EQ(ProgramFolder::read(settings), broken);
    EXPECT_NE(r.err.find(kSettingsHead + "The broken file was left at:\n" + settings.string() + kSettingsTail),
              std::string::npos)
        << r.err;
}

TEST(StartupProgram, CommandLineLinesOfTheProgram)
{
    ProgramFolder folder(KORVANE_PROGRAM);
    // A switch that needs a value stands last without one. It must not be reported as a bare
    // argument, and nothing may go to stdout.
    const ProgramResult last = folder.run({"--renderer"});
    // The banner is 24 characters with its newline, so this amounts to a prefix check. On a
    // shorter text substr throws, which gtest also counts as a failure.
    EXPECT_EQ(last.err, "korvane: main() entered\n" + last.err.substr(24));
    EXPECT_EQ(last.err.find("positional"), std::string::npos);
    EXPECT_EQ(last.out, "");

    const ProgramResult two = folder.run({"first.bin", "second.bin"});
    EXPECT_NE(two.err.find("korvane: ignoring unexpected positional argument after BIOS selection: second.bin\n"),
              std::string::npos)
        << two.err;
    // Guards against swapped roles: the warning may name second.bin, but not the argument that was
    // taken as the BIOS.
    EXPECT_EQ(two.err.find("BIOS selection: first.bin\n"), std::string::npos) << two.err;
    // The bare argument named the BIOS, and no such file exists.
    EXPECT_NE(two.err.find("korvane: BIOS file not found: first.bin\n"), std::string::npos) << two.err;
}

TEST(StartupProgram, MemcardDirIsCreatedBesideTheProgram)
{
    ProgramFolder folder(KORVANE_PROGRAM);
    // Neither state nor state/cards exists yet, so both levels have to be made. The relative path
    // counts from the program's folder, and stdout shows the joined path.
    const ProgramResult r = folder.run({"--memcard-dir", "state/cards"});
    EXPECT_TRUE(fs::is_directory(folder.dir() / "state" / "cards"));
    EXPECT_NE(r.out.find("korvane: CLI writable-state directory = " + (folder.dir() / "state/cards").string() + "\n"),
              std::string::npos)
        << r.out;

    // A regular file stands where a parent folder is needed, so blocker/cards cannot be created
    // and the run must end with 1. The reason after the colon is left unpinned.
    folder.write("blocker", "file");
    const ProgramResult refused = folder.run({"--memcard-dir", "blocker/cards"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_TRUE(starts_with(refused.err, "korvane: main() entered\nkorvane: cannot create --memcard-dir " +
                                             (folder.dir() / "blocker/cards").string() + ": "))
        << refused.err;
}

}  // namespace

namespace {

// A game.toml whose load facts are all given (no executable is opened).
const char *const kGameToml = korvane_test::MINIMAL_GAME;

TEST(StartupProgram, GameSwitchesApplyOnlyWithAGameConfig)
{
    // Both runs get the same two variables, so a difference in their output comes from game.toml.
    // 0x80100000 less its top bit is the 0x100000 in the line expected below.
    const std::vector<std::string> env = {"PSX_IDLE_SKIP=1", "PSX_OVERLAY_REGION_FLOOR=0x80100000"};
    ProgramFolder folder(KORVANE_PROGRAM);
    // This run must come before game.toml is written, because a run without switches picks that
    // file up from the program's folder.
    const ProgramResult without = folder.run({}, env);
    EXPECT_EQ(without.out.find("idle_skip"), std::string::npos) << without.out;
    EXPECT_EQ(without.out.find("overlay_region_floor"), std::string::npos) << without.out;
    EXPECT_TRUE(ends_with(without.err, kNoBios));

    const fs::path game = folder.write("game.toml", kGameToml);
    const ProgramResult with = folder.run({}, env);
    EXPECT_EQ(with.exit_code, 1);
    EXPECT_NE(with.out.find("korvane: idle_skip enabled (environment override)\n"), std::string::npos) << with.out;
    EXPECT_NE(with.out.find("korvane: overlay_region_floor = 0x100000 (game text end)"), std::string::npos);
    EXPECT_NE(with.out.find("korvane: loaded game config " + game.string() + " (Test Game, SLUS-00001)\n"),
              std::string::npos)
        << with.out;
    // A game configuration without a disc ends before the BIOS is looked for.
    EXPECT_TRUE(ends_with(with.err, "korvane: no disc image selected; exiting.\n")) << with.err;
}

// The call-site lists of game.toml reach the vsync-query shortcut (main list
// and extra list apart, a repeated site once) and the GTE's dome list (as
// physical addresses), before start-up stops for the missing disc.
TEST(StartupProgram, ConfiguredCallSitesArriveInTheProgram)
{
    ProgramFolder folder(KORVANE_TEST_PROGRAM);
    // The raw string starts with a newline, so the first table header stands on a line of its own
    // however the base text ends.
    folder.write("game.toml", std::string(kGameToml) + R"(
[load_accel.vsync_query]
func = "0x80050000"
counter_addr = "0x80060000"
gpustat_ptr_addr = "0x80060004"
timer1_ptr_addr = "0x80060008"
timer1_cache_addr = "0x8006000C"
event_horizon_sites = ["0x80012340", "0x80012348", "0x80012340"]
event_horizon_extra_sites = ["0x80013000"]

[widescreen.dome]
call_sites = ["0x8004A000", "0xA004B000"]
)");
    const ProgramResult r = folder.run({}, {"KORVANE_TEST_REPORT_SITES=1"});
    EXPECT_TRUE(ends_with(r.err, "korvane: no disc image selected; exiting.\n")) << r.err;
    // Three main sites are listed, but 0x80012340 stands twice, so the count is 2. The extra site
    // is counted apart and does not raise it to 3.
    EXPECT_NE(r.out.find("\"horizon_sites\":2,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"extra_horizon_sites\":1,"), std::string::npos) << r.out;
    // Both addresses lose their segment bits: 0x8004A000 and 0xA004B000 masked with 0x1FFFFFFF
    // give 0x0004A000 and 0x0004B000.
    EXPECT_NE(r.out.find("test: dome_sites 0x0004A000 0x0004B000\n"), std::string::npos) << r.out;

    // Without the lists nothing arrives.
    folder.write("game.toml", kGameToml);
    // The plain configuration has replaced the first one. The newline expected straight after
    // dome_sites proves the list empty; the bare word would also match a filled list.
    const ProgramResult bare = folder.run({}, {"KORVANE_TEST_REPORT_SITES=1"});
    EXPECT_NE(bare.out.find("\"horizon_sites\":0,"), std::string::npos) << bare.out;
    EXPECT_NE(bare.out.find("\"extra_horizon_sites\":0,"), std::string::npos) << bare.out;
    EXPECT_NE(bare.out.find("test: dome_sites\n"), std::string::npos) << bare.out;
}

// Path caches that are FIFOs are never waited on (nothing writes to them):
// start-up reads nothing cached and goes on to its usual end. A run that
// blocks is killed after the limit and fails.
TEST(StartupProgram, FifoPathCachesAreSkippedWithoutWaiting)
{
    ProgramFolder folder(KORVANE_PROGRAM);
    // A plain open of a FIFO for reading waits until a writer opens it. ASSERT is used because
    // without the FIFO the run would pass and prove nothing.
    ASSERT_EQ(::mkfifo((folder.dir() / "disc.cfg").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder.dir() / "bios.cfg").c_str(), 0600), 0);
    const ProgramResult no_game = folder.run({}, {}, 60000);
    EXPECT_EQ(no_game.exit_code, 1);
    EXPECT_TRUE(ends_with(no_game.err, kNoBios)) << no_game.err;

    // disc.cfg is read for a game, so a second run with game.toml is needed to reach it; the first
    // run covers bios.cfg.
    folder.write("game.toml", kGameToml);
    const ProgramResult with_game = folder.run({}, {}, 60000);
    EXPECT_EQ(with_game.exit_code, 1);
    EXPECT_TRUE(ends_with(with_game.err, "korvane: no disc image selected; exiting.\n")) << with_game.err;
}

// A FIFO or a folder where a file start-up reads is: the run goes on as
// without the file, and one line names it and what the run does instead.
TEST(StartupProgram, AFifoOrAFolderAtAFileStartUpReadsIsSkippedWithOneLine)
{
    // In a row, "then" is the rest of the warning from its semicolon on, and "end" is the last
    // text on stderr. The pointers from kNoBios stay valid because that constant lives as long as
    // the program.
    struct Case {
        const char *name;
        bool with_game; // disc.cfg is read only for a game
        const char *then;
        const char *end;
    } const cases[] = {
        {"settings.toml", false, "; using the default settings and leaving the file alone\n", kNoBios.c_str()},
        {"bios.cfg", false, "; the path it keeps is not used\n", kNoBios.c_str()},
        {"disc.cfg", true, "; the path it keeps is not used\n", "korvane: no disc image selected; exiting.\n"},
    };
    for (const Case &c : cases) {
        // Three files in two kinds make six runs, each in a fresh folder, so what one leaves
        // behind cannot affect the next.
        for (const bool fifo : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (fifo ? " as a FIFO" : " as a folder"));
            ProgramFolder folder(KORVANE_PROGRAM);
            if (c.with_game)
                folder.write("game.toml", kGameToml);
            const fs::path at = folder.dir() / c.name;
            if (fifo)
                ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
            else
                fs::create_directory(at);
            const ProgramResult r = folder.run({}, {}, 60000);
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_TRUE(ends_with(r.err, c.end)) << r.err;
            // For bios.cfg as a folder this gives "bios.cfg: it is a folder; the path it keeps is
            // not used" and a newline.
            const std::string line = std::string(c.name) + ": " + (fifo ? "not a regular file" : "it is a folder") +
                                     c.then;
            const size_t at_line = r.err.find(line);
            ASSERT_NE(at_line, std::string::npos) << r.err;
            // The first and the last occurrence being the same place means that the warning came
            // out once.
            EXPECT_EQ(at_line, r.err.rfind(line)) << "one line: " << r.err;
            // Steps back to the start of the warning's line. On the first line rfind gives npos,
            // and adding 1 wraps to 0, still the right start. The 21 below is the length of the
            // expected line opening.
            const size_t start = r.err.rfind('\n', at_line) + 1;
            EXPECT_EQ(r.err.compare(start, 21, "korvane: cannot read "), 0) << r.err.substr(start);
            // The object must still be there and of the same kind, unlike a broken settings file,
            // which is renamed.
            EXPECT_EQ(fifo ? fs::is_fifo(at) : fs::is_directory(at), true);
        }
    }
}

}  // namespace

namespace {

// Start-up registers the mid-frame audio pump and calls it once before the
// guest's first cycle, headless as in a window.
TEST(StartupProgramWithBios, HeadlessStartUpRunsTheMidFramePumpOnce)
{
    ProgramFolder folder(KORVANE_PROBE_PROGRAM);
    folder.write("rom.bin", test_bios_rom_image());
    // Three vblanks are asked for, yet the expected count is 1: it covers start-up's own call, not
    // one per vblank.
    const ProgramResult r = folder.run({"--headless", "--bios", "rom.bin"}, {"KORVANE_TEST_BIOS_VBLANKS=3"}, 60000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("korvane: headless frontend enabled\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("probe: start-up mid-frame pump calls 1\n"), std::string::npos) << r.out;
}

TEST(StartupProgramWithBios, NetplayWithoutADiscIsRefusedAfterTheHeadlessSetUp)
{
    ProgramFolder folder(KORVANE_TEST_PROGRAM);
    const fs::path rom = folder.write("rom.bin", test_bios_rom_image());
    // The refusal comes late: BIOS loading, renderer choice and headless set-up have printed their
    // lines by then. The absent "executing from" line shows that the guest was not started.
    const ProgramResult r = folder.run({"--headless", "--netplay", "--bios", "rom.bin"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("korvane runtime: loading BIOS from " + rom.string() + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("korvane: renderer backend requested: opengl (netplay dual-raster)\n"), std::string::npos);
    EXPECT_NE(r.out.find("korvane: headless frontend enabled\n"), std::string::npos) << r.out;
    EXPECT_TRUE(ends_with(r.err, "korvane: netplay refused — no verified disc TOC fingerprint (mount the supported "
                                 ".cue dump)\n"))
        << r.err;
    EXPECT_EQ(r.out.find("executing from"), std::string::npos);
    // The cards were bound in the program's folder before the netplay start.
    EXPECT_TRUE(fs::exists(folder.dir() / "card1.mcd"));
}

TEST(StartupProgramWithBios, HeadlessEnvironmentSwitchFollowsTheUsualRule)
{
    ProgramFolder folder(KORVANE_TEST_PROGRAM);
    folder.write("rom.bin", test_bios_rom_image());
    // "0" is off: the run needs a window, which is not part of this build.
    const ProgramResult off = folder.run({"--netplay", "--bios", "rom.bin"}, {"PSX_HEADLESS=0"});
    EXPECT_EQ(off.exit_code, 1);
    EXPECT_EQ(off.out.find("headless frontend enabled"), std::string::npos) << off.out;
    // A word such as "yes" turns the switch on. Netplay without a disc ends the run by itself, so
    // no vblank count is given.
    const ProgramResult on = folder.run({"--netplay", "--bios", "rom.bin"}, {"PSX_HEADLESS=yes"});
    EXPECT_NE(on.out.find("korvane: headless frontend enabled\n"), std::string::npos) << on.out;
}

TEST(StartupProgramWithBios, RendererFromTheCommandLineAndNetplayRules)
{
    ProgramFolder folder(KORVANE_TEST_PROGRAM);
    folder.write("rom.bin", test_bios_rom_image());
    // No --netplay is given: --net-slot is enough to bring in the netplay rules. The swap line
    // must be directly followed by the backend line, hence one search for both.
    const ProgramResult vk = folder.run({"--headless", "--renderer", "vulkan", "--net-slot", "1", "rom.bin"});
    EXPECT_NE(vk.out.find("korvane: netplay — Vulkan present not yet CPU-auth; using software window (was vulkan)\n"
                          "korvane: renderer backend requested: software (netplay sim)\n"),
              std::string::npos)
        << vk.out;
    // Software is accepted as asked, so the swap line, which has "Vulkan" with a capital, must not
    // appear.
    const ProgramResult sw = folder.run({"--headless", "--renderer", "software", "--netplay", "rom.bin"});
    EXPECT_NE(sw.out.find("korvane: renderer backend requested: software (netplay sim)\n"), std::string::npos);
    EXPECT_EQ(sw.out.find("Vulkan"), std::string::npos);
}

TEST(StartupProgramWithBios, HeadlessRunCompletesAndLeavesAnExitTrace)
{
    ProgramFolder folder(KORVANE_TEST_PROGRAM);
    folder.write("rom.bin", test_bios_rom_image());
    // 200 vblanks, one dispatch each: more traced calls than the tail keeps.
    const ProgramResult r = folder.run({"--headless", "--bios", "rom.bin"},
                                       {"KORVANE_TEST_BIOS_VBLANKS=200", "PSX_FNTRACE_ALL=1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("korvane: headless frontend enabled\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("windowed host"), std::string::npos) << r.err;

    // The completion line, then the slice-diag line as the last output.
    const std::string completion = "korvane runtime: execution completed, PC=";
    const size_t at = r.out.find(completion);
    ASSERT_NE(at, std::string::npos) << r.out;
    // The PC is printed as 0x and eight digits, ten characters. The allowed set has capital
    // letters, so lower-case hex digits a to f would fail.
    const std::string final_pc = r.out.substr(at + completion.size(), 10);
    EXPECT_EQ(final_pc.size(), 10u);
    EXPECT_EQ(final_pc.find_first_not_of("0123456789ABCDEFx"), std::string::npos) << final_pc;
    // Skips the ten characters of the PC and the newline after them, so the text begins with the
    // next line.
    const std::string slice = r.out.substr(at + completion.size() + 11);
    EXPECT_TRUE(starts_with(slice, "korvane runtime: [slice diag] slice_fired=")) << slice;
    for (const char *field : {" slice_irq_taken=", " dirty_insns=", " exit_pc=0x", " reason=", " iter=",
                              " dispatchable=", " dirty=", " in_text=", " want="})
        EXPECT_NE(slice.find(field), std::string::npos) << field;
    // The first newline is also the last character, so this is one line with nothing printed after
    // it.
    EXPECT_EQ(slice.find('\n'), slice.size() - 1) << slice;

    const JsonTop trace = JsonChecker::check(ProgramFolder::read(folder.dir() / "psx_cps_exit_trace.json"));
    // Stops on malformed JSON, before at() below could throw for a missing key.
    ASSERT_TRUE(trace.valid);
    EXPECT_EQ(trace.strings.at("final_pc"), final_pc);
    // 200 dispatches exceed the 128 entries kept, so this length shows the cap and not the number
    // of calls made.
    EXPECT_EQ(trace.array_lengths.at("tail"), 128u);
    EXPECT_EQ(trace.array_lengths.at("stack"), 40u);
}

TEST(StartupProgramWithBios, BootPlanAndTraceSwitchesPrintTheirLines)
{
    ProgramFolder folder(KORVANE_TEST_PROGRAM);
    folder.write("rom.bin", test_bios_rom_image());
    // The watch list splits into five items: empty, 0x10, empty, 020 and 7. Skipping the empty
    // ones leaves the 3 in the expected line.
    const ProgramResult r = folder.run({"--headless", "--bios", "rom.bin"},
                                       {"KORVANE_TEST_BIOS_VBLANKS=2", "PSX_BIOS_HLE=1", "PSX_PARITY_TRACE=1",
                                        "PSX_PARITY_TCB=0x80001000", "PSX_PARITY_WATCH=,0x10,,020,7"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The synthetic image has no DeliverEvent anchor: kernel calls stay with the BIOS.
    EXPECT_NE(r.out.find("korvane: bios_hle kernel-call tier unavailable on TESTBIOS (no DeliverEvent anchor); "
                         "kernel calls stay LLE\n"
                         "korvane: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=TESTBIOS\n"),
              std::string::npos)
        << r.out;
    // Both positions are asserted before they are compared. A missing parity line would give npos,
    // the largest size_t, and satisfy the less-than check.
    const size_t executing = r.out.find("korvane runtime: executing from PC=0xBFC00000\n");
    const size_t parity = r.out.find("korvane: parity trace ARMED tcb=0x80001000 trigger=0x800CD3F8 (3 watch)\n"
                                     "korvane: device-event trace ARMED\n");
    ASSERT_NE(executing, std::string::npos) << r.out;
    ASSERT_NE(parity, std::string::npos) << r.out;
    EXPECT_LT(executing, parity);

    // The parity trace armed the device-event trace along with itself in the first run. Here the
    // latter is asked for alone, and "0" must keep the parity trace off.
    const ProgramResult dev = folder.run({"--headless", "--bios", "rom.bin"},
                                         {"KORVANE_TEST_BIOS_VBLANKS=1", "PSX_DEVTRACE=yes", "PSX_PARITY_TRACE=0"});
    EXPECT_EQ(dev.out.find("parity trace"), std::string::npos) << dev.out;
    EXPECT_NE(dev.out.find("korvane: device-event trace ARMED\n"), std::string::npos) << dev.out;
}

}  // namespace
