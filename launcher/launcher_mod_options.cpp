// launcher_mod_options.cpp: the option editors of the Mods screens and the
// lobby: on/off, choice, integer and free text, and one feature option's row.
// Owns: the integer editor's table (one entry per field ID, kept between
// frames so a typed number survives until the provider's text changes) and
// the text editor's buffer (owned by at most one field at a time).
// The integer arithmetic works on the distance from the minimum as an
// unsigned 64-bit number, so no bound pair overflows.
#include "launcher/launcher_mods_internal.h"

#include "launcher/model_files.h"

#include <imgui.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// State kept between frames for one integer field, found by the field's ImGui ID. The value is
// what the field shows and may be out of range or off the step while the user types; the source
// tells whether it still belongs to the provider's text.
struct IntegerEntry {
    int64_t value = 0;
    std::string source; // the value text the entry was last taken from
};

std::unordered_map<ImGuiID, IntegerEntry> s_integer_edits;
char s_text_buffer[kModValueBytes];
ImGuiID s_text_owner = 0;

const float kControlColumn = 260.0f;
const float kControlWidth = 230.0f;

}  // namespace

// Reversed bounds are tested first, so a min above max yields min whatever the value is.
// mod_integer_commit relies on the result being at least min.
int64_t mod_integer_clamp(int64_t value, int64_t min, int64_t max)
{
    if (min > max || value < min)
        return min;
    return value > max ? max : value;
}

// Clamps, then rounds down to a step counted from min, not from zero. With min 5, max 20 and step
// 5, the value 17 has distance 12 and remainder 2 and becomes 15. A max off the grid is never
// returned: with min 0, max 10 and step 4, 10 becomes 8.
int64_t mod_integer_commit(int64_t value, int64_t min, int64_t max, int64_t step)
{
    const int64_t clamped = mod_integer_clamp(value, min, max);
    // A step below 1 counts as 1, which leaves the clamped value as it is and avoids a remainder
    // by zero.
    const uint64_t grid = step < 1 ? 1u : static_cast<uint64_t>(step);
    // clamped >= min, so the distance is exact in 64 unsigned bits, and
    // taking off its remainder never goes below min.
    const uint64_t distance = static_cast<uint64_t>(clamped) - static_cast<uint64_t>(min);
    return static_cast<int64_t>(static_cast<uint64_t>(clamped) - distance % grid);
}

// Takes an optional sign followed by decimal digits and nothing else. *out is written only on
// success.
bool mod_integer_parse(const char *text, int64_t *out)
{
    if (text == nullptr || text[0] == '\0')
        return false;
    // The characters are checked by hand because strtoll alone would skip leading blanks and stop
    // quietly at trailing text; " 5", "5x" and a lone "-" are refused here.
    const char *digits = text[0] == '-' || text[0] == '+' ? text + 1 : text;
    if (*digits < '0' || *digits > '9')
        return false;
    for (const char *c = digits; *c != '\0'; c++)
        if (*c < '0' || *c > '9')
            return false;
    // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would make a good number fail.
    errno = 0;
    char *end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno == ERANGE || end == nullptr || *end != '\0')
        return false;
    *out = parsed;
    return true;
}

void launcher_mods_reset_editors()
{
    s_integer_edits.clear();
    s_text_buffer[0] = '\0';
    s_text_owner = 0;
}

namespace {

bool bool_option(const TelvarLauncherCModOption &option, char *value, bool *hovered)
{
    // Only the exact text "true" shows as ticked; "1" or "TRUE" shows as unticked.
    bool on = std::strcmp(option.value, "true") == 0;
    const bool clicked = ImGui::Checkbox(option.label, &on);
    *hovered = ImGui::IsItemHovered();
    if (clicked)
        safe_copy(value, kModValueBytes, on ? "true" : "false");
    return clicked;
}

}  // namespace

