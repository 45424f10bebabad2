/* The in-game-options resolver over a synthetic release table: its
** dependency on the native package's retranslation read from the resolver
** context, the hazard-fire variant, the contracts, and the stock words it
** changes itself (menu counts, table pointers, a branch) run in the
** interpreter. */
#include <gtest/gtest.h>

#include <functional>

#include "guest_code_fixture.h"
#include "tools/guest_runner.h"
#include "mods/mod_registry.h"

namespace {

using namespace game_mods_fixture;
using KorvaneV4::ModPatchTarget;
using KorvaneV4::ModResolution;

// Runs the resolver registered as brolt-ingame-options against made-up release data and checks the
// byte writes it returns. SetUp fills the table's items; run() reads a manifest, hands the
// resolver the package, its selection and optionally the native package's, and leaves the results
// in writes_ and errors_ until the next run() clears them. The tests compare those writes with
// fixed values or with the items they came from. Replacements for the word-by-word rows are also
// loaded and executed, so a word has to work as well as match.
constexpr const char *kOptionsPackage = "brolt.tweaks.ingame-options";
constexpr const char *kFeature = "settings_menu_options";
constexpr const char *kNative = "brolt.tweaks.native";

// The writes in the order the resolver must give them, compared as a whole. Addresses below
// 0x80000000 are places on the disc, the others lie in the executable. Position counts too: one
// test drops 0x19CB1660 by its index, 15, so a row added before it shifts that number.
const std::vector<uint64_t> kAddresses = {
    0x8006D5F7, 0x8002A608, 0x8002A690, 0x8002A7C8, 0x8002A844, 0x8002A878, 0x8002A9FC, 0x8002AA2C,
    0x80046C18, 0x80046908, 0x8007AB3C, 0x8007AB42, 0x80073658, 0x8001C010, 0x8007AA80, 0x19CB1660,
    0x8007AA44, 0x19D9B3DC, 0x8007A7B4, 0x800530A8, 0x8007AA00, 0x19D173F8, 0x8007AA20};

// `dependency` is the raw text after the id line, so a test can give another version bound or
// none. The default is the bound the resolver accepts; ">=1.10.5" and an empty text are both
// refused.
ManifestBuilder ingame_options_manifest(const std::string &dependency = "version = \">=1.10.4\"\n")
{
    ManifestBuilder builder(kOptionsPackage, "1.0.0", "builtin:brolt-ingame-options");
    builder.target("SLUS-04417", kSyntheticDiscDigest)
        .raw("[[dependency]]\nid = \"brolt.tweaks.native\"\n" + dependency)
        .feature(kFeature);
    return builder;
}

// The stock words of the rows changed word by word: the table pointers as
// lui/addiu, lui/ori and lui/lbu pairs (the low half sign-extended or not),
// the counts as slti, addiu, slti and ori of 10 or 11, the bound an sltiu,
// the branch a bne.
const std::map<uint64_t, std::vector<uint32_t>> kMenuStockWords = {
    {0x8002A608, {0x3C028007, 0x24421234}},  // lui v0,0x8007; addiu v0,v0,0x1234
    {0x8002A690, {0x2A02000A}},              // slti v0,s0,10
    {0x8002A7C8, {0x2405000B}},              // li a1,11
    {0x8002A844, {0x2882000B}},              // slti v0,a0,11
    {0x8002A878, {0x3408000B}},              // ori t0,zero,11
    {0x8002A9FC, {0x2C62000B}},              // sltiu v0,v1,11
    {0x8002AA2C, {0x3C048007, 0x34840F00}},  // lui a0,0x8007; ori a0,a0,0x0f00
    {0x80046C18, {0x3C018007, 0x90230F00}},  // lui at,0x8007; lbu v1,0x0f00(at)
    {0x80046908, {0x14400008}},              // bne v0,zero,+8
};

// Each release item gets bytes of its length that name it.
Bytes menu_item_bytes(const std::string &item, size_t length)
{
    Bytes bytes(length);
    // The seed wraps at 8 bits. An item called "A" would give 7 * 33 + 65 = 296, kept as 40, and
    // so the bytes 40, 45, 50 and on.
    uint8_t seed = 7;
    for (char c : item)
        seed = static_cast<uint8_t>(seed * 33 + static_cast<uint8_t>(c));
    for (size_t i = 0; i < length; i++)
        bytes[i] = static_cast<uint8_t>(seed + 5 * i);
    return bytes;
}

class IngameOptionsTest : public GuestCodeTest {
protected:
    // Overwrites the items already in release_, so the base SetUp has to run first. The disc
    // digest item is left as it was.
    void SetUp() override
    {
        GuestCodeTest::SetUp();
        native_.id = kNative;
        // Lengths from the site suffix: every item of the table is filled.
        const std::map<uint64_t, size_t> lengths = {
            {0x8006D5F7, 1},  {0x8002A608, 8},  {0x8002A690, 4},  {0x8002A7C8, 4},  {0x8002A844, 4},
            {0x8002A878, 4},  {0x8002A9FC, 4},  {0x8002AA2C, 8},  {0x80046C18, 8},  {0x80046908, 4},
            {0x80073658, 28}, {0x8001C010, 12}, {0x8007AA80, 76}, {0x19CB1660, 8},  {0x8007AA44, 36},
            {0x19D9B3DC, 8},  {0x8007A7B4, 36}, {0x800530A8, 8},  {0x8007AA00, 32}, {0x19D173F8, 8},
            {0x8007AA20, 40}};
        for (auto &[item, text] : release_[kOptionsPackage]) {
            if (item == KorvaneV4::BroltMods::kStockDiscDigestItem)
                continue;
            // The address is what follows the last "0x": "menu branch guard main_exe:0x80046908"
            // gives 0x80046908.
            const uint64_t address = std::stoull(item.substr(item.rfind("0x") + 2), nullptr, 16);
            // An item whose address has no length stops the setup, so a new row with an item needs
            // an entry above. 0x8007AB3C and 0x8007AB42 have none, as the table holds no item for
            // them.
            ASSERT_TRUE(lengths.count(address)) << item;
            text = hex(menu_item_bytes(item, lengths.at(address)));
            // The resolver changes the instructions in these guards, so they must be words it
            // recognises; other words are refused as damaged release data. Guards of the remaining
            // rows keep their seeded bytes.
            if (kMenuStockWords.count(address) && item.find(" guard ") != std::string::npos)
                text = hex(words(kMenuStockWords.at(address)));
        }
    }
    // Returns the resolver's verdict. A null `native` leaves the native package out of both maps,
    // which is a different case from a selection that turns its feature off. Pointers taken from
    // at() do not outlive the next call, since writes_ is cleared here.
    bool run(const KorvaneV4::ModSelection &own, const KorvaneV4::ModSelection *native,
             const ManifestBuilder &builder = ingame_options_manifest())
    {
        writes_.clear();
        errors_.clear();
        const KorvaneV4::ModPackage package = read(builder);
        std::map<std::string, const KorvaneV4::ModPackage *> packages = {{kOptionsPackage, &package}};
        std::map<std::string, KorvaneV4::ModSelection> selections = {{kOptionsPackage, own}};
        if (native) {
            packages[kNative] = &native_;
            selections[kNative] = *native;
        }
        const KorvaneV4::ModBuiltinResolverContext context{packages, selections};
        const KorvaneV4::ModBuiltinResolver *resolver = KorvaneV4::mod_find_builtin_resolver("brolt-ingame-options");
        EXPECT_NE(resolver, nullptr);
        return resolver && (*resolver)(package, own, context, writes_, errors_);
    }
    // Uses at() rather than [], so a misspelt item name throws instead of adding an empty item to
    // the table.
    std::string item(const std::string &name) const { return release_.at(kOptionsPackage).at(name); }
    const ModResolution::Write *at(uint64_t address) const { return write_at(writes_, address); }
    std::vector<uint64_t> addresses() const { return write_addresses(writes_); }
    KorvaneV4::ModPackage native_;
    const KorvaneV4::ModSelection on_ = selection({{kFeature}});
};

TEST_F(IngameOptionsTest, WithRetranslationWritesAllSitesInTableOrder)
{
    const KorvaneV4::ModSelection native = selection({{"retranslation"}, {"disable_hazard_fire", false}});
    ASSERT_TRUE(run(on_, &native)) << errors_text();
    EXPECT_EQ(addresses(), kAddresses);
    for (const ModResolution::Write &write : writes_) {
        EXPECT_EQ(write.package_id, kOptionsPackage);
        EXPECT_EQ(write.feature_id, kFeature);
        // A write replaces bytes in place, so both sides must have the same length.
        EXPECT_EQ(write.expected.size(), write.replacement.size());
        EXPECT_EQ(write.target, write.address < 0x80000000u ? ModPatchTarget::disc_user : ModPatchTarget::main_exe);
    }
    EXPECT_EQ(at(0x8006D5F7)->replacement, Bytes{0x78});
    EXPECT_EQ(hex(at(0x8006D5F7)->expected), item("menu item byte guard main_exe:0x8006d5f7"));
    // These 6 bytes end at 0x8007AB42, exactly where the next table starts, so this one cannot
    // grow without moving its neighbour and the code that points to it.
    EXPECT_EQ(hex(at(0x8007AB3C)->replacement), "010204204010");
    // The guard wants 45 zero bytes, so the table goes in only where the executable still holds
    // zeros.
    EXPECT_EQ(at(0x8007AB42)->expected, Bytes(45, 0));
    EXPECT_EQ(hex(at(0x8007AB42)->replacement),
              "013000023D01034A02045703056404067105157E06078A0708960809A20933AE0A32BA0B34C60C0CD20DFF0000");
    EXPECT_EQ(hex(at(0x80073658)->expected), item("row positions guard main_exe:0x80073658"));
    EXPECT_EQ(hex(at(0x80073658)->replacement), "30003D014A025703640471057E068A079608A209AE0ABA0BC60CD20D");
    // With disable_hazard_fire off the hook bytes come from the release item; with it on, the next
    // test expects fixed bytes at the same address.
    EXPECT_EQ(hex(at(0x19D9B3DC)->replacement), item("second hazard hook disc_user:0x19d9b3dc"));
    EXPECT_EQ(hex(at(0x8007AA44)->replacement), item("hazard fire block main_exe:0x8007aa44"));
    EXPECT_EQ(at(0x8007AA44)->expected, Bytes(36, 0));
}

TEST_F(IngameOptionsTest, DisabledHazardFireDropsRowFifteenAndTakesTheAlternative)
{
    const KorvaneV4::ModSelection native = selection({{"retranslation"}, {"disable_hazard_fire"}});
    ASSERT_TRUE(run(on_, &native)) << errors_text();
    std::vector<uint64_t> want = kAddresses;
    // Drops 0x19CB1660. The write at 0x19D9B3DC stays in the list with the same guard but another
    // replacement.
    want.erase(want.begin() + 15);
    EXPECT_EQ(addresses(), want);
    EXPECT_EQ(hex(at(0x19D9B3DC)->replacement), "D2D19814D2259C37");
    EXPECT_EQ(hex(at(0x19D9B3DC)->expected), item("second hazard hook guard disc_user:0x19d9b3dc"));
}

TEST_F(IngameOptionsTest, RefusesWithoutAnExplicitlyActiveRetranslation)
{
    const std::string error = std::string(kOptionsPackage) + ": Settings Menu Options requires native Retranslation";
    KorvaneV4::ModSelection by_default;
    by_default.features["retranslation"].enabled = true;  // not set explicitly
    const KorvaneV4::ModSelection off = selection({{"retranslation", false}, {"disable_hazard_fire"}});
    // The casts give the list a single element type: `off` is already const, `by_default` is not,
    // and a bare nullptr would not deduce to a pointer to a selection.
    for (const KorvaneV4::ModSelection *native : {static_cast<const KorvaneV4::ModSelection *>(nullptr), &off,
                                                  static_cast<const KorvaneV4::ModSelection *>(&by_default)}) {
        EXPECT_FALSE(run(on_, native));
        EXPECT_EQ(errors_text(), error);
        EXPECT_TRUE(writes_.empty());
    }
    // A disabled feature never needs the other package.
    EXPECT_TRUE(run(selection({{kFeature, false}}), nullptr)) << errors_text();
    // An empty selection counts as the feature being off, so it succeeds without writes even
    // though the native package is absent.
    EXPECT_TRUE(run({}, nullptr)) << errors_text();
    EXPECT_TRUE(writes_.empty());
}

TEST_F(IngameOptionsTest, RefusesOtherManifestsAndSelections)
{
    const KorvaneV4::ModSelection native = selection({{"retranslation"}});
    const std::string package = kOptionsPackage;
    // An empty `error` marks a case that must be accepted; any other text must match the whole
    // error output.
    struct Case {
        ManifestBuilder builder;
        KorvaneV4::ModSelection own;
        std::string error;
    };
    // A version in the selection is held against the package's 1.0.0: 1.0.1 is refused here, while
    // `pinned` names 1.0.0 and passes.
    KorvaneV4::ModSelection newer = selection({{kFeature}});
    newer.version = "1.0.1";
    // This value sits on the package rather than on a feature, and makes the selection itself
    // invalid.
    KorvaneV4::ModSelection valued = selection({{kFeature}});
    valued.values["speed"] = "1";
    KorvaneV4::ModSelection pinned = selection({{kFeature}});
    pinned.version = "1.0.0";
    ManifestBuilder optioned = ingame_options_manifest();
    optioned.integer_option(kFeature, "rows", 14, 1, 20);
    // The bound ">=1.10.5" is refused although it is stricter than the accepted one, so the text
    // has to agree and not just the range. An unknown feature is refused even when it is switched
    // off.
    const Case cases[] = {
        {ingame_options_manifest("version = \">=1.10.5\"\n"), on_, package + ": trusted dependency mismatch"},
        {ingame_options_manifest(""), on_, package + ": trusted dependency mismatch"},
        {optioned, on_, package + ": trusted manifest contract mismatch"},
        {ingame_options_manifest(), newer, package + ": invalid trusted package selection"},
        {ingame_options_manifest(), valued, package + ": invalid trusted package selection"},
        {ingame_options_manifest(), selection({{kFeature, true, {{"rows", "1"}}}}),
         package + ": unknown or configured feature"},
        {ingame_options_manifest(), selection({{kFeature}, {"other_feature", false}}),
         package + ": unknown or configured feature"},
        {ingame_options_manifest(), pinned, ""},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.error);
        EXPECT_EQ(run(test.own, &native, test.builder), test.error.empty());
        EXPECT_EQ(errors_text(), test.error);
        if (!test.error.empty()) {
            EXPECT_TRUE(writes_.empty());
        }
    }
}

