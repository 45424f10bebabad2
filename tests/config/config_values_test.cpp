// Shared configuration value readers: hex text, aspect ratios, pad modes,
// project root and output stem.
#include "config/config_values.h"

#include "tests/config/game_toml_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace KorvaneV4;

// Small readers that turn configuration text into numbers, ratios, modes and paths are held to
// exact results. They refuse in different ways: parse_hex throws, try_parse_hex and
// parse_aspect_ratio return false and leave their outputs alone, and the settings reader of pad
// modes returns the caller's fallback. The project root tests build real folder trees, because the
// answer depends on which markers exist on disk.
TEST(ParseHex, ReadsTextTheWayStrtoulDoes)
{
    struct Case {
        const char *text;
        uint64_t value;
    } cases[] = {
        {"  0x1f", 0x1F},                        // leading blanks, lower-case prefix
        {"1F", 0x1F},                            // no prefix
        {"1FGHIJ", 0x1F},                        // stops at the first non-hex character
        {"0X80010000", 0x80010000},              // upper-case prefix
        {"-1", 0xFFFFFFFFFFFFFFFFull},           // minus negates modulo 2^64
        {"+10", 0x10},
        {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_hex(c.text, "f"), c.value);
    }
}

TEST(ParseHex, RefusesTextWithoutDigitsOrPast64BitsQuotingFieldAndText)
{
    // The last text is 2^64, one more than the largest value the test above accepts.
    for (const char *text : {"", "xyz", "GHI", "10000000000000000"}) {
        SCOPED_TRACE(text);
        try {
            parse_hex(text, "runtime.overlay_region_floor");
            // Without this line, a parse_hex that returned normally would skip the catch block and
            // pass.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(std::string(e.what()), std::string("config field 'runtime.overlay_region_floor': expected hex "
                                                         "string, got '") +
                                                 text + "' (stoul)");
        }
        // 7 is a sentinel: a failed parse must leave the caller's value as it was.
        uint64_t value = 7;
        std::string error;
        EXPECT_FALSE(try_parse_hex(text, "f", value, error));
        EXPECT_EQ(value, 7u);
        EXPECT_FALSE(error.empty());
    }
}

TEST(AspectRatio, AcceptsOnlyWholeRatiosBetweenFourThirdsAndThirtyTwoNinths)
{
    // Both limits are inclusive: 5:4 (1.25 against 1.33) and 33:9 (3.67 against 3.56) fall just
    // outside. An accepted ratio comes back as written, so 21:9 stays 21 and 9 and is not reduced
    // to 7 and 3.
    struct Case {
        const char *text;
        bool accepted;
        int32_t w, h;
    } cases[] = {
        {"4:3", true, 4, 3},      {"16:9", true, 16, 9},   {"21:9", true, 21, 9},
        {"64:27", true, 64, 27},  {"32:9", true, 32, 9},   {" 16:9", true, 16, 9},  // leading blank ok
        {"5:4", false, 0, 0},     // narrower than 4:3
        {"33:9", false, 0, 0},    // wider than 32:9
        {"100:9", false, 0, 0},   {"0:1", false, 0, 0},    {"16:", false, 0, 0},
        {":9", false, 0, 0},      {"16/9", false, 0, 0},   {"16:9:1", false, 0, 0},
        {"16 :9", false, 0, 0},   // blank before the colon
        {"16:9 ", false, 0, 0},   {"16.5:9", false, 0, 0}, {"99999999999:9", false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // No accepted ratio holds -1, so finding it afterwards shows that a refusal wrote nothing.
        int32_t w = -1, h = -1;
        EXPECT_EQ(parse_aspect_ratio(c.text, w, h), c.accepted);
        EXPECT_EQ(w, c.accepted ? c.w : -1);
        EXPECT_EQ(h, c.accepted ? c.h : -1);
    }
}

TEST(PadMode, GameTomlNamesRefuseHybridAndSettingsNamesAcceptIt)
{
    // The second argument is the fallback. It differs from the expected mode here, so the result
    // can only come from the name.
    EXPECT_EQ(pad_mode_from_string("DIGITAL", 1), 2);
    EXPECT_EQ(pad_mode_from_string("Analog", 2), 1);
    EXPECT_EQ(pad_mode_from_string("", 7), 7);
    EXPECT_EQ(pad_mode_from_string("dualshock", 1), 1);
    EXPECT_THROW(pad_mode_from_string("Hybrid", 1), std::runtime_error);

    // Hybrid shares mode 1 with analog, so writing the mode back as text gives "analog" and the
    // word is lost.
    EXPECT_EQ(pad_mode_from_settings_string("Hybrid", 2), 1);
    EXPECT_EQ(pad_mode_from_settings_string("digital", 1), 2);
    // The trailing blank is not trimmed, so the name is unknown and the fallback 5 comes back.
    EXPECT_EQ(pad_mode_from_settings_string("digital ", 5), 5);

    EXPECT_STREQ(pad_mode_to_string(2), "digital");
    EXPECT_STREQ(pad_mode_to_string(1), "analog");
    EXPECT_STREQ(pad_mode_to_string(0), "analog");
}

TEST(ProjectRoot, IsTheNearestMarkedFolderWithinEightLevels)
{
    korvane_test::ProjectDir dir;  // root() holds a .git folder
    const std::filesystem::path deep = dir.root() / "a" / "b";
    dir.write("a/b/game.toml", "");
    EXPECT_EQ(find_project_root(deep / "game.toml"), dir.root());

    // CMakeLists.txt three levels up wins over the .git further up.
    dir.write("x/CMakeLists.txt", "");
    dir.write("x/y/z/w/game.toml", "");
    EXPECT_EQ(find_project_root(dir.root() / "x/y/z/w/game.toml"), dir.root() / "x");

    // Nine levels deep: the marker is out of reach, the file's folder is the root.
    const std::filesystem::path nine = dir.root() / "1/2/3/4/5/6/7/8/9";
    dir.write("1/2/3/4/5/6/7/8/9/game.toml", "");
    EXPECT_EQ(find_project_root(nine / "game.toml"), nine);
}

TEST(ProjectRoot, IgnoresBrokenLinksAsMarkers)
{
    korvane_test::ProjectDir dir;
    dir.write("sub/game.toml", "");
    // The link's target does not exist. Were the link itself counted as a marker, the answer would
    // be sub and not the root above it.
    std::filesystem::create_symlink(dir.root() / "missing", dir.root() / "sub" / ".gitignore");
    EXPECT_EQ(find_project_root(dir.root() / "sub" / "game.toml"), dir.root());
}

TEST(OutStem, DropsOnlyABinOrExeExtension)
{
    EXPECT_EQ(derive_out_stem("GAME.EXE"), "GAME");
    EXPECT_EQ(derive_out_stem("track.Bin"), "track");
    // std::filesystem would see ".bin" as a stem without an extension; here the suffix is dropped
    // all the same, so callers can get an empty stem.
    EXPECT_EQ(derive_out_stem(".bin"), "");
    EXPECT_EQ(derive_out_stem("bin"), "bin");
    EXPECT_EQ(derive_out_stem("game.exe.txt"), "game.exe.txt");
    // The ".34" looks like an extension but belongs to the name, so dropping any extension at all
    // would lose part of it.
    EXPECT_EQ(derive_out_stem("SLUS_012.34"), "SLUS_012.34");
}

}  // namespace
