// The save panel drawn headless: memory-card tiles with Browse and New
// against a stub zenity (New over a card that holds data asks first), their
// arrangement by width and height, and the battery-save and password rows.
#include "launcher/launcher_save_panel.h"
#include "launcher_fixture.h"
#include "launcher_model_fixture.h"
#include "screens_fixture.h"
#include "stub_dialog.h"
#include "temp_cwd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using launcher_test::built_model;
using launcher_test::has_text;
using launcher_test::psx_game_info;
using launcher_test::read_file;
using launcher_test::StubZenity;
using launcher_test::zero_settings;

namespace {

// Serves as the question's text, its window name and its popup id, so it must match the panel's
// own string exactly.
const char kReplace[] = "Replace the existing card?";

class SavePanelTest : public launcher_test::ScreensTest {
protected:
    // The panel keeps state outside the model, so it is reset before each test as well as after
    // it.
    void SetUp() override
    {
        ScreensTest::SetUp();
        launcher_save_panel_reset();
        build();
    }
    void TearDown() override
    {
        launcher_model_shutdown(model_.get());
        launcher_save_panel_reset();
        ScreensTest::TearDown();
    }
    // Also called by tests that change info_, because the model is made from it. Anything set on
    // the old model, such as its profile, has to be set again afterwards.
    void build()
    {
        if (model_)
            launcher_model_shutdown(model_.get());
        model_ = built_model(&settings_, &info_);
    }
    fs::path at(const char *name) const { return cwd_.dir() / name; }
    // The panel inside a host region of the given size, as a Dashboard
    // column gives it.
    void body(ImVec2 host, bool fill = false)
    {
        ImGui::BeginChild("host", host);
        // Set on every frame, since the panel clears the flag when it draws.
        g_save_fill_h = fill;
        panel_save_draw(model_.get(), theme_);
        ImGui::EndChild();
    }
    // The default region of 640 pixels is wide enough for the two tiles to stand side by side.
    std::string draw(ImVec2 host = ImVec2(640, 600), bool fill = false)
    {
        // Auto-sized regions settle over a few frames.
        frame([&] { body(host, fill); });
        frame([&] { body(host, fill); });
        return frame([&] { body(host, fill); });
    }
    // Draws first so that the tile's window exists, then builds the button's id inside it from
    // slot and label. A missing tile fails the expectation and returns empty text instead of going
    // on with a null window.
    std::string press_in_tile(int slot, const char *label)
    {
        draw();
        char name[8];
        std::snprintf(name, sizeof name, "mcp%d", slot);
        ImGuiWindow *tile = window(name);
        EXPECT_NE(tile, nullptr) << name;
        return tile ? press(id(tile, {slot, label}), [&] { body(ImVec2(640, 600)); }) : "";
    }
    // The question is a window of its own, so the button's id starts there and not in a tile.
    std::string answer(const char *button)
    {
        ImGuiWindow *question = window(kReplace);
        EXPECT_NE(question, nullptr) << "the question is not shown";
        return question ? press(id(question, {button}), [&] { body(ImVec2(640, 600)); }) : "";
    }
    // The popup's id belongs to the host region in which it was opened. Before anything is drawn
    // there is no host, and the answer is false.
    bool question_open() const
    {
        const ImGuiWindow *host = window("host");
        return host != nullptr && popup_open(id(host, {kReplace}));
    }
    // Makes a second card under another name, so a card from the panel can be compared byte for
    // byte.
    std::vector<uint8_t> blank_card() const { return launcher_test::formatted_card(at("reference.mcd")); }

    TempCwd cwd_;
    TelvarLauncherCSettings settings_ = zero_settings();
    TelvarLauncherCGameInfo info_ = psx_game_info();
    std::unique_ptr<LauncherModel> model_;
};

}  // namespace

