// The new-game resolver: identity and catalogue, the cave's owned bytes
// from upgrades, ranks, tanks, characters and intro armour, the hook, cave,
// tail and intro writes, and the rescuee step (parts, items, marks,
// layouts) against synthetic release tables.
#include "brolt_later_manifests.h"
#include "game_mods/brolt_new_game.h"
#include "game_mods/brolt_resolver_support.h"

namespace {

using namespace game_mods_fixture;
using namespace KorvaneV4::BroltMods::NewGame;

// Resolves feature choices against synthetic release data and inspects the resulting writes
// without running guest code. SetUp provides a full release table and a valid manifest, and a test
// may damage either before it calls run(). The accessors pick the cave or the found table out of
// the writes of the latest run. Refusals go through one helper that demands the exact message and
// an empty write list. A derived fixture calls the rescuee step directly, because the full
// resolver refuses the alternative layouts.
class NewGameTest : public GameModsTest {
protected:
    void SetUp() override
    {
        GameModsTest::SetUp();
        fill_later_release_items(release_);
        package_ = read(new_game_manifest());
    }
    bool run(const std::vector<FeatureChoice> &features)
    {
        // Tests resolve several times in a row, so old writes and errors have to go first or they
        // would be mixed into the next result.
        writes_.clear();
        errors_.clear();
        return resolve("brolt-new-game", package_, selection(features));
    }
    // Returns the first write at the address, or null when there is none. The pointer refers into
    // writes_ and is dead after the next run().
    const KorvaneV4::ModResolution::Write *write_at(uint64_t address) const
    {
        for (const auto &write : writes_)
            if (write.address == address)
                return &write;
        return nullptr;
    }
    // Gives a copy, which stays valid across later runs, and an empty one when the cave was not
    // written. Index it only after a run that is known to write the cave.
    Bytes cave() const
    {
        const auto *write = write_at(kCaveAddress);
        return write ? write->replacement : Bytes();
    }
    Bytes found_table() const
    {
        const auto *write = write_at(kFoundTableAddress);
        return write ? write->replacement : Bytes();
    }
    // A refusal is all or nothing: the complete error text must match, so a second unexpected
    // error fails too, and no write made before the error may remain.
    void expect_refused(const std::vector<FeatureChoice> &features, const std::string &message)
    {
        EXPECT_FALSE(run(features));
        EXPECT_EQ(errors_text(), message);
        EXPECT_TRUE(writes_.empty());
    }

