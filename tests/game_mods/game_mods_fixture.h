/* game_mods_fixture.h: what the tests of the game's mods share: a manifest
** builder (text through the real manifest reader), the trusted manifests of
** the game's tweak packages, synthetic release tables standing in for the
** release's stock bytes, and selections. */
#ifndef KORVANE_TESTS_GAME_MODS_GAME_MODS_FIXTURE_H
#define KORVANE_TESTS_GAME_MODS_GAME_MODS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "game_mods/brolt_release_data.h"
#include "mods/mod_package.h"
#include "mods/mod_resolution.h"
#include "mods/mod_selection.h"
#include "temp_cwd.h"

namespace game_mods_fixture {

using Bytes = std::vector<uint8_t>;

// The digest the synthetic tables and trusted manifests agree on.
inline const std::string kSyntheticDiscDigest(64, 'a');

// A manifest in the format the reader takes (format 6 unless changed),
// built up in calls.
class ManifestBuilder {
public:
    ManifestBuilder(const std::string &id, const std::string &version, const std::string &resolver);
    ManifestBuilder &format_version(int version);
    ManifestBuilder &target(const std::string &game_id, const std::string &disc_sha256,
                            const std::string &exe_sha256 = "");
    ManifestBuilder &feature(const std::string &id, bool default_enabled = false);
    ManifestBuilder &integer_option(const std::string &feature, const std::string &id, int64_t default_value,
                                    int64_t min, int64_t max, int64_t step = 1);
    // A choice option whose choices are `values` (labels repeat them).
    ManifestBuilder &choice_option(const std::string &feature, const std::string &id, const std::string &default_value,
                                   const std::vector<std::string> &values);
    ManifestBuilder &plugin(const std::string &feature, const std::string &id);
    // TOML appended as it stands (tables the builder has no call for).
    ManifestBuilder &raw(const std::string &toml);
    std::string text() const;

private:
    int format_version_ = 6;
    std::string head_;
    std::string targets_;
    std::string tables_;
};

// The trusted manifests, targeting `disc` (by default the synthetic digest).
ManifestBuilder continuous_dash_manifest(const std::string &disc = kSyntheticDiscDigest);
ManifestBuilder damage_rules_manifest(const std::string &disc = kSyntheticDiscDigest);
// One feature, its three choices and three integers at their stock values.
ManifestBuilder mach_dash_manifest(const std::string &disc = kSyntheticDiscDigest);

// Stock bytes of the synthetic tables, for the tests to compare against.
Bytes words(std::initializer_list<uint32_t> little_endian_words);
Bytes words(const std::vector<uint32_t> &little_endian_words);
Bytes synthetic_foundation_guard(void);
Bytes synthetic_speed_guard(uint64_t address);
// The stock bytes of boss-health site `index` (site-table order), of `width`.
Bytes synthetic_site_guard(size_t index, size_t width);
Bytes synthetic_hook_guard(void);
Bytes synthetic_hook(void);
Bytes synthetic_branch_guard(void);
Bytes synthetic_cave(void);
// Every item the shipped table names, filled with the bytes above and
// `disc` as each package's stock digest.
KorvaneV4::BroltMods::ReleaseData synthetic_release_data(const std::string &disc = kSyntheticDiscDigest);

// Upper-case hex of `bytes`.
std::string hex(const Bytes &bytes);
// The SHA-256 of `bytes` in lower-case hex, as manifests and plans name it.
std::string sha256_text(const std::string &bytes);
std::string sha256_text(const Bytes &bytes);

// The resolver's write at an address (null when none), and every write's
// address in the order the resolver made them.
const KorvaneV4::ModResolution::Write *write_at(const std::vector<KorvaneV4::ModResolution::Write> &writes,
                                                uint64_t address);
std::vector<uint64_t> write_addresses(const std::vector<KorvaneV4::ModResolution::Write> &writes);

// A selection with each named feature explicitly on (or off).
struct FeatureChoice {
    FeatureChoice(std::string feature_id, bool on = true, std::map<std::string, std::string> option_values = {})
        : feature(std::move(feature_id)), enabled(on), values(std::move(option_values))
    {
    }
    std::string feature;
    bool enabled;
    std::map<std::string, std::string> values;
};
KorvaneV4::ModSelection selection(const std::vector<FeatureChoice> &features);

// A test over a synthetic release table in its own folder; the shipped
// table is back afterwards.
class GameModsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs the registered resolver `resolver_id` over `package`.
    bool resolve(const std::string &resolver_id, const KorvaneV4::ModPackage &package,
                 const KorvaneV4::ModSelection &choice);
    KorvaneV4::ModPackage read(const ManifestBuilder &builder) const;
    // A manifest text through the reader (the test fails on a refusal).
    KorvaneV4::ModPackage read_text(const std::string &text) const;
    std::string errors_text() const;

    TempCwd cwd_;
    KorvaneV4::BroltMods::ReleaseData release_;
    std::vector<KorvaneV4::ModResolution::Write> writes_;
    std::vector<std::string> errors_;
};

}  // namespace game_mods_fixture

#endif
