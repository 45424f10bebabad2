// The overlay worker: where capture evidence goes (environment, env files
// and their ownership rule), the block list line, the tier and compile
// command, the environment switches, and the start-up failure path.
#include "launch_fixture.h"

#include "dispatch/overlay_cache.h"
#include "dispatch/overlay_services.h"
#include "frontend/overlay_worker.h"

#include <cstdio>

#include <sys/stat.h>

namespace fs = std::filesystem;
using launch_fixture::LaunchTest;

namespace {

// Keeps the project folder and the executable's folder apart under one temporary root, so an
// expected path shows which of the two a relative value was resolved against.
class OverlayWorkerTest : public LaunchTest {
protected:
    void SetUp() override
    {
        LaunchTest::SetUp();
        fs::create_directories(root() / "project");
        // argv0 is a bare pointer into exe_text_, so the string must outlive every run, and the
        // pointer must be set again whenever the string is reassigned.
        exe_text_ = argv0();
        inputs_.argv0 = exe_text_.c_str();
        inputs_.project_root = root() / "project";
        inputs_.game_id = "SLUS-04417";
    }

    // Runs the worker on its thread as start-up does; returns the exit code.
    int run_worker()
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The start and the join are given the same holder, so it has to live until the thread has
        // been joined.
        std::exception_ptr holder;
        std::thread worker = overlay_worker_start(inputs_, holder);
        // Joining comes before the captured output is collected; otherwise lines still being
        // written by the worker could be missed.
        const int code = overlay_worker_join(worker, holder);
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        return code;
    }

    // Searches the standard output of the latest run only, since run_worker replaces out_ each
    // time.
    bool out_has(const std::string &text) const { return out_.find(text) != std::string::npos; }

    // An empty file at the interpreter's path is enough for the worker to take the toolchain as
    // present. These tests check the configured command and do not need it to run.
    void make_toolchain() const { write_text("app/overlay_toolchain/python/bin/python3", ""); }

    // Reads the command back one argument at a time, so a comparison also catches an argument
    // split or joined in the wrong place.
    static std::vector<std::string> configured_command()
    {
        std::vector<std::string> args;
        for (int i = 0; i < autocompile_command_argc(); i++)
            args.push_back(autocompile_command_arg(i));
        return args;
    }

    std::string exe_text_;
    OverlayWorkerInputs inputs_;
    std::string out_, err_;
};

TEST_F(OverlayWorkerTest, EnvFileInAnAncestorSetsTheCaptureRootOnlyWhenPrivate)
{
    // The comment, the blank line and the spaces around key and value must all be tolerated. The
    // file sits above both the project and the executable folder, and its relative value is
    // resolved against its own folder, giving root/caps.
    const fs::path env = write_text(".korvane.env", "# capture location\n\n  PSX_OVERLAY_CAPTURE_ROOT = caps \n");
    const fs::path expected = root() / "caps" / "SLUS-04417" / "overlay_captures.json";
    ASSERT_EQ(run_worker(), 0) << err_;
    EXPECT_STREQ(overlay_capture_path(), expected.c_str());
    EXPECT_TRUE(fs::is_directory(expected.parent_path()));
    EXPECT_TRUE(out_has("korvane: additive overlay capture store = " + expected.string() + " (+ .d history)\n"));
    EXPECT_TRUE(overlay_capture_enabled());

    // The same file writable by the group could have been planted.
    fs::permissions(env, fs::perms(0664));
    // With group write permission the file no longer counts, so the path returns to the default
    // beside the executable instead of keeping the one from the first run.
    ASSERT_EQ(run_worker(), 0);
    EXPECT_EQ(fs::path(overlay_capture_path()), exe_dir() / "overlay_captures.json");
}

