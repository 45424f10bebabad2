// The ivrel-techniques resolver: its contract, the seven options' domains,
// the combinations it accepts (against the rules written out here once
// more), and the writes of accepted states against synthetic release
// tables, with and without the retranslated text of "brolt.tweaks.native".
#include "brolt_later_manifests.h"
#include "game_mods/brolt_ivrel_techniques.h"
#include "mods/mod_registry.h"

namespace {

using namespace game_mods_fixture;
using KorvaneV4::ModResolution;

// Checks which option combinations the resolver registered as brolt-ivrel-techniques accepts and
// which bytes it writes for them. A Choice holds one state, mostly as list indexes; values() turns
// it into selection strings, text() into the wording expected in a refusal, and kept() says
// independently whether it must be accepted. IvrelTest::run() passes the strings to the resolver
// and leaves writes_ and errors_ to be read until the next run. Tests of particular writes pick
// states that kept() allows, then check addresses, order and single bytes.
const std::vector<std::string> kAInputs = {"stock", "down_special", "up_special"};
const std::vector<std::string> kAModes = {"stock", "press_back", "hold_release"};
const std::vector<std::string> kBInputs = {"stock", "up_special", "up_attack", "air_special"};
const std::vector<std::string> kSidearmA = {"stock", "like_arvek", "down_special", "up_burst"};
// The numbers error messages use for the entries of kSidearmA, in the same order. They skip 3, so
// "down_special" at index 2 prints as 4 and the index plus one would be wrong. The two arrays must
// stay the same length.
constexpr int kSidearmACodes[] = {1, 2, 4, 5};

// One state of the seven options. The size_t fields are indexes into the lists above, where 0 is
// "stock", so a default Choice is the stock state: B on the ground with 3 repetitions.
struct Choice {
    size_t a_input = 0, a_mode = 0, b_input = 0;
    bool air = false;
    int reps = 3;
    size_t sidearm_a = 0;
    bool sidearm_b = false;

