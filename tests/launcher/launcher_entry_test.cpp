// The launcher's small entry points: the relaunch path it hands out, the
// translation hook, and what the window entry gives back for each way the
// frame loop ends.
#include "launcher/launcher_entry.h"
#include "launcher/launcher_entry_internal.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_relaunch.h"
#include "launcher_model_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The path that launcher_relaunch_store keeps lives outside any object and so outlasts a test.
// Clearing it here lets each test begin with nothing stored, which the first check below depends
// on whatever order the tests run in.
class LauncherRelaunchTest : public ::testing::Test {
protected:
    void TearDown() override { launcher_relaunch_clear(); }
};

TEST_F(LauncherRelaunchTest, HandsOutAStoredPathCutToTheCapacity)
{
    // The buffer starts with a text of its own, so an answer of 0 can be shown to leave it alone
    // and not just to return a number.
    char out[64] = "untouched";
    EXPECT_EQ(telvar_launcher_relaunch_exe(out, sizeof out), 0);
    EXPECT_STREQ(out, "untouched");

    launcher_relaunch_store("/opt/korvane/korvane-new");
    // A capacity of zero and a null buffer answer 0 although a path is stored. Neither refusal
    // uses the path up: the next full call still hands it out.
    EXPECT_EQ(telvar_launcher_relaunch_exe(out, 0), 0);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(telvar_launcher_relaunch_exe(nullptr, sizeof out), 0);
    EXPECT_EQ(telvar_launcher_relaunch_exe(out, sizeof out), 1);
    EXPECT_STREQ(out, "/opt/korvane/korvane-new");
    // Five bytes hold four characters and the terminator, so "/opt/korvane/korvane-new" comes out
    // as "/opt". A path that had to be cut still answers 1, so the answer alone does not tell a
    // caller that the path is whole.
    char small[5];
    EXPECT_EQ(telvar_launcher_relaunch_exe(small, sizeof small), 1);
    EXPECT_STREQ(small, "/opt");

    launcher_relaunch_clear();
    EXPECT_EQ(telvar_launcher_relaunch_exe(out, sizeof out), 0);
}

TEST_F(LauncherRelaunchTest, APathLongerThan511CharactersIsKeptAs511)
{
    // One separator and 599 letters make 600 characters. The receiving buffer has 1024 bytes, so
    // the cut to 511 can only happen on the storing side.
    std::string path = "/" + std::string(599, 'k');
    launcher_relaunch_store(path.c_str());
    char out[1024];
    ASSERT_EQ(telvar_launcher_relaunch_exe(out, sizeof out), 1);
    EXPECT_EQ(std::string(out), path.substr(0, 511));
}

TEST(LauncherI18n, TextsPassUnchangedInEnglish)
{
    EXPECT_STREQ(launcher_i18n_language(), "en");
    const char *label = "Restore default settings?";
    // EXPECT_EQ compares the two pointers, so English must return the very pointer it was given
    // and not an equal copy. Null is the exception and becomes an empty string.
    EXPECT_EQ(launcher_i18n_text(label), label);
    EXPECT_STREQ(launcher_i18n_text(nullptr), "");
}

// The entry's last steps over a model built from a PS1 record and edited
// as the screens would, with the host's record kept to compare.
class LauncherEntryResultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_ = launcher_test::zero_settings();
        host_.volume = 40;
        std::strcpy(host_.bios_path, "/bios/scph1001.bin");
        // The copy is taken before the model is built, so the later comparison would also reveal a
        // write to the host's record during building.
        passed_ = host_;
        info_ = launcher_test::psx_game_info();
        model_ = launcher_test::built_model(&host_, &info_, "/games/disc.cue");
        model_->settings.volume = 75; // an edit made in the launcher
        std::strcpy(out_, "(untouched)");
    }
    void TearDown() override
    {
        // The model is shut down while it still exists; the unique_ptr frees it only after this.
        // The stored path is cleared too, because a relaunch result leaves one behind.
        launcher_model_shutdown(model_.get());
        launcher_relaunch_clear();
    }
    // Comparing the whole record means that a change to any field counts, not only one to the
    // volume or the BIOS path.
    bool host_record_as_passed() const { return std::memcmp(&host_, &passed_, sizeof host_) == 0; }
    // The default host path equals the path the model was built with, so a test that has to tell
    // the two apart passes another path or null. The default capacity is the size of out_.
    int result(int exit_code, const char *rom_path = "/games/disc.cue", size_t cap = 64)
    {
        return launcher_entry_result(exit_code, model_.get(), &host_, rom_path, out_, cap);
    }

    TelvarLauncherCSettings host_{}, passed_{};
    TelvarLauncherCGameInfo info_{};
    std::unique_ptr<LauncherModel> model_;
    char out_[64];
};

