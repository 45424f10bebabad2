// The launcher's small entry points: the relaunch path it hands out and the
// translation hook.
#include "launcher/launcher_entry.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_relaunch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class LauncherRelaunchTest : public ::testing::Test {
protected:
    void TearDown() override { launcher_relaunch_clear(); }
};

TEST_F(LauncherRelaunchTest, HandsOutAStoredPathCutToTheCapacity)
{
    char out[64] = "untouched";
    EXPECT_EQ(telvar_launcher_relaunch_exe(out, sizeof out), 0);
    EXPECT_STREQ(out, "untouched");

    launcher_relaunch_store("/opt/korvane/korvane-new");
    EXPECT_EQ(telvar_launcher_relaunch_exe(out, 0), 0);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(telvar_launcher_relaunch_exe(nullptr, sizeof out), 0);
    EXPECT_EQ(telvar_launcher_relaunch_exe(out, sizeof out), 1);
    EXPECT_STREQ(out, "/opt/korvane/korvane-new");
    char small[5];
    EXPECT_EQ(telvar_launcher_relaunch_exe(small, sizeof small), 1);
    EXPECT_STREQ(small, "/opt");

    launcher_relaunch_clear();
    EXPECT_EQ(telvar_launcher_relaunch_exe(out, sizeof out), 0);
}

TEST_F(LauncherRelaunchTest, APathLongerThan511CharactersIsKeptAs511)
{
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
    EXPECT_EQ(launcher_i18n_text(label), label);
    EXPECT_STREQ(launcher_i18n_text(nullptr), "");
}

}  // namespace