TEST_F(SavePanelTest, NewMakesAFormattedCardAndTheTileShowsItsNameAndNoBlocksUsed)
{
    StubZenity zenity(at("bin"));
    // The stub's reply is the printed path and the exit status; 0 stands for a confirmed choice.
    zenity.answer(at("saves/fresh.mcd").string(), 0);
    fs::create_directories(at("saves"));
    const std::string text = press_in_tile(1, "New");
    EXPECT_FALSE(question_open()) << "nothing to replace";
    // A PS1 card is 16 blocks of 8192 bytes, 131072 in all. One block holds the directory, which
    // leaves the 15 shown in the tile.
    EXPECT_EQ(fs::file_size(at("saves/fresh.mcd")), 131072u);
    EXPECT_EQ(read_file(at("saves/fresh.mcd")), blank_card());
    EXPECT_STREQ(model_->settings.memcard_path[1], at("saves/fresh.mcd").c_str());
    const std::string shown = draw();
    EXPECT_TRUE(has_text(shown, "fresh.mcd")) << shown;
    EXPECT_TRUE(has_text(shown, "0 / 15")) << shown;
    // Slots count from 0 and labels from 1: this is the label of slot 0, which the test never
    // touched.
    EXPECT_TRUE(has_text(shown, "Memory Card 1")) << "slot 1 has no card yet: " << shown;
}

// A name the player typed with a line break comes back from the dialog as
// two lines: no card is made under the first of them, a name never chosen.
TEST_F(SavePanelTest, NewWithANameHoldingALineBreakMakesNoCard)
{
    StubZenity zenity(at("bin"));
    fs::create_directories(at("saves"));
    zenity.answer(at("saves/Game").string() + "\nOther.mcd", 0);
    press_in_tile(0, "New");
    EXPECT_FALSE(fs::exists(at("saves/Game")));
    // The whole folder is checked, so a card made under the second line or under both joined would
    // fail as well.
    EXPECT_TRUE(fs::is_empty(at("saves")));
    EXPECT_STREQ(model_->settings.memcard_path[0], "");
    EXPECT_FALSE(question_open());
}

TEST_F(SavePanelTest, NewOverACardThatHoldsDataAsksAndNoLeavesItUntouched)
{
    // The file has a full card's size but is filled with 0x5A, so any write to it shows in the
    // comparison.
    std::vector<uint8_t> saved(131072, 0x5A);
    launcher_test::write_file(at("mine.mcd"), saved);
    StubZenity zenity(at("bin"));
    zenity.answer(at("mine.mcd").string(), 0);
    press_in_tile(0, "New");
    ASSERT_TRUE(question_open());
    const std::string shown = draw();
    EXPECT_TRUE(has_text(shown, kReplace)) << shown;
    EXPECT_TRUE(has_text(shown, "mine.mcd")) << shown;
    EXPECT_EQ(read_file(at("mine.mcd")), saved) << "nothing is written before the answer";

    answer("No");
    EXPECT_FALSE(question_open());
    EXPECT_EQ(read_file(at("mine.mcd")), saved);
    EXPECT_STREQ(model_->settings.memcard_path[0], "");
    // Declining is not an error, so no status message is left behind.
    EXPECT_STREQ(model_->status_message, "");
    // Another round of frames shows that the pending request was dropped with the answer and does
    // not reopen the question.
    draw();
    EXPECT_FALSE(question_open()) << "a No is not asked again";
}

TEST_F(SavePanelTest, NewOverACardThatHoldsDataAnsweredYesGivesABlankCard)
{
    launcher_test::write_file(at("mine.mcd"), std::vector<uint8_t>(131072, 0x5A));
    StubZenity zenity(at("bin"));
    zenity.answer(at("mine.mcd").string(), 0);
    press_in_tile(0, "New");
    ASSERT_TRUE(question_open());
    answer("Yes");
    EXPECT_FALSE(question_open());
    // The comparison covers the whole file, so none of the old 0x5A bytes may remain.
    EXPECT_EQ(read_file(at("mine.mcd")), blank_card());
    EXPECT_STREQ(model_->settings.memcard_path[0], at("mine.mcd").c_str());
    EXPECT_TRUE(has_text(draw(), "mine.mcd"));
}

TEST_F(SavePanelTest, NewOverAnEmptyFileAsksNothingAndCancelledPickersChangeNothing)
{
    // A file of zero bytes holds nothing to lose, so it is replaced without a question and grows
    // to full card size.
    std::ofstream(at("empty.mcd")).close();
    StubZenity zenity(at("bin"));
    zenity.answer(at("empty.mcd").string(), 0);
    press_in_tile(0, "New");
    EXPECT_FALSE(question_open());
    EXPECT_EQ(fs::file_size(at("empty.mcd")), 131072u);

    std::snprintf(model_->settings.memcard_path[1], sizeof model_->settings.memcard_path[1], "kept.mcd");
    // Empty output with status 1 is how the dialog reports a cancel. Both buttons must then keep
    // the path already set.
    zenity.answer("", 1);
    press_in_tile(1, "New");
    press_in_tile(1, "Browse");
    EXPECT_STREQ(model_->settings.memcard_path[1], "kept.mcd");
    EXPECT_FALSE(question_open());
}

