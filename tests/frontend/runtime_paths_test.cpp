// Runtime file locations: the executable folder, upward searches and their
// ownership rule, the sidecar caches and path values split by the shell.
#include "launch_fixture.h"

#include "frontend/runtime_paths.h"

#include <vector>

namespace fs = std::filesystem;
using launch_fixture::LaunchTest;

namespace {

// Checks how the program finds its files, using real files and folders under the fixture's root.
// Each test writes a small tree, sets the current folder or APPIMAGE where that matters, and
// compares the returned path with the expected one. An empty path stands for "not found" in the
// searches and in the cache reads. Table-driven tests reuse one tree for all their rows, so each
// row sets what it depends on before it checks.
class RuntimePathsTest : public LaunchTest {};

TEST_F(RuntimePathsTest, ExecutableFolderPrefersAppImageThenArgv0)
{
    change_dir(root());
    EXPECT_EQ(exe_dir_from_argv(argv0().c_str()), exe_dir());
    // The result is the full current folder, not ".", which comes back only for a null or empty
    // argv[0].
    EXPECT_EQ(exe_dir_from_argv("korvane"), root());  // a bare name: the current folder
    EXPECT_EQ(exe_dir_from_argv(nullptr), fs::path("."));
    EXPECT_EQ(exe_dir_from_argv(""), fs::path("."));
    // The AppImage file is not created here: the folder is taken from the variable's text, and it
    // wins even over a null argv[0].
    set_env("APPIMAGE", (root() / "dist" / "Game.AppImage").c_str());
    EXPECT_EQ(exe_dir_from_argv(argv0().c_str()), root() / "dist");
    EXPECT_EQ(exe_dir_from_argv(nullptr), root() / "dist");
    // An empty value counts as unset, so argv[0] decides again.
    set_env("APPIMAGE", "");
    EXPECT_EQ(exe_dir_from_argv(argv0().c_str()), exe_dir());
}

TEST_F(RuntimePathsTest, FindUpwardReturnsTheAncestorAndStartsAtAFilesFolder)
{
    write_text("a/game.toml", "");
    const fs::path start = write_text("a/b/c/file.txt", "");
    EXPECT_EQ(find_upward(root() / "a/b/c", "game.toml"), root() / "a");
    EXPECT_EQ(find_upward(start, "game.toml"), root() / "a");
    // A start that does not exist still works: the search climbs from it to a/game.toml.
    EXPECT_EQ(find_upward(root() / "a/b/c/missing", "game.toml"), root() / "a");
    EXPECT_TRUE(find_upward(root() / "a/b/c", "no-such-file.toml").empty());
    // The root is tried last.
    EXPECT_EQ(find_upward(root() / "a/b", fs::path("proc") / "self"), fs::path("/"));
}

// A file in a folder others may write to could have been planted there.
TEST_F(RuntimePathsTest, UpwardSearchSkipsFilesOthersCouldHavePlanted)
{
    const fs::path shared = root() / "shared";
    write_text("shared/game.toml", "");
    write_text("shared/deep/x", "");
    const fs::path start = shared / "deep";

    struct Case {
        const char *what;
        fs::perms folder;
        fs::perms file;
        bool found;
    };
    // Against the first row, each later row loosens the mode of just the folder or just the file,
    // so either one alone is enough to reject the hit. The sticky bit in 01777 does not make a
    // shared folder acceptable.
    const Case cases[] = {
        {"private folder and file", fs::perms(0755), fs::perms(0644), true},
        {"world-writable folder", fs::perms(0777), fs::perms(0644), false},
        {"sticky shared folder", fs::perms(01777), fs::perms(0644), false},
        {"group-writable file", fs::perms(0755), fs::perms(0664), false},
        {"world-writable file", fs::perms(0755), fs::perms(0646), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Modes are set outright for each row, so neither the umask nor the previous row affects
        // the result.
        fs::permissions(shared, c.folder);
        fs::permissions(shared / "game.toml", c.file);
        EXPECT_EQ(find_upward(start, "game.toml") == shared, c.found);
        // The executable path names no real file; only its folder matters, as the place the upward
        // search starts from. The same ownership rule has to hold through this entry point.
        EXPECT_EQ(resolve_existing_runtime_path("game.toml", (start / "korvane").c_str()).empty(), !c.found);
        // BIOS images are matched by CRC-32 later: their search takes any hit.
        EXPECT_EQ(find_upward(start, "game.toml", UpwardTrust::Any), shared);
    }
    fs::permissions(shared, fs::perms(0755));
}

TEST_F(RuntimePathsTest, ExistingRuntimePathOrder)
{
    const std::string exe = argv0();
    write_text("work/settings.toml", "cwd");
    write_text("app/settings.toml", "exe");
    write_text("app/input.ini", "");
    write_text("game.toml", "");
    change_dir(root() / "work");

    // settings.toml exists in both folders, and the current folder wins over the executable's.
    // input.ini below is only beside the program, and game.toml only in a folder above.
    EXPECT_EQ(resolve_existing_runtime_path("settings.toml", exe.c_str()), root() / "work/settings.toml");
    EXPECT_EQ(resolve_existing_runtime_path("input.ini", exe.c_str()), root() / "app/input.ini");
    EXPECT_EQ(resolve_existing_runtime_path("game.toml", exe.c_str()), root() / "game.toml");
    // A missing absolute path is not looked for elsewhere.
    EXPECT_TRUE(resolve_existing_runtime_path((root() / "elsewhere" / "input.ini").c_str(), exe.c_str()).empty());
    EXPECT_TRUE(resolve_existing_runtime_path("nowhere.toml", exe.c_str()).empty());
    EXPECT_TRUE(resolve_existing_runtime_path(nullptr, exe.c_str()).empty());
    EXPECT_TRUE(resolve_existing_runtime_path("", exe.c_str()).empty());
}

TEST_F(RuntimePathsTest, SidecarReadsTheFirstLineOnly)
{
    const std::string exe = argv0();
    struct Case {
        const char *text;
        const char *path;
    };
    // Line ends, CR included, are stripped but inner spaces stay. A blank first line means no
    // path, even when a second line holds one.
    const Case cases[] = {
        {"/games/bios/scph1001.bin\r\n", "/games/bios/scph1001.bin"},
        {"/games/a b.cue\n/games/disc2.cue\n", "/games/a b.cue"},
        {"/games/x.cue", "/games/x.cue"},
        {"\n", ""},
        {"\n/games/second-line.cue\n", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        write_text("app/disc.cfg", c.text);
        EXPECT_EQ(read_cached_path(exe.c_str(), "disc.cfg"), fs::path(c.path));
    }
    // bios.cfg has not been written yet: a missing cache reads as an empty path, just like a blank
    // one.
    EXPECT_TRUE(read_cached_path(exe.c_str(), "bios.cfg").empty());

    write_cached_path(exe.c_str(), "bios.cfg", "/roms/with space/SCPH1001.BIN");
    EXPECT_EQ(read_text(exe_dir() / "bios.cfg"), "/roms/with space/SCPH1001.BIN\n");
    // Storing an empty path clears the cache: the file stays, holding a lone newline that reads
    // back as no path.
    write_cached_path(exe.c_str(), "bios.cfg", "");
    EXPECT_EQ(read_text(exe_dir() / "bios.cfg"), "\n");
    EXPECT_TRUE(read_cached_path(exe.c_str(), "bios.cfg").empty());
    // An unwritable place is skipped without a word.
    write_cached_path((root() / "missing-folder" / "korvane").c_str(), "bios.cfg", "/x");
    // The write must not create the missing folder either.
    EXPECT_FALSE(fs::exists(root() / "missing-folder"));
}

TEST_F(RuntimePathsTest, SplitPathArgumentsAreJoinedToTheLongestExistingPath)
{
    // The three names extend one another, so a join that stopped at the first existing file would
    // return "My" and fail the first two rows.
    write_text("My Game.cue", "");
    write_text("My", "");
    write_text("My Game.cue extra part", "");
    // The option values are relative, so whether they exist is judged from the current folder.
    change_dir(root());

    struct Case {
        std::vector<std::string> args;
        int index;       // of the option
        std::string value;
        int resume;      // index after the call
    };
    // resume is the index of the last argument used. In the second row "My Game.cue extra" does
    // not exist, yet the join goes on to "My Game.cue extra part" and ends at 5. When no join
    // exists, as with "Missing", the first word is returned unchanged and the index moves by one.
    // Words starting with "--" stay out of the value.
    const Case cases[] = {
        {{"korvane", "--disc", "My", "Game.cue", "--no-launcher"}, 1, "My Game.cue", 3},
        {{"korvane", "--disc", "My", "Game.cue", "extra", "part"}, 1, "My Game.cue extra part", 5},
        {{"korvane", "--disc", "Missing", "Thing.cue", "--no-launcher"}, 1, "Missing", 2},
        {{"korvane", "--disc", "My", "--headless"}, 1, "My", 2},
        {{"korvane", "--bios", "/abs/none.bin"}, 1, "/abs/none.bin", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // This argv has no closing null pointer, so the call must keep to the count it is given.
        std::vector<char *> argv;
        for (const std::string &a : c.args)
            argv.push_back(const_cast<char *>(a.c_str()));
        // The call advances the index through a reference, so it gets a copy and the row stays as
        // written.
        int index = c.index;
        const char *value = join_path_argument(argv.data(), static_cast<int>(argv.size()), index);
        EXPECT_STREQ(value, c.value.c_str());
        EXPECT_EQ(index, c.resume);
    }
}

}  // namespace