    KorvaneV4::ModPackage package_;
};

Bytes cave_template(void)
{
    Bytes bytes;
    KorvaneV4::BroltMods::decode_hex(kTemplateReplace, bytes);
    return bytes;
}

TEST_F(NewGameTest, UpgradeCountsLandAsBasePlusTwiceTheCountAndRefuseAnythingButAPlainNumberInRange)
{
    ASSERT_TRUE(run({{"arvek_life_upgrades", true, {{"count", "16"}}}})) << errors_text();
    ASSERT_EQ(writes_.size(), 3u);
    // Byte 36 holds 32 + 2 * count: 32 + 2 * 16 = 64.
    EXPECT_EQ(cave()[36], 64);
    ASSERT_TRUE(run({{"ivrel_energy_upgrades", true, {{"count", "8"}}}})) << errors_text();
    // Energy starts from 48, so its largest count of 8 gives 48 + 16 = 64 as well.
    EXPECT_EQ(cave()[64], 64);
    EXPECT_EQ(cave()[36], 32) << "a feature left off keeps the template value";
    // The first two lie just outside 1 to 16. The signed and space-led texts would pass a lenient
    // number parser, and an empty text counts as a wrong value, not as a request for the default.
    for (const char *text : {"17", "0", "-3", "+5", " 5", ""}) {
        SCOPED_TRACE(text);
        expect_refused({{"arvek_life_upgrades", true, {{"count", text}}}},
                       "brolt.tweaks.new-game/arvek_life_upgrades: count is outside the trusted domain");
    }
    // The limit belongs to the feature: 9 is fine for life, whose range goes to 16, but energy
    // ends at 8.
    expect_refused({{"ivrel_energy_upgrades", true, {{"count", "9"}}}},
                   "brolt.tweaks.new-game/ivrel_energy_upgrades: count is outside the trusted domain");
}

TEST_F(NewGameTest, AnUpgradeWithoutItsCountOptionIsRefusedAndOneWithoutAValueUsesTheDefault)
{
    std::string text = new_game_manifest().text();
    const std::string option = "feature = \"ivrel_energy_upgrades\"\nid = \"count\"";
    // Renaming the option in the manifest text leaves the feature in place but without its count.
    // If the searched text ever changes, find() returns npos and replace() throws, so the test
    // cannot pass by accident.
    text.replace(text.find(option), option.size(), "feature = \"ivrel_energy_upgrades\"\nid = \"amount\"");
    package_ = read_text(text);
    expect_refused({{"ivrel_energy_upgrades"}},
                   "brolt.tweaks.new-game/ivrel_energy_upgrades: missing trusted integer option");
    package_ = read(new_game_manifest());
    ASSERT_TRUE(run({{"ivrel_energy_upgrades"}})) << errors_text();
    // The value comes from the manifest's default: 48 + 2 * 1 = 50.
    EXPECT_EQ(cave()[64], 50) << "default count 1";
}

TEST_F(NewGameTest, RanksSetCodeAndValueAndAFailingFirstRankStopsBeforeTheSecond)
{
    ASSERT_TRUE(run({{"arvek_starting_rank", true, {{"rank", "UH"}}}, {"ivrel_starting_rank", true, {{"rank", "GA"}}}}))
        << errors_text();
    const Bytes bytes = cave();
    // A rank sets two things, a code byte and a 16-bit value stored low byte first. UH is code 0
    // with 9999 = 0x270F, hence 0x0F then 0x27; GA is code 2 with 1200 = 0x04B0.
    EXPECT_EQ(bytes[92], 0);
    EXPECT_EQ(bytes[108], 0x0F);
    EXPECT_EQ(bytes[109], 0x27);
    EXPECT_EQ(bytes[96], 2);
    EXPECT_EQ(bytes[112], 0xB0);
    EXPECT_EQ(bytes[113], 0x04);
    // Both rank texts are bad, but only the first is reported, because the resolver stops at the
    // first failing rank.
    expect_refused({{"arvek_starting_rank", true, {{"rank", "sa"}}}, {"ivrel_starting_rank", true, {{"rank", "x"}}}},
                   "brolt.tweaks.new-game/arvek_starting_rank: rank is outside the trusted domain");
}

TEST_F(NewGameTest, TanksAndCharactersSetTheirBitsAndIntroArmourRewritesTheIntroBlock)
{
    ASSERT_TRUE(run({{"reserve_tank_1"}})) << errors_text();
    // Reserve tanks use the upper half of their byte, so number 1 is 0x10. Life tanks fill a whole
    // byte from bit 0, so number 8 is 0x80.
    EXPECT_EQ(cave()[80], 0x10);
    ASSERT_TRUE(run({{"life_tank_8"}})) << errors_text();
    EXPECT_EQ(cave()[136], 0x80);
    EXPECT_EQ(write_at(kIntroArmorAddress), nullptr);

    ASSERT_TRUE(run({{"available_armor_a"}, {"available_ivrel"}})) << errors_text();
    // 0x01 is in the byte whatever is chosen; armor_a adds 0x04 and ivrel adds 0x10.
    EXPECT_EQ(cave()[52], 0x04 | 0x10 | 0x01);
    EXPECT_EQ(cave()[76], 0) << "armour parts only with the intro armour feature";

    ASSERT_TRUE(run({{"intro_stage_armor", true, {{"armor", "none"}}}})) << errors_text();
    // Choosing none still counts as using the feature: the intro block is written with code 0, as
    // a fourth write after hook, cave and tail.
    ASSERT_EQ(writes_.size(), 4u);
    EXPECT_EQ(cave()[52], 0x01);
    const auto *intro = write_at(kIntroArmorAddress);
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->replacement.size(), kIntroArmorBytes);
    EXPECT_EQ(intro->replacement[0], 0) << "armour code none";
    EXPECT_EQ(intro->expected, synthetic_item("intro armor guard main_exe:0x8001e164", 40));