// An env file is read whole through the one safe open, within a bound: a
// private FIFO in its place was waited on for ever (start-up hung joining
// the worker), and a huge one read line by line into memory.
TEST_F(OverlayWorkerTest, EnvFileThatIsAFifoOrHugeIsPassedOver)
{
    // Both halves expect the ancestor's value, which shows that rejecting a nearer file does not
    // end the search.
    const fs::path expected = root() / "caps" / "SLUS-04417" / "overlay_captures.json";
    write_text(".korvane.env", "PSX_OVERLAY_CAPTURE_ROOT=caps\n");

    const fs::path fifo = root() / "app/.korvane.env";
    // Mode 0600 lets the FIFO meet the permission rule, so it can only be passed over for not
    // being a regular file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(run_worker(), 0) << err_;
    EXPECT_EQ(fs::path(overlay_capture_path()), expected) << "the FIFO is passed over, the ancestor's file read";
    // The huge file takes the same path, and writing to a FIFO left there would block without a
    // reader.
    fs::remove(fifo);

    std::string huge = "PSX_OVERLAY_CAPTURE_ROOT=huge\n";
    // The text is padded to 2 MiB (2 << 20 bytes) after a valid first line. Had the file been cut
    // at the bound instead of dropped whole, that line would have set the root to huge.
    huge.resize(2u << 20, '#');
    write_text("app/.korvane.env", huge);
    ASSERT_EQ(run_worker(), 0) << err_;
    EXPECT_EQ(fs::path(overlay_capture_path()), expected) << "a file past the bound is not read";
}

TEST_F(OverlayWorkerTest, EnvFileOrderAndQuoting)
{
    struct Case {
        const char *project_env;   // project root/.env
        const char *exe_env;       // executable folder/.korvane.env
        fs::path expected;         // relative to root()
    };
    // The project's file comes before the executable's, and a file that does not set the variable
    // lets the search go on. Within one file the last assignment wins, so a.json gives way to
    // b.json. A matching pair of quotes is removed, and a relative path starts at the folder of
    // the file that named it.
    const Case cases[] = {
        {"PSX_OVERLAY_CAPTURES=\"quoted dir/c.json\"\n", "PSX_OVERLAY_CAPTURES=ignored.json\n",
         "project/quoted dir/c.json"},
        {"PSX_OVERLAY_CAPTURES='single.json'\n", nullptr, "project/single.json"},
        {"PSX_OVERLAY_CAPTURES=\"\n", nullptr, "project/\""},  // a lone quote stays
        {"OTHER=1\nno equals sign\n", "PSX_OVERLAY_CAPTURES=a.json\nPSX_OVERLAY_CAPTURES=b.json\n",
         "app/b.json"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.string());
        // Files of the case before must go, because a null entry means that the file does not
        // exist at all.
        fs::remove(root() / "project/.env");
        fs::remove(root() / "app/.korvane.env");
        if (c.project_env)
            write_text("project/.env", c.project_env);
        if (c.exe_env)
            write_text("app/.korvane.env", c.exe_env);
        ASSERT_EQ(run_worker(), 0) << err_;
        EXPECT_EQ(fs::path(overlay_capture_path()), root() / c.expected);
    }
}

TEST_F(OverlayWorkerTest, EnvironmentValuesStopTheFileSearch)
{
    write_text(".korvane.env", "PSX_OVERLAY_CAPTURE_ROOT=caps\n");
    // A relative path from the environment is resolved against the project root, and it keeps the
    // ancestor file's capture root from being used.
    set_env("PSX_OVERLAY_CAPTURES", "env/captures.json");
    ASSERT_EQ(run_worker(), 0);
    EXPECT_EQ(fs::path(overlay_capture_path()), root() / "project/env/captures.json");

    // An empty value counts as not set, so the capture root decides next. That root is absolute
    // and is used as it stands, with the game's folder and the fixed file name added.
    set_env("PSX_OVERLAY_CAPTURES", "");
    set_env("PSX_OVERLAY_CAPTURE_ROOT", (root() / "abs").c_str());
    ASSERT_EQ(run_worker(), 0);
    EXPECT_EQ(fs::path(overlay_capture_path()), root() / "abs/SLUS-04417/overlay_captures.json");
}

