// The runtime menu's model through its C interface: sections, navigation
// inputs, the change of each item kind, text entry, status, teardown, and the
// standard item set.
#include "launcher/telvar_runtime_ui.h"
#include "runtime_ui_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Menu = RuntimeUiMenu;

// The action numbers the tests pass to telvar_runtime_ui_handle_input as plain ints, so their
// order has to agree with the numbering the interface uses. They run from 0 to 6, which is why 7
// and -1 serve below as unknown actions.
enum { MENU_TOGGLE = 0, MENU_BACK, MENU_UP, MENU_DOWN, MENU_LEFT, MENU_RIGHT, MENU_ACCEPT };

// Sends a press with no release after it, so two calls in a row count as two fresh presses. A
// repeat of 1 stands for a key held down, which some actions follow and others ignore. The result
// is 1 when the menu consumed the input and 0 when it did not.
int press(TelvarRuntimeUi *ui, int action, int repeat = 0)
{
    return telvar_runtime_ui_handle_input(ui, action, 1, repeat);
}

// The items interleave their sections on purpose: A, B, A, then one with a null section and one
// with an empty one. Grouping has to collect a1 and a2 although b1 lies between them, so a2, at
// index 2 of the array, is item 1 of section 0.
TEST(RuntimeUiModel, SectionsComeInTheOrderOfTheirFirstItem)
{
    const TelvarRuntimeUiItem items[] = {
        runtime_item("a1", "A", TELVAR_RUNTIME_UI_ITEM_RANGE, 0, 9), runtime_item("b1", "B", TELVAR_RUNTIME_UI_ITEM_RANGE, 0, 9),
        runtime_item("a2", "A", TELVAR_RUNTIME_UI_ITEM_RANGE, 0, 9), runtime_item("s1", nullptr, TELVAR_RUNTIME_UI_ITEM_RANGE, 0, 9),
        runtime_item("s2", "", TELVAR_RUNTIME_UI_ITEM_RANGE, 0, 9),
    };
    RecordingHost host;
    const TelvarRuntimeUiDesc desc = host.desc(items, 5);
    Menu ui(telvar_runtime_ui_create(&desc));
    ASSERT_TRUE(ui);
    ASSERT_EQ(ui->section_count, 3u);
    EXPECT_STREQ(ui->section_names[0], "A");
    EXPECT_STREQ(ui->section_names[1], "B");
    EXPECT_STREQ(ui->section_names[2], "Settings"); // null and empty alike
    EXPECT_EQ(telvar_runtime_ui_section_item_count(ui.get(), 0), 2u);
    EXPECT_STREQ(telvar_runtime_ui_section_item(ui.get(), 0, 1)->key, "a2");
    EXPECT_STREQ(telvar_runtime_ui_section_item(ui.get(), 2, 1)->key, "s2");
    // Both indices are checked against their bounds. A has two items, so index 2 is one past its
    // end and gives null instead of running on into the next section. The caller must test the
    // pointer before reading through it.
    EXPECT_EQ(telvar_runtime_ui_section_item(ui.get(), 0, 2), nullptr);
    EXPECT_EQ(telvar_runtime_ui_section_item(ui.get(), 3, 0), nullptr);
    EXPECT_EQ(telvar_runtime_ui_section_item_count(ui.get(), 3), 0u);
    EXPECT_FALSE(telvar_runtime_ui_is_open(ui.get()));
}

