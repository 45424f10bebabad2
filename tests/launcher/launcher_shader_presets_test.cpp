// The shader preset scan over a temporary preset folder (extensions in any
// case, hidden and library folders, file and folder links, a link loop)
// and the video panel's Shader row through the item recorder.
#include "settings_screens_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using launcher_test::SettingsScreensTest;

// Every test starts from files it writes under the fixture's temporary folder, while the expected
// paths stay relative, such as "assets/shaders/x.glsl". The list under test is the global
// g_shader_presets, so only a fresh refresh ties it to the files on disk.
class ShaderPresets : public SettingsScreensTest {
protected:
    void add(const std::string &relative)
    {
        // Creating the parent folders also makes assets/shaders itself, so a test that wants the
        // folder missing must not call this first.
        const fs::path file = cwd_.dir() / "assets" / "shaders" / relative;
        fs::create_directories(file.parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a scan can look at it.
        std::ofstream(file) << "// shader\n";
    }
    std::vector<std::pair<std::string, std::string>> scan()
    {
        // Refreshing on each call is what lets a test add or remove a file and compare two scans.
        refresh_shader_presets();
        std::vector<std::pair<std::string, std::string>> out;
        for (const ShaderPresetEntry &e : g_shader_presets)
            out.push_back({e.preset_name, e.preset_path});
        return out;
    }
    void show_row()
    {
        // The row reads model_, so build() has to come before this. Later changes to the model
        // show up in the frames drawn after them.
        show([this] { draw_shader_row(model_.get(), theme_, 0.0f); });
    }
};

TEST_F(ShaderPresets, DisplayNamesTurnSeparatorsIntoSpacesAndRaiseInitials)
{
    // For "crt/crt-royale.glslp" the extension goes, '/' and '-' become spaces, and each word's
    // initial is raised: "Crt Crt Royale". Separators are replaced one for one, so "a--b" keeps
    // two spaces. Only the last extension is dropped and a dot starts no new word, hence "X.y".
    // Capitals inside a word stay as they are.
    struct Case {
        const char *relative;
        const char *name;
    } cases[] = {
        {"crt/crt-royale.glslp", "Crt Crt Royale"}, {"CRT.GLSLP", "CRT"},
        {"my_shader-v2.glsl", "My Shader V2"},       {"a--b.glsl", "A  B"},
        {"scaleFX.glsl", "ScaleFX"},                  {"x.y.glslp", "X.y"},
        {"deep/er/one.glsl", "Deep Er One"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shader_preset_display_name(c.relative), c.name) << c.relative;
}

TEST_F(ShaderPresets, TheScanListsRegularPresetsAndSkipsHiddenLibraryAndLinkedFolders)
{
    // Four of these eleven files survive. An underscore or a leading dot rules out a folder at any
    // depth, a leading dot also rules out a file, and "readme.glsl.txt" fails because only its
    // last extension counts.
    add("CRT.GLSLP");
    add("crt/crt-royale.glslp");
    add("_lib/x.glsl");
    add(".hidden/y.glsl");
    add(".hidden.glsl");
    add("deep/_private/z.glsl");
    add("deep/.cache/w.glslp");
    add("x.glsl");
    add("x.glslp");
    add("notes.txt");
    add("crt/readme.glsl.txt");
    // Both link targets below are relative to the folder that holds the link, so ".." inside crt
    // leads back to this root. Entering it would list the same presets again under crt/loop.
    const fs::path root = cwd_.dir() / "assets" / "shaders";
    // A folder link back to its parent: never entered, so the walk ends.
    fs::create_directory_symlink("..", root / "crt" / "loop");
    // A link to a preset file counts as a preset; a folder named like one
    // does not.
    fs::create_symlink("CRT.GLSLP", root / "alias.glsl");
    fs::create_directories(root / "folder.glsl");

    // The order is part of the check and follows the display name, not the path: "Alias" comes
    // before "CRT" although "CRT.GLSLP" sorts before "alias.glsl" by bytes.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Alias", "assets/shaders/alias.glsl"},
        {"CRT", "assets/shaders/CRT.GLSLP"},
        {"Crt Crt Royale", "assets/shaders/crt/crt-royale.glslp"},
        {"X", "assets/shaders/x.glsl"},
        {"X", "assets/shaders/x.glslp"},
    };
    // The size is compared before entries 3 and 4 are touched, so a short list fails in the final
    // comparison instead of being read past its end.
    std::vector<std::pair<std::string, std::string>> got = scan();
    // The two "X" entries may come in either order.
    if (got.size() == expected.size() && got[3].second > got[4].second)
        std::swap(got[3], got[4]);
    EXPECT_EQ(got, expected);
}

TEST_F(ShaderPresets, AMissingFolderListsNothingAndANewFileShowsOnTheNextScan)
{
    EXPECT_TRUE(scan().empty());
    add("late.glsl");
    ASSERT_EQ(scan().size(), 1u);
    // Only the file goes. The folder stays behind empty, which is a different case from the
    // missing folder at the start.
    fs::remove(cwd_.dir() / "assets" / "shaders" / "late.glsl");
    EXPECT_TRUE(scan().empty());
}

TEST_F(ShaderPresets, TheRowPreviewsNonePresetOrCustomAndClearIsGreyWithoutAPath)
{
    add("crt/crt-royale.glslp");
    info_.shader_offered = 1;
    // Starting from renderer 0 makes the switch to 1 visible once a preset is chosen.
    settings_.renderer = 0;
    build();
    show_row();
    EXPECT_TRUE(ui_.text_has("Shader None")) << ui_.text();
    EXPECT_TRUE(ui_.find("Clear")->disabled);

    // Choosing the preset from the drop-down also picks the OpenGL renderer.
    ui_.click("##shader_preset");
    EXPECT_TRUE(ui_.text_has("Crt Crt Royale")) << ui_.text();
    // Each entry of the open list is recorded under the same label, so entries are told apart by
    // position: 0 is None, 1 is the preset.
    const auto rows = ui_.recorder().find_all("##row");
    ASSERT_EQ(rows.size(), 2u) << "None and the preset";
    ui_.click_at(rows[1]->centre());
    EXPECT_STREQ(model_->settings.shader_path, "assets/shaders/crt/crt-royale.glslp");
    EXPECT_EQ(model_->settings.renderer, 1);
    EXPECT_TRUE(ui_.text_has("Shader Crt Crt Royale")) << ui_.text();
    EXPECT_FALSE(ui_.find("Clear")->disabled);

    // A file from elsewhere previews as Custom, listed disabled and chosen.
    launcher_model_set_shader_path(model_.get(), "/elsewhere/%s.glsl");
    ui_.move_away();
    EXPECT_TRUE(ui_.text_has("Shader Custom")) << ui_.text();
    // The "%s" in the path must reach the tooltip unchanged, which it would not if the path were
    // used as a format string.
    hover_long("##shader_preset");
    EXPECT_TRUE(ui_.text_has("/elsewhere/%s.glsl")) << "the whole path as the tooltip";
    ui_.click("##shader_preset");
    const auto listed = ui_.recorder().find_all("##row");
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_TRUE(listed[2]->disabled);
    EXPECT_TRUE(ui_.text_has("Custom")) << ui_.text();
    ui_.click_at(listed[2]->centre());
    EXPECT_STREQ(model_->settings.shader_path, "/elsewhere/%s.glsl") << "the entry takes no click";

    // Clearing keeps the renderer.
    ui_.click_at(ImVec2(4.0f, 1190.0f)); // outside: the list closes
    ui_.click("Clear");
    EXPECT_STREQ(model_->settings.shader_path, "");
    EXPECT_EQ(model_->settings.renderer, 1);
    EXPECT_TRUE(ui_.find("Clear")->disabled);
}

TEST_F(ShaderPresets, FolderMakesThePresetFolderAndHandsItToTheDesktop)
{
    // No file is added here, so the folder can only come from the click on the button.
    info_.shader_offered = 1;
    build();
    show_row();
    ui_.click("Folder");
    EXPECT_TRUE(fs::is_directory(cwd_.dir() / "assets" / "shaders"));
    EXPECT_EQ(opened(), std::vector<std::string>({"assets/shaders"}));
    hover_long("Folder");
    EXPECT_TRUE(ui_.text_has("Open assets/shaders to add presets.")) << ui_.text();
}

TEST_F(ShaderPresets, TheRowIsDrawnOnlyWhereTheHostOffersShaders)
{
    build();
    show_row();
    EXPECT_EQ(ui_.find("##shader_preset"), nullptr);
    EXPECT_FALSE(ui_.text_has("Shader"));
    // With shaders offered, the model accepts even a path outside the preset folder, so the
    // refusal here comes from the missing offer and not from the path.
    launcher_model_set_shader_path(model_.get(), "assets/shaders/x.glsl");
    EXPECT_STREQ(model_->settings.shader_path, "") << "the model refuses it too";
}

}  // namespace
