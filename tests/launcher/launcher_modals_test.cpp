// The confirmation modals: open exactly while their model flag is set.
#include "launcher/launcher_modals.h"
#include "launcher/launcher_theme.h"
#include "launcher/launcher_model_internal.h"
#include "imgui_fixture.h"
#include "launcher_model_fixture.h"
#include "screens_fixture.h"
#include "temp_cwd.h"

#include "config/user_settings.h"
#include "frontend/cli_options.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

namespace {

using launcher_test::built_model;
using launcher_test::psx_game_info;
using launcher_test::zero_settings;

class LauncherModalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        launcher_test::start_headless_imgui(1100, 880);
        theme_ = launcher_theme_make(LauncherThemeSet::PS);
        g_th = &theme_;
        info_ = psx_game_info();
        model_ = built_model(&settings_, &info_);
    }
    void TearDown() override
    {
        launcher_model_shutdown(model_.get());
        g_th = nullptr;
        ImGui::DestroyContext();
    }
    // One frame of the modals inside a main window; `after` runs there too.
    // Returns whether the popup `title` is open at the frame's end.
    bool frame(const char *title, const std::function<void()> &after = {})
    {
        ImGui::NewFrame();
        ImGui::Begin("main");
        draw_bios_and_job_modals(model_.get());
        draw_skip_launcher_modal(model_.get());
        draw_restore_defaults_modal(model_.get());
        if (after)
            after();
        bool open = ImGui::IsPopupOpen(title);
        ImGui::End();
        ImGui::Render();
        return open;
    }

    LauncherTheme theme_{};
    TelvarLauncherCSettings settings_ = zero_settings();
    TelvarLauncherCGameInfo info_{};
    std::unique_ptr<LauncherModel> model_;
};

struct ModalCase {
    const char *title;
    bool LauncherModel::*flag;
};

TEST_F(LauncherModalsTest, EachModalFollowsItsFlagAndReopensWhenImguiClosedIt)
{
    const ModalCase cases[] = {
        {"Switch BIOS?", &LauncherModel::bios_confirm_open},
        {"BIOS not ready to Play", &LauncherModel::bios_play_prompt_open},
        {"Optimize FMV Playback?", &LauncherModel::pgo_confirm_open},
        {"Apply FMV Timing Opt?", &LauncherModel::fmv_timing_confirm_open},
        {"Skip the launcher on boot?", &LauncherModel::skip_confirm_open},
        {"Restore default settings?", &LauncherModel::restore_confirm_open},
    };
    for (const ModalCase &c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_FALSE(frame(c.title));
        model_.get()->*c.flag = true;
        EXPECT_TRUE(frame(c.title));
        EXPECT_TRUE(frame(c.title));
        // Closed by ImGui (as Escape would) while the flag stays set: back in
        // the next frame.
        EXPECT_FALSE(frame(c.title, [] { ImGui::ClosePopupToLevel(0, true); }));
        EXPECT_TRUE(frame(c.title));
        // Cleared by the model: gone in that very frame.
        model_.get()->*c.flag = false;
        EXPECT_FALSE(frame(c.title));
    }
}

// Presses a button of an open modal through ImGui's own activation (as the
// keyboard would) and runs frames until the model flag falls; the modal must
// be gone in that same frame.
struct ButtonCase {
    const char *title, *button;
    bool LauncherModel::*flag;
};

TEST_F(LauncherModalsTest, ButtonsCallTheModelAndTheModalClosesInTheSameFrame)
{
    const ButtonCase cases[] = {
        {"Skip the launcher on boot?", "Skip on Boot", &LauncherModel::skip_confirm_open},
        {"Restore default settings?", "Cancel", &LauncherModel::restore_confirm_open},
        {"Switch BIOS?", "Use OpenBIOS", &LauncherModel::bios_confirm_open},
    };
    std::strcpy(model_->settings.bios_path, "/bios/retail.bin");
    for (const ButtonCase &c : cases) {
        SCOPED_TRACE(c.title);
        model_.get()->*c.flag = true;
        ASSERT_TRUE(frame(c.title));
        ImGuiWindow *popup = ImGui::FindWindowByName(c.title);
        ASSERT_NE(popup, nullptr);
        ImGuiID id = popup->GetID(c.button);
        bool open = frame(c.title, [&] { ImGui::ActivateItemByID(id); });
        for (int i = 0; i < 3 && model_.get()->*c.flag; i++)
            open = frame(c.title);
        EXPECT_FALSE(model_.get()->*c.flag);
        EXPECT_FALSE(open);
    }
    EXPECT_TRUE(model_->settings.skip_launcher);
    EXPECT_STREQ(model_->settings.bios_path, "");
}