TEST_F(IngameOptionsTest, MissingReleaseDataWritesNothing)
{
    // This item belongs to the last address in kAddresses, so the test also shows that the 22 rows
    // before it leave nothing behind in writes_ when a later one fails.
    release_[kOptionsPackage]["disc branch block main_exe:0x8007aa20"] = "";
    const KorvaneV4::ModSelection native = selection({{"retranslation"}});
    EXPECT_FALSE(run(on_, &native));
    EXPECT_EQ(errors_text(), std::string(kOptionsPackage) + ": release data missing: disc branch block main_exe:0x8007aa20");
    EXPECT_TRUE(writes_.empty());
}

TEST_F(IngameOptionsTest, TheShippedTableRefusesWithTheMissingDiscDigest)
{
    // Takes the synthetic items away from the resolver. The one error names the disc digest, so
    // the lookup ends there and does not go on to report the rows' items.
    KorvaneV4::BroltMods::set_release_data_for_tests(nullptr);
    const KorvaneV4::ModSelection native = selection({{"retranslation"}});
    EXPECT_FALSE(run(on_, &native));
    EXPECT_EQ(errors_text(), std::string(kOptionsPackage) + ": release data missing: stock disc sha256");
    EXPECT_TRUE(writes_.empty());
}

TEST_F(IngameOptionsTest, OneWordRowsAreTheStockWordsChangedAsTheRowsSay)
{
    const KorvaneV4::ModSelection native = selection({{"retranslation"}});
    ASSERT_TRUE(run(on_, &native)) << errors_text();
    // Counts go up by two, 10 to 12 and 11 to 13. In the pointer pairs addiu and lbu sign-extend
    // the low half, so lui has to be one higher: 0x80080000 - 0x54BE = 0x8007AB42, and 0x80080000
    // - 0x54C4 = 0x8007AB3C for the lbu.
    const std::map<uint64_t, std::vector<uint32_t>> built = {
        {0x8002A608, {0x3C028008, 0x2442AB42}},  // 0x8007ab42: the high half carries the sign of 0xab42
        {0x8002A690, {0x2A02000C}},              // 12
        {0x8002A7C8, {0x2405000D}},              // 13
        {0x8002A844, {0x2882000D}},
        {0x8002A878, {0x3408000D}},
        {0x8002A9FC, {0x2C62000D}},
        {0x8002AA2C, {0x3C048007, 0x3484AB3C}},  // 0x8007ab3c through ori: no carry
        {0x80046C18, {0x3C018008, 0x9023AB3C}},
        {0x80046908, {0x00000000}},
    };
    for (const auto &[address, want] : built) {
        SCOPED_TRACE(address);
        const ModResolution::Write *write = at(address);
        ASSERT_NE(write, nullptr);
        EXPECT_EQ(hex(write->expected), hex(words(kMenuStockWords.at(address))));
        EXPECT_EQ(hex(write->replacement), hex(words(want)));
    }

    // Run: the pointers reach the new tables, the counts and the bound
    // compare with the new item count, the branch falls through.
    struct Run {
        uint64_t address;
        std::function<void(CPUState &)> set_up;
        uint32_t reg, want;
    };
    constexpr uint32_t kV0 = 2, kV1 = 3, kA0 = 4, kA1 = 5, kT0 = 8, kT1 = 9, kS0 = 16;
    // Register values are picked to tell the new bounds from the stock ones: 11 is below 12 but
    // not below the old 10, and 12 is below 13 but not below the old 11. For the unsigned bound,
    // 0xFFFFFFFF read as signed would be -1 and give 1, so the wanted 0 shows that sltiu was kept.
    const Run runs[] = {
        {0x8002A608, [](CPUState &) {}, kV0, 0x8007AB42},
        {0x8002AA2C, [](CPUState &) {}, kA0, 0x8007AB3C},
        {0x80046C18, [](CPUState &) { *guest_ram(0x8007AB3C) = 0x5A; }, kV1, 0x5A},
        {0x8002A690, [](CPUState &cpu) { cpu.gpr[kS0] = 11; }, kV0, 1},  // 11 < 12
        {0x8002A690, [](CPUState &cpu) { cpu.gpr[kS0] = 12; }, kV0, 0},
        {0x8002A7C8, [](CPUState &) {}, kA1, 13},
        {0x8002A844, [](CPUState &cpu) { cpu.gpr[kA0] = 12; }, kV0, 1},
        {0x8002A878, [](CPUState &) {}, kT0, 13},
        {0x8002A9FC, [](CPUState &cpu) { cpu.gpr[kV1] = 12; }, kV0, 1},
        {0x8002A9FC, [](CPUState &cpu) { cpu.gpr[kV1] = 0xFFFFFFFFu; }, kV0, 0},  // unsigned
        {0x80046908, [](CPUState &cpu) { cpu.gpr[kV0] = 1; }, kT1, 0xFFFFFFFFu},  // no branch taken
    };
    for (const Run &test : runs) {
        SCOPED_TRACE(test.address);
        // The word(s), then "li $t1,-1" and the end of the run.
        Bytes code = at(test.address)->replacement;
        // For the branch row the stop matters more than $t1, because the li stands in the delay
        // slot and would run either way. A taken branch of +8 words would go to 0x80100024, past
        // these 16 bytes, and miss the jr.
        const Bytes rest = words({0x2409FFFF, 0x00000008, 0x00000000});
        code.insert(code.end(), rest.begin(), rest.end());
        CPUState cpu{};
        // Each row runs at 0x80100000 instead of its own address, which works because none of the
        // replacement words depends on where it stands.
        load_code(cpu, {{0x80100000u, code}}, {});
        // Comes after load_code, since loading builds a fresh machine and the registers and RAM
        // byte set here have to survive until the run.
        test.set_up(cpu);
        const GuestRunResult result = guest_run(cpu, 0x80100000u, 20);
        // An ASSERT, because the register says nothing about the row if the run ended in another
        // way.
        ASSERT_EQ(result.stop, GuestStop::JumpToZero) << result.error;
        EXPECT_EQ(cpu.gpr[test.reg], test.want);
    }
}

