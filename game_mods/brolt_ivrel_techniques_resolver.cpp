/* brolt_ivrel_techniques_resolver.cpp: the builtin resolver
** "brolt-ivrel-techniques" of the package "brolt.tweaks.ivrel-techniques":
** how the second hero's techniques and sidearms are started. The seven
** options are read into an IvrelState; a combination that the game's tweak
** code would quietly turn into another is refused, naming both, so the
** player never gets other controls than the ones chosen. The writes are in
** brolt_ivrel_techniques_writes.cpp. */
#include <array>

#include "game_mods/brolt_ivrel_techniques.h"
#include "game_mods/brolt_resolver_support.h"
#include "game_mods/game_mods_units.h"
#include "mods/mod_registry.h"

namespace KorvaneV4::BroltMods::Ivrel {

// Turns the option texts of a mod selection into an IvrelState and either refuses it or hands it
// to emit_writes. resolve_ivrel_techniques first checks the manifest and the keys of the
// selection, and stops with success and no writes when the feature is off. Then read_state
// converts one option after another, and the result must equal what normalised makes of it; if
// not, state_text prints both for the error. The resolver is reached through its registration at
// start-up, and a refusal leaves `writes` untouched.
std::string state_text(const IvrelState &state)
{
    // std::to_string would print a bool as 1 or 0.
    const auto flag = [](bool value) { return value ? "true" : "false"; };
    // The labels are the field names, so the option sidearm_a_activation appears as sidearm_a, and
    // choices appear as their numeric codes.
    return "technique_a_input=" + std::to_string(state.technique_a_input) +
           ", technique_a_mode=" + std::to_string(state.technique_a_mode) +
           ", technique_b_input=" + std::to_string(state.technique_b_input) +
           ", technique_b_air_mode=" + flag(state.technique_b_air_mode) +
           ", technique_b_reps=" + std::to_string(state.technique_b_reps) +
           ", sidearm_a=" + std::to_string(state.sidearm_a) +
           ", sidearm_b_like_arvek=" + flag(state.sidearm_b_like_arvek);
}

// Works on a copy and branches on air mode first, then on technique A's input. With air mode off,
// technique_a_input=2 and technique_b_input=1 come out with technique_b_input=2 and
// sidearm_b_like_arvek=true, so the caller refuses that request.
IvrelState normalised(const IvrelState &state)
{
    IvrelState out = state;
    const int a = state.technique_a_input;
    // Without air mode technique B has no free settings: its input follows from technique A's and
    // the repetitions must be 3, so a request for 5 is refused.
    if (!state.technique_b_air_mode) {
        out.technique_b_reps = 3;
        out.technique_b_input = a == kADownSpecial ? kBUpSpecial : kStock;
        // Sidearm A on down special is kept only together with technique A on down special; the
        // other sidearm A codes pass unchanged.
        if (out.sidearm_a == kSidearmDownSpecial && a != kADownSpecial)
            out.sidearm_a = kStock;
        if (a == kADownSpecial || a == kAUpSpecial)
            out.sidearm_b_like_arvek = true;
        return out;
    }
    // With air mode on, the repetitions and sidearm A are left as requested. Up attack and air
    // special for technique B also survive here, and then sidearm B is not forced.
    if (a == kADownSpecial) {
        if (out.technique_b_input == kStock || out.technique_b_input == kBUpSpecial) {
            out.technique_b_input = kBUpSpecial;
            out.sidearm_b_like_arvek = true;
        }
    } else if (a == kAUpSpecial) {
        if (out.technique_b_input == kStock || out.technique_b_input == kBUpSpecial)
            out.technique_b_input = kStock;
        // Applies whatever technique B's input is, unlike the down special case above.
        out.sidearm_b_like_arvek = true;
    } else {
        // With technique A stock, up attack falls back to stock and up special forces sidearm B;
        // stock and air special change nothing.
        if (out.technique_b_input == kBUpAttack)
            out.technique_b_input = kStock;
        else if (out.technique_b_input == kBUpSpecial)
            out.sidearm_b_like_arvek = true;
    }
    return out;
}

bool retranslation_active(const ModBuiltinResolverContext &context)
{
    if (context.packages.find("brolt.tweaks.native") == context.packages.end())
        return false;
    const auto selection = context.selections.find("brolt.tweaks.native");
    if (selection == context.selections.end())
        return false;
    const auto feature = selection->second.features.find("retranslation");
    // An enabled flag counts only when it was set explicitly; a selection without a record for the
    // feature reads as off.
    return feature != selection->second.features.end() && feature->second.enabled_explicit && feature->second.enabled;
}

}  // namespace KorvaneV4::BroltMods::Ivrel

