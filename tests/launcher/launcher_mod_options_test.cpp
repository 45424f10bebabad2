// The Mods screens' option editors: the integer editor's clamp and step grid
// at every bound, the on/off, text and choice editors, and disabled options.
#include "launcher/launcher_mods_internal.h"
#include "mod_screens_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using launcher_test::make_feature;
using launcher_test::make_option;
using launcher_test::ModScreensTest;

// Both ends are used as bounds further down, where value minus minimum no longer fits an int64_t.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// The first four fields are handed to mod_integer_commit in this order; stored is the result it
// must give.
struct CommitCase {
    int64_t value, min, max, step, stored;
    const char *why;
};

TEST(ModIntegerEditor, CommitClampsThenRoundsDownOntoTheGridFromTheMinimum)
{
    // After clamping, the result is the minimum plus as many whole steps as fit: 57 from 5 by 10
    // holds five steps and gives 55. From -10 by 4, -7 is 3 away, less than one step, and gives
    // -10. Over the full range, 5 lies 2^63 + 5 above the minimum; one step of 2^63 - 1 fits and
    // two do not, which lands on -1.
    const CommitCase cases[] = {
        {57, 0, 100, 10, 50, "down onto the grid"},
        {250, 0, 100, 10, 100, "clamped to the maximum, which is on the grid"},
        {95, 0, 99, 10, 90, "a maximum off the grid is not stored"},
        {57, 5, 100, 10, 55, "the grid starts at the minimum"},
        {57, 0, 100, 0, 57, "step 0 counts as 1"},
        {57, 0, 100, -4, 57, "a negative step counts as 1"},
        {-3, 0, 100, 10, 0, "clamped to the minimum"},
        {7, 10, 5, 1, 10, "the minimum wins over a smaller maximum"},
        {-7, -10, 10, 4, -10, "negative values round towards the minimum"},
        // The whole 64-bit range: the distance from the minimum does not fit
        // a signed number, and the results stay within the bounds.
        {kMax, kMin, kMax, 3, kMax, "2^64 - 1 is a multiple of 3"},
        {kMax, kMin, kMax, 7, kMax - 1, "2^64 - 1 leaves 1 over 7"},
        {kMax - 1, kMin, kMax, 3, kMax - 3, "the grid point below"},
        {kMin, kMin, kMax, 3, kMin, "the minimum itself"},
        {0, kMin, kMax, 3, -2, "2^63 leaves 2 over 3"},
        {5, kMin, kMax, kMax, -1, "a step of the largest value"},
        {kMax, kMax, kMax, 3, kMax, "a range of one value"},
        {kMin, kMax, kMin, 3, kMax, "reversed bounds at the ends"},
    };
    for (const CommitCase &c : cases) {
        SCOPED_TRACE(c.why);
        const int64_t stored = mod_integer_commit(c.value, c.min, c.max, c.step);
        EXPECT_EQ(stored, c.stored);
        // Reversed bounds are left out because the minimum wins there: 10 is stored for a maximum
        // of 5.
        if (c.min <= c.max) {
            EXPECT_GE(stored, c.min);
            EXPECT_LE(stored, c.max);
        }
    }
}

struct ParseCase {
    const char *text;
    bool ok;
    int64_t value;
};