    ASSERT_TRUE(run({{"intro_stage_armor", true, {{"armor", "armor_b"}}}, {"available_armor_a"}})) << errors_text();
    EXPECT_EQ(write_at(kIntroArmorAddress)->replacement[0], 2);
    // armor_b adds 0x02 and armor_a adds 0x04 to the fixed 0x01, which makes 0x07.
    EXPECT_EQ(cave()[52], 0x03 | 0x05);
    // The byte combines the parts of both armours, the one chosen for the intro and the one merely
    // made available.
    EXPECT_EQ(cave()[76], 0xFF);
    // Option texts are matched with their case.
    expect_refused({{"intro_stage_armor", true, {{"armor", "Armor_a"}}}},
                   "brolt.tweaks.new-game/intro_stage_armor: armor is outside the trusted domain");
}

TEST_F(NewGameTest, WritesComeInOrderWithTheirGuardsAndTheFoundationLabel)
{
    // This pair of features brings out all five blocks at once: the armour adds the intro block
    // and the part adds the found table.
    ASSERT_TRUE(run({{"intro_stage_armor", true, {{"armor", "armor_c"}}}, {"part_10"}})) << errors_text();
    ASSERT_EQ(writes_.size(), 5u);
    const uint64_t order[] = {kHookAddress, kCaveAddress, kTailAddress, kIntroArmorAddress, kFoundTableAddress};
    for (size_t i = 0; i < writes_.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(writes_[i].address, order[i]);
        EXPECT_EQ(writes_[i].target, KorvaneV4::ModPatchTarget::main_exe);
        EXPECT_EQ(writes_[i].package_id, "brolt.tweaks.new-game");
        // The blocks are shared by many features, so they carry one common label and not the id of
        // the feature that caused them.
        EXPECT_EQ(writes_[i].feature_id, "new_game_foundation");
        EXPECT_EQ(writes_[i].expected.size(), writes_[i].replacement.size());
    }
    EXPECT_EQ(writes_[0].expected, synthetic_item("hook guard main_exe:0x8001e1b4", 8));
    // The first four bytes are the word 0x0801DA78, low byte first. Its 26-bit target 0x1DA78
    // times 4 is 0x769E0, and the upper address bits come from the hook's own region at
    // 0x80000000.
    EXPECT_EQ(writes_[0].replacement, (Bytes{0x78, 0xDA, 0x01, 0x08, 0x10, 0x00, 0x0E, 0x24}))
        << "j 0x800769e0 with addiu t6,zero,16 in the delay slot";
    // Cave, tail and found table go into space that must still be zero, so their guards are plain
    // zeros and need no release data.
    EXPECT_EQ(writes_[1].expected, Bytes(kCaveBytes, 0));
    EXPECT_EQ(writes_[2].expected, Bytes(kTailBytes, 0));
    EXPECT_EQ(writes_[4].expected, Bytes(kFoundTableBytes, 0));
}

TEST_F(NewGameTest, NothingEnabledOrNothingChangedWritesNothing)
{
    EXPECT_TRUE(run({}));
    EXPECT_TRUE(writes_.empty());
    EXPECT_TRUE(run({{"arvek_life_upgrades", false, {{"count", "99"}}}}));
    EXPECT_TRUE(writes_.empty()) << "a disabled feature's values are not read";
    // These two options only change how other features act. Alone they succeed, and not even the
    // hook, cave and tail are written.
    EXPECT_TRUE(run({{"mark_rescuees_only"}}));
    EXPECT_TRUE(writes_.empty());
    EXPECT_TRUE(run({{"found_rescuee_mark_status", true, {{"status", "dead"}}}}));
    EXPECT_TRUE(writes_.empty());
}