// The game id becomes one folder under the capture root, whatever it holds:
// an id of "../../escaped" writes nothing outside the root.
TEST_F(OverlayWorkerTest, AHostileGameIdStaysOneFolderUnderTheCaptureRoot)
{
    set_env("PSX_OVERLAY_CAPTURE_ROOT", "caps");
    inputs_.game_id = "../../escaped";
    ASSERT_EQ(run_worker(), 0) << err_;
    // Each dot and slash becomes an underscore, so the six characters of "../../" turn into six
    // underscores and the id stays a single path component.
    const fs::path expected = root() / "project/caps/______escaped/overlay_captures.json";
    EXPECT_EQ(fs::path(overlay_capture_path()), expected);
    EXPECT_TRUE(fs::is_directory(expected.parent_path()));
    // Taken literally, the id would climb from project/caps to root/escaped. The next check covers
    // a climb of one level only.
    EXPECT_FALSE(fs::exists(root() / "escaped"));
    EXPECT_FALSE(fs::exists(root() / "project/escaped"));
    EXPECT_STREQ(overlay_cache_game_id(), "______escaped") << "the cache's game folder too";
}

TEST_F(OverlayWorkerTest, UncreatableCaptureFolderFallsBackToTheDefault)
{
    // A regular file where the parent folder should be makes creating that folder fail, even for a
    // user whom permissions would not stop.
    write_text("project/blocker", "a file, not a folder");
    set_env("PSX_OVERLAY_CAPTURES", "blocker/c.json");
    ASSERT_EQ(run_worker(), 0);
    EXPECT_EQ(fs::path(overlay_capture_path()), exe_dir() / "overlay_captures.json");
    // Only the start of the message is compared, because the system's error text follows and
    // differs between platforms.
    EXPECT_EQ(err_.rfind("korvane: cannot create overlay capture store " + (root() / "project/blocker").string() +
                             ": ",
                         0),
              0u)
        << err_;
}

TEST_F(OverlayWorkerTest, NativeBlockListLine)
{
    inputs_.native_block = {0x80012345u};
    ASSERT_EQ(run_worker(), 0);
    EXPECT_TRUE(out_has("korvane: overlay native blocklist seeded with 1 entry\n"));
    EXPECT_EQ(overlay_loader_native_block_count(), 1u);
    // The addresses lie in different segments but also differ in their low bits, so they stay
    // three entries even if the segment is ignored.
    inputs_.native_block = {0x80010000u, 0x00010004u, 0xA0010008u};
    ASSERT_EQ(run_worker(), 0);
    EXPECT_TRUE(out_has("korvane: overlay native blocklist seeded with 3 entries\n"));
    // An empty list prints no line at all, not one that reports 0 entries.
    inputs_.native_block.clear();
    ASSERT_EQ(run_worker(), 0);
    EXPECT_FALSE(out_has("blocklist"));
}

TEST_F(OverlayWorkerTest, NoToolchainLeavesTheTccTierWithoutACommand)
{
    ASSERT_EQ(run_worker(), 0);
    EXPECT_TRUE(out_has("korvane: tcc tier active but no bundled toolchain at " +
                        (exe_dir() / "overlay_toolchain").string() + " (overlay gaps -> interpreter)\n"));
    EXPECT_FALSE(out_has("overlay autocompile enabled"));
    EXPECT_FALSE(overlay_autocapture_enabled());
    // The tier stays tcc although no command could be built; the gaps are then left to the
    // interpreter.
    EXPECT_EQ(code_provider_tier(), OVERLAY_TIER_TCC);
    EXPECT_EQ(autocompile_command_argc(), 0);
}