// The whole text must be the number: no leading space, no trailing letter, no hex prefix and no
// lone sign. The smallest value deserves its own case because its digits without the sign are one
// more than the largest int64_t.
TEST(ModIntegerEditor, OnlyAWholeDecimalNumberWithin64BitsParses)
{
    const ParseCase cases[] = {
        {"57", true, 57},
        {"-5", true, -5},
        {"9223372036854775807", true, kMax},
        {"-9223372036854775808", true, kMin},
        {"9223372036854775808", false, 0}, // one past the largest
        {"12x", false, 0},
        {" 12", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"0x10", false, 0},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        int64_t value = 0;
        EXPECT_EQ(mod_integer_parse(c.text, &value), c.ok);
        // The value is compared only after a successful parse, so the test does not fix what a
        // failed one leaves behind.
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

class ModOptionEditorsTest : public ModScreensTest {
protected:
    // The base class sets up first, and the feature is added to that state. Index 0 is the feature
    // just pushed only if the list was empty until then.
    void SetUp() override
    {
        ModScreensTest::SetUp();
        mods_.features.push_back(make_feature("demo.pkg", "tweak", "Tweak", "", 1));
        mods_.features[0].option_count = 1;
    }
    // One feature with one option, shown in the feature screen.
    void show_option(const TelvarLauncherCModOption &option)
    {
        // Replaces the whole option list, so a test that calls this in a loop has one option on
        // the screen each time.
        mods_.feature_options["demo.pkg/tweak"] = {option};
        show_features();
    }
    // The value is text while the bounds and the step are numbers, so a test can also hand the
    // editor a value that is not a number.
    TelvarLauncherCModOption integer(const char *value, int64_t min, int64_t max, int64_t step)
    {
        TelvarLauncherCModOption o = make_option("amount", "Amount", TELVAR_LAUNCHER_MOD_OPTION_INTEGER, value);
        o.min = min;
        o.max = max;
        o.step = step;
        return o;
    }
    // Reads from the provider and not from the screen. An unknown id gives "(missing)", which
    // fails a comparison with a readable message.
    std::string stored(const char *option = "amount") const
    {
        const auto &list = mods_.feature_options.at("demo.pkg/tweak");
        for (const auto &o : list)
            if (std::string(o.id) == option)
                return o.value;
        return "(missing)";
    }
};

struct TypedCase {
    int64_t min, max, step;
    const char *typed, *stored;
};

TEST_F(ModOptionEditorsTest, ATypedIntegerIsStoredClampedAndOnTheGridWhenEditingEnds)
{
    const TypedCase cases[] = {
        {0, 100, 10, "57", "50"},
        {0, 100, 10, "250", "100"},
        {5, 100, 10, "57", "55"},
        {0, 100, 0, "57", "57"},
    };
    for (const TypedCase &c : cases) {
        SCOPED_TRACE(c.typed);
        show_option(integer("0", c.min, c.max, c.step));
        // Cleared after the option is shown, so that only calls caused by the edit are counted.
        mods_.log.clear();
        ui_.type_into("##integer", c.typed);
        // A single call for the whole entry: had each key been stored, "57" would have left one
        // for "5" as well.
        ASSERT_EQ(mods_.log.size(), 1u);
        EXPECT_EQ(mods_.log[0], std::string("feature_set_option demo.pkg tweak amount ") + c.stored);
        EXPECT_EQ(stored(), c.stored);
        // Every case uses the same feature and option id, so text held by the editor from this
        // case could otherwise show up in the next.
        launcher_mods_reset_editors();
    }
}

TEST_F(ModOptionEditorsTest, StepButtonsAtTheEndsOfThe64BitRangeStayWithinTheBounds)
{
    // With step 3 the maximum lies on the grid, since the distance from the minimum is a multiple
    // of 3. "-" from there gives ...804 and "+" from the minimum gives ...805. At either end the
    // button pointing outwards leaves the value in place and does not wrap around.
    struct Case {
        const char *value, *button, *stored;
    } cases[] = {
        {"9223372036854775807", "+", "9223372036854775807"},
        {"9223372036854775807", "-", "9223372036854775804"},
        {"-9223372036854775808", "-", "-9223372036854775808"},
        {"-9223372036854775808", "+", "-9223372036854775805"},
        {"not a number", "+", "-9223372036854775805"}, // unreadable text starts at the minimum
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.value) + " " + c.button);
        show_option(integer(c.value, kMin, kMax, 3));
        mods_.log.clear();
        ui_.click(c.button);
        // A press at the end of the range still makes one call, even though the value stays the
        // same.
        ASSERT_EQ(mods_.log.size(), 1u);
        EXPECT_EQ(stored(), c.stored);
        launcher_mods_reset_editors();
    }
}

TEST_F(ModOptionEditorsTest, AnOnOffOptionIsCheckedOnlyByTheWordTrue)
{
    // None of these is exactly "true": one differs in case, one has a trailing space, two are
    // other words. All show as unchecked, so the first click stores "true" and not "false".
    for (const char *value : {"TRUE", "1", "yes", "true "}) {
        SCOPED_TRACE(value);
        show_option(make_option("fast", "Fast mode", TELVAR_LAUNCHER_MOD_OPTION_BOOLEAN, value));
        ASSERT_TRUE(ui_.has("Fast mode"));
        EXPECT_FALSE(ui_.find("Fast mode")->checked());
        mods_.log.clear();
        ui_.click("Fast mode");
        EXPECT_EQ(stored("fast"), "true");
        ASSERT_EQ(mods_.log.size(), 1u);
    }
    ui_.frame();
    EXPECT_TRUE(ui_.find("Fast mode")->checked());
    ui_.click("Fast mode");
    EXPECT_EQ(stored("fast"), "false");
}

TEST_F(ModOptionEditorsTest, ATextOptionIsStoredOnlyWhenEditingEndsAfterAChange)
{
    show_option(make_option("motto", "Motto", TELVAR_LAUNCHER_MOD_OPTION_TEXT, "from the provider"));
    EXPECT_TRUE(ui_.text_has("from the provider"));
    ui_.click("##text");
    // Selects the old text, so that what is typed replaces it and is not added to it.
    ui_.key(ImGuiKey_A, ImGuiMod_Ctrl);
    // The characters wait in ImGui's input queue until the next frame, which is why one is drawn
    // before the log is checked.
    ImGui::GetIO().AddInputCharactersUTF8("typed");
    ui_.frame();
    EXPECT_TRUE(mods_.log.empty()) << "nothing is stored while the field is being edited";
    ui_.key(ImGuiKey_Enter);
    ASSERT_EQ(mods_.log.size(), 1u);
    EXPECT_EQ(mods_.log[0], "feature_set_option demo.pkg tweak motto typed");
    // Clicking in and out without a change stores nothing.
    ui_.click("##text");
    ui_.key(ImGuiKey_Enter);
    EXPECT_EQ(mods_.log.size(), 1u);
}

