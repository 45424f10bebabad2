// The runtime menu's ImGui renderer in an ImGui context without a window:
// panes by window width in both layouts, the window's size, pointer input on
// rows and "Resume", and the status countdown. Layout and input need no GPU.
#include "launcher/telvar_runtime_ui.h"
#include "runtime_ui_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Menu = RuntimeUiMenu;

class RuntimeUiImgui : public ::testing::Test {
protected:
    void SetUp() override
    {
        ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char *pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        items_ = {runtime_item("display.vsync", "Display", TELVAR_RUNTIME_UI_ITEM_TOGGLE, 0, 1),
                  runtime_item("display.scale", "Display", TELVAR_RUNTIME_UI_ITEM_RANGE, 1, 8),
                  runtime_item("audio.volume", "Audio", TELVAR_RUNTIME_UI_ITEM_RANGE, 0, 100, 5)};
        host_.values = {{"display.vsync", 0}, {"display.scale", 2}, {"audio.volume", 50}};
    }
    void TearDown() override { ImGui::DestroyContext(); }
    void make(uint32_t flags = 0)
    {
        TelvarRuntimeUiDesc desc = host_.desc(items_.data(), items_.size());
        desc.system_tag = "psx";
        desc.flags = flags;
        ui_.reset(telvar_runtime_ui_create(&desc));
        ASSERT_TRUE(ui_);
        telvar_runtime_ui_open(ui_.get());
    }
    void frame(float w, float h)
    {
        ImGui::GetIO().DisplaySize = ImVec2(w, h);
        ImGui::NewFrame();
        telvar_runtime_ui_render_imgui(ui_.get());
        ImGui::Render();
    }
    // A window drawn in the last frame whose name holds `part`.
    static ImGuiWindow *drawn(const char *part)
    {
        for (ImGuiWindow *w : GImGui->Windows)
            if (w->Active && std::string(w->Name).find(part) != std::string::npos)
                return w;
        return nullptr;
    }
    void click_at(ImVec2 at, float w, float h)
    {
        ImGuiIO &io = ImGui::GetIO();
        io.AddMousePosEvent(at.x, at.y);
        frame(w, h);
        io.AddMouseButtonEvent(0, true);
        frame(w, h);
        io.AddMouseButtonEvent(0, false);
        frame(w, h);
    }
    RecordingHost host_;
    std::vector<TelvarRuntimeUiItem> items_;
    Menu ui_;
};

TEST_F(RuntimeUiImgui, TwoPanesFromSixHundredFortyWideOnePaneBelow)
{
    make();
    frame(1280, 720);
    ImGuiWindow *menu = drawn("##telvar-runtime-ui");
    ASSERT_NE(menu, nullptr);
    EXPECT_FLOAT_EQ(menu->Size.x, 780.0f);
    EXPECT_FLOAT_EQ(menu->Size.y, 672.0f);
    EXPECT_FLOAT_EQ(menu->Pos.x, (1280.0f - 780.0f) / 2);
    ImGuiWindow *sections = drawn("##sections");
    ASSERT_NE(sections, nullptr);
    EXPECT_FLOAT_EQ(sections->Size.x, 190.0f);
    EXPECT_NE(drawn("##items"), nullptr);
    EXPECT_EQ(drawn("##content"), nullptr);

    frame(600, 400);
    EXPECT_EQ(drawn("##sections"), nullptr);
    EXPECT_NE(drawn("##content"), nullptr);
    EXPECT_FLOAT_EQ(drawn("##telvar-runtime-ui")->Size.x, 552.0f);
    // 688 wide is a 640-wide window: two panes again.
    frame(688, 500);
    EXPECT_NE(drawn("##sections"), nullptr);
    frame(687, 500);
    EXPECT_EQ(drawn("##sections"), nullptr);
}

TEST_F(RuntimeUiImgui, TheTouchLayoutNeedsANineHundredWideWindowForTwoPanes)
{
    make(TELVAR_RUNTIME_UI_FLAG_TOUCH);
    // m 700: the margin is 0.05 x 700 = 35 (0.025 x 700 is not below 20... it
    // is 17.5, so the margin is 40).
    frame(940, 700);
    ImGuiWindow *menu = drawn("##telvar-runtime-ui");
    ASSERT_NE(menu, nullptr);
    EXPECT_FLOAT_EQ(menu->Size.x, 900.0f);
    ASSERT_NE(drawn("##sections"), nullptr);
    EXPECT_FLOAT_EQ(drawn("##sections")->Size.x, 280.0f); // 0.2 x 900 raised to 280
    frame(939, 700);
    EXPECT_EQ(drawn("##sections"), nullptr);
    EXPECT_NE(drawn("##content"), nullptr);
    // A large display: m 1200 gives the margin 0.05 x 1200 = 60.
    frame(2000, 1200);
    EXPECT_FLOAT_EQ(drawn("##telvar-runtime-ui")->Size.x, 1940.0f);
    EXPECT_FLOAT_EQ(drawn("##sections")->Size.x, 388.0f);
}