TEST_F(IngameOptionsTest, OneWordRowsRefuseStockWordsTheirChangeIsNotFor)
{
    const KorvaneV4::ModSelection native = selection({{"retranslation"}});
    struct Case {
        uint64_t address;
        const char *item;
        std::vector<uint32_t> stock;
    };
    // Immediates alone do not qualify a word: the slti and andi here carry the same 11 and 10 as
    // the stock words but are other instructions. The beq has the stock branch's offset with the
    // opposite condition. In a pointer pair both words must fit, so an addiu on v1 after a lui to
    // v0 is refused, and so is a first word that is an addiu.
    const Case cases[] = {
        {0x8002A9FC, "menu item bound guard main_exe:0x8002a9fc", {0x2862000B}},  // slti: signed
        {0x8002A690, "menu loop count guard main_exe:0x8002a690", {0x3062000A}},  // andi
        {0x80046908, "menu branch guard main_exe:0x80046908", {0x10400008}},      // beq
        {0x8002A608, "layout table pointer guard main_exe:0x8002a608", {0x3C028007, 0x24631234}},  // other register
        {0x8002A608, "layout table pointer guard main_exe:0x8002a608", {0x24028007, 0x24421234}},  // no lui
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.item);
        // Kept so that the item can be put back and the next case starts from good data with one
        // item changed. The checks in this loop are EXPECTs, so a failed one still reaches the
        // line that restores it.
        const std::string before = release_[kOptionsPackage][test.item];
        release_[kOptionsPackage][test.item] = hex(words(test.stock));
        EXPECT_FALSE(run(on_, &native));
        // Appended in steps: GCC 12 at -O2 takes string(...) + "..." + char*
        // here for a copy past the small-string buffer (-Warray-bounds).
        std::string damaged = kOptionsPackage;
        damaged += ": release data damaged: ";
        damaged += test.item;
        EXPECT_EQ(errors_text(), damaged);
        EXPECT_TRUE(writes_.empty());
        release_[kOptionsPackage][test.item] = before;
    }
}

}  // namespace
