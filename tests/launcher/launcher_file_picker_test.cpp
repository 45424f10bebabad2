// The file pickers: the choice between the desktop dialog (a stub zenity)
// and the built-in browser, the browser's start folder, filter, Up rule and
// listing, what each kind applies, and the browser as it is drawn and used.
#include "launcher/launcher_file_picker.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_save_panel.h"
#include "launcher_fixture.h"
#include "launcher_model_fixture.h"
#include "mods/launcher_mod_provider.h"
#include "scoped_env.h"
#include "screens_fixture.h"
#include "stub_dialog.h"
#include "temp_cwd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using launcher_test::built_model;
using launcher_test::has_text;
using launcher_test::psx_game_info;
using launcher_test::run_unprivileged;
using launcher_test::StubZenity;
using launcher_test::zero_settings;

namespace {

// The browser and the desktop dialog take such a list as a pointer and a count, so the 2, 5 and 3
// passed in the calls below must follow the lengths of these arrays. A pattern added here without
// raising the count would be ignored.
const char *const kBiosPatterns[] = {"*.bin", "*.rom"};
const char *const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car"};
const char *const kPickerCardPatterns[] = {"*.mcd", "*.mcr", "*.mc"};

// The parent folders are made first because a stream cannot create them. An existing file is
// overwritten, and the default text keeps the file from being empty.
void touch(const fs::path &path, const std::string &text = "x")
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Every test starts and ends with a closed browser of a fresh record.
struct PickerState {
    PickerState() { reset(); }
    ~PickerState() { reset(); }
    // The browser keeps its state in globals that opening, drawing and applying all share.
    // Assigning a new record clears the folder, selection, filter and message together, but the
    // slot targets and the pick buffer live outside that record and need their own reset. A target
    // of -1 means that no slot has asked for a file.
    static void reset()
    {
        g_rom_picker = BuiltinRomPicker();
        g_disc_slot_target = -1;
        g_memcard_slot_target = -1;
        g_pick_buf[0] = '\0';
    }
};

// Writes the filter straight into the shared record, so matching and listing can be tried without
// opening the browser, which would also choose a folder and a title.
void set_patterns(std::vector<std::string> patterns)
{
    g_rom_picker.patterns = std::move(patterns);
}

}  // namespace

struct MatchCase {
    std::vector<std::string> patterns;
    const char *path;
    bool accepted;
};

// A leading "*" makes the rest of the pattern an ending to look for; without it the whole file
// name must be equal. With "*.bin", the name "bios.bin.txt" fails because its last four characters
// are ".txt". "*", "*.*" and an empty pattern accept every name, which is why "*.*" takes a name
// without a dot.
TEST(BuiltinPickerMatches, FileNamesPassThePatternsByTheirEndWithoutCase)
{
    PickerState state;
    const std::vector<std::string> bios = {"*.bin", "*.rom"};
    const MatchCase cases[] = {
        {bios, "/bios/SCPH1001.BIN", true},
        {bios, "bios.Rom", true},
        {bios, "/bios/bios.bin.txt", false},
        {bios, "/bios.bin/readme", false},   // the folder's name does not count
        {bios, "/bios/folder.bin/", false},  // a trailing separator leaves no name
        {{"*.*"}, "/d/no_extension", true},
        {{"*"}, "/d/anything.at.all", true},
        {{}, "/d/anything.at.all", true},   // an empty list accepts every file
        {{"*.cue", ""}, "/d/x.txt", true},  // so does an empty pattern
        {{"*.BIN"}, "game.bin", true},      // the pattern's case does not count either
        {{"x"}, "/d/X", true},              // one character: the whole name
        {{"x"}, "/d/xx", false},
        {{"*ab"}, "/d/ab", true},           // the name may be exactly the rest
        {{"*ab"}, "/d/b", false},
        {{"?.bin"}, "/d/a.bin", false},     // "?" is an ordinary character
        {{"?.bin"}, "/d/?.bin", true},
        {{"a*b"}, "/d/axxb", false},        // so is a "*" that does not lead
        {{"a*b"}, "/d/A*B", true},
        {{"game.cue"}, "/d/GAME.CUE", true},
    };
    for (const MatchCase &c : cases) {
        SCOPED_TRACE(c.path);
        // builtin_picker_matches takes only the path and reads its patterns from the shared
        // record, so they are set anew for each case.
        set_patterns(c.patterns);
        EXPECT_EQ(builtin_picker_matches(c.path), c.accepted);
        // The desktop dialog's answer is held to the same filter.
        std::vector<const char *> patterns;
        // The pointers refer to strings owned by the case, which outlives the call. The empty list
        // arrives as a count of zero and must also accept every file.
        for (const std::string &p : c.patterns)
            patterns.push_back(p.c_str());
        EXPECT_EQ(launcher_file_matches_patterns(c.path, patterns.data(), static_cast<int>(patterns.size())) != 0,
                  c.accepted);
    }
}

// The rule works on the text alone, and none of these folders is created. "/home/player/" loses
// only its empty last part, so it takes a second Up to reach "/home", while the doubled separator
// in "/home//player" goes in one step.
TEST(BuiltinPickerParent, UpDropsTheLastComponentAndStaysInTheRoot)
{
    const struct {
        const char *folder, *parent;
    } cases[] = {
        {"/", "/"},
        {"/home", "/"},
        {"/home/player", "/home"},
        {"/home/player/", "/home/player"}, // a trailing separator is an empty last part
        {"/home//player", "/home"},
        {"relative/games", "relative"},
        {"games", ""}, // no parent: Up does nothing
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(builtin_picker_parent(c.folder), c.parent);
    }
}

namespace {

class BuiltinPickerFiles : public ::testing::Test {
protected:
    fs::path at(const char *relative) const { return cwd_.dir() / relative; }
    // The listing's texts as the rows show them.
    static std::vector<std::string> names(const std::vector<PickerEntry> &entries)
    {
        // Folds the type and the last component of each entry into one text, so a single
        // comparison checks the contents, the order and which entries count as folders.
        std::vector<std::string> out;
        for (const PickerEntry &e : entries)
            out.push_back((e.is_dir ? "[Folder] " : "") + fs::path(e.path).filename().string());
        return out;
    }

