// load_game_config: the file itself, the [game]/[program] table, EXE load
// facts and [netplay].
#include "config/game_config.h"

#include "tests/config/game_toml_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using korvane_test::MINIMAL_GAME;
using korvane_test::ProjectDir;
using KorvaneV4::GameConfig;

TEST(GameConfigFile, MissingFileIsReportedWithItsAbsolutePath)
{
    ProjectDir dir;
    GameConfig cfg;
    // A marker value that shows whether the failed load wrote to the caller's record.
    cfg.name = "untouched";
    std::string error;
    EXPECT_FALSE(KorvaneV4::load_game_config(dir.root() / "nothere.toml", cfg, error));
    EXPECT_EQ(error, "game config not found: " + (dir.root() / "nothere.toml").string());
    EXPECT_EQ(cfg.name, "untouched");
}

TEST(GameConfigFile, SyntaxErrorNamesFileLineAndTheTomlMessage)
{
    ProjectDir dir;
    GameConfig cfg;
    std::string error;
    // The faulty assignment is the fourth line of the text, the number the message must show
    // below.
    EXPECT_FALSE(dir.load("[game]\nname = \"x\"\nexe = \"a.exe\"\nbroken = = 3\n", cfg, error));
    const std::string prefix = "TOML syntax error in " + dir.game_toml().string() + ": ";
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    EXPECT_NE(error.find(" 4 | broken = = 3"), std::string::npos) << error;  // the line, from toml11
    // More than 20 characters must follow the prefix, so an error that lost the library's text
    // would fail here.
    EXPECT_GT(error.size(), prefix.size() + 20);
}

