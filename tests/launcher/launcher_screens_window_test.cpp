// The Dashboard's screens in the launcher window as a host runs it (the run
// probe, its fake verify callbacks), steered by script on the virtual X
// server: choosing a disc in the built-in browser, New on a memory card
// through a stub zenity, with the replacement question answered, and a
// card's Browse and New through the built-in browser when no dialog program
// is on the PATH.
#include "launcher/launcher_theme.h"
#include "launcher_fixture.h"
#include "platform_fixture.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using launcher_test::read_file;

namespace {

// Places in the 1100 x 880 window with ImGui's own font (no assets beside
// the probe): the game panel's Browse button, the New buttons of card 1
// (left) and card 2 (right),
// and the replacement question's Yes and No, centred in the window.
const char kClickBrowse[] = "click:224,624";
const char kClickNewCard1[] = "click:655,648";
const char kClickNewCard2[] = "click:963,648";
const char kClickBrowseCard1[] = "click:524,648";
const char kClickFooterPlay[] = "click:971,819";
const char kClickYes[] = "click:486,478";
const char kClickNo[] = "click:612,478";
const int kQuestionTitleX = 550, kQuestionTitleY = 379;
// The row of the verdict line, and the part of it the text covers.
const int kVerdictRow = 432, kVerdictLeft = 140, kVerdictRight = 340;

class ScreensWindowRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        display_ = korvane_test_x_display();
        ASSERT_FALSE(display_.empty()) << "no X server could be started";
        const std::string cue = "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
        folder_.write("bios.bin", std::string(512 * 1024, '\0'));
        folder_.write("game.bin", std::string(2352 * 16, '\0'));
        folder_.write("game.cue", cue);
        folder_.write("other/game.bin", std::string(2352 * 16, '\0'));
        folder_.write("other/unknown.cue", cue);
        fs::create_directories(folder_.dir() / "cards");
    }
    // A zenity alone on the probe's PATH that answers `path`.
    void stub_zenity(const fs::path &path)
    {
        const fs::path tool = folder_.write("bin/zenity", "#!/bin/sh\necho '" + path.string() + "'\nexit 0\n");
        fs::permissions(tool, fs::perms::owner_all);
    }
    ProgramResult run(const std::string &script, std::vector<std::string> env = {})
    {
        env.push_back("DISPLAY=" + display_);
        env.push_back("HOME=" + folder_.dir().string());
        env.push_back("PATH=" + (folder_.dir() / "bin").string());
        env.push_back("ZID_SCRIPT=" + script);
        return folder_.run({}, env, 120000);
    }
    fs::path at(const char *name) const { return folder_.dir() / name; }
    // Pixels of the verdict line within 48 of the colour in every channel.
    int pixels_like(const char *shot, const ImVec4 &colour) const
    {
        const launcher_test::RgbShot picture(folder_.dir() / shot);
        const int want[3] = {static_cast<int>(colour.x * 255), static_cast<int>(colour.y * 255),
                             static_cast<int>(colour.z * 255)};
        int n = 0;
        for (int y = kVerdictRow - 8; y <= kVerdictRow + 8; y++)
            for (int x = kVerdictLeft; x < kVerdictRight; x++) {
                const std::vector<int> p = picture.at(x, y);
                bool near = p.size() == 3;
                for (int c = 0; near && c < 3; c++)
                    near = std::abs(p[c] - want[c]) <= 48;
                n += near;
            }
        return n;
    }
    std::vector<int> pixel(const char *shot, int x, int y) const
    {
        return launcher_test::RgbShot(folder_.dir() / shot).at(x, y);
    }
    std::vector<uint8_t> blank_card() const { return launcher_test::formatted_card(at("reference.mcd")); }

    std::string display_;
    ProgramFolder folder_{KORVANE_LAUNCHER_RUN_PROBE};
    LauncherTheme theme_ = launcher_theme_make(LauncherThemeSet::PS);
};

}  // namespace

TEST_F(ScreensWindowRun, ADiscTypedIntoTheBuiltInBrowserBecomesTheImageAndShowsItsVerdict)
{
    // Browse, type the path into the File field (it has the keyboard), Tab
    // to "Use selected file" and press it.
    const std::string path = at("other/unknown.cue").string();
    ProgramResult r = run(std::string("wait:6;shot:before.png;") + kClickBrowse + ";wait:3;text:" + path +
                              ";wait:2;key:Tab;wait:1;key:Return;wait:6;shot:after.png;quit",
                          {"TELVAR_UI_BUILTIN_FILE_PICKER=1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[run] verify game.cue verdict 1\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[run] verify " + path + " verdict 0\n"), std::string::npos)
        << "the chosen file became the image and the host was asked about it\n" << r.err;
    // "Disc verified" in the ok colour before, "Disc not recognized" in the
    // warning colour after.
    EXPECT_GT(pixels_like("before.png", theme_.ok), 20);
    EXPECT_EQ(pixels_like("before.png", theme_.warn), 0);
    EXPECT_GT(pixels_like("after.png", theme_.warn), 20);
    EXPECT_EQ(pixels_like("after.png", theme_.ok), 0);
}