// Each refusal has a single cause: no description, then a valid array with a count of 0, then a
// count of 1 with no array. Changing the count before clearing the pointer keeps the last two
// cases apart.
TEST(RuntimeUiModel, CreationRefusesAnEmptyDescription)
{
    const TelvarRuntimeUiItem item = runtime_item("x", nullptr, TELVAR_RUNTIME_UI_ITEM_TOGGLE, 0, 1);
    RecordingHost host;
    TelvarRuntimeUiDesc desc = host.desc(&item, 0);
    EXPECT_EQ(telvar_runtime_ui_create(nullptr), nullptr);
    EXPECT_EQ(telvar_runtime_ui_create(&desc), nullptr);
    desc.item_count = 1;
    desc.items = nullptr;
    EXPECT_EQ(telvar_runtime_ui_create(&desc), nullptr);
    // Null menus are accepted where the interface allows them.
    EXPECT_EQ(telvar_runtime_ui_handle_input(nullptr, MENU_TOGGLE, 1, 0), 0);
    EXPECT_EQ(telvar_runtime_ui_is_open(nullptr), 0);
    telvar_runtime_ui_open(nullptr);
    telvar_runtime_ui_close(nullptr);
    telvar_runtime_ui_destroy(nullptr);
}

// Which inputs a closed and an open menu consume.
TEST(RuntimeUiModel, AClosedMenuConsumesOnlyAFreshTogglePress)
{
    const TelvarRuntimeUiItem items[] = {runtime_item("v", "Video", TELVAR_RUNTIME_UI_ITEM_RANGE, 0, 9)};
    RecordingHost host;
    const TelvarRuntimeUiDesc desc = host.desc(items, 1);
    Menu ui(telvar_runtime_ui_create(&desc));
    ASSERT_TRUE(ui);
    struct Input {
        int action, pressed, repeat;
    };
    // The inputs are a toggle release, a held toggle, a fresh press of each other action, and two
    // numbers outside the enum. They all go to the same menu, so it is checked after each one, and
    // the trace names the input that opened it.
    for (const Input &in : {Input{MENU_TOGGLE, 0, 0}, Input{MENU_TOGGLE, 1, 1}, Input{MENU_BACK, 1, 0}, Input{MENU_UP, 1, 0},
                            Input{MENU_DOWN, 1, 0}, Input{MENU_LEFT, 1, 0}, Input{MENU_RIGHT, 1, 0}, Input{MENU_ACCEPT, 1, 0},
                            Input{7, 1, 0}, Input{-1, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << in.action << " pressed " << in.pressed << " repeat " << in.repeat);
        EXPECT_EQ(telvar_runtime_ui_handle_input(ui.get(), in.action, in.pressed, in.repeat), 0);
        EXPECT_FALSE(telvar_runtime_ui_is_open(ui.get()));
    }
    EXPECT_TRUE(host.log.empty());
    // A stale row index, out of range for a section with one item. Opening has to set it back to
    // 0, or the selection would point past the last row.
    ui->item_index = 3;
    EXPECT_EQ(press(ui.get(), MENU_TOGGLE), 1);
    EXPECT_TRUE(telvar_runtime_ui_is_open(ui.get()));
    EXPECT_EQ(ui->in_section, 0);
    EXPECT_EQ(ui->item_index, 0u);
    EXPECT_EQ(host.log, std::vector<std::string>{"open 1"});

    // Open: everything is consumed; a release and an unknown action change nothing.
    EXPECT_EQ(telvar_runtime_ui_handle_input(ui.get(), MENU_TOGGLE, 0, 0), 1);
    EXPECT_EQ(telvar_runtime_ui_handle_input(ui.get(), 7, 1, 0), 1);
    EXPECT_EQ(telvar_runtime_ui_handle_input(ui.get(), MENU_TOGGLE, 1, 1), 1); // a repeat does not close
    EXPECT_TRUE(telvar_runtime_ui_is_open(ui.get()));
    // The log still holds just the first opening, so none of the three consumed inputs reached the
    // host.
    EXPECT_EQ(host.log.size(), 1u);
}

// The menu has two levels, the section list and the rows of one section, and Back goes up one
// level per fresh press. B has two rows so that Down can move the selection off row 0 before Back
// is tested.
TEST(RuntimeUiModel, BackLeavesASectionThenClosesTheMenu)
{
    const TelvarRuntimeUiItem items[] = {runtime_item("a", "A", TELVAR_RUNTIME_UI_ITEM_RANGE, 0, 9),
                                         runtime_item("b", "B", TELVAR_RUNTIME_UI_ITEM_RANGE, 0, 9),
                                         runtime_item("b2", "B", TELVAR_RUNTIME_UI_ITEM_RANGE, 0, 9)};
    RecordingHost host;
    const TelvarRuntimeUiDesc desc = host.desc(items, 3);
    Menu ui(telvar_runtime_ui_create(&desc));
    ASSERT_TRUE(ui);
    press(ui.get(), MENU_TOGGLE);
    press(ui.get(), MENU_DOWN);
    EXPECT_EQ(ui->section_index, 1u);
    press(ui.get(), MENU_ACCEPT, 1); // a repeated accept does not enter
    EXPECT_EQ(ui->in_section, 0);
    press(ui.get(), MENU_ACCEPT);
    EXPECT_EQ(ui->in_section, 1);
    press(ui.get(), MENU_DOWN);
    EXPECT_EQ(ui->item_index, 1u);
    press(ui.get(), MENU_BACK, 1); // repeats are ignored
    EXPECT_EQ(ui->in_section, 1);
    press(ui.get(), MENU_BACK);
    EXPECT_EQ(ui->in_section, 0);
    // Leaving a section resets the row but not the section, so the list comes back with B still
    // selected and the next Accept would enter B at its first row.
    EXPECT_EQ(ui->item_index, 0u);
    EXPECT_EQ(ui->section_index, 1u);
    EXPECT_TRUE(telvar_runtime_ui_is_open(ui.get()));
    press(ui.get(), MENU_BACK);
    EXPECT_FALSE(telvar_runtime_ui_is_open(ui.get()));
    EXPECT_EQ(host.log, (std::vector<std::string>{"open 1", "open 0"}));
    // Opening again keeps the section and starts at the section list.
    telvar_runtime_ui_open(ui.get());
    EXPECT_EQ(ui->section_index, 1u);
    EXPECT_EQ(ui->in_section, 0);
}

// Up and Down act on whichever level is showing. In the list of two sections, Up from 0 wraps to
// 1. Inside A, which has three rows, Up from row 0 wraps to 2 and Down from there returns to 0.
TEST(RuntimeUiModel, UpAndDownWrapOverRowsAndSections)
{
    const TelvarRuntimeUiItem items[] = {runtime_item("r0", "A", TELVAR_RUNTIME_UI_ITEM_RANGE, 0, 9),
                                         runtime_item("r1", "A", TELVAR_RUNTIME_UI_ITEM_RANGE, 0, 9),
                                         runtime_item("r2", "A", TELVAR_RUNTIME_UI_ITEM_RANGE, 0, 9),
                                         runtime_item("x", "B", TELVAR_RUNTIME_UI_ITEM_RANGE, 0, 9)};
    RecordingHost host;
    const TelvarRuntimeUiDesc desc = host.desc(items, 4);
    Menu ui(telvar_runtime_ui_create(&desc));
    ASSERT_TRUE(ui);
    press(ui.get(), MENU_TOGGLE);
    press(ui.get(), MENU_UP);
    EXPECT_EQ(ui->section_index, 1u);
    press(ui.get(), MENU_DOWN);
    EXPECT_EQ(ui->section_index, 0u);
    telvar_runtime_ui_enter_section(ui.get(), 0);
    press(ui.get(), MENU_UP, 1); // moves follow repeats
    EXPECT_EQ(ui->item_index, 2u);
    press(ui.get(), MENU_DOWN);
    EXPECT_EQ(ui->item_index, 0u);
    telvar_runtime_ui_enter_section(ui.get(), 9); // out of range: nothing
    EXPECT_EQ(ui->section_index, 0u);
}

// One press on a choice item. With no values listed, the setting runs over min..max. With a list,
// value and expected are settings as the host stores them, not positions in the list.
struct ChoiceCase {
    const char *what;
    int32_t min, max;
    std::vector<int32_t> values; // empty: none
    int32_t value;
    int direction;
    int32_t expected;
};

// A value outside min..max is wrapped, not clamped. In 0..3 there are 4 choices, so one down from
// -10 is -11, and -11 modulo 4 is 1; clamping to 0 first would have given 3. In the widest case
// there are 2^32 - 1 choices and the value lies one past max, so it counts as min and a step up
// gives INT32_MIN + 1. Offset plus step reaches 2^32 there, which 32-bit arithmetic would turn
// into 0. With {0, 2}, the unmatched 1 counts as the first entry, so right moves to 2 and left
// wraps to the last entry, also 2.
TEST(RuntimeUiModel, ChoicesWrapWithinTheirChoices)
{
    const ChoiceCase cases[] = {
        {"0..3 down from 0", 0, 3, {}, 0, -1, 3},
        {"0..3 down from -10 stays in range", 0, 3, {}, -10, -1, 1},
        {"-5..-2 down from -5", -5, -2, {}, -5, -1, -2},
        {"0..3 up from 3", 0, 3, {}, 3, 1, 0},
        {"0..3 down from 3", 0, 3, {}, 3, -1, 2},
        {"values down from the first", 0, 2, {10, 20, 30}, 10, -1, 30},
        {"an unmatched value counts as the first", 0, 2, {10, 20, 30}, 15, 1, 20},
        {"{0, 2} right from 1", 0, 1, {0, 2}, 1, 1, 2},
        {"{0, 2} left from 1", 0, 1, {0, 2}, 1, -1, 2},
        {"the widest range", INT32_MIN, INT32_MAX - 1, {}, INT32_MAX, 1, INT32_MIN + 1},
    };
    for (const ChoiceCase &c : cases) {
        SCOPED_TRACE(c.what);
        TelvarRuntimeUiItem item = runtime_item("c", "C", TELVAR_RUNTIME_UI_ITEM_CHOICE, c.min, c.max);
        if (!c.values.empty()) {
            // The item points into the case's own vector, which belongs to the cases array and so
            // outlives the menu made in this pass.
            item.choice_values = c.values.data();
            item.choice_count = c.values.size();
        }
        // Declared before the menu so that it is destroyed after it. The menu is still open when
        // the pass ends, and destroying an open menu calls the host once more.
        RecordingHost host;
        host.values["c"] = c.value;
        const TelvarRuntimeUiDesc desc = host.desc(&item, 1);
        Menu ui(telvar_runtime_ui_create(&desc));
        ASSERT_TRUE(ui);
        telvar_runtime_ui_open(ui.get());
        telvar_runtime_ui_enter_section(ui.get(), 0);
        press(ui.get(), c.direction < 0 ? MENU_LEFT : MENU_RIGHT, 1); // choices follow repeats
        EXPECT_EQ(host.values["c"], c.expected);
    }
}

// The step is applied first and the result is then brought into the bounds. From 3 in 10..20,
// right gives 4, which is raised to 10; raising first would have given 11. From 25, left gives 24,
// lowered to 20. The last case adds 1000 to INT32_MAX - 5, a sum that does not fit in 32 bits, and
// still has to stop at INT32_MAX instead of wrapping to a negative value.
TEST(RuntimeUiModel, RangesStepAndStayWithinTheirBounds)
{
    struct RangeCase {
        int32_t min, max, step, value;
        int action;
        int32_t expected;
    };
    const RangeCase cases[] = {
        {0, 100, 5, 95, MENU_RIGHT, 100},
        {0, 100, 0, 50, MENU_RIGHT, 51},    // step 0 acts as 1
        {0, 100, -4, 50, MENU_LEFT, 49},    // and so does a negative step
        {10, 20, 1, 3, MENU_RIGHT, 10},     // raised to min
        {10, 20, 1, 25, MENU_LEFT, 20},     // lowered to max
        {0, 100, 10, 50, MENU_ACCEPT, 60},  // accept steps up
        {INT32_MIN, INT32_MAX, 1000, INT32_MAX - 5, MENU_RIGHT, INT32_MAX},
    };
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " step " << c.step << " from " << c.value);
        const TelvarRuntimeUiItem item = runtime_item("r", "R", TELVAR_RUNTIME_UI_ITEM_RANGE, c.min, c.max, c.step);
        RecordingHost host;
        host.values["r"] = c.value;
        const TelvarRuntimeUiDesc desc = host.desc(&item, 1);
        Menu ui(telvar_runtime_ui_create(&desc));
        ASSERT_TRUE(ui);
        telvar_runtime_ui_open(ui.get());
        telvar_runtime_ui_enter_section(ui.get(), 0);
        press(ui.get(), c.action);
        EXPECT_EQ(host.values["r"], c.expected);
        EXPECT_STREQ(ui->status_text, "Saved");
        // Nothing is rendered in this test, so the count still has its full starting value.
        EXPECT_EQ(ui->status_frames, 90);
    }
}

