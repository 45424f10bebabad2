// The sidecar path files rom.cfg, disc.cfg and bios.cfg, and the refusal of
// paths that would split them.
#include "frontend/runtime_paths.h"
#include "launcher_jobs_fixture.h"

using namespace launcher_test;

namespace {

// Checks that the chosen image, discs and BIOS reach small text files, one path a line, in the
// working folder, the program's folder and the folder of a relaunch target. A test fills gi_
// first, calls build(), then changes a path through a setter or calls lm_persist_setup_sidecars
// itself. It reads the files back and, where host callbacks are set, compares what they stored in
// a Persisted. Paths with a line break must leave both the model and the files as they were.
class LauncherModelSidecars : public LauncherJobsTest {
protected:
    // read_cached_path takes a program path, not a folder, so a file name is joined to exe_dir_.
    std::string argv0() const { return (exe_dir_ / "korvane").string(); }
};

// Reached through gi_.user_data; it is a local of the test, so it must stay alive while the model
// can call the host.
struct Persisted {
    std::string image, bios;
    std::vector<std::string> discs;
    int calls = 0;
};

// Both strings must be non-null: assigning a null pointer to a std::string is undefined. An unset
// path has to arrive as "".
void persist_paths(void *user, const char *image, const char *bios)
{
    auto *p = static_cast<Persisted *>(user);
    p->calls++;
    p->image = image;
    p->bios = bios;
}

void persist_disc_paths(void *user, const char *const *paths, int32_t count, const char *bios)
{
    auto *p = static_cast<Persisted *>(user);
    p->calls++;
    // Builds a string from each of the count pointers, so a missing disc must come as "" and not
    // as null.
    p->discs.assign(paths, paths + count);
    p->bios = bios;
}

TEST_F(LauncherModelSidecars, OneDiscSidecarsReadBackAsTheSamePaths)
{
    std::string bios = (cwd_.dir() / "SCPH1001.BIN").string();
    write_file(bios, {1});
    Persisted persisted;
    gi_.bios_selectable = 1;
    gi_.persist_paths = persist_paths;
    gi_.user_data = &persisted;
    LauncherModel *m = build(image_.c_str());
    launcher_model_set_bios_path(m, bios.c_str());

    for (const auto &folder : {cwd_.dir(), exe_dir_}) {
        SCOPED_TRACE(folder.string());
        EXPECT_EQ(read_text(folder / "rom.cfg"), image_ + "\n");
        EXPECT_EQ(read_text(folder / "disc.cfg"), image_ + "\n");
        EXPECT_EQ(read_text(folder / "bios.cfg"), bios + "\n");
    }
    // The frontend's own reader must give the path back without the line end that the file holds.
    EXPECT_EQ(read_cached_path(argv0().c_str(), "disc.cfg").string(), image_);
    EXPECT_EQ(read_cached_path(argv0().c_str(), "bios.cfg").string(), bios);
    // One call in all, counted over build() and the BIOS change together.
    EXPECT_EQ(persisted.calls, 1);
    EXPECT_EQ(persisted.image, image_);
    EXPECT_EQ(persisted.bios, bios);
}

TEST_F(LauncherModelSidecars, ADiscSetKeepsOneLinePerDiscWithEmptyLinesForMissingOnes)
{
    std::string second = (cwd_.dir() / "Game (Disc 2).cue").string();
    write_file(second, {2});
    TelvarLauncherCDisc discs[3] = {{1, nullptr, "d1.cue"}, {2, nullptr, "d2.cue"}, {3, nullptr, "d3.cue"}};
    Persisted persisted;
    gi_.discs = discs;
    gi_.disc_count = 3;
    gi_.persist_paths = persist_paths;
    gi_.persist_disc_paths = persist_disc_paths;
    gi_.user_data = &persisted;
    LauncherModel *m = build();
    ASSERT_EQ(m->disc_count, 3);
    // The host's list as the model holds it: only disc 2 has a path.
    TelvarLauncherCDisc only_second[3] = {{1, nullptr, nullptr}, {2, nullptr, second.c_str()}, {3, nullptr, nullptr}};
    // disc_count stays 3, so the replacement array needs three entries too.
    m->discs = only_second;
    lm_persist_setup_sidecars(m);

    // Three lines for three discs: empty, the path, empty. The position of a line tells the disc,
    // so dropping the empty ones would turn disc 2 into disc 1.
    EXPECT_EQ(read_text("disc.cfg"), "\n" + second + "\n\n");
    EXPECT_EQ(read_text(exe_dir_ / "disc.cfg"), "\n" + second + "\n\n");
    EXPECT_FALSE(std::filesystem::exists("rom.cfg")) << "no image chosen";
    // The null paths of discs 1 and 3 reach the host as empty strings.
    EXPECT_EQ(persisted.discs, (std::vector<std::string>{"", second, ""}));
    EXPECT_EQ(persisted.image, "") << "persist_paths is not called for a set";

    std::filesystem::remove(second); // no disc opens: the list is dropped
    lm_persist_setup_sidecars(m);
    EXPECT_FALSE(std::filesystem::exists("disc.cfg"));
}

TEST_F(LauncherModelSidecars, AnEmptyBiosPathRemovesBiosCfgEverywhere)
{
    std::string bios = (cwd_.dir() / "SCPH1001.BIN").string();
    write_file(bios, {1});
    std::filesystem::create_directories(cwd_.dir() / "rebuilt");
    gi_.bios_selectable = 1;
    LauncherModel *m = build(image_.c_str());
    // Adds a third folder to write to. The file "game" is never created: the folder comes from the
    // text of the path.
    std::snprintf(m->relaunch_path, sizeof m->relaunch_path, "%s", (cwd_.dir() / "rebuilt" / "game").c_str());
    launcher_model_set_bios_path(m, bios.c_str());
    const std::filesystem::path folders[] = {cwd_.dir(), exe_dir_, cwd_.dir() / "rebuilt"};
    // Without this check the test for absence below could pass on files that were never written.
    for (const auto &folder : folders)
        ASSERT_TRUE(std::filesystem::exists(folder / "bios.cfg")) << folder;

    launcher_model_set_bios_path(m, "");
    for (const auto &folder : folders) {
        SCOPED_TRACE(folder.string());
        EXPECT_FALSE(std::filesystem::exists(folder / "bios.cfg"));
        EXPECT_TRUE(std::filesystem::exists(folder / "rom.cfg"));
    }
}

TEST_F(LauncherModelSidecars, PathsWithLineBreaksAreRefusedAndChangeNothing)
{
    std::string bios = (cwd_.dir() / "SCPH1001.BIN").string();
    write_file(bios, {1});
    // Disc indexes count from 0, so index 1 below is disc 2 with "disc2.cue".
    TelvarLauncherCDisc discs[2] = {{1, nullptr, image_.c_str()}, {2, nullptr, "disc2.cue"}};
    gi_.discs = discs;
    gi_.disc_count = 2;
    gi_.bios_selectable = 1;
    LauncherModel *m = build(image_.c_str());
    launcher_model_set_bios_path(m, bios.c_str());
    // Written to a sidecar, this would read back as two paths.
    const char *const refused = "/tmp/evil\n/etc/passwd";
    const char *const message = "File names with line breaks are not supported.";

    // A lone carriage return counts as a line break as well.
    launcher_model_set_rom(m, "/tmp/a\rb.cue");
    EXPECT_EQ(std::string(m->image_path), image_);
    EXPECT_STREQ(m->status_message, message);
    // Cleared so that the next comparison needs a fresh message and cannot pass on the old one.
    m->status_message[0] = '\0';
    launcher_model_set_disc_path(m, 1, refused);
    EXPECT_STREQ(launcher_model_disc_path(m, 1), "disc2.cue");
    EXPECT_STREQ(m->status_message, message);
    m->status_message[0] = '\0';
    // Both entry points for a BIOS path get the same string; the stored path and bios.cfg are
    // compared after the two.
    launcher_model_set_bios_path(m, refused);
    launcher_model_request_bios_path(m, refused);
    EXPECT_EQ(std::string(m->settings.bios_path), bios);
    EXPECT_STREQ(m->status_message, message);
    EXPECT_EQ(read_text("bios.cfg"), bios + "\n");
}

TEST_F(LauncherModelSidecars, ARelaunchTargetsFolderEndsAtItsLastSlashOrBackslash)
{
    std::filesystem::create_directories(cwd_.dir() / "out" / "win");
    LauncherModel *m = build(image_.c_str());
    // Joined as text to mix the separators. The last one is the backslash, so the folder is
    // out/win; a search for slashes alone would stop at out.
    std::string target = (cwd_.dir() / "out").string() + "/win\\game.exe";
    std::snprintf(m->relaunch_path, sizeof m->relaunch_path, "%s", target.c_str());
    lm_persist_setup_sidecars(m);
    EXPECT_EQ(read_text(cwd_.dir() / "out" / "win" / "rom.cfg"), image_ + "\n");
    // Nothing may land one level up, in out itself.
    EXPECT_EQ(folder_names(cwd_.dir() / "out"), std::vector<std::string>{"win"});
}

TEST_F(LauncherModelSidecars, WithoutAModelTheSidecarsAreRemovedAndTheHostIsNotTold)
{
    Persisted persisted;
    gi_.persist_paths = persist_paths;
    gi_.user_data = &persisted;
    LauncherModel *m = build(image_.c_str());
    lm_persist_setup_sidecars(m);
    ASSERT_TRUE(std::filesystem::exists("rom.cfg"));
    ASSERT_TRUE(std::filesystem::exists(exe_dir_ / "disc.cfg"));
    ASSERT_EQ(persisted.calls, 1);
    // A null model means removal in both folders, and the count stays at 1 because there is no
    // host to call.
    lm_persist_setup_sidecars(nullptr);
    EXPECT_EQ(persisted.calls, 1);
    for (const auto &folder : {cwd_.dir(), exe_dir_})
        for (const char *name : {"rom.cfg", "disc.cfg", "bios.cfg"})
            EXPECT_FALSE(std::filesystem::exists(folder / name)) << folder / name;
}

} // namespace