TEST_F(ScreensWindowRun, NewMakesAFormattedCardThroughTheDesktopDialog)
{
    stub_zenity(at("cards/fresh.mcd"));
    ProgramResult r = run(std::string("wait:6;") + kClickNewCard2 + ";wait:4;shot:card.png;quit");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(fs::exists(at("cards/fresh.mcd"))) << r.err << "\n" << r.out;
    EXPECT_EQ(fs::file_size(at("cards/fresh.mcd")), 131072u);
    EXPECT_EQ(read_file(at("cards/fresh.mcd")), blank_card());
}

TEST_F(ScreensWindowRun, NewOverACardWithDataKeepsItOnNoAndBlanksItOnYes)
{
    std::vector<uint8_t> saved(131072);
    for (size_t i = 0; i < saved.size(); i++)
        saved[i] = static_cast<uint8_t>(i * 7 + 3);
    launcher_test::write_file(at("cards/mine.mcd"), saved);
    stub_zenity(at("cards/mine.mcd"));

    ProgramResult no = run(std::string("wait:6;") + kClickNewCard1 + ";wait:4;shot:question.png;" + kClickNo +
                           ";wait:3;quit");
    ASSERT_EQ(no.exit_code, 0) << no.err;
    // The question was up: its title bar in the style's active title colour.
    ImGuiStyle style;
    launcher_theme_apply_style(theme_, &style);
    const ImVec4 title = style.Colors[ImGuiCol_TitleBgActive];
    const std::vector<int> seen = pixel("question.png", kQuestionTitleX, kQuestionTitleY);
    ASSERT_EQ(seen.size(), 3u);
    const float want[3] = {title.x, title.y, title.z};
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(seen[c], want[c] * 255.0f, 12.0f) << "channel " << c;
    EXPECT_EQ(read_file(at("cards/mine.mcd")), saved);

    ProgramResult yes = run(std::string("wait:6;") + kClickNewCard1 + ";wait:4;" + kClickYes + ";wait:3;quit");
    ASSERT_EQ(yes.exit_code, 0) << yes.err;
    EXPECT_EQ(read_file(at("cards/mine.mcd")), blank_card());
}

namespace {

// A memory card's Browse or New with no dialog program on the PATH: the
// built-in browser opens, the card's path is typed into its File field (it
// has the keyboard), Tab moves to "Use selected file" and Return presses it;
// then Play hands the settings back with the card in slot 1.
struct CardPickCase {
    const char *name;
    const char *click;
    const char *card;     // in the folder
    bool card_holds_data; // written before the run with data of its own
    bool made_blank;      // the run leaves a freshly formatted card there
};

const CardPickCase kCardPicks[] = {
    {"browse_picks_an_existing_card", kClickBrowseCard1, "cards/mine.mcd", true, false},
    {"new_makes_a_card_under_a_typed_name", kClickNewCard1, "cards/fresh.mcd", false, true},
};

void PrintTo(const CardPickCase &c, std::ostream *os)
{
    *os << c.name;
}

class CardPickWithoutDialog : public ScreensWindowRun, public ::testing::WithParamInterface<CardPickCase> {};

TEST_P(CardPickWithoutDialog, UsesTheBuiltInBrowser)
{
    const CardPickCase &c = GetParam();
    std::vector<uint8_t> saved(131072);
    for (size_t i = 0; i < saved.size(); i++)
        saved[i] = static_cast<uint8_t>(i * 5 + 1);
    if (c.card_holds_data)
        launcher_test::write_file(at(c.card), saved);
    const std::string path = at(c.card).string();
    ProgramResult r = run(std::string("wait:6;") + c.click + ";wait:3;text:" + path +
                          ";wait:2;key:Tab;wait:1;key:Return;wait:6;" + kClickFooterPlay + ";wait:3");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[run] result 0 "), std::string::npos) << "Play was not taken\n" << r.err;
    EXPECT_NE(r.err.find("[run] cards " + path + "|"), std::string::npos) << "the card is not slot 1's\n" << r.err;
    ASSERT_TRUE(fs::exists(at(c.card))) << r.err;
    EXPECT_EQ(read_file(at(c.card)), c.made_blank ? blank_card() : saved);
}

INSTANTIATE_TEST_SUITE_P(Cards, CardPickWithoutDialog, ::testing::ValuesIn(kCardPicks),
                         [](const ::testing::TestParamInfo<CardPickCase> &info) { return info.param.name; });

}  // namespace