TEST_F(SavePanelTest, BrowseChoosesACardAndAFolderPathShowsTheSlotsName)
{
    StubZenity zenity(at("bin"));
    // The name holds a percent sign and "##", which would be changed if it were used as a printf
    // format or as an ImGui label. It must appear letter for letter.
    zenity.answer("/cards/100%d ##odd.mcr", 0);
    model_->settings.memcard_enabled[0] = 0;
    press_in_tile(0, "Browse");
    EXPECT_STREQ(model_->settings.memcard_path[0], "/cards/100%d ##odd.mcr") << "a switched-off card still browses";
    std::string shown = draw();
    EXPECT_TRUE(has_text(shown, "100%d ##odd.mcr")) << shown;
    // Nothing follows the last slash, so there is no file name to show and the tile falls back to
    // the slot's label.
    std::snprintf(model_->settings.memcard_path[0], sizeof model_->settings.memcard_path[0], "/cards/");
    shown = draw();
    EXPECT_TRUE(has_text(shown, "Memory Card 1")) << shown;
}

TEST_F(SavePanelTest, EnabledTogglesTheSlot)
{
    ASSERT_EQ(model_->settings.memcard_enabled[1], 1);
    // The second press shows that the box switches both ways and not just off.
    press_in_tile(1, "Enabled");
    EXPECT_EQ(model_->settings.memcard_enabled[1], 0);
    press_in_tile(1, "Enabled");
    EXPECT_EQ(model_->settings.memcard_enabled[1], 1);
}

TEST_F(SavePanelTest, TilesSitSideBySideFrom600PixelsAndStackBelow)
{
    // Two tiles of 300 and one gap need exactly 600 + s. One pixel less stacks them at an
    // unchanged width of 300, and a region of 250 narrows them to 250.
    const float s = theme_.space_s; // the host region is borderless: no padding
    struct Case {
        float width;
        bool side_by_side;
        float tile_w;
    } cases[] = {
        {600 + s, true, 300},
        {600 + s - 1, false, 300},
        {250, false, 250},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        draw(ImVec2(c.width, 700));
        const ImGuiWindow *a = window("mcc0"), *b = window("mcc1");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->Size.x, c.tile_w);
        // Equal vertical positions mean one row. The expected value can be false, so stacked tiles
        // are checked by the same line.
        EXPECT_EQ(a->Pos.y == b->Pos.y, c.side_by_side);
        if (!c.side_by_side) {
            EXPECT_EQ(a->Pos.x, b->Pos.x);
        }
    }
}

TEST_F(SavePanelTest, FillModeTakesTheHeightOnlyWhenMoreThan180PixelsAreLeft)
{
    draw(ImVec2(640, 500), true);
    ASSERT_NE(window("mcc0"), nullptr);
    EXPECT_EQ(window("mcc0")->Size.y, 500) << "the tiles fill the region";
    EXPECT_FALSE(g_save_fill_h) << "the panel clears the flag";
    // Exactly 180 is not more than 180, so the fill request has no effect on the height.
    draw(ImVec2(640, 180), true);
    // The height is copied now because the next draw updates the same window.
    const float fitted = window("mcc0")->Size.y;
    draw(ImVec2(640, 600), false);
    EXPECT_EQ(fitted, window("mcc0")->Size.y) << "below 180 pixels the tiles fit their content";
}

namespace {

// A battery-save console: the panel is the save row under "SAVES".
class SaveRowTest : public SavePanelTest {
protected:
    // The base class has already built a model without a save path, so it is built again once the
    // path is set. The profile comes last because build() replaces the model.
    void SetUp() override
    {
        SavePanelTest::SetUp();
        save_ = at("game.srm").string();
        // The record keeps a bare pointer into save_, so the string must not change without
        // setting this again.
        info_.save_path = save_.c_str();
        build();
        model_->profile = &kSystemProfileSnes;
    }
    std::string press_row(const char *label)
    {
        draw();
        ImGuiWindow *row = window("save");
        EXPECT_NE(row, nullptr);
        return row ? press(id(row, {label}), [&] { body(ImVec2(640, 600)); }) : "";
    }
    // This check really performs the clear: when the button is enabled, the save is gone
    // afterwards and a ".bak" stands in its place. Call it last in a test.
    bool clear_enabled()
    {
        draw();
        const ImGuiWindow *row = window("save");
        const ImGuiID clear = id(row, {"Clear"});
        // The disabled button is drawn but never becomes the hovered item
        // nor takes the keyboard; activating it does nothing.
        press(clear, [&] { body(ImVec2(640, 600)); });
        return !fs::exists(save_) && fs::exists(save_ + ".bak");
    }
    std::string save_;
};

}  // namespace

