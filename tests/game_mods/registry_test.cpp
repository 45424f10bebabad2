/* The builtin resolver registry as the product links it, and how the mod
** framework treats a builtin package's resolver. */
#include <gtest/gtest.h>

#include "game_mods/brolt_plugins.h"
#include "game_mods_fixture.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_registry.h"

namespace {

using namespace game_mods_fixture;
using KorvaneV4::ModPackage;
using KorvaneV4::ModPackageManager;

class ResolverRegistryTest : public GameModsTest {
protected:
    // Resolves `package` with feature "f" on, on the synthetic disc.
    KorvaneV4::ModResolution resolve_with(const ModPackage &package)
    {
        // A new manager per call holds one package and one selection, so errors in the result can
        // come from no other package. What does carry over between calls is the resolver registry.
        ModPackageManager manager;
        manager.packages[package.id][package.version] = package;
        manager.selections[package.id] = selection({{"f"}});
        return manager.resolve("SLUS-04417", "", kSyntheticDiscDigest);
    }
    ModPackage builtin_package(const std::string &id, const std::string &resolver_id)
    {
        // The id after "builtin:" is what the framework looks up in the registry when it resolves
        // the package.
        ManifestBuilder builder(id, "1.0.0", "builtin:" + resolver_id);
        builder.target("SLUS-04417", kSyntheticDiscDigest).feature("f");
        return read(builder);
    }
};

TEST_F(ResolverRegistryTest, ProductLinkRegistersEveryResolverAndBothPlugins)
{
    // Looking the ids up by name also catches a resolver whose registering code was dropped from
    // the link, which would otherwise show up only when a package needs it.
    for (const char *id : {"brolt-continuous-dash", "brolt-damage-rules", "brolt-general-foundations",
                           "brolt-ingame-options", "brolt-mach-dash", "brolt-new-game", "brolt-player-standalone",
                           "brolt.tweaks.hooks", "brolt-ivrel-techniques"}) {
        SCOPED_TRACE(id);
        EXPECT_NE(KorvaneV4::mod_find_builtin_resolver(id), nullptr);
    }
    for (const char *id : {"brolt.widescreen", "brolt.frame-interpolation"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(KorvaneV4::mod_plugin_registered(id));
    }
    // A second registration of a taken plugin id changes nothing.
    EXPECT_EQ(brolt_register_widescreen_plugin(), 0);
    EXPECT_EQ(brolt_register_frame_interpolation_plugin(), 0);
}

TEST_F(ResolverRegistryTest, KeepsTheFirstRegistrationAndRefusesInvalidIds)
{
    // Both resolvers refuse with their own word, so the error text in the resolution tells which
    // of the two ran.
    const auto first = [](const ModPackage &, const KorvaneV4::ModSelection &, const KorvaneV4::ModBuiltinResolverContext &,
                          std::vector<KorvaneV4::ModResolution::Write> &, std::vector<std::string> &errors) {
        errors.push_back("first");
        return false;
    };
    const auto second = [](const ModPackage &, const KorvaneV4::ModSelection &,
                           const KorvaneV4::ModBuiltinResolverContext &, std::vector<KorvaneV4::ModResolution::Write> &,
                           std::vector<std::string> &errors) {
        errors.push_back("second");
        return false;
    };
    // The registry is never cleared: a shuffled rerun finds the id taken.
    KorvaneV4::mod_register_builtin_resolver("game-mods-test.first-wins", first);
    // This result can be asserted on a rerun as well, since the id is taken by then in either
    // case.
    EXPECT_FALSE(KorvaneV4::mod_register_builtin_resolver("game-mods-test.first-wins", second));
    const ModPackage package = builtin_package("pkg.first", "game-mods-test.first-wins");
    // The single error also shows that the framework adds no message of its own when a refusing
    // resolver has given one.
    EXPECT_EQ(resolve_with(package).errors, std::vector<std::string>{"first"});

    // Refused are an upper-case letter, a dot at either end, an empty id and one of 97 characters.
    // The lookup afterwards checks that a refused id left no entry behind.
    const std::string too_long(97, 'a');
    for (const std::string &id : {std::string("Bad"), std::string(".x"), std::string("x."), std::string(), too_long}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(KorvaneV4::mod_register_builtin_resolver(id, first));
        EXPECT_EQ(KorvaneV4::mod_find_builtin_resolver(id), nullptr);
    }
    // The id is well formed here, so the refusal is due to the empty resolver.
    EXPECT_FALSE(KorvaneV4::mod_register_builtin_resolver("game-mods-test.empty", {}));
}

TEST_F(ResolverRegistryTest, NamesAnUnregisteredResolverAndASilentRefusal)
{
    // The missing resolver is found out at resolve time: the package itself reads without trouble,
    // and the message names both the package and the id.
    const KorvaneV4::ModResolution missing = resolve_with(builtin_package("pkg.missing", "game-mods-test-absent"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.errors, std::vector<std::string>{"pkg.missing: built-in resolver is unavailable: game-mods-test-absent"});

    // The result isn't checked, because a repeated run in the same process finds the id already
    // registered.
    KorvaneV4::mod_register_builtin_resolver(
        "game-mods-test-silent", [](const ModPackage &, const KorvaneV4::ModSelection &,
                                    const KorvaneV4::ModBuiltinResolverContext &,
                                    std::vector<KorvaneV4::ModResolution::Write> &, std::vector<std::string> &) {
            return false;
        });
    const KorvaneV4::ModResolution silent = resolve_with(builtin_package("pkg.silent", "game-mods-test-silent"));
    EXPECT_FALSE(silent.ok);
    // A resolver that returns false without a reason still yields an error, supplied by the
    // framework under the package's id.
    EXPECT_EQ(silent.errors, std::vector<std::string>{"pkg.silent: built-in resolver failed"});
}

}  // namespace