namespace KorvaneV4 {

namespace {

using namespace BroltMods;
using namespace BroltMods::Ivrel;

constexpr TrustedIdentity kIdentity = {kPackageId, "1.0.0", "brolt-ivrel-techniques"};
constexpr std::array<const char *, 1> kFeatures = {kFeatureId};
// The option keys vet_selection accepts. Keep them in step with the ids read_state asks for and
// with the count in check_feature.
constexpr std::array<const char *, 7> kOptionIds = {"technique_a_input",    "technique_a_mode",
                                                    "technique_b_input",    "technique_b_air_mode",
                                                    "technique_b_reps",     "sidearm_a_activation",
                                                    "sidearm_b_like_arvek"};

struct ChoiceCode {
    const char *value;
    int code;
};

const ModOption *option(const ModPackage &package, const std::string &option_id)
{
    return find_option(package, kFeatureId, option_id);
}

// Only records the message; the caller has to return false itself.
void fail(const ModPackage &package, const std::string &message, std::vector<std::string> &errors)
{
    errors.push_back(package.id + ": " + message);
}

// The option's value text, or null with the missing message when the
// feature has no selection or the option is not of `type`.
bool value_text(const ModPackage &package, const ModSelection &selection, const char *option_id,
                ModOptionType type, const char *kind, std::string &text, std::vector<std::string> &errors)
{
    const ModOption *found = option(package, option_id);
    if (!selected(selection, kFeatureId) || !found || found->type != type) {
        fail(package, std::string("missing trusted ") + kind + " option", errors);
        return false;
    }
    text = option_text(selection, *found);
    return true;
}

// Looks the text up twice: among the manifest's choices, which decide whether it is allowed, and
// in `codes`, which gives its number.
bool choice_option(const ModPackage &package, const ModSelection &selection, const char *option_id,
                   std::initializer_list<ChoiceCode> codes, int &code, std::vector<std::string> &errors)
{
    std::string text;
    if (!value_text(package, selection, option_id, ModOptionType::choice, "choice", text, errors))
        return false;
    bool declared = false;
    // The option can be dereferenced because value_text has just found it with the right type.
    for (const ModChoice &choice : option(package, option_id)->choices)
        declared = declared || choice.value == text;
    if (!declared) {
        fail(package, "choice option is outside the trusted domain", errors);
        return false;
    }
    // A declared choice with no entry in `codes` reads as stock, so the stock choice needs none; a
    // new choice must be added to the list or it would act as stock.
    code = kStock;
    for (const ChoiceCode &entry : codes)
        if (text == entry.value)
            code = entry.code;
    return true;
}

bool boolean_option(const ModPackage &package, const ModSelection &selection, const char *option_id, bool &value,
                    std::vector<std::string> &errors)
{
    std::string text;
    if (!value_text(package, selection, option_id, ModOptionType::boolean, "boolean", text, errors))
        return false;
    // The match is exact: "1" or "True" is refused, not converted.
    if (text != "true" && text != "false") {
        fail(package, "boolean option is outside the trusted domain", errors);
        return false;
    }
    value = text == "true";
    return true;
}

// The repetitions: within the manifest's bounds and 1 to 255, the range
// of the handler's one-byte counter limit.
bool repetitions_option(const ModPackage &package, const ModSelection &selection, int &value,
                        std::vector<std::string> &errors)
{
    std::string text;
    if (!value_text(package, selection, "technique_b_reps", ModOptionType::integer, "integer", text, errors))
        return false;
    const ModOption &found = *option(package, "technique_b_reps");
    int64_t parsed = 0;
    // The fixed limits hold even if the manifest allows more: the writer keeps only the low byte,
    // so 256 would become 0.
    if (!parse_decimal(text, INT32_MIN, INT32_MAX, parsed) || parsed < found.min || parsed > found.max ||
        parsed < 1 || parsed > 255) {
        fail(package, "integer option is outside the trusted domain", errors);
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

bool read_state(const ModPackage &package, const ModSelection &selection, IvrelState &state,
                std::vector<std::string> &errors)
{
    // The chain stops at the first option that fails, so one message is reported and `state` may
    // be partly filled; the caller drops it then.
    return choice_option(package, selection, "technique_a_input",
                         {{"down_special", kADownSpecial}, {"up_special", kAUpSpecial}}, state.technique_a_input,
                         errors) &&
           choice_option(package, selection, "technique_a_mode",
                         {{"press_back", kAPressBack}, {"hold_release", kAHoldRelease}}, state.technique_a_mode,
                         errors) &&
           choice_option(package, selection, "technique_b_input",
                         {{"up_special", kBUpSpecial}, {"up_attack", kBUpAttack}, {"air_special", kBAirSpecial}},
                         state.technique_b_input, errors) &&
           boolean_option(package, selection, "technique_b_air_mode", state.technique_b_air_mode, errors) &&
           repetitions_option(package, selection, state.technique_b_reps, errors) &&
           choice_option(package, selection, "sidearm_a_activation",
                         {{"like_arvek", kSidearmLikeArvek},
                          {"down_special", kSidearmDownSpecial},
                          {"up_burst", kSidearmUpBurst}},
                         state.sidearm_a, errors) &&
           boolean_option(package, selection, "sidearm_b_like_arvek", state.sidearm_b_like_arvek, errors);
}

bool check_feature(const ModPackage &package, std::vector<std::string> &errors)
{
    // The size is tested first, so features[0] is not touched when the list is empty.
    if (package.features.size() != 1 || package.features[0].id != kFeatureId ||
        package.features[0].default_enabled || package.features[0].legacy || package.options.size() != 7) {
        fail(package, "trusted feature inventory mismatch", errors);
        return false;
    }
    return true;
}

// Checks keys only, not values, and runs before the on/off test, so an unknown key is refused even
// while the feature is off.
bool vet_selection(const ModPackage &package, const ModSelection &selection, std::vector<std::string> &errors)
{
    for (const auto &[feature_id, record] : selection.features) {
        if (feature_id != kFeatureId) {
            fail(package, "unknown selected feature " + feature_id, errors);
            return false;
        }
        for (const auto &[key, value] : record.values) {
            bool known = false;
            for (const char *id : kOptionIds)
                known = known || key == id;
            if (!known) {
                fail(package, "unknown selected option " + key, errors);
                return false;
            }
        }
    }
    return true;
}

bool resolve_ivrel_techniques(const ModPackage &package, const ModSelection &selection,
                              const ModBuiltinResolverContext &context, std::vector<ModResolution::Write> &writes,
                              std::vector<std::string> &errors)
{
    if (!check_manifest_contract(package, kIdentity, errors) || !check_feature(package, errors) ||
        !vet_selection(package, selection, errors))
        return false;
    if (!feature_selected_on(selection, kFeatureId))
        return true;
    IvrelState state;
    if (!read_state(package, selection, state, errors))
        return false;
    const IvrelState normal = normalised(state);
    // The comparison is the defaulted one over all fields, so a field added to IvrelState takes
    // part without a change here.
    if (!(normal == state)) {
        fail(package,
             "Ivrel Techniques option combination would be silently rewritten by Brolt Tweaks; requested {" +
                 state_text(state) + "} normalized to {" + state_text(normal) + "}",
             errors);
        return false;
    }
    // Retranslation only decides whether the button hints are written too; its absence is no
    // reason to refuse.
    return emit_writes(state, retranslation_active(context), writes, errors);
}

// Initialising this constant performs the registration; its value is not read afterwards.
[[maybe_unused]] const bool registered =
    mod_register_builtin_resolver("brolt-ivrel-techniques", resolve_ivrel_techniques);

}  // namespace

}  // namespace KorvaneV4

// Has external linkage, unlike the names in the unnamed namespace, so another unit can refer to it
// and have this object linked in from a static library, registration included.
extern "C" const int brolt_ivrel_techniques_resolver_unit = 1;
