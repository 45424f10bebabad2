// One launcher frame drawn headless (an ImGui context without a renderer):
// the header's view buttons, the footer's Play road and gates, the
// Restore Defaults and skip-launcher controls, the lobby follow-up and the
// scanline overlay. Buttons are pressed through ImGui's own activation, as
// the keyboard would press them.
#include "launcher/launcher_theme.h"
#include "launcher/launcher_ui.h"
#include "imgui_fixture.h"
#include "launcher_model_fixture.h"
#include "mods/launcher_mod_provider.h"
#include "screens_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using launcher_test::built_model;
using launcher_test::psx_game_info;
using launcher_test::zero_settings;

const float kWidth = 1100, kHeight = 880;

// A provider whose commit answers as the test says and records the disc.
struct FakeMods {
    int answer = 1;
    const char *error = "";
    std::string committed;
    int commits = 0;
};
FakeMods *s_mods = nullptr;

int32_t fake_commit(void *, const char *disc)
{
    s_mods->committed = disc != nullptr ? disc : "(null)";
    s_mods->commits++;
    return s_mods->answer;
}
const char *fake_mods_error(void *) { return s_mods->error; }

// The texts the last frame drew, and their colours.
struct Drawn : launcher_test::ScreensTest {
    using ScreensTest::drawn_text;
    using ScreensTest::text_colour;
    using ScreensTest::window;
    using ScreensTest::window_text;
};

ImU32 rgba(const ImVec4 &c) { return ImGui::ColorConvertFloat4ToU32(c); }

// A host that judges the BIOS its launch would use (the player has no BIOS
// to choose): refuses until the test puts the file in place.
struct FixedBios {
    bool ok = false;
    int asked = 0;
};
FixedBios s_fixed_bios;

int fixed_bios_verify(const char *, TelvarLauncherCBiosVerify *out)
{
    s_fixed_bios.asked++;
    out->ok = s_fixed_bios.ok ? 1 : 0;
    if (!s_fixed_bios.ok)
        std::strcpy(out->message, "No BIOS here.");
    return 1;
}

class LauncherUiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        launcher_test::start_headless_imgui(kWidth, kHeight);
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        use_theme(LauncherThemeSet::PS);
        info_ = psx_game_info();
        build();
    }
    void TearDown() override
    {
        launcher_model_shutdown(model_.get());
        s_fixed_bios = FixedBios();
        s_mods = nullptr;
        g_th = nullptr;
        ImGui::DestroyContext();
    }
    // The host hands the launcher the fake provider; build() takes it.
    void offer_fake_mods()
    {
        s_mods = &mods_;
        provider_.commit = fake_commit;
        provider_.error = fake_mods_error;
        info_.mod_provider = &provider_;
    }
    void use_theme(LauncherThemeSet set)
    {
        theme_ = launcher_theme_make(set);
        g_th = &theme_;
        launcher_theme_apply_style(theme_, &ImGui::GetStyle());
    }
    void build()
    {
        if (model_)
            launcher_model_shutdown(model_.get());
        model_ = built_model(&settings_, &info_);
    }
    // A disc image that passed the host's checks, so Play may start.
    void make_playable()
    {
        model_->image_set = true;
        std::strcpy(model_->image_path, "/games/disc.cue");
        std::strcpy(model_->image_size_label, "700 MB");
        model_->disc_verdict = 1;
    }
    void frame(const std::function<void()> &inside = {})
    {
        ImGui::NewFrame();
        draw_ui(model_.get(), theme_, static_cast<int>(kWidth));
        if (inside)
            inside();
        ImGui::Render();
    }
    // Activates the item `label` of the launcher window (or of a modal
    // named `window`) and runs frames until it took effect.
    void press(const char *label, const char *window = "##launcher")
    {
        frame();
        ImGuiWindow *w = ImGui::FindWindowByName(window);
        ASSERT_NE(w, nullptr) << window;
        const ImGuiID id = w->GetID(label);
        frame([&] { ImGui::ActivateItemByID(id); });
        frame();
        frame();
    }

    LauncherTheme theme_{};
    TelvarLauncherCSettings settings_ = zero_settings();
    TelvarLauncherCGameInfo info_{};
    std::unique_ptr<LauncherModel> model_;
    FakeMods mods_;
    TelvarLauncherCModProvider provider_{};
};

