// Package text rules: versions, ranges, canonical integers, lookups, ordered
// constraints and digest text.
#include "mods/package_text.h"

#include <gtest/gtest.h>

#include <map>

using namespace KorvaneV4;

TEST(ModSemver, ParsesExactlyThreeNumbersAndAnOptionalPrerelease)
{
    struct Case {
        const char *text;
        bool valid;
        int64_t major, minor, patch;
        const char *prerelease;
    };
    // INT64_MAX is the largest number a part may hold, and one more makes the text invalid instead
    // of wrapping. Build metadata after "+" is refused, and a leading "-" leaves no numbers before
    // the pre-release mark.
    const Case cases[] = {
        {"1.2.3", true, 1, 2, 3, ""},
        {"01.2.3", true, 1, 2, 3, ""},  // leading zeros are accepted
        {"1.2.3-", true, 1, 2, 3, ""},  // an empty pre-release text
        {"1.0.0-beta.2-x", true, 1, 0, 0, "beta.2-x"},  // everything after the first "-"
        {"9223372036854775807.0.0", true, INT64_MAX, 0, 0, ""},
        {"9223372036854775808.0.0", false, 0, 0, 0, ""},
        {"1.2.3.", false, 0, 0, 0, ""},
        {"1.2", false, 0, 0, 0, ""},
        {"1.2.3.4", false, 0, 0, 0, ""},
        {"1.2.3+build", false, 0, 0, 0, ""},
        {"1..3", false, 0, 0, 0, ""},
        {"1.2. 3", false, 0, 0, 0, ""},
        {"-1.2.3", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SemanticVersion v = parse_semver(c.text);
        EXPECT_EQ(v.valid, c.valid);
        // For a refused text only the valid flag is checked; the other members are not pinned.
        if (!c.valid)
            continue;
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        EXPECT_EQ(v.patch, c.patch);
        EXPECT_EQ(v.prerelease, c.prerelease);
    }
}

TEST(ModSemver, ComparesNumbersThenReleaseOverPrereleaseThenBytes)
{
    struct Case {
        const char *a, *b;
        int sign;
    };
    // In "beta.10" against "beta.9" the first differing bytes are "1" (0x31) and "9" (0x39), so
    // beta.10 ranks lower, although 10 is the larger number. The byte 0xC3 is 195 and ranks above
    // "z" (122); compared as signed char it would be -61 and rank below.
    const Case cases[] = {
        {"1.10.0", "1.9.0", 1},            // numbers, not bytes
        {"1.0.0", "1.0.0-rc1", 1},         // a release ranks above its pre-releases
        {"1.0.0-beta.10", "1.0.0-beta.9", -1},  // pre-releases compare byte-wise
        {"01.2.3", "1.2.3", 0},
        {"1.2.3-", "1.2.3", 0},            // an empty pre-release is no pre-release
        {"2.0.0-a", "1.99.99", 1},
        {"1.0", "1.0.0", -1},              // not a version: byte-wise, shorter first
        {"abc", "abd", -1},
        {"\xC3.0.0", "z.0.0", 1},          // bytes compare unsigned
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        int r = compare_semver(c.a, c.b);
        // Only the sign of the result matters, so it is folded to -1, 0 or 1 before the
        // comparison.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
        // Swapping the arguments must flip the sign, or sorting by this function would have no
        // consistent order.
        int back = compare_semver(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    }
}

TEST(ModVersionRange, FollowsTheOperatorOfItsOneTerm)
{
    struct Case {
        const char *version, *range;
        bool satisfied;
    };
    // The caret asks for the same major number and a version not below the given one, so 0.9.1
    // satisfies ^0.2.0. Without an operator the texts themselves must be equal: "01.0.0" fails
    // against "1.0.0", although compare_semver ranks the two as equal. An empty range and "*" take
    // anything, even text that is no version.
    const Case cases[] = {
        {"1.0.0", ">=1.0.0-rc1", true},
        {"1.0.0", "<1.0.0-rc1", false},
        {"1.0.0-rc1", "<1.0.0", true},
        {"1.0.0", "<=1.0.0", true},
        {"1.0.1", "<=1.0.0", false},
        {"1.0.0", ">1.0.0", false},
        {"1.2.0", "^1.1.9", true},
        {"1.1.8", "^1.1.9", false},
        {"2.0.0", "^1.1.9", false},
        {"0.9.1", "^0.2.0", true},   // no special case for MAJOR 0
        {"1.2", "^1.0.0", false},    // the caret needs two versions
        {"1.0", "1.0.0", false},     // no operator: equal texts
        {"1.0.0", "1.0.0", true},
        {"01.0.0", "1.0.0", false},
        // Nothing is trimmed: " 1.0.0" is not a version, so the texts compare
        // byte-wise and "1" (0x31) is above " " (0x20).
        {"1.0.0", ">= 1.0.0", true},
        {"1.0.0", "< 1.0.0", false},
        {"0.0.1", "*", true},
        {"anything", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.version) + " in " + c.range);
        EXPECT_EQ(version_satisfies(c.version, c.range), c.satisfied);
    }
}

TEST(ModCanonicalInt, AcceptsOnlyTheCanonicalDecimalText)
{
    struct Case {
        // A std::string and not a C string, because one case has a NUL inside. As a C string it
        // would end after the "4" and be accepted.
        std::string text;
        bool canonical;
        int64_t value;
    };
    // INT64_MIN is accepted although its magnitude is one more than INT64_MAX, so a parser that
    // reads the digits as a positive int64 and then negates would lose it.
    const Case cases[] = {
        {"42", true, 42},
        {"-7", true, -7},
        {"0", true, 0},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"+42", false, 0},
        {"042", false, 0},
        {"-0", false, 0},
        {" 42", false, 0},
        {"42 ", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {std::string("4\0", 2), false, 0},
        {"4e2", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The marker 1234 shows that a refused text leaves the caller's value as it was.
        int64_t out = 1234;
        EXPECT_EQ(parse_canonical_int64(c.text, out), c.canonical);
        EXPECT_EQ(out, c.canonical ? c.value : 1234);
    }
}

TEST(ModLookup, FindsTheFirstFeatureAndTheOptionOfTheNamedFeature)
{
    ModPackage p;
    p.features.resize(3);
    p.features[0].id = "hud";
    p.features[1].id = "camera";
    p.features[2].id = "camera";  // not valid after a read, but the lookup is "first"
    p.options.resize(3);
    p.options[0].feature = "hud";
    p.options[0].id = "scale";
    p.options[1].feature = "camera";
    p.options[1].id = "scale";
    p.options[2].feature = "camera";
    p.options[2].id = "scale";

    // The result points into the package's own vector, so it holds only until that vector is
    // resized or the package goes away.
    EXPECT_EQ(find_feature(p, "camera"), &p.features[1]);
    EXPECT_EQ(find_feature(p, "audio"), nullptr);
    // An option is known by its feature and id together: "scale" exists under both features, and
    // each lookup must stay within its own.
    EXPECT_EQ(find_option(p, "camera", "scale"), &p.options[1]);
    EXPECT_EQ(find_option(p, "hud", "scale"), &p.options[0]);
    EXPECT_EQ(find_option(p, "hud", "speed"), nullptr);
    EXPECT_EQ(find_option(p, "audio", "scale"), nullptr);
}

class ModOrderedConstraint : public ::testing::Test {
protected:
    void SetUp() override
    {
        package.features.resize(1);
        package.features[0].id = "fov";
        const char *ids[] = {"near", "mid", "far"};
        const char *labels[] = {"Near plane", "Middle plane", "Far plane"};
        // The kind and direction of the constraint are left at their defaults. The first test
        // relies on these meaning integers that must not decrease.
        for (int i = 0; i < 3; i++) {
            ModOption o;
            o.feature = "fov";
            o.id = ids[i];
            o.label = labels[i];
            o.type = ModOptionType::integer;
            package.options.push_back(o);
        }
        constraint.feature = "fov";
        constraint.options = {"near", "mid", "far"};
    }
    bool check(std::string *error)
    {
        // Indexing the map adds an empty text for an id without a value, so a missing value
        // reaches the check as "" and not as an exception.
        return constraint_satisfied(package, constraint,
                                    [this](const std::string &id) { return values[id]; }, error);
    }
    ModPackage package;
    ModConstraint constraint;
    std::map<std::string, std::string> values;
};

TEST_F(ModOrderedConstraint, NamesTheLabelsOfTheFirstPairOutOfOrder)
{
    // Neighbours are compared in list order: 3 <= 5 holds, then 5 <= 4 fails, so the message names
    // the second pair.
    values = {{"near", "3"}, {"mid", "5"}, {"far", "4"}};
    std::string error;
    EXPECT_FALSE(check(&error));
    EXPECT_EQ(error, "Middle plane must be less than or equal to Far plane");

    values = {{"near", "5"}, {"mid", "5"}, {"far", "9"}};  // equal neighbours hold
    EXPECT_TRUE(check(&error));

    // The values from the step above are checked again: 5 >= 5 holds and 5 >= 9 fails, so the same
    // three numbers pass one direction and fail the other.
    constraint.direction = ModOrderDirection::nonincreasing;
    EXPECT_FALSE(check(&error));
    EXPECT_EQ(error, "Middle plane must be greater than or equal to Far plane");
    EXPECT_FALSE(check(nullptr));  // no text wanted, same answer

    values = {{"near", "9"}, {"mid", "-1"}, {"far", "-1"}};
    EXPECT_TRUE(check(&error));
}

TEST_F(ModOrderedConstraint, RefusesValuesThatAreNotCanonicalIntegers)
{
    values = {{"near", "3"}, {"mid", "+5"}, {"far", "9"}};
    std::string error;
    EXPECT_FALSE(check(&error));
    EXPECT_EQ(error, "constraint references a non-integer value");

    values = {{"near", "3"}, {"mid", "5"}};  // "far" has no value: the empty text
    EXPECT_FALSE(check(&error));
    EXPECT_EQ(error, "constraint references a non-integer value");
}

TEST_F(ModOrderedConstraint, UsesTheIdWhereNoOptionIsDeclared)
{
    // "ghost" is no option of the package, so there is no label to show and the message falls back
    // to the id. The comparison still runs, and 3 <= 1 fails.
    constraint.options = {"near", "ghost"};
    values = {{"near", "3"}, {"ghost", "1"}};
    std::string error;
    EXPECT_FALSE(check(&error));
    EXPECT_EQ(error, "Near plane must be less than or equal to ghost");
}

TEST_F(ModOrderedConstraint, OtherKindsFailWithoutTextAndShortListsHold)
{
    std::string error = "untouched";
    constraint.kind = ModConstraintKind::requires_feature;
    // This check handles ordered lists only. For another kind it answers false and leaves the text
    // alone, so a caller cannot count on a message after each failure.
    EXPECT_FALSE(check(&error));
    EXPECT_EQ(error, "untouched");

    constraint.kind = ModConstraintKind::ordered_integer;
    constraint.options = {"near"};
    values = {{"near", "not a number"}};
    // One entry makes no pair, so nothing is compared and its value is not even parsed: "not a
    // number" passes.
    EXPECT_TRUE(check(&error));
}

TEST(ModFingerprint, IsTheLowercaseSha256OfTheBytes)
{
    // These are the well-known SHA-256 digests of the empty text and of "abc", so stored
    // fingerprints can be compared with those of any other SHA-256 tool.
    EXPECT_EQ(fingerprint_text(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(fingerprint_text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_NE(fingerprint_text(std::string("a\0b", 3)), fingerprint_text("a"));  // all bytes, not a C string
}

TEST(ModTextForms, IdentifiersAreLowerCaseWordsWithInnerFullStops)
{
    const std::string longest(96, 'a');
    struct Case {
        std::string text;
        bool valid;
    };
    // A full stop may stand inside but not at either end, which also rules out "." and "..". The
    // slash matters because ids serve as folder names in the store, where it would add a level.
    const Case cases[] = {
        {"a-b_c.9", true},
        {longest, true},
        {longest + "a", false},  // 97 characters
        {"", false},
        {".a", false},
        {"a.", false},
        {"Ab", false},
        {"a b", false},
        {"a/b", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(valid_id(c.text), c.valid);
    }
}

TEST(ModTextForms, DigestsAreSixtyFourLowercaseHexDigits)
{
    const std::string digest = fingerprint_text("x");
    EXPECT_TRUE(valid_sha256(digest));
    std::string upper = digest;
    // A and B are hex digits, so nothing but their case is wrong. Digests are compared as text,
    // and one spelling per digest keeps that exact.
    upper[0] = 'A';
    upper[1] = 'B';
    EXPECT_FALSE(valid_sha256(upper));
    EXPECT_FALSE(valid_sha256(digest.substr(1)));
    EXPECT_FALSE(valid_sha256(digest + "0"));
    EXPECT_FALSE(valid_sha256(std::string(63, '0') + "g"));
}

TEST(ModTextForms, HexBytesSkipBlanksAndUnderscoresInEitherCase)
{
    // The output starts with two bytes so that the test can tell replacing from appending.
    std::vector<uint8_t> out = {9, 9};
    ASSERT_TRUE(parse_hex_bytes("aB cd_EF\t01", out));
    EXPECT_EQ(out, (std::vector<uint8_t>{0xAB, 0xCD, 0xEF, 0x01}));
    ASSERT_TRUE(parse_hex_bytes(" _ ", out));  // no digits: no bytes, and true
    EXPECT_TRUE(out.empty());

    // "abc" and "a b c" both hold three digits; blanks are skipped before pairing, so the odd
    // digit is left over in either form. In "0x12" the "x" is no hex digit.
    for (const char *bad : {"abc", "a b c", "0x12", "zz", "12-34"}) {
        SCOPED_TRACE(bad);
        out = {9};
        EXPECT_FALSE(parse_hex_bytes(bad, out));
        // A failure clears the output, unlike parse_canonical_int64, which leaves it untouched.
        EXPECT_TRUE(out.empty());
    }
}

TEST(ModTextForms, OptionValuesFollowTheOptionsType)
{
    ModOption flag;
    flag.type = ModOptionType::boolean;
    ModOption mode;
    mode.type = ModOptionType::choice;
    mode.choices = {{"fast", "Fast"}, {"slow", "Slow"}};
    ModOption level;
    level.type = ModOptionType::integer;
    level.min = -4;
    level.max = 8;
    level.step = 3;  // -4, -1, 2, 5, 8

    struct Case {
        const ModOption *option;
        const char *value;
        bool valid;
    };
    // The step grid starts at min and not at zero: 3 lies 7 above -4, and 7 is no multiple of 3,
    // while 11 lies 15 above and fails only for passing max.
    const Case cases[] = {
        {&flag, "true", true},   {&flag, "false", true},  {&flag, "True", false}, {&flag, "1", false},
        {&mode, "slow", true},   {&mode, "Slow", false},  {&mode, "", false},
        {&level, "-4", true},    {&level, "8", true},     {&level, "2", true},
        {&level, "3", false},    // off the step grid
        {&level, "11", false},   // on the grid, past max
        {&level, "-7", false},   // on the grid, below min
        {&level, "+2", false},   // not canonical
        {&level, "02", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(valid_option_value(*c.option, c.value), c.valid);
    }

    ModOption wide = level;  // the distance from min overflows int64
    wide.min = INT64_MIN;
    wide.max = INT64_MAX;
    wide.step = 2;
    // Counted from INT64_MIN, INT64_MAX - 1 is 2^64 - 2 away, an even distance and so on the grid
    // of 2. INT64_MAX is 2^64 - 1 away, which is odd. Both distances fit uint64 but not int64.
    EXPECT_TRUE(valid_option_value(wide, std::to_string(INT64_MAX - 1)));
    EXPECT_FALSE(valid_option_value(wide, std::to_string(INT64_MAX)));
    // A step of 0 gives no grid to test against, so even min itself is refused, and the check must
    // not divide by the step.
    level.step = 0;
    EXPECT_FALSE(valid_option_value(level, "-4"));
}