TEST_F(LauncherEntryResultTest, EveryEndButPlayAndRelaunchLeavesTheHostRecordAndPathAlone)
{
    // The braces turn the named codes into int so that the list has one element type. The bare 4
    // and -1 must end like the others: closed, with nothing committed and nothing written.
    for (int exit_code : {int{LAUNCHER_EXIT_QUIT}, int{LAUNCHER_EXIT_RUNNING}, 4, -1}) {
        SCOPED_TRACE(exit_code);
        EXPECT_EQ(result(exit_code), TELVAR_LAUNCHER_CLOSED);
        EXPECT_TRUE(host_record_as_passed());
        EXPECT_STREQ(out_, "(untouched)");
    }
}

TEST_F(LauncherEntryResultTest, PlayCommitsTheEditsAndNamesTheImageToBoot)
{
    EXPECT_EQ(result(LAUNCHER_EXIT_PLAY), TELVAR_LAUNCHER_PLAY);
    // The host passed 40 and the model was edited to 75, so 75 here proves that the model's
    // settings were copied back. The BIOS path was not edited and must survive that copy.
    EXPECT_EQ(host_.volume, 75);
    EXPECT_STREQ(host_.bios_path, "/bios/scph1001.bin");
    EXPECT_STREQ(out_, "/games/disc.cue");
    EXPECT_EQ(telvar_launcher_relaunch_exe(out_, sizeof out_), 0) << "Play stores no relaunch path";
}

TEST_F(LauncherEntryResultTest, TheImageToBootIsThePatchedImageElseTheHostsPathElseEmpty)
{
    // Both the model's image and the host's path are "/games/disc.cue" at this point, so the
    // patched image is shown to win over both.
    std::strcpy(model_->patched_image_path, "/cache/patched.sfc");
    EXPECT_EQ(result(LAUNCHER_EXIT_PLAY), TELVAR_LAUNCHER_PLAY);
    EXPECT_STREQ(out_, "/cache/patched.sfc");

    model_->patched_image_path[0] = '\0';
    // With the patched path emptied and the model's own image removed, the host's path is the only
    // source left. The last call takes that away as well and gets an empty string, still with the
    // Play result.
    launcher_model_set_rom(model_.get(), nullptr);
    EXPECT_EQ(result(LAUNCHER_EXIT_PLAY, "/games/host.cue"), TELVAR_LAUNCHER_PLAY);
    EXPECT_STREQ(out_, "/games/host.cue");
    EXPECT_EQ(result(LAUNCHER_EXIT_PLAY, nullptr), TELVAR_LAUNCHER_PLAY);
    EXPECT_STREQ(out_, "");
}

TEST_F(LauncherEntryResultTest, TheImagePathIsCutToTheCapacityAndACapacityOfZeroWritesNothing)
{
    // The host's path is null, so the image comes from the model. Eight bytes hold the seven
    // characters of "/games/" and the terminator.
    EXPECT_EQ(result(LAUNCHER_EXIT_PLAY, nullptr, 8), TELVAR_LAUNCHER_PLAY);
    EXPECT_STREQ(out_, "/games/");
    std::strcpy(out_, "(untouched)");
    EXPECT_EQ(result(LAUNCHER_EXIT_PLAY, nullptr, 0), TELVAR_LAUNCHER_PLAY);
    EXPECT_STREQ(out_, "(untouched)");
}

TEST_F(LauncherEntryResultTest, ARelaunchCommitsAndKeepsTheModelsPathOnlyWhenThereIsOne)
{
    // The model has no relaunch path yet. The edits are still committed and the image path is
    // still written, but nothing is stored, so the query below answers 0 and leaves its buffer
    // alone.
    EXPECT_EQ(result(LAUNCHER_EXIT_RELAUNCH), TELVAR_LAUNCHER_RELAUNCH);
    EXPECT_EQ(host_.volume, 75);
    EXPECT_STREQ(out_, "/games/disc.cue");
    char exe[600] = "(untouched)";
    EXPECT_EQ(telvar_launcher_relaunch_exe(exe, sizeof exe), 0);
    EXPECT_STREQ(exe, "(untouched)");

    // One separator and 510 letters make 511 characters, exactly the most that the store keeps, so
    // the path must come back without a cut.
    const std::string longest = "/" + std::string(510, 'r'); // all the model's field holds
    std::strcpy(model_->relaunch_path, longest.c_str());
    EXPECT_EQ(result(LAUNCHER_EXIT_RELAUNCH), TELVAR_LAUNCHER_RELAUNCH);
    EXPECT_EQ(telvar_launcher_relaunch_exe(exe, sizeof exe), 1);
    EXPECT_EQ(std::string(exe), longest);
    EXPECT_EQ(telvar_launcher_relaunch_exe(exe, 0), 0) << "no room, even with a path stored";
}

}  // namespace