    TempCwd cwd_;
    PickerState state_;
};

}  // namespace

TEST_F(BuiltinPickerFiles, ListingKeepsFoldersAndMatchingFilesFoldersFirstByLowerCasedName)
{
    // This folder's name would pass the disc patterns and that of "zeta" would not. Both must be
    // listed as folders, since the filter applies to files only.
    fs::create_directories(at("games/disc.bin"));
    fs::create_directories(at("games/zeta"));
    touch(at("games/b.cue"));
    // The capital letter tests the sort key. By plain character codes "C.bin" would come before
    // "a.cue"; by lower-cased names it follows "b.cue".
    touch(at("games/C.bin"));
    touch(at("games/a.cue"));
    touch(at("games/a.cue.cue"));
    touch(at("games/notes.txt"));
    // A link is listed as what it points to: "linked.bin" among the files and "dirlink" among the
    // folders. The broken link has nothing to point to and is left out, although its name passes
    // the filter, and it raises no message.
    fs::create_symlink(at("games/C.bin"), at("games/linked.bin"));
    fs::create_symlink(at("games/zeta"), at("games/dirlink"));
    fs::create_symlink(at("games/missing.bin"), at("games/broken.bin")); // its type cannot be read
    // The two pointers are taken as the start and end of a range, which gives the five disc
    // patterns and not a list of two.
    set_patterns({kDiscPatterns, kDiscPatterns + 5});
    char message[256] = "";
    const std::vector<PickerEntry> entries = builtin_picker_list(at("games").c_str(), message, sizeof message);
    const std::vector<std::string> want = {"[Folder] dirlink", "[Folder] disc.bin", "[Folder] zeta", "a.cue",
                                           "a.cue.cue", "b.cue", "C.bin", "linked.bin"};
    EXPECT_EQ(names(entries), want);
    EXPECT_STREQ(message, "");
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].path, at("games").string() + "/dirlink") << "full paths";

    // A folder path with its separator gives the same paths.
    const std::string slashed = at("games").string() + "/";
    EXPECT_EQ(builtin_picker_list(slashed.c_str(), message, sizeof message)[0].path, entries[0].path);
}

TEST_F(BuiltinPickerFiles, AFolderThatCannotBeOpenedListsNothingAndSaysSoOnce)
{
    // A plain file cannot be opened as a folder, so it must give the same result as a name that
    // does not exist.
    touch(at("plain.txt"));
    for (const char *folder : {"missing", "plain.txt"}) {
        SCOPED_TRACE(folder);
        char message[256] = "";
        EXPECT_TRUE(builtin_picker_list(at(folder).c_str(), message, sizeof message).empty());
        EXPECT_STREQ(message, "Unable to open this folder.");
        // The listing writes its message only when none is shown yet. This keeps the more exact
        // message from the folder field on screen while the same bad folder is listed again in
        // later frames.
        char shown[256] = "That folder does not exist or cannot be opened.";
        builtin_picker_list(at(folder).c_str(), shown, sizeof shown);
        EXPECT_STREQ(shown, "That folder does not exist or cannot be opened.") << "a shown message stays";
    }
}

TEST_F(BuiltinPickerFiles, AFolderWithoutReadPermissionListsEmptyWithoutAMessage)
{
    touch(at("locked/game.cue"));
    // The mode 0300 has no read bit for anyone, so the names in the folder cannot be read. The
    // enclosing temporary folder is opened to all, because otherwise the unprivileged user might
    // not even reach this one and the test would measure something else.
    ASSERT_EQ(chmod(at("locked").c_str(), 0300), 0);
    ASSERT_EQ(chmod(cwd_.dir().c_str(), 0755), 0);
    const std::string folder = at("locked").string();
    // The check runs without root's rights, since root may read a folder whatever its mode. The
    // function reports through its return value, 0 for an empty list without a message and 1
    // otherwise, and a separate code tells that the rights could not be dropped.
    const int status = run_unprivileged([&folder] {
        char message[256] = "";
        const bool empty = builtin_picker_list(folder.c_str(), message, sizeof message).empty();
        return empty && message[0] == '\0' ? 0 : 1;
    });
    // GTEST_SKIP leaves the test at once, so the permission is restored before it; a locked folder
    // would otherwise stay behind for the cleanup.
    chmod(at("locked").c_str(), 0755);
    if (status == launcher_test::kCannotDropPrivileges)
        GTEST_SKIP() << "running as root and cannot switch to an unprivileged user to test a permission";
    EXPECT_EQ(status, 0);
}

namespace {

class BuiltinPickerOpen : public BuiltinPickerFiles {
protected:
    // The model is built from the fixture's own records, so a test that wants other game
    // information, such as a list of discs, has to change info_ before calling this.
    std::unique_ptr<LauncherModel> model() { return built_model(&settings_, &info_); }

    TelvarLauncherCSettings settings_ = zero_settings();
    TelvarLauncherCGameInfo info_ = psx_game_info();
    // Both variables can decide the start folder. They are unset here so that the result does not
    // depend on the environment the tests run in, and a test that needs one sets it in an inner
    // scope.
    ScopedEnv hint_{"TELVAR_DISC_HINT", nullptr};
    ScopedEnv appimage_{"TELVAR_APPIMAGE_PATH", nullptr};
};

}  // namespace

