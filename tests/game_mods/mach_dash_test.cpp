/* The mach-dash resolver over a synthetic release table: option domains and
** their order, normalisation, the operations merged byte by byte and cut
** into one write per run. */
#include <gtest/gtest.h>

#include "game_mods_fixture.h"

namespace {

using namespace game_mods_fixture;
using KorvaneV4::ModPatchTarget;
using KorvaneV4::ModResolution;

constexpr const char *kDashPackage = "brolt.tweaks.mach-dash";
constexpr const char *kDashFeature = "armor_a_mach_dash_behavior";
constexpr uint64_t kDashStart = 0x19C7A6DC;
constexpr uint64_t kTimer = 0x19C7BF68;

struct Row {
    const char *item;
    ModPatchTarget target;
    uint64_t address;
    size_t length;
    bool free_area;
};

constexpr ModPatchTarget kExe = ModPatchTarget::main_exe;
constexpr ModPatchTarget kDisc = ModPatchTarget::disc_user;

const Row kRows[] = {
    {"mach base dash start", kDisc, 0x19C7A6DC, 48, false},
    {"mach base block", kExe, 0x8007A800, 24, true},
    {"mach base movement", kDisc, 0x19C7A778, 120, false},
    {"wait unlimited counter", kDisc, 0x19C7A738, 4, false},
    {"wait minimum branch", kDisc, 0x19C7A728, 4, false},
    {"wait no-stop jump", kDisc, 0x19C7A6DC, 8, false},
    {"input disabled load", kExe, 0x8003F33C, 4, false},
    {"input hybrid dash start", kDisc, 0x19C7A6DC, 76, false},
    {"input hybrid block", kExe, 0x8007A880, 36, true},
    {"hybrid cancel jump", kDisc, 0x19C7A750, 12, false},
    {"hybrid cancel block", kExe, 0x8007A8A4, 56, true},
    {"press-back subroutine", kExe, 0x8007A840, 36, true},
    {"cancel counter clear", kExe, 0x8003F340, 4, false},
    {"cancel counter subroutine", kExe, 0x8007A8DC, 20, true},
    {"cancel hold timer", kDisc, 0x19C7BF68, 40, false},
    {"cancel hold input test", kExe, 0x8007A828, 24, true},
    {"cancel hold input call", kDisc, 0x19C7A75C, 8, false},
    {"cancel hold speed block", kExe, 0x800768F4, 56, true},
    {"cancel press-back timer", kDisc, 0x19C7BF68, 40, false},
    {"cancel infinite timer", kDisc, 0x19C7BF68, 40, false},
};

std::string site(ModPatchTarget target, uint64_t address)
{
    char text[32];
    snprintf(text, sizeof text, "%s:0x%llx", target == kExe ? "main_exe" : "disc_user",
             static_cast<unsigned long long>(address));
    return text;
}

// The synthetic stock byte at an address: one function, so every row's
// guard agrees with the others where they overlap.
uint8_t stock_byte(uint64_t address)
{
    return static_cast<uint8_t>(address * 7 + 3);
}

Bytes stock(const Row &row)
{
    Bytes bytes(row.length, 0);
    if (!row.free_area)
        for (size_t i = 0; i < row.length; i++)
            bytes[i] = stock_byte(row.address + i);
    return bytes;
}

// A replacement unique to the row; the dash-start rows carry the stock
// speed's lui t0,0x0008 / ori t0,t0,0x4000 at offsets 4 and 8, the counter
// subroutine its slti v0,v1,9 at offset 16.
Bytes replacement(size_t index)
{
    const Row &row = kRows[index];
    Bytes bytes(row.length);
    for (size_t i = 0; i < row.length; i++)
        bytes[i] = static_cast<uint8_t>(0x11 * (index + 1) + i);
    const auto put = [&](size_t at, uint32_t word) {
        const Bytes w = words({word});
        std::copy(w.begin(), w.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    };
    if (row.target == kDisc && row.address == kDashStart && row.length >= 12) {
        put(4, 0x3C080008);
        put(8, 0x35084000);
    }
    if (row.address == 0x8007A8DC)
        put(16, 0x28620009);
    return bytes;
}

size_t row_index(const std::string &item)
{
    for (size_t i = 0; i < std::size(kRows); i++)
        if (item == kRows[i].item)
            return i;
    ADD_FAILURE() << item;
    return 0;
}

ManifestBuilder mach_dash_manifest()
{
    ManifestBuilder builder(kDashPackage, "1.1.0", "builtin:brolt-mach-dash");
    builder.target("SLUS-04417", kSyntheticDiscDigest)
        .feature(kDashFeature)
        .choice_option(kDashFeature, "input", "normal", {"normal", "disabled", "hybrid"})
        .choice_option(kDashFeature, "wait", "normal", {"normal", "unlimited", "minimum", "no_stop"})
        .choice_option(kDashFeature, "cancel", "no_cancel", {"no_cancel", "press_back", "hold_release", "infinite"})
        .integer_option(kDashFeature, "duration", 15, 10, 50)
        .integer_option(kDashFeature, "speed", 540672, 200000, 600000)
        .integer_option(kDashFeature, "immunity", 9, 4, 50);
    return builder;
}

class MachDashTest : public GameModsTest {
protected:
    void SetUp() override
    {
        GameModsTest::SetUp();
        auto &items = release_[kDashPackage];
        for (size_t i = 0; i < std::size(kRows); i++) {
            const Row &row = kRows[i];
            const std::string at = site(row.target, row.address);
            if (!row.free_area)
                set_item(std::string(row.item) + " guard " + at, hex(stock(row)));
            set_item(std::string(row.item) + " " + at, hex(replacement(i)));
        }
        ASSERT_EQ(items.size(), 1 + 2 * std::size(kRows) - 7);
    }
    // Only names the shipped table lists may be filled.
    void set_item(const std::string &name, const std::string &text)
    {
        auto &items = release_[kDashPackage];
        ASSERT_TRUE(items.count(name)) << name;
        items[name] = text;
    }
    bool run(const KorvaneV4::ModSelection &choice)
    {
        return resolve("brolt-mach-dash", read(mach_dash_manifest()), choice);
    }
    bool run(std::map<std::string, std::string> values)
    {
        return run(selection({{kDashFeature, true, std::move(values)}}));
    }
    // The replacement bytes the writes put at [address, address + length),
    // which must lie inside one write.
    Bytes written(ModPatchTarget target, uint64_t address, size_t length) const
    {
        for (const ModResolution::Write &write : writes_)
            if (write.target == target && write.address <= address &&
                address + length <= write.address + write.replacement.size()) {
                const auto from = write.replacement.begin() + static_cast<std::ptrdiff_t>(address - write.address);
                return Bytes(from, from + static_cast<std::ptrdiff_t>(length));
            }
        return {};
    }
    bool touches(ModPatchTarget target, uint64_t address) const { return !written(target, address, 1).empty(); }
    void expect_runs_are_maximal() const
    {
        for (size_t i = 0; i + 1 < writes_.size(); i++) {
            const ModResolution::Write &a = writes_[i], &b = writes_[i + 1];
            EXPECT_TRUE(a.target < b.target || a.address + a.replacement.size() < b.address) << i;
        }
        for (const ModResolution::Write &write : writes_) {
            EXPECT_EQ(write.expected.size(), write.replacement.size());
            EXPECT_EQ(write.package_id, kDashPackage);
            EXPECT_EQ(write.feature_id, kDashFeature);
            EXPECT_TRUE(write.fields.empty());
        }
    }
};

TEST_F(MachDashTest, StockValuesOrADisabledFeatureWriteNothing)
{
    EXPECT_TRUE(run({{"input", "normal"}, {"wait", "normal"}, {"cancel", "no_cancel"}, {"duration", "15"},
                     {"speed", "540672"}, {"immunity", "9"}}))
        << errors_text();
    EXPECT_TRUE(run(selection({{kDashFeature, false, {{"duration", "40"}}}}))) << errors_text();
    EXPECT_TRUE(run(KorvaneV4::ModSelection{})) << errors_text();
    EXPECT_TRUE(writes_.empty());
}

TEST_F(MachDashTest, DurationAloneWritesItsByteAndTheBaseOperationsInAddressOrder)
{
    ASSERT_TRUE(run({{"duration", "20"}})) << errors_text();
    ASSERT_EQ(writes_.size(), 4u);
    expect_runs_are_maximal();
    EXPECT_EQ(writes_[0].target, kExe);
    EXPECT_EQ(writes_[0].address, 0x8003F37Cu);
    EXPECT_EQ(writes_[0].expected, Bytes{15});
    EXPECT_EQ(writes_[0].replacement, Bytes{20});
    const size_t base[] = {1, 0, 2};  // 0x8007A800, then the two disc rows
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const Row &row = kRows[base[i]];
        EXPECT_EQ(writes_[1 + i].target, row.target);
        EXPECT_EQ(writes_[1 + i].address, row.address);
        EXPECT_EQ(writes_[1 + i].expected, stock(row));
        EXPECT_EQ(hex(writes_[1 + i].replacement), hex(replacement(base[i])));
    }
}

TEST_F(MachDashTest, SpeedGoesIntoTheImmediatesOfTheOneDashStartRun)
{
    ASSERT_TRUE(run({{"speed", "300000"}})) << errors_text();  // 0x000493E0
    ASSERT_EQ(writes_.size(), 3u);
    const ModResolution::Write &start = writes_[1];
    ASSERT_EQ(start.address, kDashStart);
    ASSERT_EQ(start.replacement.size(), 48u);
    EXPECT_EQ(start.expected, stock(kRows[0]));
    Bytes want = replacement(0);
    want[4] = 0x04, want[5] = 0x00, want[8] = 0xE0, want[9] = 0x93;
    EXPECT_EQ(hex(start.replacement), hex(want));
    EXPECT_FALSE(touches(kExe, 0x8003F37C));

    // The hybrid dash start is replaced whole; the speed still lands in it.
    writes_.clear();
    ASSERT_TRUE(run({{"speed", "600000"}, {"input", "hybrid"}})) << errors_text();  // 0x000927C0
    EXPECT_EQ(hex(written(kDisc, kDashStart + 4, 6)), hex({0x09, 0x00, 0x08, 0x3C, 0xC0, 0x27}));
    EXPECT_EQ(written(kDisc, kDashStart, 76).size(), 76u);
}

TEST_F(MachDashTest, NoStopWaitIgnoresDurationSpeedAndHybridInput)
{
    ASSERT_TRUE(run({{"wait", "no_stop"}})) << errors_text();
    const std::vector<ModResolution::Write> plain = writes_;
    writes_.clear();
    ASSERT_TRUE(run({{"wait", "no_stop"}, {"speed", "300000"}, {"duration", "40"}, {"input", "hybrid"}}))
        << errors_text();
    ASSERT_EQ(writes_.size(), plain.size());
    for (size_t i = 0; i < plain.size(); i++) {
        EXPECT_EQ(writes_[i].address, plain[i].address);
        EXPECT_EQ(writes_[i].replacement, plain[i].replacement);
    }
    EXPECT_FALSE(touches(kExe, 0x8003F37C));
    EXPECT_FALSE(touches(kExe, 0x8007A880));
    // The jump replaces the first two words; the rest of the base row stays.
    Bytes want = replacement(0);
    const Bytes jump = replacement(5);
    std::copy(jump.begin(), jump.end(), want.begin());
    EXPECT_EQ(hex(written(kDisc, kDashStart, 48)), hex(want));
}

TEST_F(MachDashTest, CancelModesPickTheirTimerCodeAndImmunity)
{
    ASSERT_TRUE(run({{"cancel", "infinite"}, {"immunity", "30"}})) << errors_text();
    expect_runs_are_maximal();
    EXPECT_EQ(hex(written(kDisc, kTimer, 40)), hex(replacement(row_index("cancel infinite timer"))));
    for (const char *item : {"cancel hold input test", "cancel hold input call", "cancel hold speed block",
                             "cancel counter clear"}) {
        SCOPED_TRACE(item);
        const Row &row = kRows[row_index(item)];
        EXPECT_EQ(hex(written(row.target, row.address, row.length)), hex(replacement(row_index(item))));
    }
    EXPECT_EQ(written(kExe, 0x8007A8EC, 1), Bytes{30});
    EXPECT_FALSE(touches(kExe, 0x8007A840));
    EXPECT_FALSE(touches(kExe, 0x8007A8A4));  // no hybrid input

    writes_.clear();
    ASSERT_TRUE(run({{"cancel", "press_back"}, {"input", "hybrid"}})) << errors_text();
    EXPECT_EQ(hex(written(kDisc, kTimer, 40)), hex(replacement(row_index("cancel press-back timer"))));
    EXPECT_EQ(hex(written(kExe, 0x8007A840, 36)), hex(replacement(row_index("press-back subroutine"))));
    EXPECT_EQ(written(kExe, 0x8007A8EC, 1), Bytes{9});
    EXPECT_FALSE(touches(kExe, 0x8007A8A4));
    EXPECT_FALSE(touches(kExe, 0x8007A828));

    writes_.clear();
    ASSERT_TRUE(run({{"cancel", "hold_release"}, {"input", "hybrid"}})) << errors_text();
    EXPECT_EQ(hex(written(kExe, 0x8007A8A4, 56)), hex(replacement(row_index("hybrid cancel block"))));
    EXPECT_EQ(hex(written(kDisc, kTimer, 40)), hex(replacement(row_index("cancel hold timer"))));

    writes_.clear();
    ASSERT_TRUE(run({{"cancel", "no_cancel"}, {"immunity", "30"}, {"input", "disabled"}})) << errors_text();
    EXPECT_FALSE(touches(kExe, 0x8007A8EC));
    EXPECT_FALSE(touches(kDisc, kTimer));
    EXPECT_EQ(hex(written(kExe, 0x8003F33C, 4)), hex(replacement(row_index("input disabled load"))));
}

TEST_F(MachDashTest, RefusesOutsideItsDomainsInTheirOrder)
{
    struct Case {
        std::map<std::string, std::string> values;
        std::string error;
    };
    const std::string domain = std::string(kDashPackage) + ": choice outside trusted source domain";
    const auto range = [](const char *option) {
        return std::string(kDashPackage) + "/" + option + ": value outside trusted source range";
    };
    const Case cases[] = {
        {{{"input", "fast"}}, domain},
        {{{"input", "fast"}, {"duration", "9"}}, range("duration")},
        {{{"cancel", "Infinite"}, {"immunity", "51"}}, range("immunity")},
        {{{"wait", ""}}, domain},
        {{{"speed", "+300000"}}, range("speed")},
        {{{"speed", "600001"}}, range("speed")},
        {{{"speed", "4295267296"}}, range("speed")},
        {{{"duration", "2e1"}}, range("duration")},
        {{{"speeds", "300000"}}, std::string(kDashPackage) + ": unknown trusted option speeds"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.error);
        errors_.clear();
        EXPECT_FALSE(run(test.values));
        EXPECT_EQ(errors_text(), test.error);
    }
    errors_.clear();
    // Vetted even when the feature is off.
    EXPECT_FALSE(run(selection({{kDashFeature, false, {{"speeds", "1"}}}})));
    EXPECT_FALSE(run(selection({{kDashFeature, true}, {"armor_b", false}})));
    EXPECT_EQ(errors_, (std::vector<std::string>{std::string(kDashPackage) + ": unknown trusted option speeds",
                                                 std::string(kDashPackage) + ": unknown selected feature armor_b"}));
    EXPECT_TRUE(writes_.empty());
}

TEST_F(MachDashTest, RefusesAManifestOtherThanTheTrustedOne)
{
    const KorvaneV4::ModSelection on = selection({{kDashFeature, true, {{"duration", "20"}}}});
    ManifestBuilder version(kDashPackage, "1.0.0", "builtin:brolt-mach-dash");
    version.target("SLUS-04417", kSyntheticDiscDigest).feature(kDashFeature);
    EXPECT_FALSE(resolve("brolt-mach-dash", read(version), on));
    ManifestBuilder renamed(kDashPackage, "1.1.0", "builtin:brolt-mach-dash");
    renamed.target("SLUS-04417", kSyntheticDiscDigest)
        .feature(kDashFeature)
        .choice_option(kDashFeature, "input", "normal", {"normal"})
        .choice_option(kDashFeature, "wait", "normal", {"normal"})
        .choice_option(kDashFeature, "cancel", "no_cancel", {"no_cancel"})
        .integer_option(kDashFeature, "duration", 15, 10, 50)
        .integer_option(kDashFeature, "velocity", 540672, 200000, 600000)
        .integer_option(kDashFeature, "immunity", 9, 4, 50);
    EXPECT_FALSE(resolve("brolt-mach-dash", read(renamed), on));
    EXPECT_EQ(errors_, (std::vector<std::string>{std::string(kDashPackage) + ": trusted manifest contract mismatch",
                                                 std::string(kDashPackage) + ": trusted option inventory mismatch"}));
    EXPECT_TRUE(writes_.empty());
}

TEST_F(MachDashTest, OverlappingRowsMustAgreeOnStockBytes)
{
    Bytes other = stock(kRows[row_index("cancel infinite timer")]);
    other[39] ^= 0xFF;
    set_item("cancel infinite timer guard " + site(kDisc, kTimer), hex(other));
    EXPECT_FALSE(run({{"cancel", "infinite"}}));
    EXPECT_EQ(errors_text(), "brolt.tweaks.mach-dash: overlapping trusted stock guards disagree");
    EXPECT_TRUE(writes_.empty());
    // The hold rows alone never meet the changed guard.
    errors_.clear();
    EXPECT_TRUE(run({{"cancel", "hold_release"}})) << errors_text();
}

TEST_F(MachDashTest, MissingOrDamagedReleaseDataWritesNothing)
{
    set_item("mach base movement " + site(kDisc, 0x19C7A778), "");
    EXPECT_FALSE(run({{"duration", "20"}}));
    EXPECT_EQ(errors_text(), std::string(kDashPackage) + ": release data missing: mach base movement disc_user:0x19c7a778");
    EXPECT_TRUE(writes_.empty());

    // A dash start that loads the speed's low half with addiu would
    // sign-extend 0x93E0; only a lui/ori pair is taken.
    errors_.clear();
    set_item("mach base movement " + site(kDisc, 0x19C7A778), hex(replacement(row_index("mach base movement"))));
    Bytes addiu = replacement(0);
    const Bytes word = words({0x25084000});
    std::copy(word.begin(), word.end(), addiu.begin() + 8);
    set_item("mach base dash start " + site(kDisc, kDashStart), hex(addiu));
    EXPECT_FALSE(run({{"speed", "300000"}}));
    EXPECT_EQ(errors_text(),
              std::string(kDashPackage) + ": release data damaged: mach base dash start disc_user:0x19c7a6dc");
    EXPECT_TRUE(writes_.empty());
}

TEST_F(MachDashTest, TheShippedTableRefusesWithTheMissingDiscDigest)
{
    KorvaneV4::BroltMods::set_release_data_for_tests(nullptr);
    EXPECT_FALSE(run({{"duration", "20"}}));
    EXPECT_EQ(errors_text(), std::string(kDashPackage) + ": release data missing: stock disc sha256");
    EXPECT_TRUE(writes_.empty());
}

}  // namespace
