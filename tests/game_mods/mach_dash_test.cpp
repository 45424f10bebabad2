/* The mach-dash resolver over a synthetic release table: option domains and
** their order, normalisation, the operations merged byte by byte and cut
** into one write per run; the code it builds itself (the speed block, the
** jumps, the no-op, the load of 0, the counter clear) run in the
** interpreter. */
#include <gtest/gtest.h>

#include <functional>

#include "guest_code_fixture.h"
#include "tools/guest_runner.h"

namespace {

using namespace game_mods_fixture;
using KorvaneV4::ModPatchTarget;
using KorvaneV4::ModResolution;

constexpr const char *kDashPackage = "brolt.tweaks.mach-dash";
constexpr const char *kDashFeature = "armor_a_mach_dash_behavior";
// Disc sites are numbered in the disc_user space, not by the address their code runs at: this site
// executes at kDashCodeAddress, 0x801EA6DC. The interpreter tests therefore read a write at one
// number and load its bytes at the other.
constexpr uint64_t kDashStart = 0x19C7A6DC;
constexpr uint64_t kTimer = 0x19C7BF68;

constexpr ModPatchTarget kExe = ModPatchTarget::main_exe;
constexpr ModPatchTarget kDisc = ModPatchTarget::disc_user;

// One operation row. `stock` names its site's stock item ("<stock> <site>",
// `stock_bytes` long, shared by the rows of one site), null for zero bytes
// (the free area, and the stock no-op of the counter clear). `item` names
// its replacement item; null where the resolver builds the code.
struct Row {
    const char *name;
    ModPatchTarget target;
    uint64_t address;
    // The bytes the row replaces. This may be shorter than stock_bytes: the base dash start covers
    // 48 bytes and the no-stop jump 8, but both take their guard from the front of the same
    // 76-byte item.
    size_t length;
    const char *stock;
    size_t stock_bytes;
    const char *item;
};

// The order of the rows is part of the tests. replacement() derives its filler from the index, and
// some tests name rows by number (0 base dash start, 1 base block, 2 base movement, 5 no-stop
// jump), so a new row belongs at the end.
const Row kRows[] = {
    {"mach base dash start", kDisc, 0x19C7A6DC, 48, "dash start guard", 76, "mach base dash start"},
    {"mach base block", kExe, 0x8007A800, 24, nullptr, 0, nullptr},
    {"mach base movement", kDisc, 0x19C7A778, 120, "mach base movement guard", 120, "mach base movement"},
    {"wait unlimited counter", kDisc, 0x19C7A738, 4, "wait unlimited counter guard", 4, nullptr},
    {"wait minimum branch", kDisc, 0x19C7A728, 4, "wait minimum branch guard", 4, nullptr},
    {"wait no-stop jump", kDisc, 0x19C7A6DC, 8, "dash start guard", 76, nullptr},
    {"input disabled load", kExe, 0x8003F33C, 4, "input disabled load guard", 4, nullptr},
    {"input hybrid dash start", kDisc, 0x19C7A6DC, 76, "dash start guard", 76, "input hybrid dash start"},
    {"input hybrid block", kExe, 0x8007A880, 36, nullptr, 0, "input hybrid block"},
    {"hybrid cancel jump", kDisc, 0x19C7A750, 12, "hybrid cancel jump guard", 12, "hybrid cancel jump"},
    {"hybrid cancel block", kExe, 0x8007A8A4, 56, nullptr, 0, "hybrid cancel block"},
    {"press-back subroutine", kExe, 0x8007A840, 36, nullptr, 0, nullptr},
    {"cancel counter clear", kExe, 0x8003F340, 4, nullptr, 0, nullptr},
    {"cancel counter subroutine", kExe, 0x8007A8DC, 20, nullptr, 0, "cancel counter subroutine"},
    {"cancel hold timer", kDisc, 0x19C7BF68, 40, "dash timer guard", 40, "cancel hold timer"},
    {"cancel hold input test", kExe, 0x8007A828, 24, nullptr, 0, "cancel hold input test"},
    {"cancel hold input call", kDisc, 0x19C7A75C, 8, "cancel hold input call guard", 8, "cancel hold input call"},
    {"cancel hold speed block", kExe, 0x800768F4, 56, nullptr, 0, "cancel hold speed block"},
    {"cancel press-back timer", kDisc, 0x19C7BF68, 40, "dash timer guard", 40, "cancel press-back timer"},
    {"cancel infinite timer", kDisc, 0x19C7BF68, 40, "dash timer guard", 40, "cancel infinite timer"},
};

// Builds the site part of an item name. The hex is lower case and unpadded, and must match the
// release table's names and the resolver's error texts to the letter, as in
// "disc_user:0x19c7a6dc".
std::string site(ModPatchTarget target, uint64_t address)
{
    char text[32];
    snprintf(text, sizeof text, "%s:0x%llx", target == kExe ? "main_exe" : "disc_user",
             static_cast<unsigned long long>(address));
    return text;
}

// The stock words the built rows change: a counter increment (addiu
// v0,v0,1), a branch-if-zero (beqz v0), the input load (lhu v1,0x80(s0)).
const std::map<uint64_t, uint32_t> kDashStockWords = {
    {0x19C7A738, 0x24420001}, {0x19C7A728, 0x10400010}, {0x8003F33C, 0x96030080}};

// The synthetic stock byte at an address: one function, so every row's
// guard agrees with the others where they overlap.
uint8_t stock_byte(uint64_t address)
{
    // The real instruction words come first, in little-endian byte order: at 0x19C7A738 the word
    // 0x24420001 yields 01 00 42 24 over four addresses. Other addresses fall through to the
    // arithmetic pattern below.
    for (const auto &[at, word] : kDashStockWords)
        if (address >= at && address < at + 4)
            return static_cast<uint8_t>(word >> (8 * (address - at)));
    return static_cast<uint8_t>(address * 7 + 3);
}

// The length is separate from the row's so that SetUp can fill a whole stock item (76 bytes for
// the dash start) while a test asks for just the part that one row guards. Rows without a stock
// item give zeros.
Bytes stock(const Row &row, size_t length)
{
    Bytes bytes(length, 0);
    if (row.stock)
        for (size_t i = 0; i < length; i++)
            bytes[i] = stock_byte(row.address + i);
    return bytes;
}
Bytes stock(const Row &row)
{
    return stock(row, row.length);
}

// The code the resolver builds for a row without an item, written out here
// from the words of the rows.
const std::map<std::string, Bytes> kDashBuilt = {
    {"mach base block", decoded("0600013C00302134D80101AE14000124D4AB0708850001A2")},
    {"wait unlimited counter", words({0})},                     // nop
    {"wait minimum branch", words({0x0807ABD4})},               // j 0x801eaf50
    {"wait no-stop jump", words({0x0801EA00, 0x24040001})},     // j 0x8007a800; li a0,1
    {"input disabled load", words({0x24030000})},               // li v1,0
    {"cancel counter clear", words({0xA60001D4})},              // sh zero,0x1d4(s0)
};

// The press-back subroutine, the item mach-dash and ivrel-techniques share.
const Bytes kDashPressBack = words({0x92020015, 0x00000000, 0x10400003, 0x9605007C, 0x03E00008, 0x30A50002,
                                 0x03E00008, 0x30A50001, 0x00000000});

// A replacement unique to the row; the dash-start rows carry the stock
// speed's lui t0,0x0008 / ori t0,t0,0x4000 at offsets 4 and 8, the counter
// subroutine its slti v0,v1,9 at offset 16.
Bytes replacement(size_t index)
{
    const Row &row = kRows[index];
    // This has to come before the test for a missing item: the press-back row has no item of its
    // own and no entry in kDashBuilt, so at() would throw for it.
    if (row.address == 0x8007A840)
        return kDashPressBack;
    if (!row.item)
        return kDashBuilt.at(row.name);
    Bytes bytes(row.length);
    for (size_t i = 0; i < row.length; i++)
        bytes[i] = static_cast<uint8_t>(0x11 * (index + 1) + i);
    const auto put = [&](size_t at, uint32_t word) {
        const Bytes w = words({word});
        std::copy(w.begin(), w.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    };
    // The pair loads 0x0008 << 16 | 0x4000 = 0x00084000 = 540672, the default speed. Without it
    // the resolver would find no immediates to change in these rows and would call the item
    // damaged.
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
        if (item == kRows[i].name)
            return i;
    // An unknown name fails the test but still yields a valid index, so the caller can go on to
    // use kRows without reading past its end.
    ADD_FAILURE() << item;
    return 0;
}

class MachDashTest : public GuestCodeTest {
protected:
    void SetUp() override
    {
        GuestCodeTest::SetUp();
        auto &items = release_[kDashPackage];
        // The names of the shipped table are kept and their texts emptied, so that the loop at the
        // end of SetUp can tell which names were not filled from the rows.
        for (auto &[name, text] : items)
            text.clear();
        items[KorvaneV4::BroltMods::kStockDiscDigestItem] = kSyntheticDiscDigest;
        for (size_t i = 0; i < std::size(kRows); i++) {
            const Row &row = kRows[i];
            const std::string at = site(row.target, row.address);
            // Rows of one site fill the same stock item again with the same bytes, because
            // stock_bytes and the address agree among them. A row with a different stock_bytes
            // would silently change the item for the others.
            if (row.stock)
                set_item(std::string(row.stock) + " " + at, hex(stock(row, row.stock_bytes)));
            if (row.item)
                set_item(std::string(row.item) + " " + at, hex(replacement(i)));
        }
        for (const auto &[name, text] : items)
            EXPECT_FALSE(text.empty()) << name << " is listed but no row reads it";
        release_[KorvaneV4::BroltMods::kSharedItems][KorvaneV4::BroltMods::kPressBackItem] = hex(kDashPressBack);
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
        // A range that is split between two writes, or partly outside one, gives an empty result,
        // just like an untouched one. Callers that compare the bytes or their size thus also check
        // that the range was merged into a single write.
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
        // Writing the bound as i + 1 < size keeps an empty list from underflowing.
        for (size_t i = 0; i + 1 < writes_.size(); i++) {
            const ModResolution::Write &a = writes_[i], &b = writes_[i + 1];
            // The comparison is strict because writes that touch should have been joined. The
            // input load at 0x8003F33C and the counter clear at 0x8003F340 touch: 0x8003F33C + 4 =
            // 0x8003F340, so together they must form one write.
            EXPECT_TRUE(a.target < b.target || a.address + a.replacement.size() < b.address) << i;
        }
        // Each write must carry a guard as long as its replacement, and be attributed to this
        // package and feature even when it was merged from several rows.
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
    // Here each option is spelled out at its stock value. The next two runs cover a changed value
    // under a disabled feature and an empty selection; one check of writes_ at the end serves all
    // three.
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
    // One write for the duration byte and three for the base rows. The base rows come along with
    // any active change, although the speed and the wait are still at stock here.
    ASSERT_EQ(writes_.size(), 4u);
    expect_runs_are_maximal();
    EXPECT_EQ(writes_[0].target, kExe);
    EXPECT_EQ(writes_[0].address, 0x8003F37Cu);
    EXPECT_EQ(writes_[0].expected, Bytes{15});
    EXPECT_EQ(writes_[0].replacement, Bytes{20});
    // The executable sorts before the disc, and within the disc 0x19C7A6DC comes before
    // 0x19C7A778, hence rows 1, 0, 2.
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
    // There is no duration byte this time, so the base block is writes_[0] and the dash start
    // moves up to index 1.
    ASSERT_EQ(writes_.size(), 3u);
    const ModResolution::Write &start = writes_[1];
    ASSERT_EQ(start.address, kDashStart);
    ASSERT_EQ(start.replacement.size(), 48u);
    EXPECT_EQ(start.expected, stock(kRows[0]));
    Bytes want = replacement(0);
    // 0x000493E0 splits into the high half 0x0004 at offset 4 and the low half 0x93E0 at offset 8,
    // each stored low byte first. The opcode halves of both words must stay as they were.
    want[4] = 0x04, want[5] = 0x00, want[8] = 0xE0, want[9] = 0x93;
    EXPECT_EQ(hex(start.replacement), hex(want));
    EXPECT_FALSE(touches(kExe, 0x8003F37C));

    // The hybrid dash start is replaced whole; the speed still lands in it.
    writes_.clear();
    ASSERT_TRUE(run({{"speed", "600000"}, {"input", "hybrid"}})) << errors_text();  // 0x000927C0
    // 600000 is the top of the speed range. Its halves are 0x0009 and 0x27C0, so the six bytes are
    // the first immediate, the upper half of the lui word (08 3C), and the second immediate.
    EXPECT_EQ(hex(written(kDisc, kDashStart + 4, 6)), hex({0x09, 0x00, 0x08, 0x3C, 0xC0, 0x27}));
    EXPECT_EQ(written(kDisc, kDashStart, 76).size(), 76u);
}

TEST_F(MachDashTest, NoStopWaitIgnoresDurationSpeedAndHybridInput)
{
    ASSERT_TRUE(run({{"wait", "no_stop"}})) << errors_text();
    // A copy of the run with wait alone is the reference: adding the ignored options must give the
    // same addresses and bytes.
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
    // The immunity lands in the low byte of the word at offset 16 of the counter subroutine:
    // 0x8007A8DC + 16 = 0x8007A8EC. With no immunity given, the same byte stays at 9, as the
    // press_back run below shows.
    EXPECT_EQ(written(kExe, 0x8007A8EC, 1), Bytes{30});
    EXPECT_FALSE(touches(kExe, 0x8007A840));
    EXPECT_FALSE(touches(kExe, 0x8007A8A4));  // no hybrid input

    // The writes are cleared between runs so that written() and touches() answer for the latest
    // choice and cannot find a match left from the one before.
    writes_.clear();
    ASSERT_TRUE(run({{"cancel", "press_back"}, {"input", "hybrid"}})) << errors_text();
    EXPECT_EQ(hex(written(kDisc, kTimer, 40)), hex(replacement(row_index("cancel press-back timer"))));
    EXPECT_EQ(hex(written(kExe, 0x8007A840, 36)), hex(replacement(row_index("press-back subroutine"))));
    EXPECT_EQ(written(kExe, 0x8007A8EC, 1), Bytes{9});
    // Hybrid input combined with press_back leaves out the hybrid cancel block; the hold_release
    // run below, with the same input, has it.
    EXPECT_FALSE(touches(kExe, 0x8007A8A4));
    EXPECT_FALSE(touches(kExe, 0x8007A828));

    writes_.clear();
    ASSERT_TRUE(run({{"cancel", "hold_release"}, {"input", "hybrid"}})) << errors_text();
    // This site ends where the counter subroutine begins (0x8007A8A4 + 56 = 0x8007A8DC), so the
    // block can sit in the middle of a longer write; written() looks inside it.
    EXPECT_EQ(hex(written(kExe, 0x8007A8A4, 56)), hex(replacement(row_index("hybrid cancel block"))));
    EXPECT_EQ(hex(written(kDisc, kTimer, 40)), hex(replacement(row_index("cancel hold timer"))));

    writes_.clear();
    ASSERT_TRUE(run({{"cancel", "no_cancel"}, {"immunity", "30"}, {"input", "disabled"}})) << errors_text();
    // Without a cancel mode there is no counter subroutine to hold the immunity, so a changed
    // value has no effect and is not an error.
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
    // The cases also fix which error wins. A bad number is reported before a bad choice, as the
    // pairs with duration 9 and immunity 51 show, and each run must stop at a single error.
    // 4295267296 is 2^32 + 300000, which would pass as 300000 if cut to 32 bits; "2e1" must not be
    // read as 20 or as a leading 2.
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
        // Errors gather over successive runs, so they are emptied for each case; the last check of
        // this test relies on that gathering to compare two refusals at once.
        errors_.clear();
        EXPECT_FALSE(run(test.values));
        EXPECT_EQ(errors_text(), test.error);
    }
    errors_.clear();
    // Vetted even when the feature is off.
    EXPECT_FALSE(run(selection({{kDashFeature, false, {{"speeds", "1"}}}})));
    // A feature name the package does not know is refused even though its entry is switched off.
    EXPECT_FALSE(run(selection({{kDashFeature, true}, {"armor_b", false}})));
    EXPECT_EQ(errors_, (std::vector<std::string>{std::string(kDashPackage) + ": unknown trusted option speeds",
                                                 std::string(kDashPackage) + ": unknown selected feature armor_b"}));
    EXPECT_TRUE(writes_.empty());
}

TEST_F(MachDashTest, RefusesAManifestOtherThanTheTrustedOne)
{
    const KorvaneV4::ModSelection on = selection({{kDashFeature, true, {{"duration", "20"}}}});
    // This manifest has the older version and also lacks the options, yet the expected error is
    // the contract mismatch: the contract is checked before the option inventory.
    ManifestBuilder version(kDashPackage, "1.0.0", "builtin:brolt-mach-dash");
    version.target("SLUS-04417", kSyntheticDiscDigest).feature(kDashFeature);
    EXPECT_FALSE(resolve("brolt-mach-dash", read(version), on));
    // With version 1.1.0 the contract check passes, so the refusal comes from the inventory, where
    // "velocity" stands in the place of "speed".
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

TEST_F(MachDashTest, RowsOverOneSiteTakeTheirStockBytesFromItsOneItem)
{
    // The three timer rows and the three dash-start rows each guard their
    // site with the bytes of one item, so they cannot disagree; a changed
    // byte of that item is the guard of whichever row applies.
    Bytes timer = stock(kRows[row_index("cancel hold timer")]);
    // The last byte of the 40 is changed, so a guard built from fewer bytes, or from a copy other
    // than the item, would not match.
    timer[39] ^= 0xFF;
    set_item("dash timer guard " + site(kDisc, kTimer), hex(timer));
    Bytes start = stock(kRows[row_index("input hybrid dash start")]);
    start[2] ^= 0xFF;   // under the no-stop jump
    start[70] ^= 0xFF;  // only the hybrid row reaches this far
    set_item("dash start guard " + site(kDisc, kDashStart), hex(start));
    for (const char *cancel : {"hold_release", "press_back", "infinite"}) {
        SCOPED_TRACE(cancel);
        writes_.clear();
        ASSERT_TRUE(run({{"cancel", cancel}, {"wait", "no_stop"}})) << errors_text();
        const ModResolution::Write *write = write_at(writes_, kTimer);
        ASSERT_NE(write, nullptr);
        EXPECT_EQ(hex(write->expected), hex(timer));
        const ModResolution::Write *dash = write_at(writes_, kDashStart);
        ASSERT_NE(dash, nullptr);
        // The base row and the jump reach 48 bytes at most, so the changed byte at offset 2 must
        // show in the guard while the one at offset 70 lies beyond it. The hybrid run below has to
        // show both.
        EXPECT_EQ(hex(dash->expected), hex(Bytes(start.begin(), start.begin() + 48)));
    }
    writes_.clear();
    ASSERT_TRUE(run({{"input", "hybrid"}})) << errors_text();
    EXPECT_EQ(hex(write_at(writes_, kDashStart)->expected), hex(start));
}

TEST_F(MachDashTest, MissingOrDamagedReleaseDataWritesNothing)
{
    // An item with an empty text counts as missing. Duration alone is enough to need this one,
    // because the base rows are written with it.
    set_item("mach base movement " + site(kDisc, 0x19C7A778), "");
    EXPECT_FALSE(run({{"duration", "20"}}));
    EXPECT_EQ(errors_text(), std::string(kDashPackage) + ": release data missing: mach base movement disc_user:0x19c7a778");
    EXPECT_TRUE(writes_.empty());

    // A dash start that loads the speed's low half with addiu would
    // sign-extend 0x93E0; only a lui/ori pair is taken.
    errors_.clear();
    // The movement item is put back first, so the dash start is the sole fault left for the error
    // to name.
    set_item("mach base movement " + site(kDisc, 0x19C7A778), hex(replacement(row_index("mach base movement"))));
    // With addiu the low half 0x93E0 would be added as a negative number: 0x00040000 + 0xFFFF93E0
    // = 0x000393E0, a speed of 234464 instead of 300000.
    Bytes addiu = replacement(0);
    const Bytes word = words({0x25084000});
    std::copy(word.begin(), word.end(), addiu.begin() + 8);
    set_item("mach base dash start " + site(kDisc, kDashStart), hex(addiu));
    EXPECT_FALSE(run({{"speed", "300000"}}));
    EXPECT_EQ(errors_text(),
              std::string(kDashPackage) + ": release data damaged: mach base dash start disc_user:0x19c7a6dc");
    EXPECT_TRUE(writes_.empty());
}

TEST_F(MachDashTest, BuiltRowsRefuseStockWordsTheirChangeIsNotFor)
{
    struct Case {
        const char *row;
        uint32_t stock;
        std::map<std::string, std::string> values;
    };
    // Each stock word differs from the accepted one in a single respect, such as the immediate,
    // the opcode or a register, so the resolver must compare the whole instruction and not just
    // its opcode.
    const Case cases[] = {
        {"wait unlimited counter", 0x24420002, {{"wait", "unlimited"}}},  // addiu v0,v0,2
        {"wait unlimited counter", 0x00431021, {{"wait", "unlimited"}}},  // addu: no increment by 1
        {"wait minimum branch", 0x14400010, {{"wait", "minimum"}}},       // bnez
        {"wait minimum branch", 0x10430010, {{"wait", "minimum"}}},       // beq v0,v1
        {"input disabled load", 0x9603007C, {{"input", "disabled"}}},     // lhu v1,0x7c(s0)
        {"input disabled load", 0x96230080, {{"input", "disabled"}}},     // lhu v1,0x80(s1)
        {"input disabled load", 0x8E030080, {{"input", "disabled"}}},     // lw
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.row);
        const Row &row = kRows[row_index(test.row)];
        const std::string item = std::string(row.stock) + " " + site(row.target, row.address);
        // This is a copy, since set_item overwrites the text in place. It is restored at the end
        // of the loop so that a later case does not trip over an earlier damaged word.
        const std::string before = release_[kDashPackage][item];
        set_item(item, hex(words({test.stock})));
        writes_.clear();
        errors_.clear();
        EXPECT_FALSE(run(test.values));
        EXPECT_EQ(errors_text(), std::string(kDashPackage) + ": release data damaged: " + item);
        EXPECT_TRUE(writes_.empty());
        set_item(item, before);
    }
    // The stock words they are for: a no-op, a jump to 0x801eaf50 and a load of 0.
    writes_.clear();
    ASSERT_TRUE(run({{"wait", "minimum"}, {"input", "disabled"}})) << errors_text();
    EXPECT_EQ(hex(written(kDisc, 0x19C7A728, 4)), hex(words({0x0807ABD4})));
    EXPECT_EQ(hex(written(kExe, 0x8003F33C, 4)), hex(words({0x24030000})));
    writes_.clear();
    ASSERT_TRUE(run({{"wait", "unlimited"}})) << errors_text();
    EXPECT_EQ(hex(written(kDisc, 0x19C7A738, 4)), "00000000");
}

TEST_F(MachDashTest, TheShippedTableRefusesWithTheMissingDiscDigest)
{
    // A null pointer takes the synthetic table away and leaves the resolver with its own. The
    // missing digest is then the one error reported, ahead of the items of the rows.
    KorvaneV4::BroltMods::set_release_data_for_tests(nullptr);
    EXPECT_FALSE(run({{"duration", "20"}}));
    EXPECT_EQ(errors_text(), std::string(kDashPackage) + ": release data missing: stock disc sha256");
    EXPECT_TRUE(writes_.empty());
}

constexpr uint32_t kDashObject = 0x80120000u;  // the player object, $s0
constexpr uint32_t kDashCodeAddress = 0x801EA6DCu;  // where the disc module's dash start runs
constexpr uint32_t kDashS0 = 16, kDashA0 = 4;

// Every register a distinct value, $s0 the object, the object's bytes a
// pattern; returns the object's bytes.
Bytes prime_dash(CPUState &cpu)
{
    for (uint32_t r = 1; r < 32; r++)
        cpu.gpr[r] = 0x01010101u * r;
    // The built code reaches the object through $s0, so this replaces the pattern value set by the
    // loop.
    cpu.gpr[kDashS0] = kDashObject;
    cpu.gpr[31] = 0;
    Bytes object(0x200);
    for (size_t i = 0; i < object.size(); i++)
        object[i] = *guest_ram(kDashObject + static_cast<uint32_t>(i)) = static_cast<uint8_t>(0x5A ^ (i * 13));
    return object;
}

Bytes dash_object_now(void)
{
    return Bytes(guest_ram(kDashObject), guest_ram(kDashObject) + 0x200);
}

TEST_F(MachDashTest, TheSpeedBlockIsTheAssembledSource)
{
    ASSERT_TRUE(run({{"duration", "20"}})) << errors_text();
    // The bytes the resolver emits are compared with the section that the assembler source places
    // at the same address, so neither can change without the other.
    EXPECT_EQ(hex(written(kExe, 0x8007A800, 24)), hex(assembled_section(KORVANE_MACH_DASH_CODE_ELF, 0x8007A800)));
}

TEST_F(MachDashTest, NoStopJumpRunsTheSpeedBlockIntoTheDashCode)
{
    ASSERT_TRUE(run({{"wait", "no_stop"}})) << errors_text();
    const Bytes start = written(kDisc, kDashStart, 48);
    const Bytes block = written(kExe, 0x8007A800, 24);
    ASSERT_EQ(start.size(), 48u);
    ASSERT_EQ(block.size(), 24u);
    CPUState cpu{};
    // Both pieces are loaded where they run, since the jump to 0x8007A800 and the one to
    // 0x801EAF50 hold absolute targets. The last argument names the place where the block leaves
    // for code that is not loaded; the run is ended there.
    load_code(cpu, {{kDashCodeAddress, start}, {0x8007A800, block}}, {0x801EAF50});
    const Bytes object = prime_dash(cpu);
    const CPUState before = cpu;
    const GuestRunResult result = guest_run(cpu, kDashCodeAddress, 100);
    ASSERT_EQ(result.stop, GuestStop::JumpToZero) << result.error;
    EXPECT_EQ(result.instructions, 10u);  // the jump pair, the block's six, the exit pair
    // The expected object is the pattern with five bytes changed: the speed 0x00063000 as a
    // little-endian word at 0x1D8 and the value 20 at 0x85. Comparing the whole object catches a
    // store at any other offset in its 0x200 bytes.
    Bytes want = object;
    want[0x1D8] = 0x00, want[0x1D9] = 0x30, want[0x1DA] = 0x06, want[0x1DB] = 0x00;
    want[0x85] = 20;
    EXPECT_EQ(hex(dash_object_now()), hex(want));
    // The 1 comes from the delay slot of the no-stop jump, so this proves that the second word of
    // the pair ran.
    EXPECT_EQ(cpu.gpr[kDashA0], 1u);
    // $at and $ra are outside this comparison; $a0 is skipped because it was checked just above.
    for (uint32_t r = 2; r < 31; r++) {
        if (r != kDashA0) {
            EXPECT_EQ(cpu.gpr[r], before.gpr[r]) << "register " << r;
        }
    }
}

// The one-word rows: what the built word does where the stock word was.
TEST_F(MachDashTest, OneWordRowsDoWhatTheirRowSays)
{
    // set_up runs after the registers and the object are primed; check receives the state from
    // just before the run and the state after it.
    struct Case {
        const char *what;
        std::map<std::string, std::string> values;
        ModPatchTarget target;
        uint64_t address;
        std::function<void(CPUState &)> set_up;
        std::function<void(const CPUState &, const CPUState &)> check;
    };
    // These are the MIPS numbers of $v0, $v1, $t0 and $t1. Being constexpr, they can be used in
    // the lambdas below without a capture.
    constexpr uint32_t kV0 = 2, kV1 = 3, kT0 = 8, kT1 = 9;
    const Case cases[] = {
        {"counter increment made a no-op", {{"wait", "unlimited"}}, kDisc, 0x19C7A738, [](CPUState &) {},
         [](const CPUState &before, const CPUState &after) { EXPECT_EQ(after.gpr[kV0], before.gpr[kV0]); }},
        {"branch-if-zero made a jump, taken with $v0 zero", {{"wait", "minimum"}}, kDisc, 0x19C7A728,
         [](CPUState &cpu) { cpu.gpr[kV0] = 0; },
         [](const CPUState &before, const CPUState &after) {
             EXPECT_EQ(after.gpr[kT0], before.gpr[kT0] + 1);  // the stock delay slot ran
             EXPECT_EQ(after.gpr[kT1], before.gpr[kT1]) << "the continuation, not the fall-through";
         }},
        {"branch-if-zero made a jump, taken with $v0 set", {{"wait", "minimum"}}, kDisc, 0x19C7A728,
         [](CPUState &cpu) { cpu.gpr[kV0] = 1; },
         [](const CPUState &before, const CPUState &after) {
             EXPECT_EQ(after.gpr[kT0], before.gpr[kT0] + 1);
             EXPECT_EQ(after.gpr[kT1], before.gpr[kT1]) << "the continuation, not the fall-through";
         }},
        {"input load made a load of 0", {{"input", "disabled"}}, kExe, 0x8003F33C,
         [](CPUState &) { *guest_ram(kDashObject + 0x80) = 0xFF; },
         [](const CPUState &, const CPUState &after) { EXPECT_EQ(after.gpr[kV1], 0u); }},
        {"no-op made the dash counter clear", {{"cancel", "press_back"}}, kExe, 0x8003F340, [](CPUState &) {},
         [](const CPUState &before, const CPUState &after) {
             // The pattern is nonzero at both offsets (0x9E and 0x8B), so zeros here can come only
             // from the built store.
             EXPECT_EQ(*guest_ram(kDashObject + 0x1D4), 0);
             EXPECT_EQ(*guest_ram(kDashObject + 0x1D5), 0);
             EXPECT_EQ(after.gpr[kV0], before.gpr[kV0]);
         }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        writes_.clear();
        ASSERT_TRUE(run(test.values)) << errors_text();
        const Bytes word = written(test.target, test.address, 4);
        ASSERT_EQ(word.size(), 4u);
        // The word, then the stock code after it: an increment of $t0 (a
        // delay slot where the word is a jump) and "li $t1,-1; jr $zero;
        // nop", the path that falls through; 0x801EAF50 ends a jump there.
        Bytes code = word;
        const Bytes rest = words({0x25080001, 0x2409FFFF, 0x00000008, 0x00000000});
        code.insert(code.end(), rest.begin(), rest.end());
        CPUState cpu{};
        // The word is loaded at the dash start's address whichever site it came from; that works
        // because the jump's target is absolute and the other words do not depend on where they
        // run.
        load_code(cpu, {{kDashCodeAddress, code}}, {0x801EAF50});
        prime_dash(cpu);
        test.set_up(cpu);
        // The object is read again after set_up, which may have changed a byte, so that the change
        // is not taken for an effect of the code.
        const Bytes object = dash_object_now();
        const CPUState before = cpu;
        const GuestRunResult result = guest_run(cpu, kDashCodeAddress, 100);
        ASSERT_EQ(result.stop, GuestStop::JumpToZero) << result.error;
        test.check(before, cpu);
        Bytes rest_of_object = dash_object_now();
        // The two counter bytes are taken out of the comparison for all the cases, because the
        // counter clear changes them on purpose and its own check covers them.
        for (size_t at : {0x1D4u, 0x1D5u})
            rest_of_object[at] = object[at];
        EXPECT_EQ(hex(rest_of_object), hex(object)) << "nothing else of the object changes";
    }
}

}  // namespace