TEST_F(BuiltinPickerOpen, TheBiosPickerStartsInTheFolderOfTheCurrentBiosWithItSelected)
{
    touch(at("bios/SCPH1001.BIN"));
    auto m = model();
    // The path is written straight into the settings and not through a picker, so opening has to
    // find the current BIOS by itself. The folder and the selection checked below are both derived
    // from this one path.
    std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", at("bios/SCPH1001.BIN").c_str());
    open_builtin_file_picker(m.get(), BuiltinPickerKind::BiosFile, nullptr, kBiosPatterns, 2,
                             "BIOS image (.bin .rom)", false);
    const BuiltinRomPicker &p = g_rom_picker;
    EXPECT_TRUE(p.open);
    EXPECT_FALSE(p.embed_in_wizard);
    EXPECT_TRUE(p.focus_file_field);
    EXPECT_EQ(p.kind, BuiltinPickerKind::BiosFile);
    EXPECT_STREQ(p.title, "Select BIOS file");
    EXPECT_STREQ(p.folder, at("bios").c_str());
    EXPECT_STREQ(p.selected, at("bios/SCPH1001.BIN").c_str());
    EXPECT_EQ(p.patterns, (std::vector<std::string>{"*.bin", "*.rom"}));
    EXPECT_EQ(p.filter_label, "BIOS image (.bin .rom)");
}

// Each case takes away or breaks the earlier sources and names the one that must step in. In the
// disc slot case an existing image and both variables are set, yet the folder is the AppImage's
// and nothing is selected, so neither the image nor the disc hint counts for that kind.
TEST_F(BuiltinPickerOpen, StartFolderFallsFromTheKindsFileToTheHintsThenHomeThenTheWorkingFolder)
{
    touch(at("games/game.cue"));
    touch(at("hint/other.cue"));
    touch(at("app/korvane.AppImage"));
    fs::create_directories(at("home"));
    auto m = model();
    ScopedEnv home("HOME", at("home").c_str());
    struct Case {
        const char *what;
        BuiltinPickerKind kind;
        LauncherModel *model;
        const char *image, *hint, *appimage, *home;
        fs::path folder;
        std::string selected;
    };
    // The working folder is absolute, while the other expected folders may be given relative to
    // the temporary folder. The comparison below accepts both forms.
    const std::string cwd = cwd_.dir().string();
    const Case cases[] = {
        {"the current image", BuiltinPickerKind::GameImage, m.get(), "games/game.cue", "hint/other.cue", nullptr,
         nullptr, "games", "games/game.cue"},
        {"a missing image gives way to the hint", BuiltinPickerKind::GameImage, m.get(), "games/gone.cue",
         "hint/other.cue", nullptr, nullptr, at("hint"), at("hint/other.cue")},
        {"the hint without a model", BuiltinPickerKind::GameImage, nullptr, nullptr, "hint/other.cue", nullptr, nullptr,
         at("hint"), at("hint/other.cue")},
        {"a disc slot has no file of its own", BuiltinPickerKind::DiscSlot, m.get(), "games/game.cue",
         "hint/other.cue", "app/korvane.AppImage", nullptr, at("app"), ""},
        {"the AppImage's folder must exist", BuiltinPickerKind::ModPackageFile, m.get(), nullptr, nullptr,
         "gone/korvane.AppImage", nullptr, at("home"), ""},
        {"HOME is taken without a test, then found missing", BuiltinPickerKind::ToolchainZip, m.get(), nullptr,
         nullptr, nullptr, "nowhere", cwd, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The model is shared by all the cases, so the image of an earlier case must be removed or
        // it would decide the folder of the next.
        m->image_path[0] = '\0';
        if (c.image)
            std::snprintf(m->image_path, sizeof m->image_path, "%s", at(c.image).c_str());
        ScopedEnv hint("TELVAR_DISC_HINT", c.hint ? at(c.hint).c_str() : nullptr);
        ScopedEnv appimage("TELVAR_APPIMAGE_PATH", c.appimage ? at(c.appimage).c_str() : nullptr);
        // A case that names no HOME gets the existing "home" folder, so only the case with
        // "nowhere" can fall through to the working folder.
        ScopedEnv home_override("HOME", c.home ? at(c.home).c_str() : at("home").c_str());
        open_builtin_file_picker(c.model, c.kind, nullptr, nullptr, 0, nullptr, true);
        const fs::path want = c.folder.is_absolute() ? c.folder : at(c.folder.c_str());
        EXPECT_EQ(fs::path(g_rom_picker.folder), want);
        EXPECT_EQ(std::string(g_rom_picker.selected),
                  c.selected.empty() ? "" : (fs::path(c.selected).is_absolute() ? c.selected : at(c.selected.c_str()).string()));
        EXPECT_TRUE(g_rom_picker.embed_in_wizard);
    }
    // Without HOME: the working folder.
    ScopedEnv no_home("HOME", nullptr);
    open_builtin_file_picker(m.get(), BuiltinPickerKind::DiscSlot, nullptr, nullptr, 0, nullptr, false);
    EXPECT_EQ(std::string(g_rom_picker.folder), cwd);
}

// The bare name exists only relative to the working folder. It is kept as it stands in the
// selection, but it has no folder part, so the browser shows the full path of the working folder
// instead of an empty one.
TEST_F(BuiltinPickerOpen, ARelativeCurrentFileIsSelectedAsItIsInTheWorkingFolder)
{
    touch(at("toolchain.zip"));
    auto m = model();
    std::snprintf(m->toolchain_zip_path, sizeof m->toolchain_zip_path, "toolchain.zip");
    open_builtin_file_picker(m.get(), BuiltinPickerKind::ToolchainZip, nullptr, nullptr, 0, nullptr, false);
    EXPECT_STREQ(g_rom_picker.selected, "toolchain.zip");
    EXPECT_EQ(std::string(g_rom_picker.folder), cwd_.dir().string());
}

TEST_F(BuiltinPickerOpen, TitlesPatternsAndLabelAreTheCallersAndEachOpeningStartsAfresh)
{
    const struct {
        BuiltinPickerKind kind;
        const char *title, *want;
    } cases[] = {
        {BuiltinPickerKind::GameImage, nullptr, "Select game file"},
        {BuiltinPickerKind::BiosFile, "", "Select BIOS file"},
        {BuiltinPickerKind::ToolchainZip, nullptr, "Select toolchain zip"},
        {BuiltinPickerKind::DiscSlot, nullptr, "Select game file"},
        {BuiltinPickerKind::ModPackageFile, nullptr, "Install Mod Package"},
        {BuiltinPickerKind::GameImage, "Select Disc 2", "Select Disc 2"},
    };
    // A null title and an empty one both fall back to the text of the kind. The model is null as
    // well, which opening must accept.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want);
        open_builtin_file_picker(nullptr, c.kind, c.title, nullptr, 0, nullptr, false);
        EXPECT_STREQ(g_rom_picker.title, c.want);
    }
    // Of 200 characters the title keeps 95. The null in the middle of the pattern list is skipped
    // and does not end the list, so three entries give two patterns and "*" is still taken.
    const std::string long_title(200, 't');
    const char *const patterns[] = {"*.psxmod", nullptr, "*"};
    // An old message and selection are planted so that their absence afterwards shows that opening
    // clears them. With no model there is no current file that could fill the selection again.
    std::snprintf(g_rom_picker.message, sizeof g_rom_picker.message, "old message");
    std::snprintf(g_rom_picker.selected, sizeof g_rom_picker.selected, "old selection");
    open_builtin_file_picker(nullptr, BuiltinPickerKind::ModPackageFile, long_title.c_str(), patterns, 3, nullptr,
                             false);
    EXPECT_EQ(std::string(g_rom_picker.title), long_title.substr(0, 95));
    EXPECT_EQ(g_rom_picker.patterns, (std::vector<std::string>{"*.psxmod", "*"}));
    EXPECT_EQ(g_rom_picker.filter_label, "");
    EXPECT_STREQ(g_rom_picker.message, "");
    EXPECT_STREQ(g_rom_picker.selected, "");
}