// Goes through the choices twice: first to find a label for the current value, then, while the
// list is open, to draw the entries. An index for which get returns false is skipped. value is
// written only on a pick, and picking the current entry again also returns true.
bool mod_choice_combo(const TelvarLauncherCModOption &option, char *value,
                      const std::function<bool(int, TelvarLauncherCModChoice *)> &get, bool *hovered)
{
    ImGui::TextUnformatted(option.label);
    ImGui::SameLine(kControlColumn);
    ImGui::SetNextItemWidth(kControlWidth);
    char preview[kModValueBytes];
    // The raw value is the fallback, so a value that matches no choice still shows in the closed
    // combo.
    safe_copy(preview, sizeof preview, option.value);
    for (int i = 0; i < option.choice_count; i++) {
        TelvarLauncherCModChoice choice;
        std::memset(&choice, 0, sizeof choice);
        if (!get(i, &choice) || std::strcmp(choice.value, option.value) != 0)
            continue;
        safe_copy(preview, sizeof preview, choice.label[0] != '\0' ? choice.label : choice.value);
        break;
    }
    const bool open = ImGui::BeginCombo("##choice", preview);
    *hovered = ImGui::IsItemHovered();
    if (!open)
        return false;
    bool picked = false;
    for (int i = 0; i < option.choice_count; i++) {
        TelvarLauncherCModChoice choice;
        std::memset(&choice, 0, sizeof choice);
        if (!get(i, &choice))
            continue;
        ImGui::PushID(i);
        const bool selected = std::strcmp(choice.value, option.value) == 0;
        if (ImGui::Selectable(choice.label, selected)) {
            safe_copy(value, kModValueBytes, choice.value);
            picked = true;
        }
        if (selected)
            ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    ImGui::EndCombo();
    return picked;
}

bool draw_mod_integer_option(const TelvarLauncherCModOption &option, char *value)
{
    ImGui::TextUnformatted(option.label);
    ImGui::SameLine(kControlColumn);
    ImGui::SetNextItemWidth(kControlWidth);
    const ImGuiID id = ImGui::GetID("##integer");
    IntegerEntry &entry = s_integer_edits[id];
    // The text is parsed again only when it differs from the one last seen, so typing survives
    // redraws. This also undoes a refused change: after a commit the source holds the sent text,
    // and a provider still reporting the old one causes a reload.
    if (entry.source != option.value) {
        int64_t parsed = option.min;
        if (!mod_integer_parse(option.value, &parsed))
            parsed = option.min;
        entry.value = mod_integer_clamp(parsed, option.min, option.max);
        entry.source = option.value;
    }
    const int64_t step = option.step < 1 ? 1 : option.step;
    const bool changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &entry.value, &step, &step);
    // A typed number is committed when editing ends; a step button's change
    // arrives while the field is not being edited.
    const bool editing = ImGui::IsItemActive();
    const bool ended = ImGui::IsItemDeactivatedAfterEdit();
    // Until a commit happens, entry.value may hold an unclamped number, and neither value nor the
    // source is touched.
    if (!ended && !(changed && !editing))
        return false;
    entry.value = mod_integer_commit(entry.value, option.min, option.max, option.step);
    char text[kModValueBytes];
    std::snprintf(text, sizeof text, "%" PRId64, entry.value);
    safe_copy(value, kModValueBytes, text);
    entry.source = text;
    return true;
}

bool draw_mod_text_option(const TelvarLauncherCModOption &option, char *value)
{
    ImGui::TextUnformatted(option.label);
    ImGui::SameLine(kControlColumn);
    ImGui::SetNextItemWidth(kControlWidth);
    const ImGuiID id = ImGui::GetID("##text");
    if (s_text_owner != id)
        safe_copy(s_text_buffer, sizeof s_text_buffer, option.value);
    ImGui::InputText("##text", s_text_buffer, sizeof s_text_buffer);
    if (ImGui::IsItemActivated())
        s_text_owner = id;
    bool changed = false;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        safe_copy(value, kModValueBytes, s_text_buffer);
        changed = true;
    }
    if (ImGui::IsItemDeactivated() && s_text_owner == id)
        s_text_owner = 0;
    return changed;
}

// Shared by package and feature options. A true result means value holds a text to send to the
// provider; otherwise value stays as the caller filled it.
bool mod_option_editor(const TelvarLauncherCModOption &option, char *value,
                       const std::function<bool(int, TelvarLauncherCModChoice *)> &get_choice, bool *hovered)
{
    bool changed = false;
    switch (option.kind) {
    case TELVAR_LAUNCHER_MOD_OPTION_BOOLEAN:
        return bool_option(option, value, hovered);
    case TELVAR_LAUNCHER_MOD_OPTION_CHOICE:
        return mod_choice_combo(option, value, get_choice, hovered);
    // The text and integer editors leave their input as the last ImGui item, and the hover query
    // after the switch depends on that. An item drawn after the input would take over the tooltip.
    case TELVAR_LAUNCHER_MOD_OPTION_TEXT:
        changed = draw_mod_text_option(option, value);
        break;
    // A kind not named above is edited as an integer.
    default:
        changed = draw_mod_integer_option(option, value);
        break;
    }
    *hovered = ImGui::IsItemHovered();
    return changed;
}

void draw_mod_feature_option(LauncherModel *model, const TelvarLauncherCModFeature &feature,
                             const TelvarLauncherCModOption &option)
{
    const TelvarLauncherCModProvider *p = model->mod_provider;
    // The editors use fixed names such as "##integer" and "##text", so the option's ID has to be
    // on the ID stack to tell rows apart and to give each integer its own kept entry.
    ImGui::PushID(option.id);
    char value[kModValueBytes];
    safe_copy(value, sizeof value, option.value);
    const bool disabled = option.disabled != 0;
    if (disabled)
        ImGui::BeginDisabled();
    bool hovered = false;
    const bool changed = mod_option_editor(
        option, value,
        [&](int i, TelvarLauncherCModChoice *out) {
            // Without a choice getter every index fails, so the combo shows the raw value and an
            // empty list.
            return p->feature_choice_get != nullptr &&
                   p->feature_choice_get(p->user, feature.package_id, feature.id, option.id, i, out) != 0;
        },
        &hovered);
    if (disabled)
        ImGui::EndDisabled();
    // An inactive control reports no hovering, so a disabled option shows
    // no tooltip.
    if (hovered && option.description[0] != '\0')
        ImGui::SetTooltip("%s", option.description);
    if (!disabled && changed &&
        !p->feature_set_option(p->user, feature.package_id, feature.id, option.id, value))
        mod_report_failure(model);
    ImGui::PopID();
}
