/* brolt_continuous_dash_resolver.cpp: the builtin resolver
** "brolt-continuous-dash" of the package "brolt.tweaks.continuous-dash":
** the ordinary and the hyper dash speed.
** Both speeds are 32-bit constants that the game loads with lui/ori pairs.
** The hyper pair at 0x8003D694 has four unrelated instructions between its
** lui and its ori; the "foundation" write moves the ori up behind the lui
** (the four keep their order), so the pair is adjacent for every package
** that later hooks it. The foundation is written whenever any feature is
** on, carrying the stock hyper speed 67,584 when only the ordinary speed
** changes, so the game's behaviour differs only in what was chosen. The
** ordinary speed is loaded twice, at 0x8003D5A8 and 0x8003D5B0. Each write
** is the stock guard from the release table with only the immediates (and
** for the foundation the order) changed. */
#include <array>
#include <cstdint>

#include "game_mods/brolt_release_data.h"
#include "game_mods/brolt_resolver_support.h"
#include "game_mods/game_mods_units.h"
#include "mods/mod_registry.h"

namespace KorvaneV4 {

namespace {

using namespace BroltMods;

constexpr const char *kPackageId = "brolt.tweaks.continuous-dash";
constexpr TrustedIdentity kIdentity = {kPackageId, "1.0.0", "brolt-continuous-dash"};
constexpr const char *kNormal = "continuous_dash_speed_normal";
constexpr const char *kHyper = "continuous_dash_speed_hyper";
constexpr std::array<const char *, 2> kFeatures = {kNormal, kHyper};
constexpr const char *kFoundationLabel = "continuous_dash_foundation";

constexpr uint32_t kStockHyperSpeed = 67584;  // 0x00010800
constexpr int64_t kNormalMin = 200000, kNormalMax = 600000;
constexpr int64_t kHyperMin = 60000, kHyperMax = 160000;

constexpr uint64_t kFoundationAddress = 0x8003D694;
constexpr const char *kFoundationGuard = "foundation guard main_exe:0x8003d694";
constexpr size_t kFoundationBytes = 24;
constexpr uint64_t kNormalAddresses[] = {0x8003D5A8, 0x8003D5B0};
constexpr const char *kNormalGuards[] = {"speed guard main_exe:0x8003d5a8", "speed guard main_exe:0x8003d5b0"};

constexpr uint32_t kOpcodeLui = 0x0F;
constexpr uint32_t kOpcodeOri = 0x0D;

uint32_t with_immediate(uint32_t word, uint32_t immediate)
{
    return (word & 0xFFFF0000u) | (immediate & 0xFFFFu);
}

bool speed_value(const ModPackage &package, const ModSelection &selection, const std::string &feature_id,
                 int64_t min, int64_t max, uint32_t &speed, std::vector<std::string> &errors)
{
    const ModOption *option = find_option(package, feature_id, "speed");
    if (!option || !selected(selection, feature_id)) {
        errors.push_back(package.id + "/" + feature_id + ": missing trusted speed option");
        return false;
    }
    int64_t value = 0;
    if (!parse_decimal(option_text(selection, *option), INT32_MIN, INT32_MAX, value) || value < min ||
        value > max) {
        errors.push_back(package.id + "/" + feature_id + ": speed is outside the trusted source range");
        return false;
    }
    speed = static_cast<uint32_t>(value);
    return true;
}

// The foundation: guard words 0..5 are lui, four others, ori; the
// replacement is lui, ori, the four others, with the speed's halves.
bool add_foundation(std::vector<ModResolution::Write> &writes, uint32_t hyper_speed, std::vector<std::string> &errors)
{
    std::vector<uint8_t> guard;
    if (!release_bytes(kPackageId, kFoundationGuard, 0, guard, errors))
        return false;
    std::vector<uint8_t> replacement;
    if (guard.size() == kFoundationBytes && load_word(guard, 0) >> 26 == kOpcodeLui &&
        load_word(guard, 20) >> 26 == kOpcodeOri) {
        replacement = guard;
        store_word(replacement, 0, with_immediate(load_word(guard, 0), hyper_speed >> 16));
        store_word(replacement, 4, with_immediate(load_word(guard, 20), hyper_speed));
        for (size_t word = 1; word <= 4; word++)
            store_word(replacement, 4 * (word + 1), load_word(guard, 4 * word));
    }
    if (replacement.size() != kFoundationBytes) {
        errors.push_back(std::string(kPackageId) + ": invalid trusted hook foundation");
        return false;
    }
    append_write(writes, ModPatchTarget::main_exe, kFoundationAddress, std::move(guard), std::move(replacement),
                 kPackageId, kFoundationLabel);
    return true;
}

bool add_speed_fields(std::vector<ModResolution::Write> &writes, uint64_t address, const char *guard_item,
                      uint32_t speed, std::vector<std::string> &errors)
{
    std::vector<uint8_t> guard;
    if (!release_bytes(kPackageId, guard_item, 0, guard, errors))
        return false;
    if (guard.size() != 8) {
        errors.push_back("continuous dash speed write has invalid guard size");
        return false;
    }
    std::vector<uint8_t> replacement = guard;
    store_half(replacement, 0, static_cast<uint16_t>(speed >> 16));
    store_half(replacement, 4, static_cast<uint16_t>(speed));
    append_write(writes, ModPatchTarget::main_exe, address, std::move(guard), std::move(replacement), kPackageId,
                 kNormal);
    return true;
}

bool resolve_continuous_dash(const ModPackage &package, const ModSelection &selection,
                             const ModBuiltinResolverContext &, std::vector<ModResolution::Write> &writes,
                             std::vector<std::string> &errors)
{
    if (!check_manifest_contract(package, kIdentity, errors) || !check_features_disabled(package, errors) ||
        !check_feature_inventory(package, kFeatures, 2, errors) ||
        !vet_selection(
            package, selection, kFeatures, [](const std::string &, const std::string &key) { return key == "speed"; },
            true, errors))
        return false;

    const bool normal = feature_selected_on(selection, kNormal);
    const bool hyper = feature_selected_on(selection, kHyper);
    if (!normal && !hyper)
        return true;
    uint32_t normal_speed = 0;
    uint32_t hyper_speed = kStockHyperSpeed;
    if (normal && !speed_value(package, selection, kNormal, kNormalMin, kNormalMax, normal_speed, errors))
        return false;
    if (hyper && !speed_value(package, selection, kHyper, kHyperMin, kHyperMax, hyper_speed, errors))
        return false;

    if (!add_foundation(writes, hyper_speed, errors))
        return false;
    if (!normal)
        return true;
    return add_speed_fields(writes, kNormalAddresses[0], kNormalGuards[0], normal_speed, errors) &&
           add_speed_fields(writes, kNormalAddresses[1], kNormalGuards[1], normal_speed, errors);
}

[[maybe_unused]] const bool registered = mod_register_builtin_resolver("brolt-continuous-dash", resolve_continuous_dash);

}  // namespace

}  // namespace KorvaneV4

extern "C" const int brolt_continuous_dash_resolver_unit = 1;