// The status appears when a new value has been stored, not when a key is pressed. The test covers
// three ways a press stores nothing: the value does not change, the host refuses it, or the host
// has no value to read.
TEST(RuntimeUiModel, AnUnchangedOrRefusedValueShowsNoStatus)
{
    const TelvarRuntimeUiItem item = runtime_item("r", "R", TELVAR_RUNTIME_UI_ITEM_RANGE, 0, 100, 5);
    RecordingHost host;
    host.values["r"] = 100;
    const TelvarRuntimeUiDesc desc = host.desc(&item, 1);
    Menu ui(telvar_runtime_ui_create(&desc));
    ASSERT_TRUE(ui);
    telvar_runtime_ui_open(ui.get());
    telvar_runtime_ui_enter_section(ui.get(), 0);
    press(ui.get(), MENU_RIGHT); // already at max: no callback
    EXPECT_EQ(host.log, std::vector<std::string>{"open 1"});
    host.refuse_set = true;
    press(ui.get(), MENU_LEFT);
    // The entry gives the key, the new value and the one it would replace: 100 less a step of 5.
    // It is the last entry, so a refused set is not followed by "changed".
    EXPECT_EQ(host.log.back(), "set r 95 100");
    EXPECT_EQ(host.values["r"], 100);
    EXPECT_EQ(ui->status_frames, 0);
    // A value the host cannot read changes nothing.
    host.values.clear();
    // Emptied so that the check after the next press shows that the host was not asked to set
    // anything.
    host.log.clear();
    press(ui.get(), MENU_LEFT);
    EXPECT_TRUE(host.log.empty());
}

