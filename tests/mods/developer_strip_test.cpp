// Developer-channel stripping: what goes with a developer feature, what
// stays, and when nothing is left.
#include "mods/mod_package.h"

#include <gtest/gtest.h>

#include "manifest_fixture.h"
#include "temp_cwd.h"

using namespace KorvaneV4;
using namespace manifest_fixture;

namespace {

// Two features, `keep` and `dev`, each owning one of everything a feature
// can own; `dev` has the given channel.
ModPackage two_features(const char *dev_channel)
{
    // The overlay tables below carry the digest of these files, so both must be on disk before
    // sha256sum_of runs in the second loop.
    write_file("pkg/a.bin", "a");
    write_file("pkg/b.bin", "b");
    std::string tables;
    for (const std::string feature : {"keep", "dev"}) {
        tables += "[[feature]]\nid = \"" + feature + "\"\nname = \"N\"\n";
        if (feature == "dev")
            tables += std::string("channel = \"") + dev_channel + "\"\n";
    }
    // A second loop keeps both feature tables ahead of the tables that name them. Items of `keep`
    // are written before those of `dev`, so the options come out as keep x, keep y, dev x, dev y.
    for (const std::string feature : {"keep", "dev"}) {
        const std::string file = feature == "keep" ? "a.bin" : "b.bin";
        const std::string digest = sha256sum_of("pkg/" + file);
        const std::string f = "feature = \"" + feature + "\"\n";
        tables += "[[option]]\n" + f + "id = \"x\"\nlabel = \"X\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 0\n";
        tables += "[[option]]\n" + f + "id = \"y\"\nlabel = \"Y\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 0\n";
        tables += "[[resource]]\n" + f + "id = \"r\"\nlabel = \"R\"\n";
        // The constraint names two options, which is why a feature gets both x and y.
        tables += "[[constraint]]\n" + f +
                  "kind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"x\", \"y\"]\n";
        // Both features patch the same address with the same bytes and overlay the same disc
        // offset, so the owner's name is what tells their patches apart, and the file is what
        // tells their overlays apart.
        tables +=
            "[[patch]]\n" + f + "target = \"main_exe\"\naddress = 0x80010000\nexpected = \"00\"\nreplace = \"01\"\n";
        tables += "[[overlay]]\n" + f + "target = \"disc_user\"\noffset = 0\nfile = \"" + file + "\"\nsha256 = \"" +
                  digest + "\"\n";
        tables += "[[plugin]]\n" + f + "id = \"p\"\n";
    }
    // A kept feature's references to the removed one stay as they are.
    tables += "[[constraint]]\nfeature = \"keep\"\nkind = \"requires_feature\"\nrequires_feature = \"dev\"\n";
    return read_accepted(manifest(6, "", tables, "disc_sha256 = \"" + std::string(64, 'd') + "\"\n"));
}

}  // namespace

TEST(ModDeveloperStrip, LeavesAPackageWithoutDeveloperFeaturesAsItIs)
{
    TempCwd cwd;
    ModPackage package = two_features("experimental");
    // Without both features present at the start, the equal counts below would prove nothing.
    ASSERT_EQ(package.features.size(), 2u);
    // The strip edits the package in place, so the counts to compare with are taken from a copy
    // made beforehand.
    const ModPackage before = package;
    // True means that something is left, not that something was removed: nothing goes here and the
    // result is still true.
    EXPECT_TRUE(strip_developer_features(package));
    EXPECT_EQ(package.features.size(), 2u);
    EXPECT_EQ(package.options.size(), before.options.size());
    EXPECT_EQ(package.constraints.size(), before.constraints.size());
    EXPECT_EQ(package.patches.size(), before.patches.size());
    EXPECT_EQ(package.overlays.size(), before.overlays.size());
    EXPECT_EQ(package.plugins.size(), before.plugins.size());
    EXPECT_EQ(package.resources.size(), before.resources.size());
}

TEST(ModDeveloperStrip, RemovesADeveloperFeatureWithEverythingItOwns)
{
    TempCwd cwd;
    ModPackage package = two_features("developer");
    ASSERT_EQ(package.options.size(), 4u);
    EXPECT_TRUE(strip_developer_features(package));
    ASSERT_EQ(package.features.size(), 1u);
    EXPECT_EQ(package.features[0].id, "keep");
    // Generic, because options, resources, constraints, patches and plugins are different types
    // that share a `feature` member. An empty list passes too, so a size check stands beside each
    // use.
    const auto all_kept = [](const auto &items) {
        for (const auto &item : items)
            if (item.feature != "keep")
                return false;
        return true;
    };
    EXPECT_EQ(package.options.size(), 2u);
    EXPECT_TRUE(all_kept(package.options));
    EXPECT_EQ(package.options[1].id, "y");  // order kept
    EXPECT_EQ(package.resources.size(), 1u);
    EXPECT_TRUE(all_kept(package.resources));
    // Three constraints went in: the ordering rule of `keep`, the same rule of `dev`, and the
    // requirement of `keep` on `dev`. Ownership decides, not what a constraint refers to, so two
    // remain and the second still names the removed feature.
    ASSERT_EQ(package.constraints.size(), 2u);
    EXPECT_TRUE(all_kept(package.constraints));
    EXPECT_EQ(package.constraints[1].requires_feature, "dev");
    EXPECT_EQ(package.patches.size(), 1u);
    EXPECT_TRUE(all_kept(package.patches));
    // The survivor is recognised by its file: a.bin belongs to `keep`, and its path is joined to
    // the manifest's folder.
    ASSERT_EQ(package.overlays.size(), 1u);
    EXPECT_EQ(package.overlays[0].path, std::filesystem::path("pkg/a.bin"));
    EXPECT_EQ(package.plugins.size(), 1u);
    EXPECT_TRUE(all_kept(package.plugins));
}

TEST(ModDeveloperStrip, NothingLeftIsFalse)
{
    TempCwd cwd;
    write_file("pkg/delta.vcdiff", "d");
    const std::string h(64, 'a');
    // In this format 1 manifest the channel stands at the top level instead of in a feature table,
    // and it still leaves the package without features after the strip.
    ModPackage legacy = read_accepted(manifest(1, "channel = \"developer\"",
                                               "[[derived_disc]]\npatch = \"delta.vcdiff\"\npatch_sha256 = \"" + h +
                                                   "\"\noutput_size = 1\noutput_sha256 = \"" + h + "\"\n"));
    EXPECT_FALSE(strip_developer_features(legacy));
    EXPECT_TRUE(legacy.features.empty());
    EXPECT_EQ(legacy.derived_discs.size(), 1u);  // untouched

    ModPackage empty;
    // A package that never had a feature gives false as well, so a caller cannot read false as
    // proof that developer content was removed.
    EXPECT_FALSE(strip_developer_features(empty));
}