TEST_F(ModOptionEditorsTest, TextTypedIntoOneFieldIsNotTakenOverByAnotherTextField)
{
    // Raises the count of 1 from SetUp to match the two options below.
    mods_.features[0].option_count = 2;
    mods_.feature_options["demo.pkg/tweak"] = {
        make_option("first", "First", TELVAR_LAUNCHER_MOD_OPTION_TEXT, "one"),
        make_option("second", "Second", TELVAR_LAUNCHER_MOD_OPTION_TEXT, "two"),
    };
    show_features();
    // Both fields carry the same label, so a click by name could not tell them apart. They are
    // found as a list and clicked by position.
    const auto fields = ui_.recorder().find_all("##text");
    ASSERT_EQ(fields.size(), 2u);
    ui_.click_at(fields[0]->centre());
    ui_.key(ImGuiKey_A, ImGuiMod_Ctrl);
    ImGui::GetIO().AddInputCharactersUTF8("typed");
    // The second field is drawn in these same frames while the first is being edited. If the
    // unfinished text were not tied to its own option, it could appear in the second field or be
    // stored there.
    ui_.frames(2);
    ui_.key(ImGuiKey_Enter);
    EXPECT_EQ(mods_.log, (std::vector<std::string>{"feature_set_option demo.pkg tweak first typed"}));
    EXPECT_EQ(stored("second"), "two");
    EXPECT_TRUE(ui_.text_has("two"));
}

TEST_F(ModOptionEditorsTest, AChoiceShowsTheMatchingLabelAndStoresThePickedValue)
{
    TelvarLauncherCModOption o = make_option("speed", "Speed", TELVAR_LAUNCHER_MOD_OPTION_CHOICE, "fast");
    o.choice_count = 3;
    // Builds a zeroed record and fills in its two strings. The value is what gets stored and the
    // label is what the player reads.
    auto choice = [](const char *value, const char *label) {
        TelvarLauncherCModChoice c{};
        launcher_test::put(c.value, value);
        launcher_test::put(c.label, label);
        return c;
    };
    // Choices are kept one level deeper than options, with the option's id added to the key.
    mods_.feature_choices["demo.pkg/tweak/speed"] = {choice("slow", "Slow"), choice("fast", "Quick"),
                                                    choice("max", "")};
    show_option(o);
    EXPECT_TRUE(ui_.text_has("Quick")) << ui_.text();
    // The entries become items only once the list has been opened, so this click has to come
    // before "Slow" can be found.
    ui_.click("##choice");
    ASSERT_TRUE(ui_.has("Slow"));
    EXPECT_TRUE(ui_.has("Quick"));
    ui_.click("Slow");
    // The label clicked was "Slow"; what reaches the provider is the value "slow".
    EXPECT_EQ(stored("speed"), "slow");
}

TEST_F(ModOptionEditorsTest, ADisabledOptionIsGreyedAndNeverReachesTheProvider)
{
    TelvarLauncherCModOption o = make_option("fast", "Fast mode", TELVAR_LAUNCHER_MOD_OPTION_BOOLEAN, "false");
    o.disabled = 1;
    launcher_test::put(o.description, "Only with the other option off");
    show_option(o);
    ASSERT_TRUE(ui_.has("Fast mode"));
    EXPECT_TRUE(ui_.find("Fast mode")->disabled);
    // A press on the greyed checkbox must leave no call in the log. The pointer is then on the
    // item, so a tooltip would have had its chance to appear.
    ui_.click("Fast mode");
    EXPECT_TRUE(mods_.log.empty());
    EXPECT_FALSE(ui_.text_has("Only with the other option off")) << "a disabled option shows no tooltip";
}

TEST_F(ModOptionEditorsTest, AnOptionsDescriptionIsItsTooltipAndIsDrawnAsText)
{
    TelvarLauncherCModOption o = make_option("fast", "Fast mode", TELVAR_LAUNCHER_MOD_OPTION_BOOLEAN, "false");
    // The text holds printf conversions. Used as a format string it would read arguments nobody
    // passed, and %n would write through one, so it has to reach the screen unformatted, character
    // for character.
    launcher_test::put(o.description, "100%s of %d frames %n");
    show_option(o);
    ui_.hover("Fast mode");
    EXPECT_TRUE(ui_.text_has("100%s of %d frames %n")) << ui_.text();
}

}  // namespace
