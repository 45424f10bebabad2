// The item recorder the screen tests build on: labels, check and disabled
// states, the frame's text and input aimed at recorded items.
#include "imgui_item_recorder.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using launcher_test::RecordedItem;
using launcher_test::ScreenHarness;

// The screen lambda captures its flags by reference, so the change between the two frames reaches
// the second drawing. That frame must replace the first one's records, not add to them: "Only
// once" is gone and the box reads unchecked.
TEST(ImguiItemRecorder, RecordsLabelsStatesAndTextOfTheLastFrame)
{
    ScreenHarness ui;
    bool on = true;
    bool draw_extra = true;
    ui.set_screen([&] {
        ImGui::TextUnformatted("plain text line");
        ImGui::Checkbox("Enabled##box", &on);
        ImGui::BeginDisabled();
        ImGui::Button("Greyed");
        ImGui::EndDisabled();
        if (draw_extra)
            ImGui::Button("Only once");
    });
    ui.frame();
    const RecordedItem *box = ui.find("Enabled##box");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->checked());
    EXPECT_FALSE(box->disabled);
    ASSERT_TRUE(ui.has("Greyed"));
    EXPECT_TRUE(ui.find("Greyed")->disabled);
    EXPECT_TRUE(ui.text_has("plain text line"));
    // The hidden part of a label is recorded but not drawn.
    EXPECT_TRUE(ui.text_has("Enabled")) << ui.text();
    EXPECT_FALSE(ui.text_has("##box"));

    draw_extra = false;
    on = false;
    ui.frame();
    EXPECT_FALSE(ui.has("Only once"));
    EXPECT_FALSE(ui.find("Enabled##box")->checked());
}

TEST(ImguiItemRecorder, ClicksReachOnlyEnabledItems)
{
    ScreenHarness ui;
    int pressed = 0, greyed = 0;
    bool on = false;
    ui.set_screen([&] {
        if (ImGui::Button("Press"))
            pressed++;
        ImGui::BeginDisabled();
        if (ImGui::Button("Greyed"))
            greyed++;
        ImGui::EndDisabled();
        ImGui::Checkbox("Toggle", &on);
    });
    // A frame has to be drawn before the first click, because a click is aimed at an item that is
    // already recorded.
    ui.frame();
    ui.click("Press");
    // The click on the greyed button is sent like the others; ImGui itself drops it, which is why
    // the counter stays at 0.
    ui.click("Greyed");
    ui.click("Toggle");
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(greyed, 0);
    EXPECT_TRUE(on);
}

TEST(ImguiItemRecorder, TypesIntoAFieldAndPressesEnter)
{
    ScreenHarness ui;
    int64_t value = 12;
    bool ended_after_edit = false;
    ui.set_screen([&] {
        ImGui::InputScalar("##number", ImGuiDataType_S64, &value);
        // ImGui reports the end of an edit in a single frame, so the result is gathered with |= or
        // a later frame would overwrite it with false.
        ended_after_edit |= ImGui::IsItemDeactivatedAfterEdit();
    });
    ui.frame();
    ui.type_into("##number", "57");
    EXPECT_EQ(value, 57);
    EXPECT_TRUE(ended_after_edit);
}

TEST(ImguiItemRecorder, ItemsInsideAScrolledRegionAreStillRecorded)
{
    ScreenHarness ui(ImVec2(400, 300));
    ui.set_screen([&] {
        // Forty rows cannot fit in a child 60 pixels high, so most of them are clipped. They must
        // be recorded all the same, or a test could not find rows below the visible part.
        ImGui::BeginChild("##short", ImVec2(200, 60), ImGuiChildFlags_Border);
        for (int i = 0; i < 40; i++) {
            // The rows share one label, so the pushed index keeps their ImGui IDs apart while
            // find_all still matches them by name.
            ImGui::PushID(i);
            ImGui::Selectable("row");
            ImGui::PopID();
        }
        ImGui::EndChild();
    });
    ui.frame();
    EXPECT_EQ(ui.recorder().find_all("row").size(), 40u);
}

TEST(ImguiItemRecorder, TextOfPopupsTooltipsAndTheWindowAfterThemIsCaptured)
{
    ScreenHarness ui;
    ui.set_screen([&] {
        ImGui::TextUnformatted("before the modal");
        // Opening is asked for while the popup is closed, so the second frame continues the same
        // modal instead of opening it anew.
        if (!ImGui::IsPopupOpen("Question"))
            ImGui::OpenPopup("Question");
        if (ImGui::BeginPopupModal("Question", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::TextUnformatted("inside the modal");
            ImGui::Button("Answer");
            ImGui::EndPopup();
        }
        ImGui::Button("After");
        ImGui::TextUnformatted("after the modal");
    });
    // An auto-resizing window is hidden in its first frame while ImGui measures it, so its text
    // can be expected from the second frame on.
    ui.frames(2);
    EXPECT_TRUE(ui.text_has("before the modal")) << ui.text();
    EXPECT_TRUE(ui.text_has("inside the modal")) << ui.text();
    EXPECT_TRUE(ui.text_has("after the modal")) << ui.text();
    EXPECT_TRUE(ui.has("Answer"));
    EXPECT_TRUE(ui.has("After"));
}

} // namespace