// One section holds a toggle, an action and a disabled toggle, and the presses walk down it in
// that order. The log at the end is compared as a whole, so an extra callback from any press fails
// the test.
TEST(RuntimeUiModel, TogglesFlipOnceAndActionsRunOnAFreshAccept)
{
    const TelvarRuntimeUiItem items[] = {runtime_item("t", "S", TELVAR_RUNTIME_UI_ITEM_TOGGLE, 0, 1),
                                         runtime_item("go", "S", TELVAR_RUNTIME_UI_ITEM_ACTION, 0, 0),
                                         runtime_item("off", "S", TELVAR_RUNTIME_UI_ITEM_TOGGLE, 0, 1)};
    RecordingHost host;
    host.values["t"] = 5;
    host.values["off"] = 0;
    host.disabled = {"off"};
    const TelvarRuntimeUiDesc desc = host.desc(items, 3);
    Menu ui(telvar_runtime_ui_create(&desc));
    ASSERT_TRUE(ui);
    telvar_runtime_ui_open(ui.get());
    telvar_runtime_ui_enter_section(ui.get(), 0);
    press(ui.get(), MENU_RIGHT);
    // Two held presses, if followed, would flip 0 to 1 and back to 0, leaving the same value. It
    // is the single "set t" entry in the log below that shows they were ignored.
    press(ui.get(), MENU_RIGHT, 1);
    press(ui.get(), MENU_RIGHT, 1);
    EXPECT_EQ(host.values["t"], 0); // a non-zero value flips to 0, and only once
    press(ui.get(), MENU_DOWN);
    press(ui.get(), MENU_RIGHT);  // left and right do nothing to an action
    press(ui.get(), MENU_ACCEPT, 1);
    EXPECT_EQ(ui->status_frames, 90); // still the toggle's "Saved"
    press(ui.get(), MENU_ACCEPT);
    EXPECT_STREQ(ui->status_text, "Done");
    // A disabled row is not skipped. Had the selection wrapped to t or stayed on the action, the
    // Accept that follows would have added an entry to the log.
    press(ui.get(), MENU_DOWN);
    press(ui.get(), MENU_ACCEPT); // disabled
    EXPECT_EQ(host.values["off"], 0);
    // A toggle reports the set first and "changed" once the host has accepted it. An action
    // reports only its activation.
    EXPECT_EQ(host.log, (std::vector<std::string>{"open 1", "set t 0 5", "changed", "activate go"}));
    EXPECT_EQ(telvar_runtime_ui_item_enabled(ui.get(), &items[2]), 0);
    EXPECT_EQ(telvar_runtime_ui_item_enabled(ui.get(), &items[0]), 1);
}