namespace {

// The provider's callbacks are plain functions, so the answers they give and the path they receive
// pass through these globals. A test sets the answers before it applies a file and reads the path
// afterwards.
int32_t provider_install_result = 0;
const char *provider_error_text = "";
std::string provider_installed;

int32_t fake_install(void *, const char *path)
{
    provider_installed = path;
    return provider_install_result;
}
const char *fake_error(void *) { return provider_error_text; }

}  // namespace

TEST_F(BuiltinPickerOpen, EachKindAppliesTheChosenFileToItsOwnPlace)
{
    // The discs must be in place before the model is built from info_. Slots count from zero, so
    // the target 1 used further down means "Disc 2".
    const TelvarLauncherCDisc discs[] = {{1, "Disc 1", "disc1.cue"}, {2, "Disc 2", "disc2.cue"}};
    info_.discs = discs;
    info_.disc_count = 2;
    touch(at("games/game.cue"));
    touch(at("bios/SCPH1001.BIN"));
    auto m = model();

    // The kind is set by hand without opening the browser, because applying a file looks only at
    // the kind in the shared record, and for slots at the target.
    g_rom_picker.kind = BuiltinPickerKind::GameImage;
    apply_builtin_picker_selection(m.get(), at("games/game.cue").c_str());
    EXPECT_STREQ(m->image_path, at("games/game.cue").c_str());

    g_rom_picker.kind = BuiltinPickerKind::BiosFile;
    apply_builtin_picker_selection(m.get(), at("bios/SCPH1001.BIN").c_str());
    EXPECT_STREQ(m->settings.bios_path, at("bios/SCPH1001.BIN").c_str());

    g_rom_picker.kind = BuiltinPickerKind::ToolchainZip;
    // An old status is planted because choosing a toolchain must also clear the line that asked
    // for one. The test never creates this archive, so the path is taken over as it is given.
    std::snprintf(m->status_message, sizeof m->status_message, "Select a cmake-clang-v1 toolchain zip");
    apply_builtin_picker_selection(m.get(), "/dl/cmake-clang-v1.zip");
    EXPECT_STREQ(m->toolchain_zip_path, "/dl/cmake-clang-v1.zip");
    EXPECT_STREQ(m->status_message, "");

    // A disc slot result without a target applies nothing; with one it
    // sets that disc and the target is spent.
    g_rom_picker.kind = BuiltinPickerKind::DiscSlot;
    // Kept as a string of its own; a pointer into the model would follow any change and make the
    // comparisons below prove nothing.
    const std::string first = m->disc_path[0];
    apply_builtin_picker_selection(m.get(), "/d/elsewhere.cue");
    EXPECT_EQ(m->disc_path[0], first);
    EXPECT_STREQ(m->disc_path[1], "");
    EXPECT_EQ(g_disc_slot_target, -1);
    // A target left in place would let a later result, for which no slot had asked, overwrite this
    // disc. That is why it must be back at -1 after one use.
    g_disc_slot_target = 1;
    apply_builtin_picker_selection(m.get(), "/d/second.cue");
    EXPECT_STREQ(m->disc_path[1], "/d/second.cue");
    EXPECT_EQ(m->disc_path[0], first);
    EXPECT_EQ(g_disc_slot_target, -1);
}