TEST_F(NewGameTest, IdentityCatalogueAndContractAreChecked)
{
    package_ = read(ManifestBuilder(new_game_manifest()).raw(""));
    // The manifest is parsed first and the version changed in memory, so it is the resolver's own
    // identity check that answers.
    package_.version = "1.4.1";
    expect_refused({{"part_01"}}, "Brolt New Game resolver package identity mismatch");

    std::string text = new_game_manifest().text();
    package_ = read_text(text + "\n[[feature]]\nid = \"part_25\"\nname = \"x\"\n");
    expect_refused({{"part_01"}}, "brolt.tweaks.new-game: trusted feature catalog mismatch");
    package_ = read(new_game_manifest());
    // The catalogue has to match exactly. The cases are one feature too many, one too few and one
    // listed twice, and each starts again from a fresh manifest.
    package_.features.pop_back();
    expect_refused({{"part_01"}}, "brolt.tweaks.new-game: trusted feature catalog mismatch");
    package_ = read(new_game_manifest());
    package_.features.push_back(package_.features.front());
    expect_refused({{"part_01"}}, "brolt.tweaks.new-game: trusted feature catalog mismatch");

    // The whole manifest contract holds: extra targets or patches are refused.
    package_ = read(ManifestBuilder(new_game_manifest()).target("SLUS-04417", kSyntheticDiscDigest));
    expect_refused({{"part_01"}}, "brolt.tweaks.new-game: trusted manifest contract mismatch");
}

TEST_F(NewGameTest, MissingReleaseGuardsRefuseWithoutWrites)
{
    release_["brolt.tweaks.new-game"]["hook guard main_exe:0x8001e1b4"] = "";
    expect_refused({{"life_tank_1"}}, "brolt.tweaks.new-game: release data missing: hook guard main_exe:0x8001e1b4");
    // Restores the hook guard before the intro guard is removed, so that the second refusal can
    // come only from the intro guard.
    fill_later_release_items(release_);
    release_["brolt.tweaks.new-game"]["intro armor guard main_exe:0x8001e164"] = "";
    expect_refused({{"intro_stage_armor", true, {{"armor", "none"}}}},
                   "brolt.tweaks.new-game: release data missing: intro armor guard main_exe:0x8001e164");
    EXPECT_TRUE(run({{"life_tank_1"}})) << "the intro guard is read only for the intro block";
}

TEST_F(NewGameTest, PartsAndItemsSetTheCaveAndMarkTheirRescuees)
{
    ASSERT_TRUE(run({{"part_10"}})) << errors_text();
    // Hook, cave, tail and found table; there is no intro block without its feature.
    ASSERT_EQ(writes_.size(), 4u);
    EXPECT_EQ(cave()[129], 0x80);
    // The table packs two slots into a byte, the even slot in the low half. Byte 2 with 0x02 is
    // therefore slot 4 carrying mark 2, the mark used when no status is chosen.
    EXPECT_EQ(found_table()[2], 0x02);
    ASSERT_TRUE(run({{"part_10"}, {"mark_rescuees_only"}})) << errors_text();
    EXPECT_EQ(cave(), cave_template()) << "marks only: no part granted";
    // The rescuee is still marked although the cave grants nothing, so the two results are
    // independent.
    EXPECT_EQ(found_table()[2], 0x02);
    ASSERT_TRUE(run({{"parts_life_up_3"}})) << errors_text();
    EXPECT_EQ(cave()[144], 0x04);
    // The value sits in the upper half of byte 20, which is the odd slot 2 * 20 + 1 = 41.
    EXPECT_EQ(found_table()[20], 0x20);
    ASSERT_TRUE(run({{"part_24"}, {"part_15"}, {"parts_energy_up_8"}, {"found_rescuee_mark_status", true,
                                                                       {{"status", "missing"}}}}))
        << errors_text();
    // Bytes 124 and 125 hold the upper half of the 32-bit parts word, low byte first; bytes 128
    // and 129 hold the lower half, where part_10 landed.
    EXPECT_EQ(cave()[125], 0x02);
    EXPECT_EQ(cave()[124], 0x10);
    EXPECT_EQ(cave()[160], 0x80);
    // Status missing changes the mark from 2 to 4 for each rescuee marked in this run.
    EXPECT_EQ(found_table()[61], 0x04) << "part_24, slot 122";
    EXPECT_EQ(found_table()[36], 0x04) << "part_15, slot 72";
    EXPECT_EQ(found_table()[62], 0x04) << "energy-up 8, slot 124";
}