// The bundled toolchain's command is an argument vector: a path full of a
// shell's metacharacters is one argument, byte for byte.
TEST_F(OverlayWorkerTest, BundledToolchainCommandIsAnArgumentVector)
{
    make_toolchain();
    // The folder name holds spaces, quotes, a variable, backquotes, a backslash and a command
    // substitution. If the command passed through a shell string, at least one of these would
    // change or split the argument.
    const std::string odd = "caps \"q\" $HOME `x` \\b;$(id)";
    set_env("PSX_OVERLAY_CAPTURES", (root() / odd / "c.json").c_str());
    inputs_.backend_request = "tcc";
    inputs_.game_config_file = "/g/game.toml";
    ASSERT_EQ(run_worker(), 0) << err_;
    const fs::path capture = root() / odd / "c.json";
    const fs::path tc = exe_dir() / "overlay_toolchain";
    // The whole vector is compared, so order counts as well. No state folder is set in these
    // inputs, which puts the cache beside the executable.
    const std::vector<std::string> expected = {(tc / "python/bin/python3").string(),
                                               (tc / "compile_overlays.py").string(),
                                               "--captures", capture.string(),
                                               "--game-toml", "/g/game.toml",
                                               "--recompiler", (tc / "korvane-game").string(),
                                               "--runtime-include", (tc / "include").string(),
                                               "--project-root", tc.string(),
                                               "--out-dir", (exe_dir() / "cache").string(),
                                               "--compiler", "tcc",
                                               "--tcc", (tc / "tcc/tcc").string()};
    EXPECT_EQ(configured_command(), expected);
    EXPECT_STREQ(autocompile_working_dir(), (root() / "project").c_str());
    EXPECT_TRUE(out_has("korvane: tcc tier using bundled toolchain (" + tc.string() + ")\n"));
    EXPECT_TRUE(out_has("korvane: overlay autocompile enabled (tcc); cache=" + (exe_dir() / "cache").string() +
                        "; captures=" + capture.string() + "\n"));
    EXPECT_TRUE(overlay_autocapture_enabled());
}

TEST_F(OverlayWorkerTest, EnvironmentSwitchesOfTheCompileCommand)
{
    inputs_.gcc_command = "make overlays";
    inputs_.has_gcc_command = true;
    inputs_.backend_request = "gcc";
    using Args = std::vector<std::string>;
    struct Case {
        const char *cmd, *off, *cwd;
        Args command;     // the configured arguments, empty when not configured
        const char *dir;  // relative to root(), or absolute
        bool disabled_line;
    };
    // The off switch goes by a leading zero: "0" and "01" both leave compiling on, while "yes" and
    // "1" turn it off. Reading the value as a number would get "01" and "yes" wrong.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, {"make", "overlays"}, "project", false},
        {"custom build", nullptr, "/work/dir", {"custom", "build"}, "/work/dir", false},
        {nullptr, "0", nullptr, {"make", "overlays"}, "project", false},
        {nullptr, "01", nullptr, {"make", "overlays"}, "project", false},
        {nullptr, "yes", nullptr, {}, "", true},
        {"custom build", "1", nullptr, {}, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cmd ? c.cmd : "-") + "/" + (c.off ? c.off : "-"));
        // Without this reset, a disabled case could still find the command and folder configured
        // by the case before it.
        overlay_services_reset();
        set_env("PSX_OVERLAY_AUTOCOMPILE_CMD", c.cmd);
        set_env("PSX_OVERLAY_AUTOCOMPILE_OFF", c.off);
        set_env("PSX_OVERLAY_AUTOCOMPILE_CWD", c.cwd);
        ASSERT_EQ(run_worker(), 0);
        EXPECT_EQ(configured_command(), c.command);
        // An absolute folder is expected unchanged and an empty one means that none was
        // configured; the rest are joined to the root.
        const std::string dir = c.dir[0] == '/' || !*c.dir ? std::string(c.dir) : (root() / c.dir).string();
        EXPECT_EQ(autocompile_working_dir(), dir);
        EXPECT_EQ(out_has("korvane: overlay autocompile disabled by environment\n"), c.disabled_line);
        // The override is announced even when the off switch then disables compiling, so the last
        // case prints both lines.
        EXPECT_EQ(out_has("korvane: overlay autocompile command overridden by environment\n"), c.cmd != nullptr);
    }
}

