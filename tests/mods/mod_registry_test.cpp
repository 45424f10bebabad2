// The registries of native mod code: plugins with their two slots, built-in
// resolvers and function-entry plugins, through the C++ and C entry points.
#include "mods/mod_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KorvaneV4;

namespace {

// The registered functions are plain functions with no captured state, so they report through this
// shared list. Its order is the order of the calls, which the tests compare directly.
std::vector<std::string> g_calls;

void first_pgxp() { g_calls.push_back("first"); }
void second_pgxp() { g_calls.push_back("second"); }
void vblank_pgxp() { g_calls.push_back("vblank"); }
// The pc is logged in decimal, so 0x80010000 appears as "a@2147549184"; expected strings must be
// built with std::to_string too.
void entry_a(CPUState *, uint32_t pc) { g_calls.push_back("a@" + std::to_string(pc)); }
void entry_b(CPUState *, uint32_t pc) { g_calls.push_back("b@" + std::to_string(pc)); }

// Reports success without adding a write: the registry tests need a callable to store, not a
// resolution.
bool no_writes(const ModPackage &, const ModSelection &, const ModBuiltinResolverContext &,
               std::vector<ModResolution::Write> &, std::vector<std::string> &)
{
    return true;
}

// Registrations outlive a single test and the first one wins, so a leftover "psx.pgxp" would make
// the next test's registration fail. Clearing on both sides also keeps these entries away from
// other fixtures in the same process.
class ModRegistry : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
        mod_clear_function_entry_plugins_for_tests();
        g_calls.clear();
    }
};

}  // namespace

TEST_F(ModRegistry, FirstRegistrationOfAnIdentifierWinsAndIsTheOneInvoked)
{
    EXPECT_TRUE(mod_register_activation_plugin("psx.pgxp", first_pgxp));
    EXPECT_FALSE(mod_register_activation_plugin("psx.pgxp", second_pgxp));
    // The C entry point shares the registry with the C++ one: it sees the taken identifier and
    // answers 0 where the other answers false.
    EXPECT_EQ(psx_mod_register_activation_plugin("psx.pgxp", second_pgxp), 0);
    mod_invoke_activation_plugin("psx.pgxp");
    EXPECT_EQ(g_calls, std::vector<std::string>{"first"});
}

TEST_F(ModRegistry, IdentifiersBreakingTheRuleAreRefusedEverywhere)
{
    // Exactly 96 characters is the longest accepted identifier; the row with one more "a" has 97
    // and is refused.
    const std::string longest(96, 'a');
    struct Case {
        std::string id;
        bool accepted;
    } cases[] = {
        {"Psx.pgxp", false}, {".pgxp", false}, {"pgxp.", false}, {"", false},
        {longest + "a", false}, {"psx pgxp", false}, {longest, true}, {"a-b_c.9", true},
    };
    // Each accepted identifier goes through three registrations in a row. All succeed because
    // activation and vblank are separate slots and resolvers are kept apart from plugins.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(mod_register_activation_plugin(c.id, first_pgxp), c.accepted);
        EXPECT_EQ(mod_register_vblank_plugin(c.id, vblank_pgxp), c.accepted);
        EXPECT_EQ(mod_register_builtin_resolver(c.id, no_writes), c.accepted);
        EXPECT_EQ(mod_plugin_registered(c.id), c.accepted);
    }
    EXPECT_EQ(psx_mod_register_activation_plugin(nullptr, first_pgxp), 0);
    EXPECT_EQ(psx_mod_register_vblank_plugin(nullptr, vblank_pgxp), 0);
    // The identifiers here are well formed, so only the missing callable can cause the refusal.
    // The last check shows that a refused registration leaves no empty entry behind.
    EXPECT_FALSE(mod_register_activation_plugin("null.function", nullptr));
    EXPECT_FALSE(mod_register_builtin_resolver("empty.callable", ModBuiltinResolver{}));
    EXPECT_FALSE(mod_plugin_registered("null.function"));
}

TEST_F(ModRegistry, OneIdentifierHoldsAnActivationAndAVblankFunction)
{
    EXPECT_EQ(psx_mod_register_vblank_plugin("psx.pgxp", vblank_pgxp), 1);
    EXPECT_TRUE(mod_plugin_registered("psx.pgxp"));
    mod_invoke_activation_plugin("psx.pgxp");  // empty slot: nothing
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(psx_mod_register_activation_plugin("psx.pgxp", first_pgxp), 1);
    // The activation slot was filled after the vblank slot, yet this slot still holds vblank_pgxp.
    // The final call list would show "second" if the refusal had replaced it.
    EXPECT_FALSE(mod_register_vblank_plugin("psx.pgxp", second_pgxp));
    mod_invoke_activation_plugin("psx.pgxp");
    mod_invoke_vblank_plugin("psx.pgxp");
    mod_invoke_vblank_plugin("psx.absent");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"first", "vblank"}));
}

TEST_F(ModRegistry, BuiltinResolversAreFoundByExactIdentifierAndNeverReplaced)
{
    EXPECT_TRUE(mod_register_builtin_resolver("game.tweaks", no_writes));
    // Even the same callable is refused a second time: the identifier alone decides.
    EXPECT_FALSE(mod_register_builtin_resolver("game.tweaks", no_writes));
    EXPECT_NE(mod_find_builtin_resolver("game.tweaks"), nullptr);
    EXPECT_EQ(mod_find_builtin_resolver("game.tweak"), nullptr);
    mod_clear_builtin_resolvers_for_tests();
    EXPECT_EQ(mod_find_builtin_resolver("game.tweaks"), nullptr);
}

// The key is the pair of identifier and address. Registering "a" at 0x80010000 again fails even
// with another function, while "a" at 0x80020000 is a new row.
TEST_F(ModRegistry, FunctionEntryRowsRefuseEmptyPartsAndRepeatedPairs)
{
    EXPECT_EQ(psx_mod_register_function_entry_plugin("a", 0, entry_a), 0);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("a", 0x80010000u, nullptr), 0);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("", 0x80010000u, entry_a), 0);
    EXPECT_EQ(psx_mod_register_function_entry_plugin(nullptr, 0x80010000u, entry_a), 0);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("a", 0x80010000u, entry_a), 1);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("a", 0x80010000u, entry_b), 0);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("a", 0x80020000u, entry_a), 1);
}

// Registering "b" before "a" tells registration order apart from sorting by identifier. The kseg1
// address names the same physical memory as kseg0 but must not match, so no address folding
// happens here, and a null CPU state calls nothing.
TEST_F(ModRegistry, FunctionEntryCallsEveryRowOfThatExactPcInRegistrationOrder)
{
    const uint32_t kseg0 = 0x80010000u;
    const uint32_t kseg1 = 0xA0010000u;
    ASSERT_EQ(psx_mod_register_function_entry_plugin("b", kseg0, entry_b), 1);
    ASSERT_EQ(psx_mod_register_function_entry_plugin("a", kseg0, entry_a), 1);
    ASSERT_EQ(psx_mod_register_function_entry_plugin("a", 0x80020000u, entry_a), 1);
    CPUState cpu{};
    psx_mod_function_entry(&cpu, kseg1);
    psx_mod_function_entry(nullptr, kseg0);
    EXPECT_TRUE(g_calls.empty());
    psx_mod_function_entry(&cpu, kseg0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"b@" + std::to_string(kseg0), "a@" + std::to_string(kseg0)}));
}