TEST_F(NewGameTest, NoItemMarksFollowTheStatusAndLeaveItemSlotsClear)
{
    ASSERT_TRUE(run({{"mark_no_item_rescuees"}, {"found_rescuee_mark_status", true, {{"status", "missing"}}}}))
        << errors_text();
    const Bytes found = found_table();
    ASSERT_EQ(found.size(), 64u);
    const Bytes stock = layout_bytes(PartsLayout::stock);
    size_t marked = 0;
    for (size_t slot = 0; slot < 128; slot++) {
        const uint8_t nibble = (found[slot / 2] >> (slot % 2 ? 4 : 0)) & 0x0F;
        // A zero word in the layout is a slot without an item, and those are the slots this
        // feature marks.
        const bool item = KorvaneV4::BroltMods::load_word(stock, 4 * slot) != 0;
        EXPECT_EQ(nibble, item ? 0 : 4) << "slot " << slot;
        marked += nibble != 0;
    }
    // The stock layout fills 40 of the 128 slots, which leaves 88.
    EXPECT_EQ(marked, 88u);
    // A valid status alone succeeds and writes nothing, but an invalid one is refused even when
    // there is nothing to mark.
    for (const char *status : {"Dead", "MISSING", ""}) {
        SCOPED_TRACE(status);
        expect_refused({{"found_rescuee_mark_status", true, {{"status", status}}}},
                       "brolt.tweaks.new-game/found_rescuee_mark_status: status is outside the trusted domain");
    }
}

TEST_F(NewGameTest, AlternativeLayoutsAreRefusedUntilTheWholeTableIsKnown)
{
    // These names are recognised but turned down by the full resolver, while the unknown names
    // below fail as wrong values, hence the two messages.
    for (const char *mode : {"only_parts", "all_rescuees"}) {
        SCOPED_TRACE(mode);
        expect_refused({{"randomize_rescuee_parts", true, {{"mode", mode}}}},
                       "brolt.tweaks.new-game/randomize_rescuee_parts: this layout is not available yet");
    }
    for (const char *mode : {"Only_parts", ""}) {
        SCOPED_TRACE(mode);
        expect_refused({{"randomize_rescuee_parts", true, {{"mode", mode}}}},
                       "brolt.tweaks.new-game/randomize_rescuee_parts: mode is outside the trusted domain");
    }
}

// The layouts' own emission, through the step with layouts allowed.
class NewGameLayoutTest : public NewGameTest {
protected:
    // Does the work of run() for the rescuee part alone, starting from a clean template, outcome
    // and write list.
    bool step(const std::vector<FeatureChoice> &features)
    {
        cave_ = cave_template();
        outcome_ = RescueeOutcome();
        layout_writes_.clear();
        errors_.clear();
        // The argument true allows the alternative layouts. The writes are appended only if the
        // first call succeeded, so a failed step leaves layout_writes_ empty.
        return resolve_rescuee_items(package_, selection(features), true, cave_, outcome_, errors_) &&
               append_rescuee_writes(outcome_, layout_writes_, errors_);
    }
    Bytes cave_;
    RescueeOutcome outcome_;
    std::vector<KorvaneV4::ModResolution::Write> layout_writes_;
};