TEST_F(LauncherUiTest, DashboardHeaderOffersOnlySettingsWithoutModsAssistOrCredits)
{
    for (const char *absent : {"Mods", "Assist Tools", "Credits"}) {
        SCOPED_TRACE(absent);
        press(absent);
        EXPECT_EQ(model_->view, LAUNCHER_VIEW_DASHBOARD);
    }
    press("Settings");
    EXPECT_EQ(model_->view, LAUNCHER_VIEW_SETTINGS);
    press("< Back");
    EXPECT_EQ(model_->view, LAUNCHER_VIEW_DASHBOARD);
}

TEST_F(LauncherUiTest, HeaderButtonsFollowTheHostsOffersAndBackReturnsToTheDashboard)
{
    static TelvarLauncherCModProvider provider{};
    info_.mod_provider = &provider;
    info_.assist_tools_offered = 1;
    info_.credits_text = "Made by the test.";
    build();
    const struct {
        const char *label;
        int32_t view;
    } rows[] = {{"Mods", LAUNCHER_VIEW_MODS}, {"Assist Tools", LAUNCHER_VIEW_ASSIST_TOOLS},
                {"Credits", LAUNCHER_VIEW_CREDITS}, {"Settings", LAUNCHER_VIEW_SETTINGS}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        press(row.label);
        EXPECT_EQ(model_->view, row.view);
        press("< Back");
        EXPECT_EQ(model_->view, LAUNCHER_VIEW_DASHBOARD);
    }
}

TEST_F(LauncherUiTest, PlayOnAVerifiedDiscEndsTheLauncherWithPlay)
{
    make_playable();
    press("##play");
    EXPECT_EQ(model_->exit_code, LAUNCHER_EXIT_PLAY);
}

