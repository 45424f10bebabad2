/* brolt_ingame_options_resolver.cpp: the builtin resolver
** "brolt-ingame-options" of the package "brolt.tweaks.ingame-options":
** two more entries in the game's settings menu, whose bits 0x40 and 0x20
** of a settings byte gate five places of the game's code through new
** blocks in the executable's zero-filled area.
** The menu text of the new entries comes from the native package's
** retranslation, so the feature refuses to run without it; when that
** package also disables hazard fire, one hook is left out and another
** jumps straight to the path hazard fire would have taken. Stock bytes and
** the code of the hooks and blocks are release data; the new tables, the
** re-laid row positions and the changes made to one stock word each (the
** menu counts, the table pointers, the branch made a no-op) are built here. */
#include <cstdint>
#include <string>

#include "game_mods/brolt_release_data.h"
#include "game_mods/brolt_resolver_support.h"
#include "game_mods/game_mods_units.h"
#include "mods/mod_registry.h"

namespace KorvaneV4 {

namespace {

using namespace BroltMods;

constexpr const char *kPackageId = "brolt.tweaks.ingame-options";
constexpr TrustedIdentity kIdentity = {kPackageId, "1.0.0", "brolt-ingame-options"};
constexpr const char *kFeature = "settings_menu_options";
constexpr const char *kNativePackage = "brolt.tweaks.native";
constexpr const char *kNativeRange = ">=1.10.4";

constexpr ModPatchTarget kExe = ModPatchTarget::main_exe;
constexpr ModPatchTarget kDisc = ModPatchTarget::disc_user;

// How a site's new bytes are made.
enum class Rule {
    release,    // the release item "<name> <site>"
    fixed,      // `text`
    immediate,  // the stock compare or constant word with its immediate set to `value`
    bound,      // as immediate, the stock word an unsigned compare (sltiu)
    pointer,    // the stock address pair (lui, then addiu, ori or a load) aimed at `value`
    no_op,      // the stock branch-if-not-equal made a no-op
};

// One site. `free_area` sites overwrite zero bytes; the others read
// "<name> guard <site>".
struct Site {
    ModPatchTarget target;
    uint64_t address;
    size_t length;
    const char *name;
    bool free_area;
    Rule rule;
    const char *text;
    uint32_t value;
    bool skipped_without_hazard_fire;
    bool alternative_without_hazard_fire;
};

constexpr const char *kRow17Alternative = "D2D19814D2259C37";

constexpr Rule kRelease = Rule::release, kFixed = Rule::fixed;

constexpr Site kSites[] = {
    {kExe, 0x8006D5F7, 1, "menu item byte", false, kFixed, "78", 0, false, false},
    {kExe, 0x8002A608, 8, "layout table pointer", false, Rule::pointer, nullptr, 0x8007AB42, false, false},
    {kExe, 0x8002A690, 4, "menu loop count", false, Rule::immediate, nullptr, 12, false, false},
    {kExe, 0x8002A7C8, 4, "menu item count first", false, Rule::immediate, nullptr, 13, false, false},
    {kExe, 0x8002A844, 4, "menu item count second", false, Rule::immediate, nullptr, 13, false, false},
    {kExe, 0x8002A878, 4, "menu item count third", false, Rule::immediate, nullptr, 13, false, false},
    {kExe, 0x8002A9FC, 4, "menu item bound", false, Rule::bound, nullptr, 13, false, false},
    {kExe, 0x8002AA2C, 8, "bit table pointer", false, Rule::pointer, nullptr, 0x8007AB3C, false, false},
    {kExe, 0x80046C18, 8, "bit table pointer second use", false, Rule::pointer, nullptr, 0x8007AB3C, false, false},
    {kExe, 0x80046908, 4, "menu branch", false, Rule::no_op, nullptr, 0, false, false},
    {kExe, 0x8007AB3C, 6, "bit table", true, kFixed, "010204204010", 0, false, false},
    {kExe, 0x8007AB42, 45, "layout table", true, kFixed,
     "013000023D01034A02045703056404067105157E06078A0708960809A20933AE0A32BA0B34C60C0CD20DFF0000", 0, false, false},
    {kExe, 0x80073658, 28, "row positions", false, kFixed,
     "30003D014A02570364047105" "7E068A079608A209AE0ABA0BC60CD20D", 0, false, false},
    {kExe, 0x8001C010, 12, "settings store hook", false, kRelease, nullptr, 0, false, false},
    {kExe, 0x8007AA80, 76, "settings store block", true, kRelease, nullptr, 0, false, false},
    {kDisc, 0x19CB1660, 8, "hazard fire hook", false, kRelease, nullptr, 0, true, false},
    {kExe, 0x8007AA44, 36, "hazard fire block", true, kRelease, nullptr, 0, false, false},
    {kDisc, 0x19D9B3DC, 8, "second hazard hook", false, kRelease, nullptr, 0, false, true},
    {kExe, 0x8007A7B4, 36, "second hazard block", true, kRelease, nullptr, 0, false, false},
    {kExe, 0x800530A8, 8, "half load hook", false, kRelease, nullptr, 0, false, false},
    {kExe, 0x8007AA00, 32, "half load block", true, kRelease, nullptr, 0, false, false},
    {kDisc, 0x19D173F8, 8, "disc branch hook", false, kRelease, nullptr, 0, false, false},
    {kExe, 0x8007AA20, 40, "disc branch block", true, kRelease, nullptr, 0, false, false},
};

// The new bytes of a one-word rule over the stock bytes; false when the
// stock is not the kind of word the rule changes.
bool build_from_stock(const Site &site, const std::vector<uint8_t> &guard, std::vector<uint8_t> &replacement)
{
    const uint32_t word = load_word(guard, 0);
    const uint32_t opcode = mips_opcode(word);
    replacement = guard;
    switch (site.rule) {
    case Rule::immediate:  // addi, addiu, slti, sltiu or ori
        if (opcode < kMipsAddi || opcode > kMipsOri || opcode == kMipsAndi)
            return false;
        store_half(replacement, 0, static_cast<uint16_t>(site.value));
        return true;
    case Rule::bound:
        if (opcode != kMipsSltiu)
            return false;
        store_half(replacement, 0, static_cast<uint16_t>(site.value));
        return true;
    case Rule::pointer: {
        // The low half is sign-extended by addiu and the loads, not by ori.
        const uint32_t low_word = load_word(guard, 4);
        const uint32_t low_opcode = mips_opcode(low_word);
        const bool low_form =
            low_opcode == kMipsAddiu || low_opcode == kMipsOri || (low_opcode >= 0x20 && low_opcode <= 0x26);
        if (opcode != kMipsLui || mips_rs(word) != kMipsZero || !low_form || mips_rs(low_word) != mips_rt(word))
            return false;
        const uint32_t high = low_opcode == kMipsOri ? site.value >> 16 : (site.value + 0x8000u) >> 16;
        store_half(replacement, 0, static_cast<uint16_t>(high));
        store_half(replacement, 4, static_cast<uint16_t>(site.value));
        return true;
    }
    case Rule::no_op:
        if (opcode != kMipsBne)
            return false;
        store_word(replacement, 0, kMipsNop);
        return true;
    case Rule::release:
    case Rule::fixed:
        break;
    }
    return false;
}

bool active_feature_enabled(const ModBuiltinResolverContext &context, const std::string &feature_id)
{
    if (!context.packages.count(kNativePackage))
        return false;
    const auto selection = context.selections.find(kNativePackage);
    return selection != context.selections.end() && feature_selected_on(selection->second, feature_id);
}

bool add_site(std::vector<ModResolution::Write> &writes, const Site &site, bool alternative,
              std::vector<std::string> &errors)
{
    const std::string at = site_name(site.target, site.address);
    std::vector<uint8_t> guard(site.length, 0), replacement;
    const std::string guard_item = std::string(site.name) + " guard " + at;
    if (!site.free_area && !release_bytes(kPackageId, guard_item, site.length, guard, errors))
        return false;
    if (alternative) {
        decode_hex(kRow17Alternative, replacement);
    } else if (site.rule == Rule::fixed) {
        decode_hex(site.text, replacement);
    } else if (site.rule == Rule::release) {
        if (!release_bytes(kPackageId, std::string(site.name) + " " + at, site.length, replacement, errors))
            return false;
    } else if (!build_from_stock(site, guard, replacement)) {
        errors.push_back(std::string(kPackageId) + ": release data damaged: " + guard_item);
        return false;
    }
    append_write(writes, site.target, site.address, std::move(guard), std::move(replacement), kPackageId, kFeature);
    return true;
}

bool check_contracts(const ModPackage &package, const ModSelection &selection, std::vector<std::string> &errors)
{
    // The shared contract also refuses dependencies; this package has one.
    ModPackage without_dependency = package;
    without_dependency.dependencies.clear();
    if (!check_manifest_contract(without_dependency, kIdentity, errors))
        return false;
    if (!package.options.empty()) {
        errors.push_back(package.id + ": trusted manifest contract mismatch");
        return false;
    }
    if (package.dependencies.size() != 1 || package.dependencies[0].id != kNativePackage ||
        package.dependencies[0].version != kNativeRange) {
        errors.push_back(package.id + ": trusted dependency mismatch");
        return false;
    }
    if (package.features.size() != 1 || package.features[0].id != kFeature || package.features[0].default_enabled ||
        package.features[0].legacy) {
        errors.push_back(package.id + ": trusted feature inventory mismatch");
        return false;
    }
    if (!selection.values.empty() || !(selection.version.empty() || selection.version == "1.0.0")) {
        errors.push_back(package.id + ": invalid trusted package selection");
        return false;
    }
    for (const auto &[feature_id, record] : selection.features) {
        if (feature_id != kFeature || !record.values.empty()) {
            errors.push_back(package.id + ": unknown or configured feature");
            return false;
        }
    }
    return true;
}

bool resolve_ingame_options(const ModPackage &package, const ModSelection &selection,
                            const ModBuiltinResolverContext &context, std::vector<ModResolution::Write> &writes,
                            std::vector<std::string> &errors)
{
    if (!check_contracts(package, selection, errors))
        return false;
    if (!feature_selected_on(selection, kFeature))
        return true;
    if (!active_feature_enabled(context, "retranslation")) {
        errors.push_back(package.id + ": Settings Menu Options requires native Retranslation");
        return false;
    }
    const bool no_hazard_fire = active_feature_enabled(context, "disable_hazard_fire");
    // Built whole before anything is appended, so a refusal leaves no write.
    std::vector<ModResolution::Write> built;
    for (const Site &site : kSites) {
        if (no_hazard_fire && site.skipped_without_hazard_fire)
            continue;
        if (!add_site(built, site, no_hazard_fire && site.alternative_without_hazard_fire, errors))
            return false;
    }
    writes.insert(writes.end(), built.begin(), built.end());
    return true;
}

[[maybe_unused]] const bool registered = mod_register_builtin_resolver("brolt-ingame-options", resolve_ingame_options);

}  // namespace

}  // namespace KorvaneV4

extern "C" const int brolt_ingame_options_resolver_unit = 1;