TEST_F(NewGameLayoutTest, LayoutsHoldEveryItemOnceAndWriteTheirFirst396Bytes)
{
    for (PartsLayout layout : {PartsLayout::stock, PartsLayout::only_parts, PartsLayout::all_rescuees}) {
        const Bytes bytes = layout_bytes(layout);
        std::map<uint32_t, int> items;
        for (size_t slot = 0; slot < 128; slot++)
            if (uint32_t word = KorvaneV4::BroltMods::load_word(bytes, 4 * slot))
                items[word]++;
        // The words 1 and 2 fill eight slots each and the other 24 words are the parts, so a
        // layout holds 8 + 8 + 24 = 40 items.
        EXPECT_EQ(items.size(), 26u);
        EXPECT_EQ(items[1], 8);
        EXPECT_EQ(items[2], 8);
    }
    ASSERT_TRUE(step({{"randomize_rescuee_parts", true, {{"mode", "all_rescuees"}}}})) << errors_text();
    ASSERT_EQ(layout_writes_.size(), 1u) << "no found table without marks";
    const auto &write = layout_writes_[0];
    EXPECT_EQ(write.address, kPartsTableAddress);
    const Bytes stock = synthetic_item("parts table guard main_exe:0x8006d674", 512);
    // A layout is 128 words or 512 bytes, but the write covers 396 bytes, which is slots 0 to 98.
    // Guard and replacement are cut at the same place so that their sizes agree.
    EXPECT_EQ(write.expected, Bytes(stock.begin(), stock.begin() + 396));
    const Bytes all = layout_bytes(PartsLayout::all_rescuees);
    EXPECT_EQ(write.replacement, Bytes(all.begin(), all.begin() + 396));
}

TEST_F(NewGameLayoutTest, RandomisedMarksFollowTheChosenLayout)
{
    ASSERT_TRUE(step({{"randomize_rescuee_parts", true, {{"mode", "all_rescuees"}}}, {"parts_life_up_1"}}))
        << errors_text();
    ASSERT_EQ(layout_writes_.size(), 2u);
    // The found table comes before the parts table when both are written. Without marks the parts
    // table moves up to index 0, as in the test above.
    EXPECT_EQ(layout_writes_[0].address, kFoundTableAddress);
    Bytes expected(64, 0);
    expected[2] = 0x20;  // slot 5, the layout's first life-up
    EXPECT_EQ(layout_writes_[0].replacement, expected);
    EXPECT_EQ(cave_[144], 0x01);

    ASSERT_TRUE(step({{"randomize_rescuee_parts", true, {{"mode", "all_rescuees"}}}, {"mark_no_item_rescuees"},
                      {"part_17"}}))
        << errors_text();
    // A reference into the write list, valid until the next step() clears it.
    const Bytes &found = layout_writes_[0].replacement;
    const Bytes layout = layout_bytes(PartsLayout::all_rescuees);
    size_t marked = 0;
    for (size_t slot = 0; slot < 128; slot++) {
        const uint8_t nibble = (found[slot / 2] >> (slot % 2 ? 4 : 0)) & 0x0F;
        const uint32_t word = KorvaneV4::BroltMods::load_word(layout, 4 * slot);
        // 0x400000 is the word of part_17, so its slot is marked along with the empty ones, here
        // with the default mark 2.
        EXPECT_EQ(nibble, word == 0 || word == 0x400000 ? 2 : 0) << "slot " << slot;
        marked += nibble != 0;
    }
    EXPECT_EQ(marked, 89u) << "88 empty slots and part_17 in slot 124";
    // The same word seen from the cave: bits 16 to 23 of 0x400000 are 0x40, and they are stored in
    // byte 124.
    EXPECT_EQ(cave_[124], 0x40);
}

}  // namespace
