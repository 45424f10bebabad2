// The package model: channel names, stored enum values, defaults, encodings.
#include "mods/mod_package.h"

#include <gtest/gtest.h>

using namespace KorvaneV4;

// The rows 7 and -1 stand for damaged or foreign numbers: both must come back as "stable" text,
// not as a null pointer or an error, so a caller can print the result without checking it first.
TEST(ModChannelName, NamesEachChannelAndReadsUnknownValuesAsStable)
{
    struct Case {
        int32_t stored;
        const char *name;
    };
    const Case cases[] = {
        {0, "stable"}, {1, "experimental"}, {2, "developer"},
        {7, "stable"},  // a value no build wrote
        {-1, "stable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_STREQ(mod_channel_name(static_cast<ModChannel>(c.stored)), c.name);
    }
}

// Case, a leading or trailing space, an empty string and a shortened name each cause a refusal, so
// the parser neither trims, folds case nor matches prefixes.
TEST(ModChannelFromName, TakesExactNamesOnlyAndLeavesTheOutputAloneOtherwise)
{
    struct Case {
        const char *text;
        bool accepted;
        ModChannel result;
    };
    const Case cases[] = {
        {"stable", true, ModChannel::stable},
        {"experimental", true, ModChannel::experimental},
        {"developer", true, ModChannel::developer},
        {"Stable", false, {}},
        {"stable ", false, {}},
        {" developer", false, {}},
        {"", false, {}},
        {"dev", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Start from a value no accepted row produces from its own text.
        ModChannel out = c.result == ModChannel::experimental ? ModChannel::developer : ModChannel::experimental;
        // Refused rows have a zero result, so out starts as experimental and must still be
        // experimental after the call. The accepted "experimental" row starts from developer
        // instead; otherwise a parser that wrote nothing would pass it.
        ModChannel before = out;
        EXPECT_EQ(mod_channel_from_name(c.text, out), c.accepted);
        EXPECT_EQ(out, c.accepted ? c.result : before);
    }
}

// The casts to int pin the numbers themselves. Inserting an enumerator before ge, for example,
// would move it from 5 to 6 and change the meaning of comparisons already stored.
TEST(ModEnums, KeepTheirStoredValues)
{
    // State files and launcher records carry these numbers.
    EXPECT_EQ((int)ModPackageOrigin::bundled, 0);
    EXPECT_EQ((int)ModPackageOrigin::installed, 1);
    EXPECT_EQ((int)ModPatchTarget::main_exe, 0);
    EXPECT_EQ((int)ModPatchTarget::disc_raw, 1);
    EXPECT_EQ((int)ModPatchTarget::disc_user, 2);
    EXPECT_EQ((int)ModValueEncoding::u16le, 1);
    EXPECT_EQ((int)ModValueEncoding::mips_lui_ori_u32, 3);
    EXPECT_EQ((int)ModIntegerPredicateOp::ne, 1);
    EXPECT_EQ((int)ModIntegerPredicateOp::ge, 5);
    EXPECT_EQ((int)ModOptionType::choice, 1);
    EXPECT_EQ((int)ModOptionType::integer, 2);
    EXPECT_EQ((int)ModConstraintKind::requires_feature, 1);
    EXPECT_EQ((int)ModOrderDirection::nonincreasing, 1);
    EXPECT_EQ((int)ModChannel::developer, 2);
}

TEST(ModValueEncodingInfo, GivesWidthAndLargestValueOfEachEncoding)
{
    struct Case {
        ModValueEncoding encoding;
        uint32_t bytes;
        uint64_t max;
    };
    // For mips_lui_ori_u32 the width and the limit part ways: lui and ori carry 16 bits each, so
    // 0x80123456 is split into 0x8012 and 0x3456, spread over 8 written bytes while the value
    // stays within 32 bits.
    const Case cases[] = {
        {ModValueEncoding::u8, 1, 255},
        {ModValueEncoding::u16le, 2, 65535},
        {ModValueEncoding::u32le, 4, 0xFFFFFFFFu},
        {ModValueEncoding::mips_lui_ori_u32, 8, 0xFFFFFFFFu},  // two instruction words
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((int)c.encoding);
        const ModValueEncodingInfo *info = mod_value_encoding_info(c.encoding);
        // Stops this test before the null pointer would be read in the next two checks.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->bytes_written, c.bytes);
        EXPECT_EQ(info->max_value, c.max);
    }
    // Four is one past mips_lui_ori_u32. An unknown encoding yields null, so callers have to test
    // the pointer before using the width.
    EXPECT_EQ(mod_value_encoding_info(static_cast<ModValueEncoding>(4)), nullptr);
}

TEST(ModPackageDefaults, MatchAManifestThatSetsNothing)
{
    ModPackage p;
    EXPECT_EQ(p.format_version, 0);
    EXPECT_EQ(p.resolver, "declarative");
    EXPECT_EQ(p.save_compatibility, "shared");
    EXPECT_EQ(p.channel, ModChannel::stable);
    EXPECT_EQ(p.origin, ModPackageOrigin::installed);
    EXPECT_TRUE(p.root.empty());
    EXPECT_TRUE(p.features.empty());
    EXPECT_TRUE(p.targets.empty());

    ModFeature f;
    EXPECT_EQ(f.group, "General");
    EXPECT_EQ(f.channel, ModChannel::stable);
    // One check covers three flags: if any of them defaulted to true, the whole expression would
    // be true and fail.
    EXPECT_FALSE(f.default_enabled || f.hidden || f.legacy);

    ModOption o;  // min, max, step as the reader leaves them for non-integer options
    EXPECT_EQ(o.group, "General");
    EXPECT_EQ(o.min, 0);
    EXPECT_EQ(o.max, 0);
    // The step is 1 even though the range is 0 to 0, so it differs from the zero defaults around
    // it.
    EXPECT_EQ(o.step, 1);

    EXPECT_TRUE(ModOverlay().when_feature_enabled);
    EXPECT_EQ(ModResource().format, "file");
    EXPECT_EQ(ModDerivedDisc().kind, "vcdiff");
}