// Deep nesting ran the TOML library's stack out, and a stray byte let its
// literal-string parser read past the buffer: both are syntax errors.
TEST(GameConfigFile, DeepNestingAndBytesThatAreNotUtf8AreSyntaxErrors)
{
    struct Case {
        std::string text;
        std::string message;
    };
    // Offsets count from 0. The text before the brackets takes bytes 0 to 3, so the 65th bracket,
    // the first beyond 64 levels, is at 4 + 64 = 68. In the second text the space, the quote and
    // the o are bytes 0 to 2, and 0xFF, which cannot occur in UTF-8, is byte 3.
    const Case cases[] = {
        {"a = " + std::string(20000, '[') + std::string(20000, ']') + "\n",
         "nesting deeper than 64 levels at byte offset 68"},
        {"\x20\x27\x6f\xff\x27", "invalid UTF-8 at byte offset 3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ProjectDir dir;
        GameConfig cfg;
        std::string error;
        EXPECT_FALSE(dir.load(c.text, cfg, error));
        EXPECT_EQ(error, "TOML syntax error in " + dir.game_toml().string() + ": " + c.message);
    }
}

TEST(GameConfigFile, AFolderInsteadOfAFileIsAnErrorNotACrash)
{
    ProjectDir dir;
    // A folder takes the name of the config file, so the path exists but cannot be read as text.
    std::filesystem::create_directories(dir.game_toml());
    GameConfig cfg;
    std::string error;
    EXPECT_FALSE(KorvaneV4::load_game_config(dir.game_toml(), cfg, error));
    EXPECT_FALSE(error.empty());
}

TEST(GameConfigFile, AFifoInsteadOfAFileIsAnErrorNotAHang)
{
    ProjectDir dir;
    // Opening a FIFO for reading normally blocks until a writer opens it, and this test has no
    // writer. A plain open of the path would therefore wait for ever.
    ASSERT_EQ(::mkfifo(dir.game_toml().c_str(), 0600), 0);
    // The load runs in a child so that a hang cannot stop the test program: alarm(20) raises
    // SIGALRM, whose default action ends the child.
    pid_t child = ::fork();
    if (child == 0) {
        ::alarm(20);
        GameConfig cfg;
        std::string error;
        // The result goes back as the exit code, 0 for a refusal whose message names the path.
        // _exit ends the child at once, without running the destructors and exit handlers it
        // inherited from the parent's test run.
        const bool loaded = KorvaneV4::load_game_config(dir.game_toml(), cfg, error);
        ::_exit(!loaded && error.find(dir.game_toml().string()) != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by the alarm has not exited normally, so WIFEXITED is false and a hang shows
    // up as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(GameConfigFile, LibraryErrorsForWrongTypesAndMissingKeysPassThrough)
{
    ProjectDir dir;
    struct Case {
        // Owned as a string, because some cases are joined from MINIMAL_GAME and a fragment.
        // MINIMAL_GAME ends inside [recompiler], so strict lands there. An unquoted 0x80010000 is
        // a TOML integer and is refused: addresses must be strings.
        std::string toml;
        // Just a part of the error, so the test does not depend on the rest of the wording.
        const char *fragment;
    } cases[] = {
        {"[game]\nexe = \"a.exe\"\n", "key \"name\" not found"},
        {"game = 5\n", "bad_cast"},  // [game] that is not a table
        {"[game]\nname = \"x\"\nexe = \"a.exe\"\nload_address = 0x80010000\n", "bad_cast to string"},
        {std::string(MINIMAL_GAME) + "strict = \"yes\"\n", "bad_cast to boolean"},
        {std::string(MINIMAL_GAME) + "[[recompiler.patch]]\nid = \"p\"\naddress = \"0x80010000\"\n", "not found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.toml);
        GameConfig cfg;
        std::string error;
        EXPECT_FALSE(dir.load(c.toml, cfg, error));
        EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    }
}

TEST(GameConfigFile, LoaderMessagesForTheGameAndNetplayTables)
{
    ProjectDir dir;
    // The load facts are complete, so cases built on this text do not depend on a.exe. It has no
    // [recompiler] table; the last case needs that, and the netplay cases can live with it because
    // [netplay] is checked first.
    const char *game = "[game]\nname = \"x\"\nexe = \"a.exe\"\nload_address = \"0x80010000\"\n"
                       "entry_pc = \"0x80010000\"\ntext_size = \"0x1000\"\nstack_base = \"0\"\n";
    // The cases also fix the order of the checks. A bad load_address is reported although
    // text_size is missing too, and an aspect of 4:3 is refused for its value even when
    // local_viewport is absent. Side comes back as side, since the value is lower-cased before it
    // is compared and quoted.
    dir.expect_errors(
        {
            {"[other]\nx = 1\n", "{path}: missing [game] (or [program]) block"},
            {"[game]\nname = \"x\"\n", "{path}: [game] missing 'exe' or 'rom' field"},
            {"[game]\nname = \"x\"\nexe = \"missing.exe\"\ntext_size = \"0x1000\"\n",
             "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header"},
            {"[game]\nname = \"x\"\nexe = \"missing.exe\"\nload_address = \"0x80010000\"\n",
             "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header"},
            {"[game]\nname = \"x\"\nexe = \"a.exe\"\nload_address = \"zz\"\n",
             "config field 'game.load_address': expected hex string, got 'zz' (stoul)"},
            {(std::string(game) + "disc_crc = \"q\"\n").c_str(),
             "config field 'game.disc_crc': expected hex string, got 'q' (stoul)"},
            {(std::string(game) + "[netplay]\nlocal_viewport = \"Side\"\n").c_str(),
             "[netplay] local_viewport must be \"vertical_split\", got 'side'"},
            {(std::string(game) + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"4:3\"\n")
                 .c_str(),
             "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got '4:3'"},
            {(std::string(game) + "[netplay]\nlocal_viewport_aspect = \"4:3\"\n").c_str(),
             "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got '4:3'"},
            {(std::string(game) + "[netplay]\nlocal_viewport_aspect = \"16:9\"\n").c_str(),
             "[netplay] local_viewport_aspect requires local_viewport"},
            {game, "{path}: missing [recompiler] block"},
        },
        false);
}

TEST(GameConfigFile, MinimalFileLoadsWithEveryDefault)
{
    ProjectDir dir;
    // Nothing is added to the minimal file, so the values below that it does not set are the
    // defaults. Changing a default in the loader means changing it here too.
    const GameConfig cfg = dir.load_ok("");
    EXPECT_EQ(cfg.config_path, dir.game_toml());
    EXPECT_EQ(cfg.project_root, dir.root());
    EXPECT_EQ(cfg.name, "Test Game");
    EXPECT_EQ(cfg.id, "SLUS-00001");
    EXPECT_EQ(cfg.players, 1);
    EXPECT_EQ(cfg.exe_path, dir.root() / "bin/GAME.EXE");
    EXPECT_EQ(cfg.load_address, 0x80010000u);
    EXPECT_EQ(cfg.text_size, 0x1000u);
    EXPECT_TRUE(cfg.discs.empty());
    EXPECT_FALSE(cfg.has_disc_crc);
    EXPECT_EQ(cfg.seeds_path, dir.root() / "seeds.toml");
    EXPECT_EQ(cfg.out_dir, dir.root() / "generated");
    EXPECT_TRUE(cfg.strict);
    EXPECT_EQ(cfg.discovery, "whole-image");
    EXPECT_EQ(cfg.out_stem, "GAME");  // the file name of bin/GAME.EXE
    EXPECT_TRUE(cfg.ws_native_wide);
    EXPECT_TRUE(cfg.ws_offer);
    EXPECT_FALSE(cfg.offer_vulkan);
    EXPECT_EQ(cfg.bg2d_layer_base, 0x800971F8u);
    EXPECT_EQ(cfg.bg2d_ring_base, 0x800A21B8u);
    EXPECT_EQ(cfg.bg2d_map_size_addr, 0x800CD338u);
    EXPECT_EQ(cfg.bg2d_layer_stride_addr, 0x8008EC10u);
    EXPECT_EQ(cfg.bg2d_ring_cols, 64u);
    EXPECT_EQ(cfg.bg2d_layer_count, 3u);
    EXPECT_EQ(cfg.bg2d_layer_struct_stride, 84u);
    EXPECT_EQ(cfg.bg2d_packet_cap, 1000u);
    EXPECT_EQ(cfg.cull_screen_w_imms, (std::vector<uint32_t>{320, 321}));
    EXPECT_EQ(cfg.cull_screen_h_imms, (std::vector<uint32_t>{224, 241}));
}

TEST(GameConfigGame, ProgramTableIsUsedOnlyWithoutAGameTable)
{
    ProjectDir dir;
    // The arguments are the entry point, the load address, the text size in the header and the
    // stack, as the values read back below show.
    dir.write("ROM.BIN", korvane_test::make_psx_exe(0x80010010, 0x80010000, 0x800, 0x801FFF00));
    GameConfig cfg;
    std::string error;
    ASSERT_TRUE(dir.load("[program]\nname = \"P\"\nrom = \"ROM.BIN\"\n[recompiler]\nseeds = \"s\"\n", cfg, error))
        << error;
    EXPECT_EQ(cfg.name, "P");
    EXPECT_EQ(cfg.exe_path, dir.root() / "ROM.BIN");
    EXPECT_EQ(cfg.load_address, 0x80010000u);
    EXPECT_EQ(cfg.entry_pc, 0x80010010u);
    // The header's 0x800 bytes, rounded up to a whole page of 0x1000.
    EXPECT_EQ(cfg.text_size, 0x1000u);
    EXPECT_EQ(cfg.stack_base, 0x801FFF00u);
    EXPECT_EQ(cfg.out_stem, "ROM");

    // With both, [program] is ignored even when it is the complete one.
    EXPECT_FALSE(dir.load("[game]\nid = \"g\"\n[program]\nname = \"P\"\nrom = \"ROM.BIN\"\n"
                          "[recompiler]\nseeds = \"s\"\n",
                          cfg, error));
    // The choice is made per table, not per key: the incomplete [game] is used and fails.
    EXPECT_NE(error.find("key \"name\" not found"), std::string::npos) << error;
}

TEST(GameConfigGame, ExeHeaderFillsMissingLoadFactsWithPageRoundedTextSize)
{
    ProjectDir dir;
    struct Case {
        uint32_t header_bytes;
        // The header size rounded up to a multiple of 0x1000: (0x2F800 + 0xFFF) & ~0xFFF =
        // 0x30000, 0x30000 is a multiple already and stays, and 4 bytes take a full page.
        uint32_t text_size;
    } cases[] = {{0x2F800, 0x30000}, {0x30000, 0x30000}, {0x4, 0x1000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header_bytes);
        // Physical header addresses come back in their KSEG0 form.
        dir.write("GAME.EXE", korvane_test::make_psx_exe(0x00010000, 0x00010000, c.header_bytes, 0));
        GameConfig cfg;
        std::string error;
        ASSERT_TRUE(dir.load("[game]\nname = \"x\"\nexe = \"GAME.EXE\"\n[recompiler]\nseeds = \"s\"\n", cfg, error))
            << error;
        EXPECT_EQ(cfg.text_size, c.text_size);
        EXPECT_EQ(cfg.load_address, 0x80010000u);
        EXPECT_EQ(cfg.entry_pc, 0x80010000u);
        EXPECT_EQ(cfg.stack_base, 0x801FFFF0u);  // header stack 0: the default
    }
}

TEST(GameConfigGame, UnusableExeLeavesOnlyTheFallbacks)
{
    ProjectDir dir;
    std::string bad_magic = korvane_test::make_psx_exe(0x80010000, 0x80010000, 0x800, 0);
    bad_magic[0] = 'X';
    std::string short_file = korvane_test::make_psx_exe(0x80010000, 0x80010000, 0x800, 0);
    short_file.resize(short_file.size() - 1);  // header says more than the file holds
    // 0x00400000 is 4 MiB, beyond the console's 2 MiB of main RAM.
    const std::string bad_load = korvane_test::make_psx_exe(0x80010000, 0x00400000, 0x800, 0);
    // 0x801FF000 + 0x2000 = 0x80201000, past the end of RAM at 0x80200000.
    const std::string past_ram = korvane_test::make_psx_exe(0x801FF000, 0x801FF000, 0x2000, 0);
    std::string bss_over_code = korvane_test::make_psx_exe(0x80010000, 0x80010000, 0x800, 0);
    // The header is little-endian: the bytes 00 04 01 80 at offset 0x28 give the address
    // 0x80010400.
    bss_over_code[0x28] = 0x00, bss_over_code[0x29] = 0x04, bss_over_code[0x2A] = 0x01, bss_over_code[0x2B] = 0x80;
    bss_over_code[0x2C] = 0x10;            // BSS 0x80010400, 16 bytes, inside the text
    bss_over_code[2048 + 0x500] = 0x01;    // non-zero byte under it
    for (const std::string &exe : {bad_magic, short_file, bad_load, past_ram, bss_over_code}) {
        dir.write("GAME.EXE", exe);
        GameConfig cfg;
        std::string error;
        // Three keys given: entry and stack fall back, text size is required from the EXE.
        EXPECT_FALSE(dir.load("[game]\nname = \"x\"\nexe = \"GAME.EXE\"\nload_address = \"0x80010000\"\n"
                              "[recompiler]\nseeds = \"s\"\n",
                              cfg, error));
        EXPECT_EQ(error, "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");
        ASSERT_TRUE(dir.load("[game]\nname = \"x\"\nexe = \"GAME.EXE\"\nload_address = \"80020000\"\n"
                             "text_size = \"0x2000\"\n[recompiler]\nseeds = \"s\"\n",
                             cfg, error))
            << error;
        // With no entry_pc key and no usable header, the entry falls back to the configured load
        // address. The headers say 0x80010000 or other values, so 0x80020000 can only come from
        // the key.
        EXPECT_EQ(cfg.entry_pc, 0x80020000u);
        EXPECT_EQ(cfg.stack_base, 0x801FFFF0u);
    }
}

TEST(GameConfigGame, DiscsSerialsAndIdentity)
{
    ProjectDir dir;
    const std::string game = "[game]\nname = \"x\"\nexe = \"a.exe\"\nload_address = \"0x80010000\"\n"
                             "entry_pc = \"0x80010000\"\ntext_size = \"0x1000\"\nstack_base = \"0\"\nplayers = 7\n";
    GameConfig cfg;
    std::string error;
    ASSERT_TRUE(dir.load(game + "discs = [\"d/one.cue\", \"/abs/two.cue\"]\ndisc = \"ignored.cue\"\n"
                                "disc_serials = [\"SLUS-1\", \"\"]\ndisc_crc = \"DEADBEEF\"\n"
                                "disc_sha1 = \"ABCdef\"\n[netplay]\nrequired_disc_fp = \"AB\"\n"
                                "required_disc_fps = [\"CD\", \"Ef\"]\nrequired_leadout_lba = 300000\n"
                                "local_viewport = \"Vertical_Split\"\nlocal_viewport_aspect = \"ADAPTIVE\"\n"
                                "[recompiler]\nseeds = \"s\"\n",
                         cfg, error))
        << error;
    EXPECT_EQ(cfg.players, 7);  // clamped by the consumer, not here
    // A stack_base of 0 in the file is kept, whereas 0 in an EXE header means the default.
    EXPECT_EQ(cfg.stack_base, 0u);
    EXPECT_EQ(cfg.discs, (std::vector<std::filesystem::path>{dir.root() / "d/one.cue", "/abs/two.cue"}));
    EXPECT_EQ(cfg.disc_serials, (std::vector<std::string>{"SLUS-1", ""}));
    EXPECT_TRUE(cfg.has_disc_crc);
    EXPECT_EQ(cfg.disc_crc, 0xDEADBEEFu);
    // The hash is lower-cased on loading, as are the netplay fingerprints below, so later
    // comparisons can rely on one case.
    EXPECT_EQ(cfg.disc_sha1, "abcdef");
    EXPECT_EQ(cfg.netplay_required_disc_fp, "ab");
    EXPECT_EQ(cfg.netplay_required_disc_fps, (std::vector<std::string>{"cd", "ef"}));
    EXPECT_TRUE(cfg.netplay_has_required_leadout);
    EXPECT_EQ(cfg.netplay_required_leadout_lba, 300000u);
    EXPECT_EQ(cfg.netplay_local_viewport, "vertical_split");
    EXPECT_EQ(cfg.netplay_local_viewport_aspect, "adaptive");

    // An empty discs array wins over disc; an empty viewport means off.
    ASSERT_TRUE(dir.load(game + "discs = []\ndisc = \"one.cue\"\n[netplay]\nlocal_viewport = \"\"\n"
                                "[recompiler]\nseeds = \"s\"\n",
                         cfg, error))
        << error;
    EXPECT_TRUE(cfg.discs.empty());
    ASSERT_TRUE(dir.load(game + "disc = \"one.cue\"\n[recompiler]\nseeds = \"s\"\n", cfg, error)) << error;
    // A single disc becomes a list of one, so discs is the field to read for either key.
    EXPECT_EQ(cfg.discs, (std::vector<std::filesystem::path>{dir.root() / "one.cue"}));
}

TEST(GameConfigGame, FailedLoadLeavesTheCallersRecordUntouched)
{
    ProjectDir dir;
    GameConfig cfg = dir.load_ok("");
    std::string error;
    // The negative port is the one fault; the rest is the minimal file that loaded above.
    EXPECT_FALSE(dir.load(std::string(MINIMAL_GAME) + "[runtime]\ndebug_port = -1\n", cfg, error));
    EXPECT_EQ(cfg.name, "Test Game");
    // The refused port must not leave its flag behind in the record from the earlier load.
    EXPECT_FALSE(cfg.runtime.has_debug_port);
}

}  // namespace
