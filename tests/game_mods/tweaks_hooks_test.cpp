/* The tweaks-hooks resolver over a synthetic release table: the shared
** voice cave, the hook sites, the repointed warning assets with their
** overlay declarations, the contract's own messages and the rollback of a
** failed call; its two assembled voice slots run in the interpreter; and
** the package through the mod framework, whose overlay condition picks the
** warning payloads by the native package's retranslation. */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <utility>

#include "game_mods/brolt_tweaks_hooks_resolver.h"
#include "brolt_later_manifests.h"
#include "guest_code_fixture.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_registry.h"
#include "tools/guest_runner.h"

namespace {

using namespace game_mods_fixture;
using KorvaneV4::ModOverlay;
using KorvaneV4::ModPackage;
using KorvaneV4::ModPatchTarget;
using KorvaneV4::ModResolution;

constexpr const char *kHooksPackage = "brolt.tweaks.hooks";
constexpr const char *kTitle = "voice_title";
constexpr const char *kBossIntros = "voice_boss_intros";
constexpr const char *kLowHealth = "voice_low_health";
constexpr const char *kBossWarning = "voice_boss_warning";
// Start of the shared cave of 116 bytes. Its slots are low health at +0 (24 bytes), boss intros at
// +24 (36), title at +60 (24) and boss warning at +84 (32). The tests below use these offsets
// directly.
constexpr uint32_t kHooksCave = 0x80076440;

// One repointed asset: table_entry is the disc address of its 8-byte record, first_sector and
// length are the new contents of that record, and overlay_offset is where the payload itself is
// laid on the disc.
struct Warning {
    int entry;
    uint64_t table_entry;
    uint32_t first_sector, length;
    uint64_t overlay_offset;
};
// The assets lie end to end in 2048-byte sectors. Entry 85 has 841728 bytes, which is 411 sectors,
// and 31716 + 411 = 32127 is where entry 86 starts. The overlay offsets advance by the same
// lengths, so changing one length means moving everything after it.
const Warning kWarnings[] = {
    {85, 0x19E0F2A8, 31716, 841728, 0x1DC01000}, {86, 0x19E0F2B0, 32127, 913408, 0x1DCCE800},
    {87, 0x19E0F2B8, 32573, 942080, 0x1DDAD800}, {88, 0x19E0F2C0, 33033, 817152, 0x1DE93800},
    {89, 0x19E0F2C8, 33432, 931840, 0x1DF5B000},
};

// A warning payload of its asset's size, different per asset and variant.
Bytes payload(const Warning &warning, bool retranslation)
{
    Bytes bytes(warning.length);
    // The sum is cut to a byte. For entry 85 the plain payload starts 85, 92, 99 and the
    // retranslated one 213, 220, 227. Adding 0x80 changes every byte, so the two variants can't
    // share a digest.
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<uint8_t>(i * 7 + warning.entry + (retranslation ? 0x80 : 0));
    return bytes;
}

// Worked out once: the payloads are most of a megabyte each.
std::string payload_digest(const Warning &warning, bool retranslation)
{
    static std::map<std::pair<int, bool>, std::string> digests;
    // The lookup creates an empty string for a new key, and an empty string means not yet worked
    // out. The reference points into the map, so assigning to it fills the cache.
    std::string &digest = digests[{warning.entry, retranslation}];
    if (digest.empty())
        digest = sha256_text(payload(warning, retranslation));
    return digest;
}

std::string stock_digest(const Warning &warning)
{
    // Sixteen bytes holding the entry number are enough here, as the digest has to differ between
    // assets but is compared as text.
    return sha256_text(Bytes(16, static_cast<uint8_t>(warning.entry)));
}

Bytes le32(uint32_t value)
{
    return words({value});
}

// The stock size of the data file in both byte orders.
const Bytes kStockLength = {0x00, 0xA8, 0x13, 0x04, 0x04, 0x13, 0xA8, 0x00};

// The manifest the resolver accepts: this id, version, format, resolver text, target and four
// features. The refusal tests start from it and change one point at a time, which is why the
// version is a parameter.
ManifestBuilder hooks_manifest(const std::string &version = "1.1.0")
{
    ManifestBuilder builder(kHooksPackage, version, "builtin:brolt.tweaks.hooks");
    builder.format_version(4).target("SLUS-04417", kSyntheticDiscDigest);
    for (const char *feature : {kTitle, kBossIntros, kLowHealth, kBossWarning})
        builder.feature(feature);
    return builder;
}

// The two variants of an asset agree in offset, size and expected digest. They differ in their own
// digest and in the condition, which asks for the retranslation to be on for one and off for the
// other, so the two conditions can't both hold.
ModOverlay warning_overlay(const Warning &warning, bool retranslation)
{
    ModOverlay overlay;
    overlay.feature = kBossWarning;
    overlay.target = ModPatchTarget::disc_user;
    overlay.offset = warning.overlay_offset;
    overlay.sha256 = payload_digest(warning, retranslation);
    overlay.expected_sha256 = stock_digest(warning);
    overlay.size = warning.length;
    overlay.has_when_feature = true;
    overlay.when_feature_package = "brolt.tweaks.native";
    overlay.when_feature_feature = "retranslation";
    overlay.when_feature_enabled = retranslation;
    return overlay;
}

// The overlay TOML of both variants of every warning asset, with the
// payload files written into `folder`.
std::string overlay_tables(const std::filesystem::path &folder)
{
    std::string toml;
    for (const Warning &warning : kWarnings) {
        for (bool retranslation : {true, false}) {
            // Entry 85 gives warning_85_retranslated.bin and warning_85.bin. The names must match
            // the file key written into the table below.
            const std::string file =
                "warning_" + std::to_string(warning.entry) + (retranslation ? "_retranslated" : "") + ".bin";
            const Bytes bytes = payload(warning, retranslation);
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before the manifest reader looks for it.
            std::ofstream(folder / file, std::ios::binary)
                .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            // The table names a file and gives no size, whereas warning_overlay, used for packages
            // built without files, sets the size itself. Both take their digests from the same
            // helpers and have to stay in step.
            toml += "[[overlay]]\nfeature = \"voice_boss_warning\"\ntarget = \"disc_user\"\noffset = " +
                    std::to_string(warning.overlay_offset) + "\nfile = \"" + file + "\"\nsha256 = \"" +
                    payload_digest(warning, retranslation) + "\"\nexpected_sha256 = \"" + stock_digest(warning) +
                    "\"\nwhen_feature = { package = \"brolt.tweaks.native\", feature = \"retranslation\", "
                    "enabled = " +
                    (retranslation ? "true" : "false") + " }\n\n";
        }
    }
    return toml;
}

class TweaksHooksTest : public GuestCodeTest {
protected:
    void SetUp() override
    {
        // The base SetUp comes first because set_item accepts only names that are already in the
        // release table.
        GuestCodeTest::SetUp();
        // The items cut to a fixed length: the code of two voices, and the hooks with their
        // guards. A guard holds the bytes expected at a site before it is changed, so it is as
        // long as the bytes that replace it.
        const std::pair<const char *, size_t> lengths[] = {
            {"voice_low_health code main_exe:0x80076440", 24},
            {"voice_boss_intros code main_exe:0x80076458", 36},
            {"title hook guard main_exe:0x8001dec4", 8},
            {"title hook main_exe:0x8001dec4", 8},
            {"title return guard main_exe:0x8001df54", 4},
            {"boss intros hook guard disc_user:0x19d3fe18", 12},
            {"boss intros hook disc_user:0x19d3fe18", 12},
            {"low health tail guard main_exe:0x8003d050", 44},
            {"low health tail main_exe:0x8003d050", 44},
            {"boss warning call guard main_exe:0x80053874", 4},
        };
        for (const auto &[item, length] : lengths)
            set_item(item, hex(synthetic_item(item, length)));
        // The items of a warning asset are the guard of its table record, the digest of the stock
        // data and the digests of the two payload variants. They use the same helpers as the
        // overlays, so table and manifest agree by default.
        for (const Warning &warning : kWarnings) {
            const std::string n = std::to_string(warning.entry);
            set_item("warning entry " + n + " guard " + hex_site(warning.table_entry), hex(stock_entry(warning)));
            set_item("warning asset " + n + " stock sha256", stock_digest(warning));
            set_item("warning asset " + n + " sha256 without retranslation", payload_digest(warning, false));
            set_item("warning asset " + n + " sha256 with retranslation", payload_digest(warning, true));
        }
        set_item("warning data length guard disc_user:0xb0a6", hex(kStockLength));
    }
    void set_item(const std::string &name, const std::string &text)
    {
        auto &items = release_[kHooksPackage];
        // A misspelled name fails here instead of quietly adding an item the resolver doesn't
        // read. The ASSERT leaves set_item but not its caller, so the test goes on after reporting
        // it.
        ASSERT_TRUE(items.count(name)) << name;
        items[name] = text;
    }
    static std::string hex_site(uint64_t address)
    {
        // The address is written in lower-case hex without padding, as in the item names:
        // 0x19E0F2A8 gives disc_user:0x19e0f2a8. The cast makes the argument fit %llx wherever
        // uint64_t is a different type.
        char text[32];
        std::snprintf(text, sizeof text, "disc_user:0x%llx", static_cast<unsigned long long>(address));
        return text;
    }
    static Bytes stock_entry(const Warning &warning)
    {
        return synthetic_item("entry" + std::to_string(warning.entry), 8);
    }
    // `builder`'s package with the ten trusted overlays, each asset's
    // retranslated variant first.
    ModPackage package(const ManifestBuilder &builder = hooks_manifest()) const
    {
        ModPackage read_package = read(builder);
        // This order fixes the indexes used by the overlay tests: entry 85 is at 0 and 1, entry 86
        // at 2 and 3, up to entry 89 at 8 and 9, with even numbers for the retranslated variant.
        for (const Warning &warning : kWarnings)
            for (bool retranslation : {true, false})
                read_package.overlays.push_back(warning_overlay(warning, retranslation));
        return read_package;
    }
    bool run(const KorvaneV4::ModSelection &choice) { return run(package(), choice); }
    // Writes and errors are added to the fixture's lists, which this call doesn't empty. A test
    // that runs the resolver again after a result has to clear them itself.
    bool run(const ModPackage &hooks, const KorvaneV4::ModSelection &choice)
    {
        return resolve("brolt.tweaks.hooks", hooks, choice);
    }
    std::vector<uint64_t> addresses() const { return write_addresses(writes_); }
    Bytes slot(size_t offset, size_t length) const
    {
        // The cave must be the first write of the call. With no write at all, at() throws instead
        // of reading past the end of the list.
        const Bytes &cave = writes_.at(0).replacement;
        return Bytes(cave.begin() + static_cast<ptrdiff_t>(offset),
                     cave.begin() + static_cast<ptrdiff_t>(offset + length));
    }
};

// A j instruction holds the word address in its low 26 bits: 0x7814 * 4 = 0x1E050, and the top
// four bits come from the program counter, giving 0x8001E050.
const Bytes kTitleJump = words({0x08007814});        // j 0x8001E050
// Here 0x1D925 * 4 = 0x76494, which is kHooksCave + 84, the start of the boss warning slot. Moving
// that slot changes this word.
const Bytes kBossWarningJump = words({0x0801D925});  // j 0x80076494

TEST_F(TweaksHooksTest, NoVoiceOnWritesNothingNotEvenTheCave)
{
    // Three ways of having no voice on: no entries, entries switched off, and an entry without an
    // explicit state. The lists aren't cleared in between, so a write from any of the runs would
    // show at the end.
    EXPECT_TRUE(run(selection({}))) << errors_text();
    EXPECT_TRUE(run(selection({{kTitle, false}, {kBossIntros, false}, {kLowHealth, false}, {kBossWarning, false}})))
        << errors_text();
    // An entry whose enabled state was never set is off.
    KorvaneV4::ModSelection unset = selection({{kTitle}});
    unset.features[kTitle].enabled_explicit = false;
    EXPECT_TRUE(run(unset)) << errors_text();
    EXPECT_TRUE(writes_.empty());
    EXPECT_TRUE(errors_.empty());
}

TEST_F(TweaksHooksTest, BossWarningAloneWritesItsSlotHookTableEntriesAndTheFileLength)
{
    ASSERT_TRUE(run(selection({{kBossWarning}}))) << errors_text();
    // Eight writes are expected in this order: the cave, the call site, five table records and the
    // data file's length. The checks below pick them out by index.
    std::vector<uint64_t> want = {kHooksCave, 0x80053874};
    for (const Warning &warning : kWarnings)
        want.push_back(warning.table_entry);
    // 45222 is 0xB0A6, the address in the name of the length guard item.
    want.push_back(45222);
    ASSERT_EQ(addresses(), want);

    const ModResolution::Write &cave = writes_[0];
    EXPECT_EQ(cave.target, ModPatchTarget::main_exe);
    EXPECT_EQ(cave.feature_id, "voice_code_foundation");
    // The cave is written as one piece of 24 + 36 + 24 + 32 = 116 bytes, and all of it is expected
    // to be zero beforehand, including the slots of voices that are off.
    EXPECT_EQ(cave.expected, Bytes(116, 0));
    EXPECT_EQ(slot(0, 84), Bytes(84, 0));
    EXPECT_EQ(slot(84, 32), assembled_section(KORVANE_VOICES_CODE_ELF, kHooksCave + 84));

    EXPECT_EQ(writes_[1].feature_id, kBossWarning);
    EXPECT_EQ(writes_[1].expected, synthetic_item("boss warning call guard main_exe:0x80053874", 4));
    EXPECT_EQ(writes_[1].replacement, kBossWarningJump);
    for (size_t i = 0; i < std::size(kWarnings); i++) {
        SCOPED_TRACE(kWarnings[i].entry);
        const ModResolution::Write &entry = writes_[2 + i];
        EXPECT_EQ(entry.target, ModPatchTarget::disc_user);
        EXPECT_EQ(entry.feature_id, kBossWarning);
        EXPECT_EQ(entry.expected, stock_entry(kWarnings[i]));
        // A record is the first sector followed by the length, both as 32-bit little-endian words.
        // For entry 85 that is 31716 = E4 7B 00 00, then 841728 = 00 D8 0C 00.
        Bytes repointed = le32(kWarnings[i].first_sector);
        const Bytes length = le32(kWarnings[i].length);
        repointed.insert(repointed.end(), length.begin(), length.end());
        EXPECT_EQ(entry.replacement, repointed);
    }
    // The new length is where the last asset ends: 931840 bytes are 455 sectors, and (33432 + 455)
    // * 2048 = 69,400,576. Index 7 follows from two writes before the five records.
    const ModResolution::Write &extent = writes_[7];
    EXPECT_EQ(extent.target, ModPatchTarget::disc_user);
    EXPECT_EQ(extent.feature_id, kBossWarning);
    EXPECT_EQ(extent.expected, kStockLength);
    // 69,400,576 = 0x0422F800, little-endian then big-endian.
    EXPECT_EQ(hex(extent.replacement), "00F822040422F800");
    for (const ModResolution::Write &write : writes_) {
        EXPECT_EQ(write.package_id, kHooksPackage);
        EXPECT_TRUE(write.fields.empty());
    }
}

TEST_F(TweaksHooksTest, AllFourVoicesFillTheCaveThenHookInVoiceOrder)
{
    // The voices are selected out of order on purpose; the addresses below must still come out in
    // the fixed order title, boss intros, low health, boss warning.
    ASSERT_TRUE(run(selection({{kLowHealth}, {kBossWarning}, {kTitle}, {kBossIntros}}))) << errors_text();
    // The title has two sites, the hook at 0x8001DEC4 and the changed return at 0x8001DF54, so
    // four voices make five site writes after the cave.
    std::vector<uint64_t> want = {kHooksCave, 0x8001DEC4, 0x8001DF54, 0x19D3FE18, 0x8003D050, 0x80053874};
    for (const Warning &warning : kWarnings)
        want.push_back(warning.table_entry);
    want.push_back(45222);
    ASSERT_EQ(addresses(), want);
    // The first two slots are copied from release items, while the title and boss warning slots
    // are compared with the sections of the assembled ELF.
    EXPECT_EQ(slot(0, 24), synthetic_item("voice_low_health code main_exe:0x80076440", 24));
    EXPECT_EQ(slot(24, 36), synthetic_item("voice_boss_intros code main_exe:0x80076458", 36));
    EXPECT_EQ(slot(60, 24), assembled_section(KORVANE_VOICES_CODE_ELF, kHooksCave + 60));
    EXPECT_EQ(slot(84, 32), assembled_section(KORVANE_VOICES_CODE_ELF, kHooksCave + 84));
    // The cave carries a feature label of its own, since it is shared and belongs to no single
    // voice. The title appears twice for its two writes.
    const std::vector<std::string> labels = {"voice_code_foundation", kTitle, kTitle, kBossIntros, kLowHealth,
                                             kBossWarning};
    for (size_t i = 0; i < labels.size(); i++)
        EXPECT_EQ(writes_[i].feature_id, labels[i]) << i;
    EXPECT_EQ(writes_[1].replacement, synthetic_item("title hook main_exe:0x8001dec4", 8));
    EXPECT_EQ(writes_[2].replacement, kTitleJump);
    EXPECT_EQ(writes_[3].target, ModPatchTarget::disc_user);
    EXPECT_EQ(writes_[3].replacement, synthetic_item("boss intros hook disc_user:0x19d3fe18", 12));
    EXPECT_EQ(writes_[4].expected, synthetic_item("low health tail guard main_exe:0x8003d050", 44));

    // Without the boss warning, no table write and its slot stays zero.
    writes_.clear();
    // The title alone still lays the whole cave, with its code at +60 and zeros in the slots on
    // both sides.
    ASSERT_TRUE(run(selection({{kTitle}}))) << errors_text();
    EXPECT_EQ(addresses(), (std::vector<uint64_t>{kHooksCave, 0x8001DEC4, 0x8001DF54}));
    EXPECT_EQ(slot(0, 60), Bytes(60, 0));
    EXPECT_EQ(slot(84, 32), Bytes(32, 0));
}

// The two assembled slots in the interpreter, with a voice routine that
// records its arguments and markers where each slot resumes the game.
TEST_F(TweaksHooksTest, TitleAndBossWarningSlotsCallTheVoiceRoutineAndResume)
{
    ASSERT_TRUE(run(selection({{kTitle}, {kBossWarning}}))) << errors_text();
    const Bytes cave = writes_[0].replacement;
    // Call records of 16 bytes start at kCalls and the counter sits at kCalls + 0x100, which
    // leaves room for sixteen calls before a record would reach the counter.
    constexpr uint32_t kVoiceRoutine = 0x80016C48, kCalls = 0x80100000;
    constexpr uint32_t kA0 = 4, kA1 = 5, kA2 = 6, kV0 = 2, kV1 = 3, kS0 = 16;
    GuestExe exe;
    exe.entry = exe.load_address = kVoiceRoutine;
    exe.stack = 0x801FFF00u;
    // One image spans everything from the voice routine to the end of the cave, 0x800764B4 -
    // 0x80016C48 = 391,276 bytes. The resume points lie in between, so a single load brings in all
    // the code the slots reach.
    exe.text.assign(kHooksCave + cave.size() - kVoiceRoutine, 0);
    const auto place = [&](uint32_t address, const Bytes &bytes) {
        // The guest address becomes an offset into the image. There is no bounds check, so
        // whatever is placed must lie between the voice routine and the end of the cave.
        std::copy(bytes.begin(), bytes.end(), exe.text.begin() + (address - kVoiceRoutine));
    };
    // Stores a0, a1, a2 into the next 16-byte record at kCalls and counts.
    place(kVoiceRoutine, words({0x3C088010, 0x8D090100, 0x00000000, 0x00095100, 0x01485021, 0xAD440000,
                                0xAD450004, 0xAD460008, 0x25290001, 0x03E00008, 0xAD090100}));
    // Where the slots resume: jr $zero ends the run, v0 tells where.
    place(0x8001DECC, words({0x00000008, 0x34021DEC}));
    // Both resume points are 8 bytes past their hook, 0x80053874 + 8 here. The second word sits in
    // the delay slot of the jump, so v0 is set before the run ends.
    place(0x8005387C, words({0x00000008, 0x3402387C}));
    place(kHooksCave, cave);

    // A case gives the slot to enter, the v0 marker of the place it must resume at, and the a0, a1
    // and a2 of each expected call in order.
    struct Case {
        uint32_t slot;
        uint32_t resumed;
        std::vector<std::array<uint32_t, 3>> calls;
    } cases[] = {
        {kHooksCave + 60, 0x1DEC, {{5, 0, 0}}},
        // The stock call keeps the game's a0 and a1, then the warning clip.
        {kHooksCave + 84, 0x387C, {{0x31, 0x32, 0}, {0, 0x2C, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        CPUState cpu{};
        guest_exe_load(cpu, exe);
        // The registers start with three different values, so an argument the slot passes on can
        // be told from one it sets. The 0x33 in a2 must be gone by every recorded call, where 0 is
        // expected.
        cpu.gpr[kA0] = 0x31, cpu.gpr[kA1] = 0x32, cpu.gpr[kA2] = 0x33;
        cpu.gpr[kS0] = 0x1234;
        const GuestRunResult result = guest_run(cpu, c.slot, 1000);
        ASSERT_EQ(result.stop, GuestStop::JumpToZero) << result.error;
        EXPECT_EQ(cpu.gpr[kV0], c.resumed);
        // The count is asserted before the records are read, so a missing or extra call stops the
        // case instead of being compared against the wrong record.
        ASSERT_EQ(*reinterpret_cast<uint32_t *>(guest_ram(kCalls + 0x100)), c.calls.size());
        for (size_t i = 0; i < c.calls.size(); i++)
            for (size_t a = 0; a < 3; a++)
                EXPECT_EQ(*reinterpret_cast<uint32_t *>(guest_ram(kCalls + 16 * i + 4 * a)), c.calls[i][a])
                    << "call " << i << " argument " << a;
        if (c.slot == kHooksCave + 60)
            EXPECT_EQ(cpu.gpr[kS0], 0u);  // what the replaced instruction did
        else
            EXPECT_EQ(cpu.gpr[kV1], 0x3Cu);
        // 0x104 bytes cover the records and the counter word at +0x100. A count left over would
        // make the next case write its first call further on than the checks look.
        std::fill(guest_ram(kCalls), guest_ram(kCalls) + 0x104, 0);
    }
}

TEST_F(TweaksHooksTest, RefusesAnyManifestButTheTrustedOne)
{
    const std::string prefix = std::string(kHooksPackage) + ": ";
    ManifestBuilder other_id("brolt.tweaks.voices", "1.1.0", "builtin:brolt.tweaks.hooks");
    other_id.format_version(4).target("SLUS-04417", kSyntheticDiscDigest).feature(kTitle);
    ManifestBuilder format_six = hooks_manifest();
    format_six.format_version(6);
    // The manifest text has hyphens where the resolver's id has dots. run() calls the resolver by
    // its dotted id directly, so the difference reaches the resolver's own contract check instead
    // of failing in the registry lookup.
    ManifestBuilder resolver(kHooksPackage, "1.1.0", "builtin:brolt-tweaks-hooks");
    resolver.format_version(4).target("SLUS-04417", kSyntheticDiscDigest);
    ManifestBuilder exe_digest(kHooksPackage, "1.1.0", "builtin:brolt.tweaks.hooks");
    // The third argument adds an executable digest to a target that otherwise matches, which is
    // enough for a refusal.
    exe_digest.format_version(4).target("SLUS-04417", kSyntheticDiscDigest, std::string(64, 'c'));
    for (const char *feature : {kTitle, kBossIntros, kLowHealth, kBossWarning})
        exe_digest.feature(feature);
    // The last two cases add the same feature. Switched on by default it is refused as an invalid
    // feature, while switched off it passes that check and is caught by the comparison of the
    // whole feature list.
    struct Case {
        const char *label;
        ModPackage package;
        std::string message;
    } cases[] = {
        {"other id", package(other_id), "brolt.tweaks.voices: trusted resolver package id mismatch"},
        {"other version", package(hooks_manifest("1.2.0")), prefix + "unsupported trusted resolver package version"},
        {"format 6", package(format_six), prefix + "trusted resolver manifest contract mismatch"},
        {"other resolver text", package(resolver), prefix + "trusted resolver manifest contract mismatch"},
        {"second target", package(hooks_manifest().target("SLUS-04417", "")),
         prefix + "trusted resolver target or payload mismatch"},
        {"exe digest", package(exe_digest), prefix + "trusted resolver target or payload mismatch"},
        {"an option", package(hooks_manifest().integer_option(kTitle, "volume", 1, 0, 2)),
         prefix + "trusted resolver target or payload mismatch"},
        {"on by default", package(hooks_manifest().feature("voice_menu", true)),
         prefix + "invalid or duplicate trusted feature"},
        {"fifth feature", package(hooks_manifest().feature("voice_menu")),
         prefix + "trusted feature inventory mismatch"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.label);
        errors_.clear();
        EXPECT_FALSE(run(c.package, selection({{kTitle}})));
        // The whole error text is compared, so a case must stop at its own check and add no second
        // message.
        EXPECT_EQ(errors_text(), c.message);
        EXPECT_TRUE(writes_.empty());
    }

    // These two changes are made on the package after it has been read, as the manifest builder
    // isn't used to express them.
    ModPackage isolated = package();
    isolated.save_compatibility = "isolated";
    errors_.clear();
    EXPECT_FALSE(run(isolated, selection({{kTitle}})));
    EXPECT_EQ(errors_text(), prefix + "trusted resolver target or payload mismatch");
    ModPackage other_digest = package();
    other_digest.targets[0].disc_sha256 = std::string(64, 'b');
    errors_.clear();
    EXPECT_FALSE(run(other_digest, selection({{kTitle}})));
    EXPECT_EQ(errors_text(), prefix + "trusted resolver target or payload mismatch");
}

TEST_F(TweaksHooksTest, TheTenOverlaysMustBeDeclaredAsTrustedInAnyOrder)
{
    // Reversing puts the plain variant first and entry 89 before entry 85, so the check can't
    // depend on position.
    ModPackage reversed = package();
    std::reverse(reversed.overlays.begin(), reversed.overlays.end());
    EXPECT_TRUE(run(reversed, selection({{kBossWarning}}))) << errors_text();

    // A wrong number of overlays gives the inventory message. Ten overlays with something wrong in
    // one of them give the declaration message.
    const std::string inventory = std::string(kHooksPackage) + ": trusted warning asset inventory mismatch";
    const std::string declaration = std::string(kHooksPackage) + ": trusted warning asset declaration mismatch";
    struct Case {
        const char *label;
        // The changes are lambdas without captures, which convert to plain function pointers, and
        // they work on the overlay list in place.
        void (*change)(std::vector<ModOverlay> &);
        std::string message;
    } cases[] = {
        {"eleventh", [](std::vector<ModOverlay> &o) { o.push_back(o.front()); }, inventory},
        {"nine", [](std::vector<ModOverlay> &o) { o.pop_back(); }, inventory},
        // Ten in number, one asset's plain variant replaced by its other one.
        {"missing variant", [](std::vector<ModOverlay> &o) { o[1] = o[0]; }, declaration},
        {"other package", [](std::vector<ModOverlay> &o) { o[0].when_feature_package = "brolt.tweaks.text"; },
         declaration},
        {"other feature", [](std::vector<ModOverlay> &o) { o[3].when_feature_feature = "subtitles"; }, declaration},
        {"other owner", [](std::vector<ModOverlay> &o) { o[2].feature = kTitle; }, declaration},
        {"raw target", [](std::vector<ModOverlay> &o) { o[4].target = ModPatchTarget::disc_raw; }, declaration},
        {"other size", [](std::vector<ModOverlay> &o) { o[5].size += 2048; }, declaration},
        {"variants swapped",
         [](std::vector<ModOverlay> &o) { std::swap(o[6].sha256, o[7].sha256); }, declaration},
        {"no stock digest", [](std::vector<ModOverlay> &o) { o[8].expected_sha256.clear(); }, declaration},
        {"another condition", [](std::vector<ModOverlay> &o) { o[9].conditions["volume"] = "1"; }, declaration},
        {"moved", [](std::vector<ModOverlay> &o) { o[0].offset += 2048; }, declaration},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ModPackage changed = package();
        c.change(changed.overlays);
        errors_.clear();
        writes_.clear();
        // Only the title is selected, yet the overlays must still be refused: they are checked
        // whether or not the boss warning is on.
        EXPECT_FALSE(run(changed, selection({{kTitle}})));
        EXPECT_EQ(errors_text(), c.message);
        EXPECT_TRUE(writes_.empty());
    }
}

TEST_F(TweaksHooksTest, VetsThePackageSelectionAndEveryFeatureEntry)
{
    struct Case {
        const char *label;
        KorvaneV4::ModSelection choice;
        std::string message;
    };
    std::vector<Case> cases;
    // One selection object serves two cases. The list takes a copy, so setting the version again
    // below doesn't alter the case already added.
    KorvaneV4::ModSelection version = selection({{kTitle}});
    version.version = "1.1.0";
    cases.push_back({"its version", version, ""});
    version.version = "1.0.0";
    cases.push_back({"another version", version, "invalid trusted package selection"});
    KorvaneV4::ModSelection valued = selection({{kTitle}});
    valued.values["volume"] = "1";
    cases.push_back({"package value", valued, "invalid trusted package selection"});
    // The unknown feature and the configured one are both off, and an accepted title stands beside
    // them. Entries are thus checked even when they would have no effect.
    cases.push_back({"unknown feature, off", selection({{"voice_menu", false}, {kTitle}}),
                     "unknown selected feature: voice_menu"});
    cases.push_back({"configured feature, off", selection({{kTitle}, {kLowHealth, false, {{"volume", "1"}}}}),
                     "voice_low_health does not accept configuration values"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        errors_.clear();
        writes_.clear();
        // An empty message marks the case that must succeed, so it decides both the expected
        // result and whether any error text is expected.
        EXPECT_EQ(run(c.choice), c.message.empty());
        EXPECT_EQ(errors_text(), c.message.empty() ? "" : std::string(kHooksPackage) + ": " + c.message);
    }
}

TEST_F(TweaksHooksTest, AFailureTakesBackTheWritesOfTheCallAndLeavesOthers)
{
    // What earlier packages left in the plan's lists stays as it was.
    const ModResolution::Write earlier = [] {
        ModResolution::Write write;
        write.address = 0x80010000;
        write.expected = {1};
        write.replacement = {2};
        write.package_id = "brolt.tweaks.other";
        write.feature_id = "f";
        return write;
    }();
    // Each text breaks one item: 7 bytes for an 8-byte record, 40 for the 44-byte tail, 3 for a
    // 4-byte guard, 40 for 36 bytes of code, and an empty item that counts as missing. The length
    // guard has its 8 bytes, but the halves disagree, 0x0413A800 against 0x04130000.
    struct Case {
        const char *item;
        std::string text;
        const char *selected;
        std::string message;
    } cases[] = {
        {"warning entry 89 guard disc_user:0x19e0f2c8", "00112233445566", kBossWarning,
         "trusted warning record table bytes are invalid"},
        {"warning data length guard disc_user:0xb0a6", "00A8130404130000", kBossWarning,
         "trusted warning DAT extent is invalid"},
        {"low health tail main_exe:0x8003d050", hex(Bytes(40, 1)), kLowHealth,
         "voice_low_health has an invalid trusted hook site"},
        {"title return guard main_exe:0x8001df54", "0800E0", kTitle, "voice_title has an invalid trusted hook site"},
        {"voice_boss_intros code main_exe:0x80076458", hex(Bytes(40, 1)), kBossIntros,
         "voice_boss_intros has an invalid trusted code allocation"},
        {"boss intros hook guard disc_user:0x19d3fe18", "", kBossIntros,
         "release data missing: boss intros hook guard disc_user:0x19d3fe18"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        SetUp();  // the synthetic table again, with this one item changed
        set_item(c.item, c.text);
        writes_ = {earlier};
        errors_ = {"brolt.tweaks.other: an earlier refusal"};
        // The other voices are on as well, so a failure that comes late in the call has work from
        // earlier voices to take back.
        EXPECT_FALSE(run(selection({{kTitle}, {kBossIntros}, {kLowHealth}, {c.selected}})));
        ASSERT_EQ(writes_.size(), 1u);
        EXPECT_EQ(writes_[0].package_id, "brolt.tweaks.other");
        // The earlier refusal stays in front and the call adds exactly one message of its own,
        // while the writes go back to the one that was there before.
        ASSERT_EQ(errors_.size(), 2u);
        EXPECT_EQ(errors_[1], std::string(kHooksPackage) + ": " + c.message);
    }
}

TEST_F(TweaksHooksTest, TheShippedTableRefusesWithTheMissingDiscDigest)
{
    // Null takes the table filled by SetUp out of use. The single error expected is the stock disc
    // digest, so the call ends there without naming an item of the selected title.
    KorvaneV4::BroltMods::set_release_data_for_tests(nullptr);
    EXPECT_FALSE(run(selection({{kTitle}})));
    EXPECT_EQ(errors_text(), std::string(kHooksPackage) + ": release data missing: stock disc sha256");
    EXPECT_TRUE(writes_.empty());
}

TEST_F(TweaksHooksTest, RegistersUnderItsDottedIdOnce)
{
    EXPECT_NE(KorvaneV4::mod_find_builtin_resolver("brolt.tweaks.hooks"), nullptr);
    // Registration has already happened by the time the test runs, as the lookup above shows, so
    // asking for it again must report false.
    EXPECT_FALSE(KorvaneV4::BroltMods::register_tweaks_hooks_resolver());
}

// The manifest as the reader takes it, with its payload files, beside a
// native package whose retranslation decides which payloads the plan lays.
TEST_F(TweaksHooksTest, ThroughTheFrameworkTheRetranslationPicksTheWarningPayloads)
{
    const std::filesystem::path folder = cwd_.dir() / "hooks";
    std::filesystem::create_directories(folder);
    // Building the tables also writes the ten payload files beside the manifest. The stream is a
    // temporary and is closed at the end of the statement, so the reader below finds complete
    // files.
    std::ofstream(folder / "manifest.toml", std::ios::binary) << hooks_manifest().text() << "\n"
                                                              << overlay_tables(folder);
    ModPackage hooks;
    std::string error;
    ASSERT_TRUE(KorvaneV4::ModPackageManager::read_manifest(folder / "manifest.toml", hooks, &error)) << error;
    ManifestBuilder native_builder("brolt.tweaks.native", "1.10.4", "declarative");
    native_builder.target("SLUS-04417", "").feature("retranslation");
    const ModPackage native = read(native_builder);

    for (bool retranslation : {false, true}) {
        SCOPED_TRACE(retranslation);
        KorvaneV4::ModPackageManager manager;
        manager.packages[kHooksPackage]["1.1.0"] = hooks;
        manager.packages["brolt.tweaks.native"]["1.10.4"] = native;
        manager.selections[kHooksPackage] = selection({{kBossWarning}});
        // The native package is selected in both rounds and just its feature changes, so the
        // payload choice follows the feature's state and not the presence of the package.
        manager.selections["brolt.tweaks.native"] = selection({{"retranslation", retranslation}});
        const ModResolution plan = manager.resolve("SLUS-04417", "", kSyntheticDiscDigest);
        ASSERT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors.front());
        // The write count is the same with and without the retranslation: cave, call site, five
        // table records and the length. The variants have equal sizes, so nothing in the table
        // depends on which is laid.
        EXPECT_EQ(write_addresses(plan.writes).size(), 8u);
        // Of the ten declared overlays, one per asset remains after the conditions are applied, in
        // the order of kWarnings.
        ASSERT_EQ(plan.overlays.size(), std::size(kWarnings));
        for (size_t i = 0; i < std::size(kWarnings); i++) {
            EXPECT_EQ(plan.overlays[i].offset, kWarnings[i].overlay_offset);
            // Comparing the payload bytes shows that the right file was loaded, which the offset
            // can't, since both variants of an asset share it.
            EXPECT_EQ(plan.overlays[i].payload, payload(kWarnings[i], retranslation));
        }
    }
}

}  // namespace