TEST_F(LauncherUiTest, ADisabledPlayDoesNothingAndSaysWhy)
{
    press("##play");
    EXPECT_EQ(model_->exit_code, LAUNCHER_EXIT_RUNNING);

    struct Case {
        const char *what;
        std::function<void(LauncherModel *)> set;
        const char *reason;
        const char *noun;
    };
    const Case cases[] = {
        {"no image", [](LauncherModel *) {}, "Select a valid %s first", "Disc"},
        {"unreadable image",
         [](LauncherModel *m) {
             m->image_set = true;
             std::strcpy(m->image_size_label, "--");
             m->media_word = nullptr;
         },
         "Select a valid %s first", "ROM"},
        {"rejected disc",
         [](LauncherModel *m) {
             m->image_set = true;
             std::strcpy(m->image_size_label, "1 MB");
             m->disc_verdict = 3;
         },
         "Select a verified %s first", "Disc"},
        {"job running",
         [](LauncherModel *m) {
             m->image_set = true;
             std::strcpy(m->image_size_label, "1 MB");
             m->disc_verdict = 1;
             m->job_running = true;
         },
         "Wait for the current setup job to finish", "Disc"},
        {"BIOS not accepted",
         [](LauncherModel *m) {
             m->bios_selectable = 1;
             m->bios_ok = false;
         },
         "Select a valid BIOS first (or Use OpenBIOS when this build allows it).", "Disc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        build();
        c.set(model_.get());
        const char *noun = nullptr;
        EXPECT_STREQ(launcher_play_blocked_reason(model_.get(), &noun), c.reason);
        EXPECT_STREQ(noun, c.noun);
        // The tooltip's text, its noun filled in.
        char shown[256];
        launcher_play_blocked_text(model_.get(), shown, sizeof shown);
        std::string want = c.reason;
        if (const size_t at = want.find("%s"); at != std::string::npos)
            want.replace(at, 2, c.noun);
        EXPECT_EQ(shown, want);
        model_->job_running = false; // the model's shutdown waits for no job here
    }
}

TEST_F(LauncherUiTest, ClickingADisabledPlayOpensTheSetupWizardOnASetupHost)
{
    model_->setup_host = 1;
    ImGuiIO &io = ImGui::GetIO();
    // Play sits at the footer's right end, a fixed distance above the
    // window's bottom edge whatever the font.
    const ImVec2 play(kWidth - 24 - 105, kHeight - 84.25f + 23);
    io.AddMousePosEvent(play.x, play.y);
    frame();
    frame();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    frame();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    frame();
    EXPECT_TRUE(model_->setup_open);
    EXPECT_EQ(model_->exit_code, LAUNCHER_EXIT_RUNNING);
}

TEST_F(LauncherUiTest, PlayWithARetailBiosTheBuildLacksAsksInsteadOfLaunching)
{
    make_playable();
    model_->bios_selectable = 1;
    model_->bios_ok = false;
    model_->bios_needs_generation = true;
    std::strcpy(model_->settings.bios_path, "/bios/scph5501.bin");
    ASSERT_FALSE(launcher_model_can_launch(model_.get()));
    press("##play");
    EXPECT_TRUE(model_->bios_play_prompt_open);
    EXPECT_EQ(model_->exit_code, LAUNCHER_EXIT_RUNNING);
    EXPECT_NE(ImGui::FindWindowByName("BIOS not ready to Play"), nullptr);
}

// Without a BIOS choice the host judges the BIOS its launch would use. While
// it refuses, each Play asks it again and is refused: the launcher stays
// open on the Dashboard, whose game panel gives the host's reason in the
// warning colour, and so does a line the launcher's own window draws above
// the body, where no scrolled panel hides it. Once the host accepts (the
// file was put in place), the next Play plays.
TEST_F(LauncherUiTest, WithoutABiosChoicePlayAsksTheHostAgainAndIsRefusedWhileItRefuses)
{
    info_.bios_selectable = 0;
    info_.bios_verify = fixed_bios_verify;
    build();
    make_playable();
    EXPECT_FALSE(launcher_model_can_launch(model_.get()));
    EXPECT_TRUE(launcher_model_fixed_bios_blocks_play(model_.get()));
    model_->view = LAUNCHER_VIEW_SETTINGS;
    frame();
    EXPECT_EQ(Drawn::window_text(Drawn::window("##launcher")).find("No BIOS here."), std::string::npos)
        << "said above the body only once Play was refused";
    for (int press_count = 0; press_count < 2; press_count++) {
        const int asked = s_fixed_bios.asked;
        press("##play");
        EXPECT_GT(s_fixed_bios.asked, asked) << "Play asks the host again";
        EXPECT_EQ(model_->exit_code, LAUNCHER_EXIT_RUNNING);
        EXPECT_EQ(model_->view, LAUNCHER_VIEW_DASHBOARD);
        frame(); // the Dashboard's panels appear one frame after the view
        frame();
        EXPECT_EQ(Drawn::text_colour("No BIOS here."), rgba(theme_.warn))
            << Drawn::drawn_text(ImGui::GetDrawData());
        EXPECT_NE(Drawn::window_text(Drawn::window("##launcher")).find("No BIOS here."), std::string::npos)
            << Drawn::window_text(Drawn::window("##launcher"));
    }
    s_fixed_bios.ok = true;
    press("##play");
    EXPECT_EQ(model_->exit_code, LAUNCHER_EXIT_PLAY);
}

// What went wrong before the window opened is drawn above every view in the
// warning colour; past four notices the rest are counted.
TEST_F(LauncherUiTest, TheHostsStartUpNoticesAreShownOnEveryView)
{
    const char *const notices[] = {"Settings file ignored: one.", "Mod package ignored: two.", "three.",
                                   "four.",                       "five.",                     "six."};
    struct Case {
        int count;
        std::vector<std::string> shown, hidden;
    };
    const Case cases[] = {
        {2, {"Settings file ignored: one.", "Mod package ignored: two."}, {"three.", "more in the terminal"}},
        {6, {"Settings file ignored: one.", "four.", "2 more in the terminal output."}, {"five.", "six."}},
    };
    for (const Case &c : cases) {
        info_.host_notices = notices;
        info_.host_notice_count = c.count;
        build();
        for (int32_t view : {LAUNCHER_VIEW_DASHBOARD, LAUNCHER_VIEW_SETTINGS}) {
            SCOPED_TRACE(std::to_string(c.count) + " notices, view " + std::to_string(view));
            model_->view = view;
            frame();
            frame();
            const std::string text = Drawn::drawn_text(ImGui::GetDrawData());
            for (const std::string &s : c.shown)
                EXPECT_EQ(Drawn::text_colour(s), rgba(theme_.warn)) << s << "\n" << text;
            for (const std::string &s : c.hidden)
                EXPECT_EQ(text.find(s), std::string::npos) << s;
        }
    }
}

TEST_F(LauncherUiTest, PlayCommitsTheModPlanForTheImageAndARefusalKeepsTheLauncherOpen)
{
    offer_fake_mods();
    FakeMods &mods = mods_;
    build();
    make_playable();

    mods.answer = 0;
    mods.error = "mod \"x\" clashes with mod \"y\"";
    press("##play");
    EXPECT_EQ(mods.committed, "/games/disc.cue");
    EXPECT_EQ(model_->exit_code, LAUNCHER_EXIT_RUNNING);
    EXPECT_STREQ(model_->status_message, "mod \"x\" clashes with mod \"y\"");

    mods.error = "";
    press("##play");
    EXPECT_STREQ(model_->status_message, "The mod operation failed.");

    mods.answer = 1;
    press("##play");
    EXPECT_EQ(model_->exit_code, LAUNCHER_EXIT_PLAY);
    EXPECT_EQ(mods.commits, 3);
}

TEST_F(LauncherUiTest, AFailedRomPatchShowsTheModsViewWhereItsStatusSaysWhy)
{
    info_.rom_patch_offered = 1;
    build();
    make_playable();
    model_->settings.rom_patch_enabled = 1;
    std::strcpy(model_->settings.rom_patch_path, "/patches/missing.ips");
    ASSERT_TRUE(launcher_model_can_launch(model_.get()));
    press("##play");
    EXPECT_EQ(model_->exit_code, LAUNCHER_EXIT_RUNNING);
    EXPECT_EQ(model_->view, LAUNCHER_VIEW_MODS);
    EXPECT_NE(model_->patch_status_text[0], '\0');
}

TEST_F(LauncherUiTest, TheSkipBoxAsksBeforeSkippingAndTurnsOffAtOnce)
{
    press("Skip launcher on boot");
    EXPECT_TRUE(model_->skip_confirm_open);
    EXPECT_EQ(model_->settings.skip_launcher, 0);
    EXPECT_NE(ImGui::FindWindowByName("Skip the launcher on boot?"), nullptr);
    model_->skip_confirm_open = false;
    model_->settings.skip_launcher = 1;
    press("Skip launcher on boot");
    EXPECT_EQ(model_->settings.skip_launcher, 0);
    EXPECT_FALSE(model_->skip_confirm_open);
}

TEST_F(LauncherUiTest, RestoreDefaultsIsOfferedOnTheSettingsViewOnlyWithTheHostsDefaults)
{
    model_->view = LAUNCHER_VIEW_SETTINGS;
    press("Restore Defaults");
    EXPECT_FALSE(model_->restore_confirm_open) << "no defaults snapshot from the host";
    TelvarLauncherCSettings defaults = zero_settings();
    info_.default_settings = &defaults;
    build();
    model_->view = LAUNCHER_VIEW_SETTINGS;
    press("Restore Defaults");
    EXPECT_TRUE(model_->restore_confirm_open);
}

int s_in_lobby = 0;
int fake_in_lobby(void *) { return s_in_lobby; }

TEST_F(LauncherUiTest, TheLobbyViewFollowsTheNetplayService)
{
    TelvarLauncherCNetplayCallbacks table{};
    table.slot[16].call = reinterpret_cast<void (*)(void)>(fake_in_lobby);
    info_.netplay_enabled = 1;
    info_.netplay = &table;
    build();
    ASSERT_TRUE(model_->netplay_enabled);
    s_in_lobby = 1;
    frame();
    EXPECT_EQ(model_->view, LAUNCHER_VIEW_LOBBY);
    s_in_lobby = 0;
    frame();
    EXPECT_EQ(model_->view, LAUNCHER_VIEW_NETPLAY);
    model_->view = LAUNCHER_VIEW_DASHBOARD;
    frame();
    EXPECT_EQ(model_->view, LAUNCHER_VIEW_DASHBOARD) << "out of a lobby only the Lobby view moves";
    press("NETPLAY");
    EXPECT_EQ(model_->view, LAUNCHER_VIEW_NETPLAY);
}

TEST_F(LauncherUiTest, ScanlinesLieOverEverythingOnlyWhenTheThemeAsks)
{
    model_->skip_confirm_open = true; // an open modal under the lines
    for (LauncherThemeSet set : {LauncherThemeSet::Default, LauncherThemeSet::PS}) {
        use_theme(set);
        frame();
        frame();
        ImDrawData *data = ImGui::GetDrawData();
        ASSERT_GT(data->CmdListsCount, 0);
        const ImDrawList *last = data->CmdLists[data->CmdListsCount - 1];
        // One 1-px line every 3 px down the window, 4 vertices each, on the
        // foreground list that is drawn after every window and modal.
        const bool lines = last == ImGui::GetForegroundDrawList() && last->VtxBuffer.Size >= 4 * 293;
        EXPECT_EQ(lines, theme_.scanlines != 0) << "set " << static_cast<int>(set);
    }
}

// Texts from the host and the mod provider are drawn and stored as they
// are: a conversion in them is never read as one (under the sanitizers a
// "%n" read as a format would write through a stray pointer).
TEST_F(LauncherUiTest, HostTextsAreDrawnAsTextNeverAsFormats)
{
    offer_fake_mods();
    FakeMods &mods = mods_;
    info_.title = "100% %s%n%x";
    info_.console_name = "%s%s%s%n";
    info_.credits_text = "%n%n%s by %s";
    info_.rom_patch_offered = 1;
    info_.rom_patch_slot_a = "%s%n";
    build();
    make_playable();
    std::strcpy(model_->settings.rom_patch_path, "/patches/%s%n.ips");
    mods.answer = 0;
    mods.error = "%s%s%n%d";
    press("##play");
    EXPECT_STREQ(model_->status_message, "%s%s%n%d");
    for (int32_t view : {LAUNCHER_VIEW_CREDITS, LAUNCHER_VIEW_MODS, LAUNCHER_VIEW_DASHBOARD}) {
        model_->view = view;
        frame();
        frame();
    }
    EXPECT_STREQ(model_->title, "100% %s%n%x");
}

// Backspace (or the pad's Start) jumps to the footer's Play, but not while
// a text field takes the key.
TEST_F(LauncherUiTest, TheFooterShortcutLeavesATextFieldItsBackspace)
{
    make_playable();
    static char text[32] = "abc";
    auto field = [] {
        ImGui::Begin("field");
        ImGui::InputText("##text", text, sizeof text);
        ImGui::End();
    };
    frame(field);
    const ImGuiID play = ImGui::FindWindowByName("##launcher")->GetID("##play");
    const ImGuiID input = ImGui::FindWindowByName("field")->GetID("##text");
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, true);
    frame(field);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, false);
    frame(field);
    frame(field);
    EXPECT_EQ(ImGui::GetFocusID(), play);
    EXPECT_EQ(model_->exit_code, LAUNCHER_EXIT_RUNNING) << "focused, not pressed";

    frame([&] {
        field();
        ImGui::ActivateItemByID(input);
    });
    frame(field);
    ASSERT_EQ(ImGui::GetActiveID(), input);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, true);
    frame(field);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, false);
    frame(field);
    frame(field);
    EXPECT_EQ(ImGui::GetActiveID(), input) << "still typing";
    EXPECT_NE(ImGui::GetFocusID(), play);
    EXPECT_STREQ(text, "") << "the key went to the field";
}

}  // namespace