TEST_F(RuntimeUiImgui, OnePaneListsSectionsThenASectionWithBack)
{
    make();
    frame(600, 400);
    ImGuiWindow *content = drawn("##content");
    ASSERT_NE(content, nullptr);
    // A click on the second section row enters it.
    const float row = 44.0f + 8.0f; // row height and item spacing
    click_at(ImVec2(content->Pos.x + 60, content->Pos.y + 24 + row + 20), 600, 400);
    EXPECT_EQ(ui_->section_index, 1u);
    EXPECT_EQ(ui_->in_section, 1);
    // "< Back" sits at the top left of the pane.
    ImGuiIO &io = ImGui::GetIO();
    io.AddMousePosEvent(-100, -100);
    frame(600, 400);
    click_at(ImVec2(content->Pos.x + 24 + 10, content->Pos.y + 24 + 5), 600, 400);
    EXPECT_EQ(ui_->in_section, 0);
    EXPECT_EQ(ui_->section_index, 1u);
}

TEST_F(RuntimeUiImgui, ClickingARowChangesItAndResumeCloses)
{
    make();
    frame(1280, 720);
    ImGuiWindow *rows = drawn("##items");
    ASSERT_NE(rows, nullptr);
    // Hovering makes a row current and enters its section: walk down the
    // pane until the first row answers, then click it to flip the toggle.
    ImGuiIO &io = ImGui::GetIO();
    float y = rows->Pos.y;
    for (; y < rows->Pos.y + rows->Size.y && !ui_->in_section; y += 2) {
        io.AddMousePosEvent(rows->Pos.x + 100, y);
        frame(1280, 720);
    }
    ASSERT_EQ(ui_->in_section, 1);
    EXPECT_EQ(ui_->item_index, 0u);
    click_at(ImVec2(rows->Pos.x + 100, y + 4), 1280, 720);
    EXPECT_EQ(host_.values["display.vsync"], 1);
    EXPECT_STREQ(ui_->status_text, "Saved");
    const int status = ui_->status_frames;
    frame(1280, 720);
    EXPECT_EQ(ui_->status_frames, status - 1);
    // "Resume" ends the footer at the window's inner right edge: found by
    // hovering along the bottom strip, then clicked.
    ImGuiWindow *menu = drawn("##telvar-runtime-ui");
    const ImGuiID resume = menu->GetID("Resume");
    ImVec2 at(-1, -1);
    for (float py = menu->Pos.y + menu->Size.y - 1; py > menu->Pos.y + menu->Size.y - 80 && at.x < 0; py -= 3) {
        io.AddMousePosEvent(menu->Pos.x + menu->Size.x - 24 - 20, py);
        frame(1280, 720);
        if (GImGui->HoveredId == resume)
            at = ImVec2(menu->Pos.x + menu->Size.x - 24 - 20, py);
    }
    ASSERT_GE(at.x, 0.0f) << "no Resume button at the footer's right end";
    click_at(at, 1280, 720);
    EXPECT_FALSE(telvar_runtime_ui_is_open(ui_.get()));
    EXPECT_EQ(host_.log.back(), "open 0");
}

TEST_F(RuntimeUiImgui, NothingIsDrawnForAClosedMenuOrAnEmptyDisplay)
{
    make();
    telvar_runtime_ui_close(ui_.get());
    frame(1280, 720);
    EXPECT_EQ(drawn("##telvar-runtime-ui"), nullptr);
    telvar_runtime_ui_open(ui_.get());
    frame(0, 720);
    EXPECT_EQ(drawn("##telvar-runtime-ui"), nullptr);
    ImGui::NewFrame(); // keep the context's frame balanced for the teardown
    ImGui::Render();
    ImGuiContext *ctx = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(nullptr);
    telvar_runtime_ui_render_imgui(ui_.get()); // no context: nothing
    ImGui::SetCurrentContext(ctx);
}

} // namespace
