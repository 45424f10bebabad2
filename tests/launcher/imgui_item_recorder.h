// imgui_item_recorder.h: what each Dear ImGui frame drew, for screen tests.
//
// The launcher's test programs link a build of Dear ImGui with its
// test-engine hooks compiled in (IMGUI_ENABLE_TEST_ENGINE, the CMake target
// korvane_imgui_test_engine); this file supplies those hooks. A recorder is
// attached to one ImGui context (the context's TestEngine pointer) and keeps,
// for the last finished frame:
//   - every item ImGui registered: its ID, the label as the widget got it
//     ("##" part included), its status flags (checkable/checked,
//     openable/opened, ...), whether it was disabled, its rectangle and the
//     window it sits in;
//   - the text drawn in that frame, through ImGui's own text capture (the
//     log), one line per row of items, popups and tooltips included; while
//     capturing, ImGui submits items that a scrolled region would clip, so
//     what is drawn is recorded wherever it lies. While a frame is recorded
//     the context's clipboard setter is the recorder's.
// Items are only reported while a recorder is attached; other contexts of the
// same program behave as the product's ImGui does.
//
// ScreenHarness owns a context without a window (default font, a fixed
// display size), draws a screen function inside a full-display window each
// frame and drives it with mouse and keyboard events aimed at recorded items:
//
//     ScreenHarness ui;
//     ui.set_screen([&] { draw_mod_packages(model, theme); });
//     ui.frame();
//     ASSERT_TRUE(ui.has("Install .psxmod"));
//     ui.click("Remove");             // hover, press, release: three frames
//     EXPECT_TRUE(ui.text_has("Remove demo 1.0 from this installation?"));
//
// Every harness also checks, when it ends, that each character its frames
// drew (labels and text) is in the fonts the launcher ships: a glyph they
// lack shows as "?". A harness made with the shipped fonts lays its screens
// out in them, as the launcher window does, and can say which buttons cut
// their labels or lie over one another.
#ifndef KORVANE_TESTS_LAUNCHER_IMGUI_ITEM_RECORDER_H
#define KORVANE_TESTS_LAUNCHER_IMGUI_ITEM_RECORDER_H

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace launcher_test {

struct RecordedItem {
    ImGuiID id = 0;
    ImGuiID seed = 0;  // the ID stack's top when the item was added
    std::string label; // empty for items that report no label (windows report their name)
    ImGuiItemStatusFlags status = 0;
    bool disabled = false;
    ImRect rect;
    std::string window;
    // Buttons, reported by the test binary's wrappers of ImGui::Button and
    // of the hand-drawn value text (imgui_button_wrap.cpp): the text shown
    // inside the button, and the clip rectangle the item was added under.
    bool button = false;
    std::string shown;
    ImRect clip;

    bool checked() const { return (status & ImGuiItemStatusFlags_Checked) != 0; }
    bool opened() const { return (status & ImGuiItemStatusFlags_Opened) != 0; }
    ImVec2 centre() const { return rect.GetCenter(); }
    // The reported label, or for an item that reports none (a combo, in
    // this ImGui) the label whose ID it has.
    bool is(std::string_view text) const;
};

class ItemRecorder {
public:
    // Attaches to the current context; detaches in the destructor.
    ItemRecorder();
    ~ItemRecorder();
    ItemRecorder(const ItemRecorder &) = delete;
    ItemRecorder &operator=(const ItemRecorder &) = delete;

    // Between ImGui::NewFrame and ImGui::Render: starts and ends one frame's
    // record (end_frame also ends the text capture).
    void begin_frame();
    void end_frame();

    const std::vector<RecordedItem> &items() const { return last_; }
    const std::string &text() const { return last_text_; }
    // The first item of the last frame with exactly this label (see
    // RecordedItem::is), or null.
    const RecordedItem *find(std::string_view label) const;
    std::vector<const RecordedItem *> find_all(std::string_view label) const;
    // The first such item in a window whose name contains `window` (popups
    // are named by their title, child windows "<parent>/<id>_<hash>").
    const RecordedItem *find_in(std::string_view window, std::string_view label) const;
    // Labels of the last frame's items, in the order they were submitted.
    std::vector<std::string> labels() const;

    // Every character drawn while this recorder was attached, each with
    // the first text it appeared in.
    const std::map<unsigned, std::string> &characters_drawn() const { return characters_; }

    // The hooks' entry points.
    void on_item_add(ImGuiID id, const ImRect &bb, const ImGuiLastItemData *data);
    void on_item_info(ImGuiID id, const char *label, ImGuiItemStatusFlags flags);
    // The last item is a button showing `label` up to any "##".
    void on_button(const char *label);
    // Text drawn clipped into the last item (a value button's own text).
    void on_clipped_text(const char *text, const char *end);

private:
    static void capture_text(void *user, const char *text);
    void arm_capture();
    void note_characters(const std::string &text);

    ImGuiContext *ctx_ = nullptr;
    bool recording_ = false;
    std::vector<RecordedItem> current_, last_;
    std::string current_text_, last_text_;
    std::map<unsigned, std::string> characters_;
    void (*saved_clipboard_fn_)(void *user, const char *text) = nullptr;
};

// The fonts a harness lays its screens out in.
enum class HarnessFonts {
    ImguiDefault, // ImGui's own font: the layout the screen tests were written for
    Shipped,      // the launcher's fonts at the theme's size, as the window shows them
    Fallback,     // ImGui's own font at the theme's size: the window without its font files
};

// The fonts the launcher ships (beside the product, see the suite's
// CMakeLists.txt), built once per process at the theme's size.
ImFontAtlas *shipped_font_atlas();
// The launcher's atlas when none of its font files can be read.
ImFontAtlas *fallback_font_atlas();

class ScreenHarness {
public:
    explicit ScreenHarness(ImVec2 display = ImVec2(1600.0f, 1200.0f), HarnessFonts fonts = HarnessFonts::ImguiDefault);
    ~ScreenHarness();
    ScreenHarness(const ScreenHarness &) = delete;
    ScreenHarness &operator=(const ScreenHarness &) = delete;

    // What every frame draws, inside a window filling the display.
    void set_screen(std::function<void()> screen) { screen_ = std::move(screen); }
    void frame();
    void frames(int count);

    const ItemRecorder &recorder() const { return *recorder_; }
    const std::vector<RecordedItem> &items() const { return recorder_->items(); }
    const RecordedItem *find(std::string_view label) const { return recorder_->find(label); }
    const RecordedItem *find_in(std::string_view window, std::string_view label) const
    {
        return recorder_->find_in(window, label);
    }
    bool has(std::string_view label) const { return find(label) != nullptr; }
    const std::string &text() const { return recorder_->text(); }
    bool text_has(std::string_view piece) const { return text().find(piece) != std::string::npos; }

    // Of the last frame: buttons whose shown text is wider than the button
    // leaves it or than the space it is drawn in, and pairs of buttons that
    // lie over each other, one line each ("Delete Gamepad: 168 px in 130").
    std::vector<std::string> cut_buttons() const { return cut_; }
    std::vector<std::string> overlapping_buttons() const { return overlapping_; }

    // Input aimed at an item of the last frame. Each adds a GoogleTest
    // failure and does nothing when no item has the label.
    // hover, press, release, and one more frame, so that what the click
    // opened or changed has its final layout in the recorded frame
    void click(std::string_view label);
    void click_in(std::string_view window, std::string_view label);
    void hover(std::string_view label);       // two frames with the mouse over it
    void click_at(ImVec2 at);
    // Clicks into a text or number field, selects its text, types `text`
    // and presses Enter.
    void type_into(std::string_view label, std::string_view text);
    void key(ImGuiKey key, ImGuiKey modifier = ImGuiKey_None);
    // Moves the mouse to a corner where nothing is drawn.
    void move_away();

private:
    const RecordedItem *require(std::string_view label);
    void check_layout();

    ImGuiContext *ctx_ = nullptr;
    std::vector<std::string> cut_, overlapping_;
    ItemRecorder *recorder_ = nullptr;
    std::function<void()> screen_;
};

} // namespace launcher_test

#endif