// The texts the last frame drew.
struct Drawn : launcher_test::ScreensTest {
    using ScreensTest::drawn_text;
};

// The skip question names what brings the launcher back, and both are
// real: the setting it names, written as it says, is the one start-up reads
// (the launcher is shown again), and the option it names overrides a skip.
TEST_F(LauncherModalsTest, TheSkipQuestionNamesASettingAndAnOptionThatBringTheLauncherBack)
{
    model_->skip_confirm_open = true;
    frame("Skip the launcher on boot?");
    frame("Skip the launcher on boot?");
    std::string text = Drawn::drawn_text(ImGui::GetDrawData());
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::smatch named;
    ASSERT_TRUE(std::regex_search(text, named, std::regex("set \"([a-z_]+) = (\\w+)\" under \\[(\\w+)\\] in (\\S+)\\.")))
        << text;
    ASSERT_EQ(named[4].str(), "settings.toml");
    TempCwd cwd;
    auto skipped_with = [&](const std::string &value) {
        std::ofstream("settings.toml") << "[" << named[3].str() << "]\n" << named[1].str() << " = " << value << "\n";
        const KorvaneV4::UserSettings u = KorvaneV4::load_user_settings("settings.toml");
        EXPECT_TRUE(u.has_skip_launcher) << value;
        return launcher_is_skipped(CliOptions{}, u.skip_launcher);
    };
    EXPECT_FALSE(skipped_with(named[2].str())) << "the named value brings the launcher back";
    EXPECT_TRUE(skipped_with("true")) << "and the setting is the one that skips it";

    std::smatch option;
    ASSERT_TRUE(std::regex_search(text, option, std::regex("run with \"(--[a-z-]+)\""))) << text;
    std::string program = "korvane", flag = option[1].str();
    char *argv[] = {program.data(), flag.data(), nullptr};
    CliOptions cli;
    PsxNetplayConfig netplay{};
    parse_command_line(2, argv, cli, netplay);
    EXPECT_FALSE(launcher_is_skipped(cli, true)) << flag << " shows the launcher over the skip setting";
}

int fake_job(const char *, char *, size_t, char *, size_t, TelvarLauncherProgressFn, void *) { return 1; }

// "Generate & rebuild…" needs an image and either of the host's prepare
// callbacks; available, it confirms the switch (this host goes back to its
// previous BIOS at once).
TEST_F(LauncherModalsTest, GenerateTakesEitherPrepareCallback)
{
    // The switch writes the path files, here and in the executable's folder.
    TempCwd cwd;
    const std::string exe_dir = cwd.dir().string();
    lm_sidecar_exe_folder_override(exe_dir.c_str());
    EXPECT_FALSE(launcher_bios_generate_available(model_.get())) << "no callback, no image";
    model_->prepare_disc_progress = fake_job;
    EXPECT_FALSE(launcher_bios_generate_available(model_.get())) << "no image";
    model_->image_set = true;
    std::strcpy(model_->image_path, "/games/disc.cue");
    EXPECT_TRUE(launcher_bios_generate_available(model_.get()));
    model_->image_path[0] = '\0';
    EXPECT_FALSE(launcher_bios_generate_available(model_.get())) << "an image without a path";
    std::strcpy(model_->image_path, "/games/disc.cue");

    model_->bios_confirm_open = true;
    ASSERT_TRUE(frame("Switch BIOS?"));
    const ImGuiID id = ImGui::FindWindowByName("Switch BIOS?")->GetID("Generate & rebuild\xE2\x80\xA6");
    frame("Switch BIOS?", [&] { ImGui::ActivateItemByID(id); });
    EXPECT_FALSE(frame("Switch BIOS?"));
    EXPECT_FALSE(model_->bios_confirm_open);
    lm_sidecar_exe_folder_override(nullptr);
}

}  // namespace