// A card result goes to the slot its request named and spends the target:
// Browse's sets the slot's card, New's makes a formatted card under a new
// name but leaves a file with data alone (the panel asks first).
TEST_F(BuiltinPickerOpen, TheCardKindsApplyToTheSlotOfTheirRequest)
{
    touch(at("cards/mine.mcd"), "saves of my own");
    auto m = model();
    // Both card paths are copied so that each step can show that the other slot was left alone.
    const std::string card0 = m->settings.memcard_path[0], card1 = m->settings.memcard_path[1];

    g_rom_picker.kind = BuiltinPickerKind::MemcardFile;
    apply_builtin_picker_selection(m.get(), at("cards/mine.mcd").c_str());
    EXPECT_EQ(m->settings.memcard_path[0], card0) << "no target: nothing applied";
    EXPECT_EQ(m->settings.memcard_path[1], card1);
    g_memcard_slot_target = 1;
    apply_builtin_picker_selection(m.get(), at("cards/mine.mcd").c_str());
    EXPECT_STREQ(m->settings.memcard_path[1], at("cards/mine.mcd").c_str());
    EXPECT_EQ(m->settings.memcard_path[0], card0);
    EXPECT_EQ(g_memcard_slot_target, -1);

    g_rom_picker.kind = BuiltinPickerKind::NewMemcard;
    g_memcard_slot_target = 0;
    apply_builtin_picker_selection(m.get(), at("cards/fresh.mcd").c_str());
    // A PlayStation memory card holds 128 KiB, that is 128 * 1024 = 131072 bytes. The full size
    // shows that a whole card was written and not an empty file.
    EXPECT_EQ(fs::file_size(at("cards/fresh.mcd")), 131072u);
    EXPECT_STREQ(m->settings.memcard_path[0], at("cards/fresh.mcd").c_str());
    EXPECT_EQ(g_memcard_slot_target, -1);
    // The second request names a file that already holds data. The file must keep its text and the
    // slot must keep the new card from the step before, since only the answer to the question may
    // change either.
    g_memcard_slot_target = 0;
    apply_builtin_picker_selection(m.get(), at("cards/mine.mcd").c_str());
    std::ifstream kept(at("cards/mine.mcd"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "saves of my own");
    EXPECT_STREQ(m->settings.memcard_path[0], at("cards/fresh.mcd").c_str()) << "the card waits for the question";
    // The question raised for the existing file is still pending in the save panel, whose state
    // outlives this test, so it is dropped here.
    launcher_save_panel_reset();
}

// "Use selected file" takes an existing file of the patterns; New's browser
// also a name not taken yet in a folder that exists, and nothing else.
TEST_F(BuiltinPickerOpen, NewCardsAcceptANameNotTakenYetInAnExistingFolder)
{
    touch(at("cards/mine.mcd"));
    fs::create_directories(at("cards/folder.mcd"));
    // A link with a missing target looks free to a test that follows links, yet its name is taken.
    // New must therefore refuse it, and Browse refuses it because there is no file to use.
    fs::create_symlink(at("cards/nowhere.mcd"), at("cards/dangling.mcd"));
    const struct {
        const char *path;
        bool browse, create;
    } cases[] = {
        {"cards/mine.mcd", true, true},
        {"cards/fresh.mcd", false, true},
        {"cards/fresh.txt", false, false},
        {"missing/fresh.mcd", false, false},
        {"cards/folder.mcd", false, false},
        {"cards/dangling.mcd", false, false},
        {"cards/", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path = at(c.path).string();
        for (const BuiltinPickerKind kind : {BuiltinPickerKind::MemcardFile, BuiltinPickerKind::NewMemcard}) {
            // Acceptance depends on the kind and the patterns in the shared record, so the browser
            // is opened again for each kind. The same path can then give two answers:
            // "cards/fresh.mcd" is refused by Browse and accepted by New.
            open_builtin_file_picker(nullptr, kind, nullptr, kPickerCardPatterns, 3, nullptr, false);
            EXPECT_EQ(builtin_picker_accepts(path.c_str()), kind == BuiltinPickerKind::NewMemcard ? c.create : c.browse)
                << (kind == BuiltinPickerKind::NewMemcard ? "New" : "Browse");
        }
    }
}

TEST_F(BuiltinPickerOpen, AModPackageIsInstalledThroughTheProviderAndItsAnswerIsTheStatus)
{
    auto m = model();
    g_rom_picker.kind = BuiltinPickerKind::ModPackageFile;
    apply_builtin_picker_selection(m.get(), "/d/pack.psxmod");
    EXPECT_STREQ(m->mod_status, "The mod operation failed.") << "no provider";
    EXPECT_STREQ(m->status_message, "") << "the setup error line is not the mods' status";

    TelvarLauncherCModProvider provider;
    // Zeroing the record leaves every callback null, and only the error callback is filled in.
    // Installing must notice the empty slot instead of calling it, and still ask the provider for
    // its text.
    std::memset(&provider, 0, sizeof provider);
    provider.error = fake_error;
    m->mod_provider = &provider;
    provider_error_text = "no install here";
    apply_builtin_picker_selection(m.get(), "/d/pack.psxmod");
    EXPECT_STREQ(m->mod_status, "no install here") << "a provider without an install slot";

    provider.install = fake_install;
    // On success the error text is ignored, even when an old one is still there. On failure it
    // becomes the status, and an empty one is replaced by the general message.
    const struct {
        int32_t result;
        const char *error, *status;
    } cases[] = {
        {1, "stale error", "Package installed. Changes apply when you press PLAY."},
        {0, "manifest.toml: missing id", "manifest.toml: missing id"},
        {0, "", "The mod operation failed."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        provider_install_result = c.result;
        provider_error_text = c.error;
        // The path is emptied before each run, so finding it filled proves that this run called
        // the provider.
        provider_installed.clear();
        apply_builtin_picker_selection(m.get(), "/d/pack.psxmod");
        EXPECT_EQ(provider_installed, "/d/pack.psxmod");
        EXPECT_STREQ(m->mod_status, c.status);
    }
    // The provider is a local declared after the model and is destroyed first, so the model must
    // not keep pointing to it.
    m->mod_provider = nullptr;
}

TEST_F(BuiltinPickerOpen, TheDesktopDialogIsUsedUnlessTheBuiltInBrowserIsForcedOrNoneCanRun)
{
    touch(at("games/chosen.cue"));
    auto m = model();
    StubZenity zenity(at("bin"));
    // The stub is given the text to answer with and its exit status: 0 for a chosen file and,
    // further down, 1 for a cancelled dialog.
    zenity.answer(at("games/chosen.cue").string(), 0);
    // Forced: the browser opens and the dialog is never run.
    {
        ScopedEnv forced("TELVAR_UI_BUILTIN_FILE_PICKER", "1");
        request_file_picker(m.get(), BuiltinPickerKind::GameImage, "Select Disc", kDiscPatterns, 5, nullptr, false);
        EXPECT_TRUE(g_rom_picker.open);
        EXPECT_EQ(zenity.runs(), 0);
        EXPECT_STREQ(m->image_path, "");
    }
    // Any of the "off" values: the dialog's file is applied by the kind and
    // no browser opens.
    for (const char *off : {"0", "false", "FALSE", "", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(off ? off : "(unset)");
        // The record and the image are reset for each value, so that an open browser or a path
        // left by the round before cannot pass for the result of this one.
        PickerState::reset();
        m->image_path[0] = '\0';
        ScopedEnv value("TELVAR_UI_BUILTIN_FILE_PICKER", off);
        request_file_picker(m.get(), BuiltinPickerKind::GameImage, "Select Disc", kDiscPatterns, 5, nullptr, false);
        EXPECT_FALSE(g_rom_picker.open);
        EXPECT_EQ(g_rom_picker.kind, BuiltinPickerKind::GameImage);
        EXPECT_STREQ(m->image_path, at("games/chosen.cue").c_str());
    }
    // Five values were tried and the dialog ran five times, once for each. The forced request
    // before them added no run.
    const int runs = zenity.runs();
    EXPECT_EQ(runs, 5);

    // Cancelled, or a refused file type: nothing changes and no browser.
    PickerState::reset();
    m->image_path[0] = '\0';
    zenity.answer("", 1);
    request_file_picker(m.get(), BuiltinPickerKind::GameImage, nullptr, kDiscPatterns, 5, nullptr, false);
    // The stub reports success here, but ".txt" is not among the disc patterns. The dialog's
    // answer must be filtered as strictly as the browser's, since a desktop dialog may let the
    // user pick another type.
    zenity.answer(at("games/notes.txt").string(), 0);
    request_file_picker(m.get(), BuiltinPickerKind::GameImage, nullptr, kDiscPatterns, 5, nullptr, false);
    EXPECT_FALSE(g_rom_picker.open);
    EXPECT_STREQ(m->image_path, "");
    // At least two runs were added, so the two requests did reach the dialog and were not dropped
    // early. The check sets a lower bound and not an exact count.
    EXPECT_GT(zenity.runs(), runs + 1);

    // A dialog that cannot run: the browser, of the requested kind.
    zenity.kill_itself();
    request_file_picker(m.get(), BuiltinPickerKind::BiosFile, nullptr, kBiosPatterns, 2, nullptr, true);
    EXPECT_TRUE(g_rom_picker.open);
    EXPECT_TRUE(g_rom_picker.embed_in_wizard);
    EXPECT_EQ(g_rom_picker.kind, BuiltinPickerKind::BiosFile);
}

TEST_F(BuiltinPickerOpen, WithoutADesktopDialogOnThePathTheBrowserOpens)
{
    fs::create_directories(at("empty"));
    // The search path holds nothing but an empty folder, so no dialog program can be found,
    // whatever is installed on the machine. The caller's filter label must still reach the
    // browser.
    ScopedEnv path("PATH", at("empty").c_str());
    auto m = model();
    request_file_picker(m.get(), BuiltinPickerKind::ToolchainZip, nullptr, nullptr, 0, "Toolchain zip archives",
                        false);
    EXPECT_TRUE(g_rom_picker.open);
    EXPECT_EQ(g_rom_picker.filter_label, "Toolchain zip archives");
}

namespace {

// The browser drawn in its own modal from the frame's host, as the frame
// draws it every frame.
class BuiltinBrowserTest : public launcher_test::ScreensTest {
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so the model is built and shut down while
        // the base fixture is ready.
        ScreensTest::SetUp();
        model_ = built_model(&settings_, &info_);
        fs::create_directories(cwd_.dir() / "games/sub");
        touch(cwd_.dir() / "games/b.cue");
        touch(cwd_.dir() / "games/C.bin");
        touch(cwd_.dir() / "games/notes.txt");
    }
    void TearDown() override
    {
        launcher_model_shutdown(model_.get());
        ScreensTest::TearDown();
    }
    fs::path at(const char *relative) const { return cwd_.dir() / relative; }
    void open_in(const char *folder, BuiltinPickerKind kind = BuiltinPickerKind::GameImage)
    {
        // Opening chooses a start folder of its own, so the wanted folder is written over it
        // afterwards. The disc patterns are passed for every kind, which means that differences
        // between kinds in these tests do not come from the filter.
        open_builtin_file_picker(model_.get(), kind, nullptr, kDiscPatterns, 5, "Disc image (.cue .bin .img .iso .car)",
                                 false);
        std::snprintf(g_rom_picker.folder, sizeof g_rom_picker.folder, "%s", at(folder).c_str());
    }
    std::string draw() { return frame([&] { draw_builtin_file_picker_modal(model_.get(), theme_); }); }
    ImGuiWindow *popup() const { return window(popup_name()); }
    // In ImGui the text after "##" is not shown but belongs to the window's name. The part before
    // it is the kind's default title, so these helpers fit browsers opened without a title. Game
    // images and disc slots share the last name.
    const char *popup_name() const
    {
        switch (g_rom_picker.kind) {
        case BuiltinPickerKind::BiosFile:
            return "Select BIOS file##builtin";
        case BuiltinPickerKind::ToolchainZip:
            return "Select toolchain zip##builtin";
        case BuiltinPickerKind::ModPackageFile:
            return "Install Mod Package##builtin";
        default:
            return "Select game file##builtin";
        }
    }
    // Presses a button of the browser's popup.
    std::string press_button(const char *label)
    {
        ImGuiWindow *w = popup();
        // An ASSERT macro cannot be used in a function that returns a value, so a missing window
        // is reported here and then handled by returning an empty text.
        EXPECT_NE(w, nullptr) << "the browser is not drawn";
        return w ? press(id(w, {label}), [&] { draw_builtin_file_picker_modal(model_.get(), theme_); }) : "";
    }
    std::string press_row(const std::string &path)
    {
        ImGuiWindow *list = window("##builtin_picker_entries");
        EXPECT_NE(list, nullptr);
        // A row's identifier is made from the full path and a fixed label. The tests therefore
        // press a row by its path, wherever sorting has placed it.
        return list ? press(id(list, {path.c_str(), "##row"}),
                            [&] { draw_builtin_file_picker_modal(model_.get(), theme_); })
                    : "";
    }
    bool popup_is_open() const
    {
        // The popup is opened from the window "screen" and its identifier is derived from that
        // window, so the same name looked up from another window would not find it.
        const ImGuiWindow *screen = window("screen");
        return screen != nullptr && popup_open(id(screen, {popup_name()}));
    }

    TempCwd cwd_;
    PickerState state_;
    TelvarLauncherCSettings settings_ = zero_settings();
    TelvarLauncherCGameInfo info_ = psx_game_info();
    std::unique_ptr<LauncherModel> model_;
};

}  // namespace

TEST_F(BuiltinBrowserTest, TheModalShowsTheHeadingTheListingAndTheFileField)
{
    // The first two frames open the popup and let the File field take the focus; the checks read
    // the third, when both have settled.
    open_in("games");
    draw();
    draw();
    const std::string text = draw();
    ASSERT_TRUE(popup_is_open());
    EXPECT_EQ(popup()->Size.x, 720.0f);
    EXPECT_TRUE(has_text(text, "Select game file")) << text;
    EXPECT_TRUE(has_text(text, "Built-in browser (no desktop file-picker service required)")) << text;
    EXPECT_TRUE(has_text(text, "Showing: Disc image (.cue .bin .img .iso .car)")) << text;
    EXPECT_TRUE(has_text(text, "[Folder] sub")) << text;
    EXPECT_FALSE(has_text(text, "notes.txt")) << text;
    // The positions in the frame's text stand for the order on screen: the folder first, then
    // "b.cue" before "C.bin" in spite of the capital.
    const size_t folder = text.find("[Folder] sub"), b = text.find("b.cue"), c = text.find("C.bin");
    EXPECT_TRUE(folder < b && b < c) << text;
    EXPECT_TRUE(has_text(text, "Use selected file")) << text;
    EXPECT_TRUE(has_text(text, "Cancel")) << text;
    // The request for the focus is spent once it is met. If it stayed set, each frame would pull
    // the focus back and the user could not work in another field.
    EXPECT_FALSE(g_rom_picker.focus_file_field) << "the File field took the focus";
    EXPECT_EQ(GImGui->ActiveId, id(popup(), {"##builtin_picker_selected"}));
}

TEST_F(BuiltinBrowserTest, NamesAreShownAsTheyAreNotAsFormatsOrLabels)
{
    // Used as a format, "%d" would read an argument that nobody passed; used as an ImGui label,
    // everything from "##" on would be hidden. Finding the whole name on screen rules out both.
    touch(at("games/100%d ##odd.cue"));
    open_in("games");
    draw();
    const std::string text = draw();
    EXPECT_TRUE(has_text(text, "100%d ##odd.cue")) << text;
}

TEST_F(BuiltinBrowserTest, RowsMoveIntoFoldersOrSelectFilesAndUpAndHomeMoveTheFolder)
{
    open_in("games");
    // An old message is planted to show that pressing a row clears it. Pressing a file changes the
    // selection and leaves the folder as it was.
    std::snprintf(g_rom_picker.message, sizeof g_rom_picker.message, "old");
    draw();
    press_row(at("games/b.cue").string());
    EXPECT_STREQ(g_rom_picker.selected, at("games/b.cue").c_str());
    EXPECT_STREQ(g_rom_picker.message, "");
    EXPECT_STREQ(g_rom_picker.folder, at("games").c_str());

    press_row(at("games/sub").string());
    EXPECT_STREQ(g_rom_picker.folder, at("games/sub").c_str());
    EXPECT_STREQ(g_rom_picker.selected, "") << "entering a folder drops the selection";

    // A selection is planted again because entering the folder has just emptied it; without one
    // the check after Up would pass by itself.
    std::snprintf(g_rom_picker.selected, sizeof g_rom_picker.selected, "x");
    press_button("Up");
    EXPECT_STREQ(g_rom_picker.folder, at("games").c_str());
    EXPECT_STREQ(g_rom_picker.selected, "");

    // HOME is read when the button is pressed and not when the browser opens, so changing it
    // between two presses is enough to test both results.
    ScopedEnv home("HOME", at("games/sub").c_str());
    press_button("Home");
    EXPECT_STREQ(g_rom_picker.folder, at("games/sub").c_str());
    ScopedEnv no_home("HOME", nullptr);
    press_button("Home");
    EXPECT_STREQ(g_rom_picker.folder, at("games/sub").c_str()) << "without HOME nothing moves";

    // The parent of the root is the root itself, so pressing Up here must not leave an empty
    // folder field.
    std::snprintf(g_rom_picker.folder, sizeof g_rom_picker.folder, "/");
    std::snprintf(g_rom_picker.selected, sizeof g_rom_picker.selected, "kept");
    press_button("Up");
    EXPECT_STREQ(g_rom_picker.folder, "/");
}

TEST_F(BuiltinBrowserTest, EnterInTheFolderFieldChecksTheFolder)
{
    open_in("games");
    draw();
    const ImGuiID field = id(popup(), {"##builtin_picker_directory"});
    // The missing folder comes first so that its message is on screen when the good folder is
    // entered; the second round then shows that the message is cleared and not merely never set.
    for (const char *folder : {"games/missing", "games/sub"}) {
        SCOPED_TRACE(folder);
        // The text is put into the buffer before the field is activated, because ImGui edits a
        // copy of its own that it takes from the buffer on activation.
        std::snprintf(g_rom_picker.folder, sizeof g_rom_picker.folder, "%s", at(folder).c_str());
        press(field, [&] { draw_builtin_file_picker_modal(model_.get(), theme_); }, 1);
        // Enter reaches only the active field, so the test stops here if the press did not
        // activate it.
        ASSERT_EQ(GImGui->ActiveId, field);
        // The key goes down in one frame and up in the next. ImGui then sees one complete stroke,
        // and the second round does not begin with Enter still held.
        ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
        draw();
        ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
        draw();
        if (std::string(folder) == "games/missing")
            EXPECT_STREQ(g_rom_picker.message, "That folder does not exist or cannot be opened.");
        else
            EXPECT_STREQ(g_rom_picker.message, "");
    }
}

TEST_F(BuiltinBrowserTest, UseSelectedFileRefusesAMissingOrNonMatchingFileWithTheKindsMessage)
{
    const struct {
        BuiltinPickerKind kind;
        const char *message;
    } kinds[] = {
        {BuiltinPickerKind::ToolchainZip, "Select an existing toolchain .zip archive."},
        {BuiltinPickerKind::ModPackageFile, "Select an existing mod package matching the file filter."},
        {BuiltinPickerKind::BiosFile, "Select an existing BIOS image (.bin / .rom)."},
        {BuiltinPickerKind::GameImage, "Select an existing file matching this game's file types."},
        {BuiltinPickerKind::DiscSlot, "Select an existing file matching this game's file types."},
    };
    for (const auto &k : kinds) {
        // The four selections fail for different reasons: nothing chosen, no such file, a type
        // outside the filter, and an existing path that is a folder. Each must give the same
        // message, which depends on the kind alone.
        for (const char *selected : {"", "games/missing.cue", "games/notes.txt", "games/sub"}) {
            SCOPED_TRACE(std::string(k.message) + " / " + selected);
            // Opening again empties the message, so the text found after the press comes from this
            // press and not from the round before.
            open_in("games", k.kind);
            std::snprintf(g_rom_picker.selected, sizeof g_rom_picker.selected, "%s",
                          selected[0] ? at(selected).c_str() : "");
            draw();
            const std::string text = press_button("Use selected file");
            EXPECT_STREQ(g_rom_picker.message, k.message);
            EXPECT_TRUE(has_text(text, k.message)) << text;
            EXPECT_TRUE(g_rom_picker.open);
            // A refusal keeps the browser open so that another file can be chosen, and none of the
            // places a file could be applied to is touched.
            EXPECT_TRUE(popup_is_open());
            EXPECT_STREQ(model_->image_path, "");
            EXPECT_STREQ(model_->toolchain_zip_path, "");
            EXPECT_STREQ(model_->settings.bios_path, "");
        }
    }
}

TEST_F(BuiltinBrowserTest, UseSelectedFileAppliesAMatchingFileAndClosesThePopup)
{
    open_in("games");
    draw();
    press_row(at("games/C.bin").string());
    press_button("Use selected file");
    EXPECT_STREQ(model_->image_path, at("games/C.bin").c_str());
    EXPECT_FALSE(g_rom_picker.open);
    EXPECT_FALSE(popup_is_open());
    // One more frame is drawn because the host draws the browser every frame. A popup that was
    // closed while its record still counted as open could come back here.
    draw();
    EXPECT_FALSE(popup_is_open()) << "the host does not open it again";
}

TEST_F(BuiltinBrowserTest, CancelClosesWithoutApplyingAndTheNextOpeningStartsAtTheStartFolder)
{
    // HOME is the folder with the test files, so it serves as the start folder. Moving into "sub"
    // before Cancel makes the two folders differ, and the second opening shows that the last one
    // visited is not remembered.
    ScopedEnv home("HOME", at("games").c_str());
    open_builtin_file_picker(model_.get(), BuiltinPickerKind::GameImage, nullptr, kDiscPatterns, 5, nullptr, false);
    draw();
    press_row(at("games/sub").string());
    press_button("Cancel");
    EXPECT_FALSE(g_rom_picker.open);
    EXPECT_FALSE(popup_is_open());
    EXPECT_STREQ(model_->image_path, "");
    open_builtin_file_picker(model_.get(), BuiltinPickerKind::GameImage, nullptr, kDiscPatterns, 5, nullptr, false);
    EXPECT_STREQ(g_rom_picker.folder, at("games").c_str());
}

TEST_F(BuiltinBrowserTest, TheBiosPickerReselectsTheCurrentBiosAtOnce)
{
    touch(at("bios/SCPH1001.BIN"));
    std::snprintf(model_->settings.bios_path, sizeof model_->settings.bios_path, "%s",
                  at("bios/SCPH1001.BIN").c_str());
    open_builtin_file_picker(model_.get(), BuiltinPickerKind::BiosFile, nullptr, kBiosPatterns, 2, nullptr, false);
    draw();
    ASSERT_NE(window("Select BIOS file##builtin"), nullptr);
    // No row is pressed first: the selection was filled when the browser opened. Choosing the BIOS
    // that is already set must be accepted at once, without raising the confirmation.
    press_button("Use selected file");
    EXPECT_FALSE(g_rom_picker.open);
    EXPECT_STREQ(model_->settings.bios_path, at("bios/SCPH1001.BIN").c_str());
    EXPECT_FALSE(model_->bios_confirm_open);
}

TEST_F(BuiltinBrowserTest, TheWizardsBrowserHasNoPopupOfItsOwn)
{
    open_builtin_file_picker(model_.get(), BuiltinPickerKind::DiscSlot, nullptr, kDiscPatterns, 5, nullptr, true);
    // Drawing from the host must do nothing for a browser that belongs to the wizard, or the same
    // contents would also appear in a second popup.
    draw();
    EXPECT_FALSE(popup_is_open());
    EXPECT_EQ(window("Select game file##builtin"), nullptr);
    // The wizard draws the contents in its own modal; Cancel there ends the
    // browser without closing the wizard's popup.
    const std::string text = frame([&] { draw_builtin_rom_picker_contents(model_.get(), theme_, false); });
    EXPECT_TRUE(has_text(text, "Built-in browser (no desktop file-picker service required)")) << text;
    // The contents are drawn straight into the window "screen" here, so Cancel is looked up there
    // and not in a popup, which is why the helper for the browser's own popup cannot be used.
    press(id(window("screen"), {"Cancel"}), [&] { draw_builtin_rom_picker_contents(model_.get(), theme_, false); });
    EXPECT_FALSE(g_rom_picker.open);
}
