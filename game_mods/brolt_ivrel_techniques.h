/* brolt_ivrel_techniques.h: the state the ivrel-techniques resolver
** ("brolt-ivrel-techniques") reads from its seven options, the rules that
** say which combinations it accepts, and the writes it emits for one. */
#ifndef KORVANE_GAME_MODS_BROLT_IVREL_TECHNIQUES_H
#define KORVANE_GAME_MODS_BROLT_IVREL_TECHNIQUES_H

#include <string>
#include <vector>

#include "mods/mod_resolution.h"

namespace KorvaneV4::BroltMods::Ivrel {

inline constexpr const char *kPackageId = "brolt.tweaks.ivrel-techniques";
inline constexpr const char *kFeatureId = "ivrel_techniques";

// Codes of the choice options; 1 is the game's stock behaviour.
inline constexpr int kStock = 1;
inline constexpr int kADownSpecial = 2, kAUpSpecial = 3;                   // technique_a_input
inline constexpr int kAPressBack = 2, kAHoldRelease = 3;                   // technique_a_mode
inline constexpr int kBUpSpecial = 2, kBUpAttack = 3, kBAirSpecial = 4;    // technique_b_input
inline constexpr int kSidearmLikeArvek = 2, kSidearmDownSpecial = 4, kSidearmUpBurst = 5;  // sidearm_a_activation

struct IvrelState {
    int technique_a_input = kStock;
    int technique_a_mode = kStock;
    int technique_b_input = kStock;
    bool technique_b_air_mode = false;
    int technique_b_reps = 3;
    int sidearm_a = kStock;
    bool sidearm_b_like_arvek = false;

    bool operator==(const IvrelState &) const = default;
};

// "technique_a_input=2, technique_a_mode=1, ..., sidearm_b_like_arvek=true".
std::string state_text(const IvrelState &state);
// The combination the game's tweak code would turn `state` into; the
// resolver accepts only states this leaves unchanged.
IvrelState normalised(const IvrelState &state);

// Whether the retranslated text of "brolt.tweaks.native" is on.
bool retranslation_active(const ModBuiltinResolverContext &context);

// The writes for an accepted state, appended to `writes` only when every
// release item they need is present (else the release-data message).
bool emit_writes(const IvrelState &state, bool retranslation, std::vector<ModResolution::Write> &writes,
                 std::vector<std::string> &errors);

}  // namespace KorvaneV4::BroltMods::Ivrel

#endif
