/* brolt_ingame_options_resolver.cpp: the builtin resolver
** "brolt-ingame-options" of the package "brolt.tweaks.ingame-options":
** two more entries in the game's settings menu, whose bits 0x40 and 0x20
** of a settings byte gate five places of the game's code through new
** blocks in the executable's zero-filled area.
** The menu text of the new entries comes from the native package's
** retranslation, so the feature refuses to run without it; when that
** package also disables hazard fire, one hook is left out and another
** jumps straight to the path hazard fire would have taken. Stock bytes and
** the code of the hooks and blocks are release data; the new tables and
** the re-laid row positions are built here. */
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

// One site. `free_area` sites overwrite zero bytes; the others read
// "<name> guard <site>". `replacement` is the fixed text, or null for the
// release item "<name> <site>".
struct Site {
    ModPatchTarget target;
    uint64_t address;
    size_t length;
    const char *name;
    bool free_area;
    const char *replacement;
    bool skipped_without_hazard_fire;
    bool alternative_without_hazard_fire;
};

constexpr const char *kRow17Alternative = "D2D19814D2259C37";

constexpr Site kSites[] = {
    {kExe, 0x8006D5F7, 1, "menu item byte", false, "78", false, false},
    {kExe, 0x8002A608, 8, "layout table pointer", false, nullptr, false, false},
    {kExe, 0x8002A690, 4, "menu loop count", false, nullptr, false, false},
    {kExe, 0x8002A7C8, 4, "menu item count first", false, nullptr, false, false},
    {kExe, 0x8002A844, 4, "menu item count second", false, nullptr, false, false},
    {kExe, 0x8002A878, 4, "menu item count third", false, nullptr, false, false},
    {kExe, 0x8002A9FC, 4, "menu item bound", false, nullptr, false, false},
    {kExe, 0x8002AA2C, 8, "bit table pointer", false, nullptr, false, false},
    {kExe, 0x80046C18, 8, "bit table pointer second use", false, nullptr, false, false},
    {kExe, 0x80046908, 4, "menu branch", false, nullptr, false, false},
    {kExe, 0x8007AB3C, 6, "bit table", true, "010204204010", false, false},
    {kExe, 0x8007AB42, 45, "layout table", true,
     "013000023D01034A02045703056404067105157E06078A0708960809A20933AE0A32BA0B34C60C0CD20DFF0000", false, false},
    {kExe, 0x80073658, 28, "row positions", false, "30003D014A02570364047105" "7E068A079608A209AE0ABA0BC60CD20D",
     false, false},
    {kExe, 0x8001C010, 12, "settings store hook", false, nullptr, false, false},
    {kExe, 0x8007AA80, 76, "settings store block", true, nullptr, false, false},
    {kDisc, 0x19CB1660, 8, "hazard fire hook", false, nullptr, true, false},
    {kExe, 0x8007AA44, 36, "hazard fire block", true, nullptr, false, false},
    {kDisc, 0x19D9B3DC, 8, "second hazard hook", false, nullptr, false, true},
    {kExe, 0x8007A7B4, 36, "second hazard block", true, nullptr, false, false},
    {kExe, 0x800530A8, 8, "half load hook", false, nullptr, false, false},
    {kExe, 0x8007AA00, 32, "half load block", true, nullptr, false, false},
    {kDisc, 0x19D173F8, 8, "disc branch hook", false, nullptr, false, false},
    {kExe, 0x8007AA20, 40, "disc branch block", true, nullptr, false, false},
};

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
    const char *fixed = alternative ? kRow17Alternative : site.replacement;
    if (fixed) {
        decode_hex(fixed, replacement);
    } else if (!release_bytes(kPackageId, std::string(site.name) + " " + at, site.length, replacement, errors)) {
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
