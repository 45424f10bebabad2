// The Dashboard drawn headless: its layouts by width and by the panels the
// profile lists, the game panel's verdict block, details and Browse, the
// cartridge status line, the MSU-1 offer and the identity panel; and the
// whole launcher frame choosing a disc through the built-in browser.
#include "launcher/launcher_dashboard.h"
#include "launcher/launcher_file_picker.h"
#include "launcher/launcher_save_panel.h"
#include "launcher/launcher_ui.h"
#include "launcher_model_fixture.h"
#include "scoped_env.h"
#include "screens_fixture.h"
#include "temp_cwd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using launcher_test::built_model;
using launcher_test::has_text;
using launcher_test::psx_game_info;
using launcher_test::zero_settings;

namespace {

// The UTF-8 bytes of U+2014, the dash the game panel draws where a check has no value.
const char kDash[] = "\xE2\x80\x94";

// The host's disc verifier: answers the verdict the test chose.
int s_verdict = 1;
// The verifier is a plain function with no pointer back to the test, so its answers live in these
// file-level variables. SetUp puts the answers back to their defaults for each test.
int s_tracks = 0;
int s_fingerprint_ok = 0;
const char *s_note = "";
std::string s_verified_path;

// Reached through info_.disc_verify. It returns 1 whatever the verdict is, so a bad disc is
// reported through the verdict field and not through the return value.
int verify_disc(const char *path, TelvarLauncherCDiscVerify *out)
{
    s_verified_path = path;
    std::snprintf(out->serial, sizeof out->serial, "SLUS-00001");
    std::snprintf(out->region, sizeof out->region, "NTSC-U");
    // The header counts as good for verdicts 1 to 3; with 0 the header flag is 0 too.
    out->header_ok = s_verdict != 0 ? 1 : 0;
    out->verdict = s_verdict;
    out->tracks = s_tracks;
    out->fingerprint_ok = s_fingerprint_ok;
    std::snprintf(out->netplay_message, sizeof out->netplay_message, "%s", s_note);
    return 1;
}

// Each test gets its own temporary directory with a small disc image, and a model built on
// settings_ and info_. A test that changes info_ or the verifier's answers calls build()
// afterwards, so that a new model takes them up; flags on the model itself can be changed between
// frames.
class DashboardTest : public launcher_test::ScreensTest {
protected:
    // The base fixture comes first. The verifier has to be in info_ before build(), which hands
    // info_ to the new model.
    void SetUp() override
    {
        ScreensTest::SetUp();
        s_verdict = 1, s_tracks = 0, s_fingerprint_ok = 0, s_note = "";
        // The picker is a global that outlives the test object, so it is reset here and again in
        // TearDown; otherwise a picker left open by one test would still be open in the next.
        g_rom_picker = BuiltinRomPicker();
        launcher_save_panel_reset();
        info_.disc_verify = verify_disc;
        // Sixteen raw sectors of 2352 bytes, 37,632 zero bytes in all, matching the MODE2/2352
        // track of the cue sheet below.
        write("game.bin", std::string(2352 * 16, '\0'));
        write("game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
        build();
    }
    // The model is shut down before the base fixture is taken down, the reverse of the order in
    // SetUp.
    void TearDown() override
    {
        launcher_model_shutdown(model_.get());
        g_rom_picker = BuiltinRomPicker();
        launcher_save_panel_reset();
        ScreensTest::TearDown();
    }
    // Replaces the model, shutting the old one down first. Whatever a test had set on the old
    // model is lost and must be set again. Without an image name the model starts with no disc.
    void build(const char *image = nullptr)
    {
        if (model_)
            launcher_model_shutdown(model_.get());
        // The path made by at() is a temporary that lives until the end of this statement, so its
        // c_str() is valid for the duration of the call.
        model_ = built_model(&settings_, &info_, image != nullptr ? at(image).c_str() : nullptr);
    }
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file, so it is complete before the next line reads it.
    void write(const char *name, const std::string &text) const { std::ofstream(at(name)) << text; }
    fs::path at(const char *name) const { return cwd_.dir() / name; }
    // The Dashboard body as the view draws it, in a body region of the
    // launcher's size; the last of a few frames (auto-sized regions settle).
    std::string dashboard(int width = 1100)
    {
        auto body = [&, width] {
            // A width of 0 takes what the window has left, while the height is fixed at 700; the
            // tests for filled columns compare against that 700. The layout follows the width
            // argument, not the size of this child.
            ImGui::BeginChild("body", ImVec2(0, 700));
            draw_dashboard(model_.get(), theme_, width);
            ImGui::EndChild();
        };
        frame(body);
        frame(body);
        return frame(body);
    }
    std::string game_panel()
    {
        auto body = [&] {
            ImGui::BeginChild("col", ImVec2(400, 800));
            draw_game_panel(model_.get(), theme_, false);
            ImGui::EndChild();
        };
        frame(body);
        frame(body);
        return frame(body);
    }
    // Packs a theme colour into the 32-bit form that text_colour() returns, so both sides of a
    // comparison have been rounded to 8 bits per channel.
    static ImU32 rgba(const ImVec4 &c) { return ImGui::ColorConvertFloat4ToU32(c); }

    // Members are destroyed in reverse order: the model goes first, then info_ and settings_, and
    // the directory last.
    TempCwd cwd_;
    TelvarLauncherCSettings settings_ = zero_settings();
    TelvarLauncherCGameInfo info_ = psx_game_info();
    std::unique_ptr<LauncherModel> model_;
};

}  // namespace

TEST_F(DashboardTest, TheVerdictBlockShowsTheHostsVerdictInItsColour)
{
    const struct {
        int verdict;
        const char *text;
        ImVec4 colour;
    } cases[] = {
        {0, "Disc not recognized", theme_.warn},
        {1, "Disc verified", theme_.ok},
        {2, "Disc verified (warnings)", theme_.warn},
        {3, "Disc verification failed", ImVec4(0.945f, 0.322f, 0.322f, 1.0f)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Set before build(), so that the verifier gives this row's verdict when the new model
        // asks about game.cue.
        s_verdict = c.verdict;
        build("game.cue");
        const std::string text = game_panel();
        // The newline marks the end of the drawn text. Without it "Disc verified" would also be
        // found inside "Disc verified (warnings)", and the two rows could not be told apart.
        EXPECT_TRUE(has_text(text, std::string(c.text) + "\n")) << text;
        EXPECT_EQ(text_colour(c.text), rgba(c.colour));
        EXPECT_TRUE(has_text(text, "SLUS-00001")) << text;
        EXPECT_TRUE(has_text(text, "game.cue")) << text;
    }
}

TEST_F(DashboardTest, WithoutAnImageEveryCheckIsADashAndThereIsNoTracksRow)
{
    // Netplay is on, so a missing Tracks row can be put down to the missing image and not to
    // netplay being off.
    model_->netplay_enabled = true;
    const std::string text = game_panel();
    EXPECT_TRUE(has_text(text, "No disc selected")) << text;
    EXPECT_EQ(text_colour("No disc selected"), rgba(theme_.text_dim));
    // The table draws its columns one after another.
    for (const char *key : {"Serial", "Region", "ISO header"})
        EXPECT_TRUE(has_text(text, key)) << text;
    size_t dashes = 0;
    // Searching on from the next byte cannot count a dash twice, because its second and third
    // bytes do not start a match.
    for (size_t at = text.find(kDash); at != std::string::npos; at = text.find(kDash, at + 1))
        dashes++;
    EXPECT_EQ(dashes, 3u) << "every value: " << text;
    EXPECT_FALSE(has_text(text, "Tracks")) << text;
    EXPECT_FALSE(has_text(text, "Mismatch")) << text;
    EXPECT_TRUE(has_text(text, "(none)")) << "the File row: " << text;
}

TEST_F(DashboardTest, TheTracksRowAndTheNetplayNoteNeedNetplay)
{
    // Two tracks with the fingerprint still at 0: the case in which the note has something to say.
    s_tracks = 2;
    s_note = "Track layout differs from the reference dump.";
    build("game.cue");
    EXPECT_FALSE(has_text(game_panel(), "Tracks"));
    // The same model is drawn again without a rebuild, so the panel has to read this flag while
    // drawing.
    model_->netplay_enabled = true;
    std::string text = game_panel();
    EXPECT_TRUE(has_text(text, "Tracks")) << text;
    EXPECT_TRUE(has_text(text, "Track layout differs")) << text;
    s_fingerprint_ok = 1;
    build("game.cue");
    // build() made a new model, so the flag set on the earlier one is gone.
    model_->netplay_enabled = true;
    text = game_panel();
    EXPECT_TRUE(has_text(text, "Tracks")) << text;
    EXPECT_FALSE(has_text(text, "Track layout differs")) << "an accepted layout needs no note";
}

TEST_F(DashboardTest, TheFileNameIsShownAsTextNotAsAFormat)
{
    // The name holds both traps: "%d" would be replaced if the name were used as a format string,
    // and ImGui hides everything from "##" on when a text is used as a label.
    write("100%d ##x.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    build("100%d ##x.cue");
    EXPECT_TRUE(has_text(game_panel(), "100%d ##x.cue"));
}

TEST_F(DashboardTest, OneColumnBelow820PixelsAndTwoFromThere)
{
    // 819 and 820 are the two sides of the limit: the last width with one column and the first
    // with two.
    dashboard(819);
    EXPECT_EQ(window("dash_l"), nullptr);
    EXPECT_NE(window("game"), nullptr);
    EXPECT_NE(window("mcc0"), nullptr) << "the save panel is in the one column";
    dashboard(820);
    ASSERT_NE(window("dash_l"), nullptr);
    ASSERT_NE(window("dash_r"), nullptr);
    EXPECT_EQ(window("dash_l")->Size.x, 400.0f);
    EXPECT_EQ(window("dash_ctrl"), nullptr) << "two players: the right column fits its content";
}

TEST_F(DashboardTest, FromThreePlayersTheRightColumnFillsAndTheSaveTilesTakeTheRest)
{
    dashboard();
    // The tile's height while the column fits its content, kept as the measure for the filled
    // layout below.
    const float fitted = window("mcc0")->Size.y;
    info_.max_players = 4;
    build();
    // Multitap goes on the new model, so it has to be set after build().
    model_->settings.multitap = 1;
    dashboard();
    ASSERT_NE(window("dash_ctrl"), nullptr);
    const ImGuiWindow *right = window("dash_r"), *tile = window("mcc0");
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(right->Size.y, 700.0f) << "the whole body height";
    EXPECT_GT(tile->Size.y, fitted);
    EXPECT_FLOAT_EQ(tile->Pos.y + tile->Size.y, right->Pos.y + right->Size.y) << "down to the column's bottom";
    // The fill flag is a global and must be down again after the frame, or it would carry over
    // into whatever is drawn next.
    EXPECT_FALSE(g_save_fill_h);
}

TEST_F(DashboardTest, WithoutASavePanelTheGamePanelFillsItsColumn)
{
    // Only the profile pointer is swapped; the model is not rebuilt.
    model_->profile = &kSystemProfileSnes; // a battery save the host gave no path for
    dashboard();
    ASSERT_NE(window("dash_l"), nullptr);
    EXPECT_EQ(window("save"), nullptr);
    EXPECT_EQ(window("dash_l")->Size.y, 700.0f);
    EXPECT_EQ(window("game")->Size.y, 700.0f);
}

TEST_F(DashboardTest, AMultiDiscGameBrowsesForTheSelectedDisc)
{
    const TelvarLauncherCDisc discs[] = {{1, "Disc 1", "game.cue"}, {2, "Disc 2", "disc2.cue"}};
    info_.discs = discs;
    info_.disc_count = 2;
    build("game.cue");
    // The index counts from 0, so 1 selects the second entry, and the button must then name Disc
    // 2.
    launcher_model_select_disc(model_.get(), 1);
    std::string text = game_panel();
    EXPECT_TRUE(has_text(text, "Disc Selection")) << text;
    EXPECT_TRUE(has_text(text, "Browse For Disc 2")) << text;
    // Makes Browse open the built-in picker, whose state can be read from g_rom_picker, in place
    // of a system dialog that a headless test could not answer.
    ScopedEnv forced("TELVAR_UI_BUILTIN_FILE_PICKER", "1");
    // The item's ID depends on the windows around it, so the callback draws the panel inside the
    // same "col" child that game_panel() uses.
    press(id(window("game"), {"Browse For Disc 2"}), [&] {
        ImGui::BeginChild("col", ImVec2(400, 800));
        draw_game_panel(model_.get(), theme_, false);
        ImGui::EndChild();
    });
    EXPECT_TRUE(g_rom_picker.open);
    EXPECT_STREQ(g_rom_picker.title, "Select Disc 2");
    EXPECT_EQ(g_rom_picker.kind, BuiltinPickerKind::GameImage);
    EXPECT_EQ(g_rom_picker.patterns.size(), static_cast<size_t>(model_->profile->file_pattern_count));
    EXPECT_EQ(g_rom_picker.filter_label, model_->profile->file_label);
}

TEST_F(DashboardTest, ACartridgeConsoleShowsItsStatusLineAndRegion)
{
    info_.console_name = "SUPER NINTENDO";
    info_.media_word = nullptr;
    info_.region_label = "(Europe)";
    build();
    // The console name alone has to lead to this profile. The test stops here if it does not,
    // since the texts below belong to a cartridge console.
    ASSERT_EQ(model_->profile, &kSystemProfileSnes);
    std::string text = game_panel();
    EXPECT_TRUE(has_text(text, "No ROM loaded")) << text;
    EXPECT_EQ(text_colour("No ROM loaded"), rgba(theme_.warn));
    EXPECT_TRUE(has_text(text, "(Europe)")) << text;
    EXPECT_TRUE(has_text(text, "Browse For ROM")) << text;
    EXPECT_FALSE(has_text(text, "Serial")) << "no disc checklist";
    // A file of zeros can be loaded but is not recognized, which moves the status line on from "No
    // ROM loaded".
    write("game.sfc", std::string(4096, '\0'));
    launcher_model_set_rom(model_.get(), at("game.sfc").c_str());
    text = game_panel();
    EXPECT_TRUE(has_text(text, "ROM not recognized")) << text;
    EXPECT_TRUE(has_text(text, "game.sfc")) << text;
}

TEST_F(DashboardTest, TheMsu1OfferAndTheSetupErrorShowUnderBrowse)
{
    info_.aux_text = "Patch for CD audio.";
    build("game.cue");
    // Set directly on the model after build(), so the offer is drawn without a real patch being
    // found.
    model_->msu1_patch_offered = true;
    std::snprintf(model_->status_message, sizeof model_->status_message, "Select a valid disc");
    std::string text = game_panel();
    EXPECT_TRUE(has_text(text, "Select a valid disc")) << text;
    EXPECT_EQ(text_colour("Select a valid disc"), rgba(theme_.warn));
    EXPECT_TRUE(has_text(text, "MSU-1 patch available")) << text;
    EXPECT_TRUE(has_text(text, "Patch for CD audio.")) << text;
    // The block is a child window of its own, so the ID of its Skip button is worked out from it
    // and not from the game panel.
    ImGuiWindow *block = window("msu1_patch_block");
    ASSERT_NE(block, nullptr);
    press(id(block, {"Skip (Play Unpatched)"}), [&] {
        ImGui::BeginChild("col", ImVec2(400, 800));
        draw_game_panel(model_.get(), theme_, false);
        ImGui::EndChild();
    });
    EXPECT_FALSE(model_->msu1_patch_offered);
    EXPECT_EQ(window("msu1_patch_block"), nullptr);
}

TEST_F(DashboardTest, TheIdentityPanelEditsTheOnlineName)
{
    info_.identity_text = "Shown to other players.";
    build();
    auto body = [&] { panel_identity_draw(model_.get(), theme_); };
    frame(body);
    const std::string text = frame(body);
    EXPECT_TRUE(has_text(text, "ONLINE")) << text;
    EXPECT_TRUE(has_text(text, "Player name")) << text;
    EXPECT_TRUE(has_text(text, "console default")) << "the hint: " << text;
    EXPECT_TRUE(has_text(text, "Shown to other players.")) << text;
    const ImGuiID field = id(window("identity"), {"##identity_name"});
    press(field, body, 1);
    // The characters are queued and reach the active field in the next frame, so the field has to
    // be pressed first and one more frame drawn after.
    ImGui::GetIO().AddInputCharactersUTF8("Ada");
    frame(body);
    EXPECT_STREQ(model_->settings.nickname, "Ada");
}

namespace {

// The whole launcher frame, modals included.
class DashboardUiTest : public DashboardTest {
protected:
    std::string ui() { return frame([&] { draw_ui(model_.get(), theme_, 1100); }); }
    // Frames of the whole launcher; the items live in the launcher window,
    // its children and the modals, which ImGui draws as windows of their own.
    std::string press_ui(ImGuiID item, int settle = 2)
    {
        // ImGui queues the activation and carries it out when the item is drawn in the following
        // frame, so at least one settling frame is needed; the second shows the result. The text
        // returned is that of the last frame drawn.
        std::string text = frame([&] {
            ImGui::ActivateItemByID(item);
            draw_ui(model_.get(), theme_, 1100);
        });
        for (int i = 0; i < settle; i++)
            text = ui();
        return text;
    }
};

}  // namespace

TEST_F(DashboardUiTest, ABuiltInPickOfADiscBecomesTheImageAndItsVerdictIsShown)
{
    ScopedEnv forced("TELVAR_UI_BUILTIN_FILE_PICKER", "1");
    ScopedEnv home("HOME", cwd_.dir().c_str());
    // SetUp built the model without an image, so this answer is in place before the pick below
    // makes the model ask.
    s_verdict = 0;
    for (int i = 0; i < 3; i++)
        ui();
    ImGuiWindow *game = window("game");
    ASSERT_NE(game, nullptr);
    press_ui(id(game, {"Browse For Disc"}));
    ASSERT_TRUE(g_rom_picker.open);
    ImGuiWindow *browser = window("Select game file##builtin");
    ASSERT_NE(browser, nullptr);
    // The File field has the keyboard: the path is typed into it.
    EXPECT_EQ(GImGui->ActiveId, id(browser, {"##builtin_picker_selected"}));
    // The whole path is typed, so the pick does not depend on which directory the browser is
    // showing.
    ImGui::GetIO().AddInputCharactersUTF8(at("game.cue").c_str());
    ui();
    EXPECT_STREQ(g_rom_picker.selected, at("game.cue").c_str());
    press_ui(id(browser, {"Use selected file"}));
    EXPECT_FALSE(g_rom_picker.open);
    EXPECT_STREQ(model_->image_path, at("game.cue").c_str());
    EXPECT_EQ(s_verified_path, at("game.cue").string()) << "the host was asked about the chosen file";
    // Extra frames let the modal close and the game panel settle before the text is read.
    ui();
    const std::string text = ui();
    EXPECT_TRUE(has_text(text, "game.cue")) << text;
    EXPECT_TRUE(has_text(text, "Disc not recognized")) << text;
    EXPECT_EQ(window("Select game file##builtin"), nullptr);
}
