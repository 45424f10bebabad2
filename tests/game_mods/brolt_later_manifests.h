/* brolt_later_manifests.h: the trusted manifests of the new-game,
** ivrel-techniques and player-standalone packages, and the release items
** their resolvers read, filled with synthetic bytes. */
#ifndef KORVANE_TESTS_GAME_MODS_BROLT_LATER_MANIFESTS_H
#define KORVANE_TESTS_GAME_MODS_BROLT_LATER_MANIFESTS_H

#include "game_mods_fixture.h"

namespace game_mods_fixture {

// 68 features, the upgrade counts 1 to 16, ranks, armour, status and mode.
ManifestBuilder new_game_manifest(const std::string &disc = kSyntheticDiscDigest);
// One feature with seven options; repetitions declared 1 to 999 so that the
// resolver's own limit is what refuses 256.
ManifestBuilder ivrel_manifest(const std::string &disc = kSyntheticDiscDigest);
// The three player fixes.
ManifestBuilder player_standalone_manifest(const std::string &disc = kSyntheticDiscDigest);

// Synthetic stock bytes of one release item of the two packages: a
// pattern that differs per item; code blocks likewise.
Bytes synthetic_item(const std::string &item, size_t length);
// Fills every item of the two packages the shipped table names in `data`,
// with `disc` as their stock digest, and the shared items.
void fill_later_release_items(KorvaneV4::BroltMods::ReleaseData &data,
                              const std::string &disc = kSyntheticDiscDigest);

// The stock store at 0x80045518 both packages redirect: sb $v0,0x93($s2).
Bytes ivrel_weapon_store_guard(void);
// The 52 stock bytes of the sidearm call site at 0x800314E4: a no-op, 40
// bytes of pattern, then move $a1,$s1 and addiu $a2,$s0,0x80.
Bytes player_sidearm_site_guard(void);

// The stock word of a player-standalone weapon-index site: sb $v0,0x93($s0)
// on the disc, lbu $a1,0x93($s1) in the executable.
Bytes player_redirect_guard(uint64_t address);
// Fills every player-standalone item in `data`: the redirect guards above,
// the other items with a pattern of their site's length.
void fill_player_standalone_items(KorvaneV4::BroltMods::ReleaseData &data,
                                  const std::string &disc = kSyntheticDiscDigest);

}  // namespace game_mods_fixture

#endif