TEST_F(OverlayWorkerTest, HistoryFolderIsCreatedUnderTheProjectRoot)
{
    inputs_.capture_history = true;
    inputs_.capture_persist_dir = "evidence/history";
    ASSERT_EQ(run_worker(), 0);
    EXPECT_TRUE(fs::is_directory(root() / "project/evidence/history"));

    // A file in place of the parent makes the history folder impossible to create. That is
    // reported but does not end start-up, so the exit code stays 0.
    write_text("project/flat", "");
    inputs_.capture_persist_dir = "flat/history";
    ASSERT_EQ(run_worker(), 0);
    EXPECT_EQ(err_.rfind("korvane: cannot create overlay capture history " +
                             (root() / "project/flat/history").string() + ": ",
                         0),
              0u)
        << err_;
}

// A capture path the service refuses, with a default that is refused too,
// ends start-up.
TEST_F(OverlayWorkerTest, CapturePathRefusedTwiceFailsStartUp)
{
    // Each name of 250 characters fits the usual limit of 255 for one component, so the folders
    // can be created, while the whole path passes 750 characters.
    const fs::path deep = root() / std::string(250, 'a') / std::string(250, 'b') / std::string(250, 'c');
    fs::create_directories(deep);
    // Moving the executable into the deep folder makes the default path too long as well, so the
    // fallback cannot rescue the run.
    exe_text_ = (deep / "korvane").string();
    inputs_.argv0 = exe_text_.c_str();
    set_env("PSX_OVERLAY_CAPTURES", (deep / "c.json").c_str());
    EXPECT_EQ(run_worker(), 1);
    // The first message comes from refusing a path, the second from giving up once the default has
    // been refused too.
    EXPECT_NE(err_.find("korvane: overlay capture path is too long ("), std::string::npos);
    EXPECT_NE(err_.find("korvane: overlay cache init failed: overlay capture path exceeds runtime limit\n"),
              std::string::npos);

    // A usable first choice needs no default.
    set_env("PSX_OVERLAY_CAPTURES", (root() / "ok.json").c_str());
    // argv0 still points into the deep folder, so success here shows that the unusable default was
    // not needed.
    EXPECT_EQ(run_worker(), 0);
}

// A configured command is split as a shell splits words and no further: the
// text that a shell would run as a second command stays plain arguments.
TEST(SplitCommandWords, SplitsLikeAShellWithoutExpandingAnything)
{
    using Args = std::vector<std::string>;
    // Inside double quotes a backslash escapes a quote or a dollar sign but stays before q, so \q
    // keeps both characters. Empty quotes make an empty word on their own and vanish inside one,
    // as in a''b giving ab. An open quote or a trailing backslash is an error.
    struct Case {
        const char *text;
        bool ok;
        Args words;
    } cases[] = {
        {"make overlays", true, {"make", "overlays"}},
        {"  python3\tcompile.py  \n--out  x ", true, {"python3", "compile.py", "--out", "x"}},
        {"python3 tools/compile_overlays.py --out $(rm -rf ~)", true,
         {"python3", "tools/compile_overlays.py", "--out", "$(rm", "-rf", "~)"}},
        {"a;b | c && d > e", true, {"a;b", "|", "c", "&&", "d", ">", "e"}},
        {"'/my dir/py' \"x \\\"y\\\" \\$z \\q\" w\\ v", true, {"/my dir/py", "x \"y\" $z \\q", "w v"}},
        {"'' \"\" a''b", true, {"", "", "ab"}},
        {"", true, {}},
        {"   ", true, {}},
        {"unclosed 'quote", false, {}},
        {"unclosed \"quote", false, {}},
        {"trailing\\", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The old content shows both outcomes: a failed split must leave it alone, while a
        // successful one must replace it, even with an empty list for blank text.
        Args words = {"untouched"};
        EXPECT_EQ(split_command_words(c.text, words), c.ok);
        EXPECT_EQ(words, c.ok ? c.words : Args{"untouched"});
    }
}

}  // namespace