// Accept starts an edit by loading the host's text into the menu's buffer. Committing is a
// separate call that names the item and passes the new text itself, so it depends neither on the
// buffer nor on the selected row.
TEST(RuntimeUiModel, TextEntryStartsFromTheHostsTextAndCommitsThroughIt)
{
    const TelvarRuntimeUiItem items[] = {runtime_item("name", "Player", TELVAR_RUNTIME_UI_ITEM_TEXT, 0, 0),
                                         runtime_item("other", "Other", TELVAR_RUNTIME_UI_ITEM_TEXT, 0, 0)};
    RecordingHost host;
    host.texts["name"] = std::string(200, 'n'); // longer than the buffer
    const TelvarRuntimeUiDesc desc = host.desc(items, 2);
    Menu ui(telvar_runtime_ui_create(&desc));
    ASSERT_TRUE(ui);
    telvar_runtime_ui_open(ui.get());
    telvar_runtime_ui_enter_section(ui.get(), 0);
    EXPECT_FALSE(telvar_runtime_ui_wants_text_input(ui.get()));
    press(ui.get(), MENU_RIGHT);
    EXPECT_FALSE(ui->text_editing);
    press(ui.get(), MENU_ACCEPT);
    EXPECT_TRUE(telvar_runtime_ui_wants_text_input(ui.get()));
    // Of the 200 characters, 127 are kept, with the terminator after them, so an overlong text is
    // cut short and the edit still starts.
    EXPECT_EQ(std::string(ui->text_buffer), std::string(127, 'n'));
    // Leaving the section keeps the edit; closing ends it.
    telvar_runtime_ui_leave_section(ui.get());
    EXPECT_TRUE(ui->text_editing);
    // The menu is back at the section list here, yet the commit goes through because the item is
    // passed in.
    EXPECT_EQ(telvar_runtime_ui_commit_text(ui.get(), &items[0], "Ada"), 1);
    EXPECT_EQ(host.texts["name"], "Ada");
    EXPECT_STREQ(ui->status_text, "Saved");
    EXPECT_EQ(host.log.back(), "changed");
    telvar_runtime_ui_close(ui.get());
    EXPECT_FALSE(ui->text_editing);
    // Without the host's text, editing starts empty.
    telvar_runtime_ui_open(ui.get());
    telvar_runtime_ui_enter_section(ui.get(), 1);
    press(ui.get(), MENU_ACCEPT);
    EXPECT_TRUE(ui->text_editing);
    // The buffer held the 127 characters of the earlier edit, so starting one without a host text
    // has to clear it, or the other player's text would show up here.
    EXPECT_STREQ(ui->text_buffer, "");
    // Four bytes hold "Ada" and its terminator exactly. The second read finds no text and has to
    // write an empty string over the first answer.
    char buffer[4] = "xyz";
    telvar_runtime_ui_current_text(ui.get(), &items[0], buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Ada");
    telvar_runtime_ui_current_text(ui.get(), &items[1], buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(telvar_runtime_ui_commit_text(ui.get(), &items[0], nullptr), 0);
    // A copy of the description that differs in one callback, so the failed commit below can be
    // put down to the missing setter.
    TelvarRuntimeUiDesc no_setter = desc;
    no_setter.set_text = nullptr;
    Menu plain(telvar_runtime_ui_create(&no_setter));
    EXPECT_EQ(telvar_runtime_ui_commit_text(plain.get(), &items[0], "x"), 0);
}

// Held by a plain pointer because the menu must be destroyed before the log is checked. The single
// "open 0" comes from destroying it, as the test never closes it itself.
TEST(RuntimeUiModel, DestroyingAnOpenMenuTellsTheHostOnce)
{
    const TelvarRuntimeUiItem item = runtime_item("t", nullptr, TELVAR_RUNTIME_UI_ITEM_TOGGLE, 0, 1);
    RecordingHost host;
    const TelvarRuntimeUiDesc desc = host.desc(&item, 1);
    TelvarRuntimeUi *ui = telvar_runtime_ui_create(&desc);
    ASSERT_NE(ui, nullptr);
    telvar_runtime_ui_open(ui);
    telvar_runtime_ui_open(ui); // already open: no second call
    telvar_runtime_ui_destroy(ui);
    EXPECT_EQ(host.log, (std::vector<std::string>{"open 1", "open 0"}));
}

// Lists the keys in the order the menu shows them, section by section, which can differ from the
// order of the item array. The menu must not be null; each index stays below its section's count,
// so each item can be read directly.
std::vector<std::string> keys_of(const TelvarRuntimeUi *ui)
{
    std::vector<std::string> keys;
    for (size_t s = 0; s < ui->section_count; s++)
        for (size_t n = 0; n < telvar_runtime_ui_section_item_count(ui, s); n++)
            keys.push_back(telvar_runtime_ui_section_item(ui, s, n)->key);
    return keys;
}

TEST(RuntimeUiStandard, RowsFollowTheTableOrderNotTheBitOrder)
{
    RecordingHost host;
    TelvarRuntimeUiStandardDesc desc = {};
    // The base carries the host's callbacks but no items, since the rows are made from the feature
    // bits.
    desc.base = host.desc(nullptr, 0);
    desc.features = TELVAR_RUNTIME_UI_FEATURE_FULLSCREEN | TELVAR_RUNTIME_UI_FEATURE_TEXTURE_FILTER |
                    TELVAR_RUNTIME_UI_FEATURE_FMV_FILTER;
    Menu ui(telvar_runtime_ui_create_standard(&desc));
    ASSERT_TRUE(ui);
    EXPECT_EQ(keys_of(ui.get()),
              (std::vector<std::string>{"display.fullscreen", "graphics.texture_filter", "graphics.fmv_filter"}));
    ASSERT_EQ(ui->section_count, 2u);
    EXPECT_STREQ(ui->section_names[0], "Display");
    EXPECT_STREQ(ui->section_names[1], "Graphics");
    const TelvarRuntimeUiItem *fmv = telvar_runtime_ui_section_item(ui.get(), 1, 1);
    EXPECT_EQ(fmv->choice_count, 4u);
    EXPECT_STREQ(fmv->choice_labels[3], "Bicubic");
    // With no list of values, the setting runs over its min..max, like the cases without values in
    // ChoicesWrapWithinTheirChoices.
    EXPECT_EQ(fmv->choice_values, nullptr);
}

// Bits 31 and 63 belong to no row and are dropped without failing the call, so the first menu has
// one row. When nothing but such bits is set, no rows are left and creation is refused, just as
// for an empty item list. The ull suffix matters: shifting a plain 32-bit int by 63 is undefined.
TEST(RuntimeUiStandard, OnlyKnownBitsMakeRows)
{
    RecordingHost host;
    TelvarRuntimeUiStandardDesc desc = {};
    desc.base = host.desc(nullptr, 0);
    desc.features = TELVAR_RUNTIME_UI_FEATURE_FULLSCREEN | (1ull << 31) | (1ull << 63);
    Menu ui(telvar_runtime_ui_create_standard(&desc));
    ASSERT_TRUE(ui);
    EXPECT_EQ(ui->desc.item_count, 1u);
    desc.features = 1ull << 31;
    EXPECT_EQ(telvar_runtime_ui_create_standard(&desc), nullptr);
    desc.features = 0;
    EXPECT_EQ(telvar_runtime_ui_create_standard(&desc), nullptr);
    EXPECT_EQ(telvar_runtime_ui_create_standard(nullptr), nullptr);
}

TEST(RuntimeUiStandard, ViewModesScalesAndHostItems)
{
    RecordingHost host;
    const TelvarRuntimeUiItem extras[] = {runtime_item("host.a", "Host", TELVAR_RUNTIME_UI_ITEM_TOGGLE, 0, 1),
                                          runtime_item("host.b", "Display", TELVAR_RUNTIME_UI_ITEM_TOGGLE, 0, 1)};
    TelvarRuntimeUiStandardDesc desc = {};
    desc.base = host.desc(nullptr, 0);
    desc.features = TELVAR_RUNTIME_UI_FEATURE_VIEW_MODE | TELVAR_RUNTIME_UI_FEATURE_WINDOW_SCALE |
                    TELVAR_RUNTIME_UI_FEATURE_RESOLUTION_SCALE | TELVAR_RUNTIME_UI_FEATURE_RESET;
    // Bit 2 alone, which offers the value 2 under the adaptive label. The value 0, "Native", is
    // offered as well although its bit is not set, so the row has two choices.
    desc.view_modes = 4;
    desc.adaptive_label = "Live";
    desc.max_resolution_scale = 5;
    desc.extra_items = extras;
    desc.extra_item_count = 2;
    Menu ui(telvar_runtime_ui_create_standard(&desc));
    ASSERT_TRUE(ui);
    // Host items come after the standard ones and are then grouped by section name. host.b names
    // "Display", so it joins the end of that existing section, while host.a opens a new section
    // after all the others.
    EXPECT_EQ(keys_of(ui.get()), (std::vector<std::string>{"display.window_scale", "display.view_mode", "host.b",
                                                           "graphics.resolution_scale", "system.reset", "host.a"}));
    const TelvarRuntimeUiItem *scale = telvar_runtime_ui_section_item(ui.get(), 0, 0);
    EXPECT_EQ(scale->max, 8); // 0 gives 8
    const TelvarRuntimeUiItem *mode = telvar_runtime_ui_section_item(ui.get(), 0, 1);
    ASSERT_EQ(mode->choice_count, 2u);
    EXPECT_EQ(mode->choice_values[0], 0);
    EXPECT_EQ(mode->choice_values[1], 2);
    EXPECT_STREQ(mode->choice_labels[0], "Native");
    EXPECT_STREQ(mode->choice_labels[1], "Live");
    EXPECT_EQ(telvar_runtime_ui_section_item(ui.get(), 1, 0)->max, 5);
    // The view mode cycles over the offered values only.
    host.values["display.view_mode"] = 0;
    telvar_runtime_ui_open(ui.get());
    telvar_runtime_ui_enter_section(ui.get(), 0);
    // Moves from the window scale, row 0, to the view mode, row 1. Right then goes from 0 to 2
    // without stopping at 1, which is not offered, and the next press wraps back to 0.
    press(ui.get(), MENU_DOWN);
    press(ui.get(), MENU_RIGHT);
    EXPECT_EQ(host.values["display.view_mode"], 2);
    press(ui.get(), MENU_RIGHT);
    EXPECT_EQ(host.values["display.view_mode"], 0);
    // A count without an array adds no host rows.
    desc.extra_items = nullptr;
    // The count is still 2 while the array is now null, so the count must not be trusted by
    // itself. The four rows left are those of the four feature bits set above.
    Menu bare(telvar_runtime_ui_create_standard(&desc));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->desc.item_count, 4u);
}

} // namespace