    std::map<std::string, std::string> values() const
    {
        return {{"technique_a_input", kAInputs[a_input]},
                {"technique_a_mode", kAModes[a_mode]},
                {"technique_b_input", kBInputs[b_input]},
                {"technique_b_air_mode", air ? "true" : "false"},
                {"technique_b_reps", std::to_string(reps)},
                {"sidearm_a_activation", kSidearmA[sidearm_a]},
                {"sidearm_b_like_arvek", sidearm_b ? "true" : "false"}};
    }
    // Has to match the resolver's message letter for letter, including the order of the options.
    // The input and mode choices print as index plus one, so a_input 2 reads
    // "technique_a_input=3".
    std::string text() const
    {
        return "technique_a_input=" + std::to_string(a_input + 1) + ", technique_a_mode=" +
               std::to_string(a_mode + 1) + ", technique_b_input=" + std::to_string(b_input + 1) +
               ", technique_b_air_mode=" + (air ? "true" : "false") + ", technique_b_reps=" + std::to_string(reps) +
               ", sidearm_a=" + std::to_string(kSidearmACodes[sidearm_a]) +
               ", sidearm_b_like_arvek=" + (sidearm_b ? "true" : "false");
    }
    // The combinations the game's tweak code keeps as they are.
    bool kept() const
    {
        // a_mode is not consulted below, so each of its three values is allowed wherever the rest
        // of the state is.
        const bool a_down = a_input == 1, a_up = a_input == 2;
        const bool b_stock = b_input == 0, b_up_special = b_input == 1, b_up_attack = b_input == 2;
        // On the ground the repetitions stay at 3 and B's input follows from A's: up_special when
        // A is on down_special, otherwise stock. Sidearm A may take down_special only if A has it
        // too, and moving A at all needs sidearm B on. So a_input 1, b_input 1, sidearm_a 2 with
        // sidearm B on is kept; with sidearm B off it is not.
        if (!air)
            return reps == 3 && b_input == (a_down ? 1u : 0u) && (sidearm_a != 2 || a_down) &&
                   (sidearm_b || !(a_down || a_up));
        // From here on B is in air mode, where neither the repetitions nor sidearm A are
        // restricted. With A on down_special, B must leave stock, and up_special also needs
        // sidearm B.
        if (a_down)
            return !b_stock && (!b_up_special || sidearm_b);
        // With A on up_special, B cannot use that input as well, and sidearm B is needed whatever
        // B uses.
        if (a_up)
            return !b_up_special && sidearm_b;
        // With A at stock, up_attack is the input B may not take; up_special again depends on
        // sidearm B.
        return !b_up_attack && (!b_up_special || sidearm_b);
    }
};

// Tests may alter package_ or release_ between runs, because run() hands the resolver package_ as
// it stands at that moment.
class IvrelTest : public GameModsTest {
protected:
    void SetUp() override
    {
        GameModsTest::SetUp();
        fill_later_release_items(release_);
        package_ = read(ivrel_manifest());
    }
    // `values` go to the package's single feature. With `enabled` false they are still passed
    // along, which lets a test see what the resolver checks on a disabled feature.
    bool run(const std::map<std::string, std::string> &values, bool retranslation = false, bool enabled = true)
    {
        writes_.clear();
        errors_.clear();
        const KorvaneV4::ModSelection choice = selection({{"ivrel_techniques", enabled, values}});
        std::map<std::string, const KorvaneV4::ModPackage *> packages = {{package_.id, &package_}};
        std::map<std::string, KorvaneV4::ModSelection> selections = {{package_.id, choice}};
        if (retranslation) {
            packages["brolt.tweaks.native"] = &package_;  // only its presence is read
            selections["brolt.tweaks.native"] = selection({{"retranslation"}});
        }
        const KorvaneV4::ModBuiltinResolverContext context{packages, selections};
        const KorvaneV4::ModBuiltinResolver *resolver = KorvaneV4::mod_find_builtin_resolver("brolt-ivrel-techniques");
        EXPECT_NE(resolver, nullptr);
        return resolver && (*resolver)(package_, choice, context, writes_, errors_);
    }
    // Gives the first write at the address, or null when there is none. The pointer leads into
    // writes_, so it is good until the next run().
    const ModResolution::Write *write_at(uint64_t address) const
    {
        for (const auto &write : writes_)
            if (write.address == address)
                return &write;
        return nullptr;
    }
    // Runs with the feature on and without the retranslation. The message is compared whole, so a
    // second error would fail the check too.
    void expect_refused(const std::map<std::string, std::string> &values, const std::string &message)
    {
        EXPECT_FALSE(run(values));
        EXPECT_EQ(errors_text(), "brolt.tweaks.ivrel-techniques: " + message);
        EXPECT_TRUE(writes_.empty());
    }