TEST_F(SaveRowTest, WithoutASaveFileTheRowSaysSoAndClearIsDisabled)
{
    const std::string shown = draw();
    EXPECT_TRUE(has_text(shown, "SAVES")) << shown;
    EXPECT_TRUE(has_text(shown, "no save yet")) << shown;
    EXPECT_FALSE(has_text(shown, "Password")) << "no password offered";
    EXPECT_FALSE(clear_enabled());
}

TEST_F(SaveRowTest, AnEmptySaveFileCountsAsPresentAndClearKeepsABackup)
{
    // The file's existence decides, not its size: zero bytes still show the name and allow Clear.
    std::ofstream(save_).close();
    const std::string shown = draw();
    EXPECT_TRUE(has_text(shown, "game.srm")) << shown;
    EXPECT_FALSE(has_text(shown, "no save yet")) << shown;
    EXPECT_TRUE(clear_enabled());
}

TEST_F(SaveRowTest, ImportCopiesTheChosenSaveOverTheGamesSave)
{
    launcher_test::write_file(save_, {1, 2, 3});
    launcher_test::write_file(at("other.srm"), {9, 9});
    StubZenity zenity(at("bin"));
    zenity.answer(at("other.srm").string(), 0);
    press_row("Import");
    EXPECT_EQ(read_file(save_), (std::vector<uint8_t>{9, 9}));
    // The old save is moved aside before it is replaced, so an import can be undone by hand.
    EXPECT_EQ(read_file(save_ + ".bak"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(SaveRowTest, ALongSaveNameIsCutAtItsEndToFitTheRow)
{
    std::string name(120, 'n');
    // Assigning to save_ may move its characters, so the pointer in info_ is set again and the
    // model rebuilt.
    save_ = at((name + ".srm").c_str()).string();
    info_.save_path = save_.c_str();
    build();
    model_->profile = &kSystemProfileSnes;
    std::ofstream(save_).close();
    const std::string shown = draw(ImVec2(420, 600));
    EXPECT_FALSE(has_text(shown, name + ".srm")) << shown;
    // The three escaped bytes are the UTF-8 form of the ellipsis character, here directly after
    // the part of the name that still fits.
    EXPECT_TRUE(has_text(shown, "nnnn\xE2\x80\xA6")) << shown;
}

TEST_F(SaveRowTest, ThePasswordRowShowsEditsAndSavesThePassword)
{
    const std::string file = at("password.txt").string();
    info_.password_text_path = file.c_str();
    // This text becomes the row's label in place of "Password".
    info_.password_aux_a = "Continue code";
    build();
    model_->profile = &kSystemProfileSnes;
    std::string shown = draw();
    EXPECT_TRUE(has_text(shown, "Continue code")) << shown;
    EXPECT_TRUE(has_text(shown, "(Not set)")) << shown;

    press_row("Edit");
    ImGuiWindow *row = window("save");
    ASSERT_NE(row, nullptr);
    const ImGuiID field = id(row, {"##pwedit"});
    press(field, [&] { body(ImVec2(640, 600)); }, 1);
    // Typed characters wait in ImGui's input queue until a frame takes them, so the field must be
    // active before this line and a draw must follow it.
    ImGui::GetIO().AddInputCharactersUTF8("1234-5678-1234");
    draw();
    press_row("Save");
    shown = draw();
    EXPECT_TRUE(has_text(shown, "1234-5678-1234")) << shown;
    EXPECT_FALSE(has_text(shown, "(Not set)")) << shown;
    // Checks that something was written, without fixing the file's format.
    EXPECT_FALSE(read_file(file).empty());

    press_row("Edit");
    press_row("Cancel");
    // The Edit button is back once the field is closed, which is how the end of editing is seen.
    EXPECT_TRUE(has_text(draw(), "Edit")) << "Cancel ends the editing";
}
