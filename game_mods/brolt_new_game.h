/* brolt_new_game.h: the parts of the new-game resolver ("brolt-new-game")
** that its two units and the tests share: the installed code, the cave's
** owned byte offsets, and the rescuee step (parts, life-up and energy-up
** items, marks on rescued characters, alternative parts layouts).
** The code bytes are assembled from guest/brolt_new_game_foundation.S; the
** tests assemble that file again and compare. */
#ifndef KORVANE_GAME_MODS_BROLT_NEW_GAME_H
#define KORVANE_GAME_MODS_BROLT_NEW_GAME_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_resolution.h"
#include "mods/mod_selection.h"

namespace KorvaneV4::BroltMods::NewGame {

inline constexpr const char *kPackageId = "brolt.tweaks.new-game";
inline constexpr const char *kWriteLabel = "new_game_foundation";

inline constexpr uint32_t kHookAddress = 0x8001E1B4;
inline constexpr uint32_t kCaveAddress = 0x800769E0;
inline constexpr uint32_t kTailAddress = 0x8007A1C8;
inline constexpr uint32_t kIntroArmorAddress = 0x8001E164;
inline constexpr uint32_t kFoundTableAddress = 0x800769A0;
inline constexpr uint32_t kPartsTableAddress = 0x8006D674;
inline constexpr size_t kCaveBytes = 180;
inline constexpr size_t kTailBytes = 16;
inline constexpr size_t kHookBytes = 8;
inline constexpr size_t kIntroArmorBytes = 40;
inline constexpr size_t kFoundTableBytes = 64;
inline constexpr size_t kPartsTableBytes = 512;
// The game's table has items in all 128 slots, but only slots 0 to 98 are
// known to be its own data; the rest are left as they stand.
inline constexpr size_t kPartsTableWrittenBytes = 396;

// Hex text of the installed code (the cave and the intro block with their
// owned immediates at template values).
extern const char *const kHookReplace;
extern const char *const kTemplateReplace;
extern const char *const kTailReplace;
extern const char *const kIntroArmorReplace;

// Cave byte offsets of owned immediates written by the rescuee step.
inline constexpr size_t kCavePartMaskHigh = 124;  // 124-125
inline constexpr size_t kCavePartMaskLow = 128;   // 128-129
inline constexpr size_t kCaveLifeUpItems = 144;
inline constexpr size_t kCaveEnergyUpItems = 160;

enum class PartsLayout { stock, only_parts, all_rescuees };

// What the rescuee step decided, for the resolver's test for no change and
// its last two writes.
struct RescueeOutcome {
    std::vector<uint8_t> found_table = std::vector<uint8_t>(kFoundTableBytes, 0);
    bool write_found_table = false;
    PartsLayout layout = PartsLayout::stock;  // not stock: randomised
};

// The rescuee step on the working cave. With `layouts_available` false a
// chosen alternative layout is refused (the game's table beyond slot 98 is
// not checked yet); tests pass true to see the layouts' emission.
bool resolve_rescuee_items(const ModPackage &package, const ModSelection &selection, bool layouts_available,
                           std::vector<uint8_t> &cave, RescueeOutcome &outcome, std::vector<std::string> &errors);
// The found-table write and, randomised, the parts-layout write (its guard
// from the release table), appended to `writes`.
bool append_rescuee_writes(const RescueeOutcome &outcome, std::vector<ModResolution::Write> &writes,
                           std::vector<std::string> &errors);
// The 128 words of a layout (stock: the item slots of the game's own
// table, other words 0), little-endian.
std::vector<uint8_t> layout_bytes(PartsLayout layout);

// The value text of an option as the new-game resolver reads it: empty
// when the feature has no selection entry or the option is missing.
std::string option_value(const ModPackage &package, const ModSelection &selection, const std::string &feature_id,
                         const std::string &option_id);
// A write to guest RAM labelled for the package and the foundation.
ModResolution::Write make_write(uint32_t address, std::vector<uint8_t> expected, std::vector<uint8_t> replacement);

}  // namespace KorvaneV4::BroltMods::NewGame

#endif