    KorvaneV4::ModPackage package_;
};

// Matches disc addresses 0x1A210000 to 0x1A21FFFF, such as 0x1A21FC58; the technique writes at
// 0x19C8xxxx fall outside.
bool hint_write(const ModResolution::Write &write)
{
    return write.target == KorvaneV4::ModPatchTarget::disc_user && (write.address >> 16) == 0x1A21;
}

TEST_F(IvrelTest, AcceptsExactlyTheCombinationsTheRulesKeep)
{
    size_t accepted = 0, refused = 0;
    Choice c;
    // Goes through 3 * 3 * 4 * 2 * 5 * 4 * 2 = 2880 states. The repetition counts include both
    // ends of the range, 1 and 255, and the 3 that ground states require.
    for (c.a_input = 0; c.a_input < 3; c.a_input++)
        for (c.a_mode = 0; c.a_mode < 3; c.a_mode++)
            for (c.b_input = 0; c.b_input < 4; c.b_input++)
                for (int air = 0; air < 2; air++)
                    for (int reps : {1, 2, 3, 4, 255})
                        for (c.sidearm_a = 0; c.sidearm_a < 4; c.sidearm_a++)
                            for (int sidearm_b = 0; sidearm_b < 2; sidearm_b++) {
                                c.air = air, c.reps = reps, c.sidearm_b = sidearm_b;
                                SCOPED_TRACE(c.text());
                                const bool ok = run(c.values());
                                ASSERT_EQ(ok, c.kept()) << errors_text();
                                if (ok) {
                                    accepted++;
                                    for (const auto &write : writes_) {
                                        EXPECT_FALSE(hint_write(write)) << "no hints without the native package";
                                        EXPECT_EQ(write.expected.size(), write.replacement.size());
                                        EXPECT_EQ(write.feature_id, "ivrel_techniques");
                                        // The first and the last byte must fall into the same
                                        // 2048-byte block, so a longer change has to be split
                                        // where a block ends.
                                        if (write.target == KorvaneV4::ModPatchTarget::disc_user) {
                                            EXPECT_EQ(write.address / 2048,
                                                      (write.address + write.expected.size() - 1) / 2048)
                                                << "a disc write stays in its sector";
                                        }
                                    }
                                } else {
                                    refused++;
                                    ASSERT_EQ(errors_.size(), 1u);
                                    // Checks the requested half of the message; the normalised
                                    // half is covered by the next test for one state.
                                    EXPECT_NE(errors_[0].find("requested {" + c.text() + "} normalized to {"),
                                              std::string::npos)
                                        << errors_[0];
                                }
                            }
    // Keeps the loop from passing on one outcome alone. By the rules in kept() 819 states are
    // accepted, 39 on the ground and 780 in the air, and 2061 are refused.
    EXPECT_GT(accepted, 100u);
    EXPECT_GT(refused, 100u);
}

TEST_F(IvrelTest, ARefusedCombinationNamesTheRequestedStateThenTheNormalisedOne)
{
    Choice c;
    ASSERT_TRUE(run(c.values())) << errors_text();
    EXPECT_TRUE(writes_.empty()) << "all stock, B on the ground, 3 repetitions";
    // Four repetitions are not kept on the ground, and the resolver's normal form puts them back
    // to 3, which makes it equal to a default Choice.
    c.reps = 4;
    Choice normal;
    expect_refused(c.values(), "Ivrel Techniques option combination would be silently rewritten by Brolt Tweaks; "
                               "requested {" + c.text() + "} normalized to {" + normal.text() + "}");
}

TEST_F(IvrelTest, OptionValuesOutsideTheirDomainsAreRefused)
{
    const Choice c;
    // Starts from the stock strings and sets one key. A key that is not there yet, such as
    // "bogus", is added beside the seven real ones.
    const auto with = [&](const std::string &key, const std::string &value) {
        auto values = c.values();
        values[key] = value;
        return values;
    };
    for (const char *text : {"True", "1", ""}) {
        SCOPED_TRACE(text);
        expect_refused(with("sidearm_b_like_arvek", text), "boolean option is outside the trusted domain");
    }
    // The text must be plain digits with a value from 1 to 255: a plus sign, a leading blank or
    // trailing letters are refused, as is a number too large for an int.
    for (const char *text : {"-", "3x", " 3", "+3", "99999999999", "0", "-0", "256", "300", "1000"}) {
        SCOPED_TRACE(text);
        auto values = with("technique_b_reps", text);
        // Ground states allow 3 repetitions only, so air mode is turned on to leave the number
        // itself as the sole reason for a refusal.
        values["technique_b_air_mode"] = "true";
        expect_refused(values, "integer option is outside the trusted domain");
    }
    expect_refused(with("technique_a_mode", "Press_back"), "choice option is outside the trusted domain");
    // Keys are case-sensitive. The correctly spelt key is still present, so it is the extra one
    // that gets refused.
    expect_refused(with("Technique_a_mode", "stock"), "unknown selected option Technique_a_mode");
    EXPECT_TRUE(run(with("technique_b_reps", "-03"), false, false)) << "a disabled feature's values are not read";
    EXPECT_FALSE(run(with("bogus", "1"), false, false)) << "but its keys are";
}

TEST_F(IvrelTest, ContractAndInventoryAreChecked)
{
    // Changes the package after it was read, so the resolver has to compare the contents itself
    // and cannot lean on the manifest reader.
    package_.version = "1.0.1";
    expect_refused({}, "trusted manifest contract mismatch");
    package_ = read(ManifestBuilder(ivrel_manifest()).target("SLUS-04417", kSyntheticDiscDigest));
    expect_refused({}, "trusted manifest contract mismatch");
    // Read afresh so that the missing option is the one difference; it has an error of its own,
    // apart from the contract's.
    package_ = read(ivrel_manifest());
    package_.options.pop_back();
    expect_refused({}, "trusted feature inventory mismatch");
}

TEST_F(IvrelTest, TechniqueWritesCarryTheirMasksBranchAndRepetitionLimit)
{
    Choice c;
    // Sidearm B is on because a ground state with A moved is refused without it.
    c.a_input = 2, c.sidearm_b = true;  // up_special on the ground
    ASSERT_TRUE(run(c.values())) << errors_text();
    ASSERT_FALSE(writes_.empty());
    EXPECT_EQ(writes_[0].address, 0x19C84C94u);
    // Equal bytes on both sides change nothing on the disc, but the write still states what must
    // be there.
    EXPECT_EQ(writes_[0].replacement, writes_[0].expected) << "the first mask is only guarded";
    EXPECT_EQ(writes_[1].replacement[0], 0x20);

    c = Choice();
    c.air = true;
    // Each tuple is B's input, the repetitions, the byte at 48, the opcode and the byte at 60. A
    // last value of -1 means that byte stays as the release block has it.
    for (auto [b_input, reps, mask1, opcode, mask2] :
         {std::tuple{0u, 12, 0x08, 0x04u, 0x20}, std::tuple{3u, 255, 0x04, 0x05u, -1}, std::tuple{1u, 7, 0x04, 0x04u, 0x20}}) {
        // Of the three inputs tried, up_special is the one that needs sidearm B while A is stock.
        c.b_input = b_input, c.reps = reps, c.sidearm_b = b_input == 1;
        SCOPED_TRACE(c.text());
        ASSERT_TRUE(run(c.values())) << errors_text();
        const auto *handler = write_at(0x19C84D78);
        ASSERT_NE(handler, nullptr);
        const Bytes built = synthetic_item("air handler disc_user:0x19c84d78+228", 228);
        EXPECT_EQ(handler->expected, synthetic_item("stock disc_user:0x19c84d78+228", 228));
        // Bytes 72 and 73 hold the limit as a little-endian halfword. It stops at 255, so the high
        // byte stays 0.
        EXPECT_EQ(handler->replacement[72], reps);
        EXPECT_EQ(handler->replacement[73], 0);
        EXPECT_EQ(handler->replacement[48], mask1);
        // Byte 59 is the top byte of the little-endian instruction word at 56, and its upper six
        // bits are the opcode: 0x04 is beq and 0x05 is bne.
        EXPECT_EQ(handler->replacement[59] >> 2, opcode);
        EXPECT_EQ(handler->replacement[60], mask2 < 0 ? built[60] : mask2);
        ASSERT_NE(write_at(0x8003B3C0), nullptr);
        ASSERT_NE(write_at(0x8003CDB8), nullptr);
    }
}

TEST_F(IvrelTest, TechniqueAModeWritesMeetAtASectorBoundary)
{
    for (size_t a_input : {0u, 1u, 2u}) {
        for (size_t mode : {1u, 2u}) {
            Choice c;
            // B on air_special in air mode is kept with each of the three A inputs, as long as
            // sidearm B is on for up_special, so one setup serves the whole loop.
            c.a_input = a_input, c.a_mode = mode, c.air = true, c.b_input = 3, c.sidearm_b = a_input != 0;
            SCOPED_TRACE(c.text());
            ASSERT_TRUE(run(c.values())) << errors_text();
            const auto *head = write_at(0x19C877B0);
            const auto *tail = write_at(0x19C87800);
            ASSERT_NE(head, nullptr);
            ASSERT_NE(tail, nullptr);
            // One continuous change is given as two writes that meet at 0x19C87800, a multiple of
            // 2048, so that neither crosses a sector.
            EXPECT_EQ(head->address + head->replacement.size(), tail->address);
            EXPECT_EQ(tail->address % 2048, 0u);
            EXPECT_EQ(tail->replacement.size(), 48u);
            EXPECT_EQ(write_at(0x8007A840) != nullptr, mode == 1) << "the press-back helper";
            if (mode == 2) {
                // In hold_release mode this byte depends on which input triggers technique A.
                EXPECT_EQ(head->replacement[24], a_input == 0 ? 0x14 : a_input == 1 ? 0x28 : 0x24);
            }
        }
    }
}

TEST_F(IvrelTest, SidearmWritesFollowTheActivationOrder)
{
    // Keyed by the index into kSidearmA; stock, index 0, has no entry. The order is part of the
    // check: the write at 0x80079F30 comes last for index 1 but in the middle for 2 and 3.
    const std::map<size_t, std::vector<uint64_t>> orders = {
        {1, {0x8003F78C, 0x80076324, 0x80045FA0, 0x80046000, 0x80045828, 0x80045518, 0x19C866F0, 0x19C874DC,
             0x80079F30}},
        {2, {0x8003F78C, 0x80076324, 0x19C866F0, 0x80079F30, 0x80045F84, 0x80046000, 0x80045828, 0x80045518}},
        {3, {0x8003F78C, 0x80076324, 0x19C84E80, 0x19C874DC, 0x80079F30, 0x80045F84, 0x80046000, 0x80045828,
             0x80045518}}};
    for (const auto &[sidearm, order] : orders) {
        Choice c;
        // A on down_special is the one ground state that allows sidearm A all of its values, and
        // it requires B on up_special and sidearm B on.
        c.a_input = 1, c.b_input = 1, c.sidearm_b = true, c.sidearm_a = sidearm;
        SCOPED_TRACE(c.text());
        ASSERT_TRUE(run(c.values())) << errors_text();
        // Technique A's two masks and technique B's two come first, sidearm B last.
        ASSERT_EQ(writes_.size(), 4 + order.size() + 2);
        for (size_t i = 0; i < order.size(); i++)
            EXPECT_EQ(writes_[4 + i].address, order[i]) << i;
        EXPECT_EQ(writes_.back().address, 0x8004397Cu);
        EXPECT_EQ(writes_.back().replacement, Bytes(4, 0));
        EXPECT_EQ(write_at(0x80079F30)->expected, Bytes(36, 0)) << "a cave over zeros";
    }
}

TEST_F(IvrelTest, HintsAreWrittenOnlyWithTheRetranslationOn)
{
    Choice c;
    c.a_input = 1, c.b_input = 2, c.air = true, c.reps = 5, c.sidearm_a = 2, c.sidearm_b = true;
    ASSERT_TRUE(run(c.values(), true)) << errors_text();
    // Pointers into writes_, which is why every check on them stands before the second run()
    // below.
    std::vector<const ModResolution::Write *> hints;
    for (const auto &write : writes_)
        if (hint_write(write))
            hints.push_back(&write);
    // The hints come in the resolver's order, which is not by address: the one at 0x1A21F794 is
    // lowest and stands last.
    ASSERT_EQ(hints.size(), 4u);
    EXPECT_EQ(hints[0]->address, 0x1A21FC58u);
    EXPECT_EQ(hex(hints[0]->replacement), "00F8F0F200FAFBF200FD05F2");
    EXPECT_EQ(hints[1]->address, 0x1A21FCA0u);
    EXPECT_EQ(hex(hints[1]->replacement), "00F9F0F200FAFBF200FB05F2");
    EXPECT_EQ(hints[2]->address, 0x1A21FA7Cu);
    EXPECT_EQ(hex(hints[2]->replacement), "00F8F0F200FAFBF200FD05F2");
    EXPECT_EQ(hints[3]->address, 0x1A21F794u);
    EXPECT_EQ(hints[3]->replacement.size(), 108u);
    // 0x1A21F794 + 108 = 0x1A21F800, a multiple of 2048, so one more byte would spill into the
    // next sector.
    EXPECT_EQ((hints[3]->address + 108) % 2048, 0u) << "ends at its sector's end";
    // The same choice without the native package still succeeds; it just loses the hint writes.
    ASSERT_TRUE(run(c.values(), false)) << errors_text();
    for (const auto &write : writes_)
        EXPECT_FALSE(hint_write(write));
}

TEST_F(IvrelTest, AMissingReleaseItemRefusesWithoutWrites)
{
    release_["brolt.tweaks.ivrel-techniques"]["air handler disc_user:0x19c84d78+228"] = "";
    Choice c;
    // An air state is needed because its handler write takes its 228 bytes from this item.
    c.air = true;
    expect_refused(c.values(), "release data missing: air handler disc_user:0x19c84d78+228");
}

}  // namespace
