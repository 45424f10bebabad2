/* snes_gamepad_map.cpp: the SNES players' gamepad controls and pad profiles
** in config.ini. Keeps no state: config.ini is read on every call. */
#include "launcher/snes_gamepad_map.h"

#include "launcher/bind_files.h"
#include "launcher/ini_kv_write.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_internal.h"
#include "launcher/launcher_hotkeys.h"
#include "launcher/model_files.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Keeps each SNES player's twelve control names as one comma-separated list in [GamepadMap] of
// config.ini, and copies that list to and from a [Controller.<guid>] section per pad. Changing one
// button reads the whole list, replaces a name and writes the whole list back. The profile calls
// save, rename, clear or apply the list together with a deadzone and a display name. List
// positions differ from the launcher's input numbers, so code going between them uses
// kSnesUiToGamepadConfig.
constexpr int kControls = 12;
constexpr size_t kNameBytes = 47;
const char *const kSnesGamepadDefaultControls[kControls] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb",
};
// Index is the launcher's input number, value the position in the list: input 4 goes to position 6
// ("B" by default) and input 10 to position 5 ("Start"). Each position occurs once, so no two
// inputs share a name slot.
const int kSnesUiToGamepadConfig[kControls] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
// In the order of SDL's game controller buttons, so a button code is the index: 9 gives "Lb".
const char *const kButtonControl[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                        "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

struct Controls {
    std::string names[kControls];
};

bool is_snes(const LauncherModel *model)
{
    return model && !std::strcmp(binds_tag(model), "snes");
}

// Any index but 0 means the second player; callers limit it to 0 or 1 beforehand.
const char *list_key(int player_index)
{
    return player_index == 0 ? "Controls" : "ControlsP2";
}

std::string read_config()
{
    std::string text;
    bind_file_read(launcher_binds_config_path(), text);
    return text;
}

/* The list from a "Controls" value: items between commas, "#" ends it. */
void apply_value(Controls &c, std::string value)
{
    // Without a '#', find gives npos and the whole value is kept.
    value = value.substr(0, value.find('#'));
    int pos = 0;
    size_t start = 0;
    while (start <= value.size() && pos < kControls) {
        size_t comma = value.find(',', start);
        std::string item = bind_trim(value.substr(start, comma == std::string::npos ? std::string::npos
                                                                                     : comma - start));
        // An empty item takes no position: "A,,B" fills positions 0 and 1. Positions the list does
        // not reach keep what the caller put there.
        if (!item.empty())
            c.names[pos++] = item.substr(0, kNameBytes);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
}

// Starts from the defaults, so a missing section, a missing key or a short list still yields
// twelve names. The first matching key decides; later ones are not read.
Controls read_order(int player_index)
{
    Controls c;
    for (int i = 0; i < kControls; i++)
        c.names[i] = kSnesGamepadDefaultControls[i];
    const std::string text = read_config();
    bool in_map = false;
    size_t pos = 0;
    std::string raw;
    while (bind_next_line(text, pos, raw)) {
        std::string line = bind_trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            std::string name = bind_section_name(line);
            in_map = name.size() == 10 && !strcasecmp(name.c_str(), "GamepadMap");
            continue;
        }
        size_t eq = line.find('=');
        if (!in_map || eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        // For a key of blanks only, find_last_not_of gives npos, and adding 1 wraps to 0, which
        // leaves an empty key.
        key = key.substr(0, key.find_last_not_of(" \t") + 1);
        if (!strcasecmp(key.c_str(), list_key(player_index))) {
            apply_value(c, line.substr(eq + 1));
            break;
        }
    }
    return c;
}

/* The twelve names joined by ", ", at most 767 characters. */
std::string joined(const Controls &c)
{
    // Twelve names of at most 47 characters and eleven separators come to 586, so a list from
    // read_order fits uncut.
    std::string out;
    for (int i = 0; i < kControls; i++)
        out += (i ? ", " : "") + c.names[i];
    return out.substr(0, 767);
}

void write_order(int player_index, const Controls &c)
{
    launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", list_key(player_index), joined(c).c_str());
}

std::string profile_section(const char *guid)
{
    return std::string("Controller.") + guid;
}

/* A value of [Controller.<guid>]; "" when absent. */
std::string profile_get(const char *guid, const char *key)
{
    // With SDL's 32-digit GUID text the section name has 43 characters, well inside the cut.
    const std::string section = profile_section(guid).substr(0, 95);
    const std::string text = read_config();
    bool inside = false;
    size_t pos = 0;
    std::string raw;
    while (bind_next_line(text, pos, raw)) {
        std::string line = bind_trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            inside = !strcasecmp(bind_section_name(line).c_str(), section.c_str());
            continue;
        }
        size_t eq = line.find('=');
        // An absent key and an empty value both come back as "", which lets
        // launcher_binds_delete_snes_gamepad clear a profile by writing empty values.
        if (inside && eq != std::string::npos && !strcasecmp(bind_trim(line.substr(0, eq)).c_str(), key))
            return bind_trim(line.substr(eq + 1));
    }
    return "";
}

void profile_set(const char *guid, const char *key, const std::string &value)
{
    launcher_ini_kv_write(launcher_binds_config_path(), profile_section(guid).c_str(), key, value.c_str());
}

// An unknown name is returned in one static buffer that the next such call overwrites, so callers
// copy the result at once.
const char *display_label(const std::string &name)
{
    static const char *const kSame[] = {"L2", "R2", "L3", "R3", "Back", "Guide", "Start"};
    static char buf[LAUNCHER_LABEL_BYTES];
    if (name.empty())
        return "(unbound)";
    const char *n = name.c_str();
    if (!strcasecmp(n, "L1") || !strcasecmp(n, "Lb"))
        return "L1";
    if (!strcasecmp(n, "R1") || !strcasecmp(n, "Rb"))
        return "R1";
    for (const char *s : kSame)
        if (!strcasecmp(n, s))
            return s;
    if (!strcasecmp(n, "DpadUp"))
        return "D-Pad Up";
    if (!strcasecmp(n, "DpadDown"))
        return "D-Pad Down";
    if (!strcasecmp(n, "DpadLeft"))
        return "D-Pad Left";
    if (!strcasecmp(n, "DpadRight"))
        return "D-Pad Right";
    safe_copy(buf, sizeof buf, n);
    return buf;
}

/* The player (1 or 2) as an index with a pad GUID; -1 when not. */
int player_with_guid(const LauncherModel *model, int player)
{
    // Converts the 1-based player number to the 0-based index of the settings arrays. is_snes
    // comes first because it also rejects a null model.
    if (!is_snes(model) || player < 1 || player > 2 || !model->settings.pad_guid[player - 1][0])
        return -1;
    return player - 1;
}

}  // namespace

void snes_gamepad_set_button(LauncherModel *model, int player_index, int input, int type, int code, int direction)
{
    if (!is_snes(model) || player_index < 0 || player_index > 1 || input < 0 || input >= kControls)
        return;
    const char *name = nullptr;
    // Type 1 takes any of the fifteen buttons; type 2 takes just codes 4 and 5 in the positive
    // direction, as "L2" and "R2". Other input, such as a stick movement, leaves name null and
    // changes nothing.
    if (type == 1 && code >= 0 && code < 15)
        name = kButtonControl[code];
    else if (type == 2 && direction > 0 && (code == 4 || code == 5))
        name = code == 4 ? "L2" : "R2";
    if (!name)
        return;
    // The other eleven names are read first because the list is written as a whole.
    Controls c = read_order(player_index);
    c.names[kSnesUiToGamepadConfig[input]] = name;
    write_order(player_index, c);
    safe_copy(model->pad_labels[player_index][input], LAUNCHER_LABEL_BYTES, display_label(name));
}

// Changes config.ini only; snes_gamepad_fill_labels brings the restored names into a model's
// labels.
void snes_gamepad_reset_player(int player_index)
{
    if (player_index < 0 || player_index > 1)
        return;
    Controls c;
    for (int i = 0; i < kControls; i++)
        c.names[i] = kSnesGamepadDefaultControls[i];
    write_order(player_index, c);
}

void snes_gamepad_fill_labels(LauncherModel *model, int player_index)
{
    if (!is_snes(model) || player_index < 0 || player_index > 1)
        return;
    Controls c = read_order(player_index);
    for (int i = 0; i < kControls; i++)
        safe_copy(model->pad_labels[player_index][i], LAUNCHER_LABEL_BYTES,
                  display_label(c.names[kSnesUiToGamepadConfig[i]]));
}

int launcher_binds_snes_profile_exists(const LauncherModel *model, int player)
{
    int p = player_with_guid(model, player);
    if (p < 0)
        return 0;
    const char *guid = model->settings.pad_guid[p];
    // A saved deadzone alone does not count as a profile.
    return !profile_get(guid, "Controls").empty() || !profile_get(guid, "Name").empty();
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel *model, const LauncherPadInfo *raw_pads, int raw_count)
{
    if (!is_snes(model))
        return;
    const std::vector<LauncherPadInfo> clean = binds_clean_pads(raw_pads, raw_count);
    const LauncherPadInfo *pads = clean.data();
    const int pad_count = (int)clean.size();
    for (int player = 1; player <= 2; player++) {
        int p = player_with_guid(model, player);
        if (p < 0 || model->settings.input_source[p] != BINDS_SOURCE_GAMEPAD)
            continue;
        const char *guid = model->settings.pad_guid[p];
        std::string name = profile_get(guid, "Name");
        // A saved name wins over the connected pad's own. Without one, the first pad with exactly
        // this GUID supplies both name and instance id.
        if (!name.empty()) {
            safe_copy(model->pad_name[p], sizeof model->pad_name[p], name.c_str());
            continue;
        }
        for (int i = 0; pads && i < pad_count; i++)
            if (!std::strcmp(pads[i].guid, guid)) {
                safe_copy(model->pad_name[p], sizeof model->pad_name[p], pads[i].name);
                model->pad_instance_id[p] = pads[i].id;
                break;
            }
    }
}

void launcher_binds_save_snes_gamepad(LauncherModel *model, int player)
{
    int p = player_with_guid(model, player);
    if (p < 0)
        return;
    // Declared ahead of the first write and alive until the return, so all the writes below fall
    // within its lifetime.
    BindsWriteReport report(model);
    const char *guid = model->settings.pad_guid[p];
    // Saves the list now in [GamepadMap], not the labels held in the model.
    profile_set(guid, "Controls", joined(read_order(p)));
    int dz = model->settings.pad_deadzone[p];
    // Held to 0..100: -5 is saved as 0 and 130 as 100.
    profile_set(guid, "Deadzone", std::to_string(dz < 0 ? 0 : dz > 100 ? 100 : dz));
    // An empty name is not written, so a name saved earlier stays.
    if (model->pad_name[p][0])
        profile_set(guid, "Name", model->pad_name[p]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel *model, int player, const char *name)
{
    int p = player_with_guid(model, player);
    if (p < 0 || !name || !*name)
        return;
    BindsWriteReport report(model);
    // One byte less than the field, which leaves room for the terminator. Cleaning can leave
    // nothing, hence the second empty test.
    const std::string clean = bind_text_clean(name, sizeof model->pad_name[p] - 1);
    if (clean.empty())
        return;
    profile_set(model->settings.pad_guid[p], "Name", clean);
    profile_set(model->settings.pad_guid[p], "NameCustom", "1");
    safe_copy(model->pad_name[p], sizeof model->pad_name[p], clean.c_str());
}

void launcher_binds_delete_snes_gamepad(LauncherModel *model, int player)
{
    int p = player_with_guid(model, player);
    if (p < 0)
        return;
    BindsWriteReport report(model);
    const char *guid = model->settings.pad_guid[p];
    // Values are blanked rather than the section removed. The player's active list in [GamepadMap]
    // is not touched.
    profile_set(guid, "Controls", "");
    profile_set(guid, "Name", "");
    profile_set(guid, "Deadzone", "");
    profile_set(guid, "NameCustom", "0");
}

void launcher_binds_apply_snes_pad_profile(LauncherModel *model, int player)
{
    int p = player_with_guid(model, player);
    if (p < 0)
        return;
    BindsWriteReport report(model);
    const char *guid = model->settings.pad_guid[p];
    std::string controls = profile_get(guid, "Controls");
    // Copied as stored, without parsing; read_order trims it and fills gaps with defaults when it
    // is next read. A profile without a list leaves the active one in place.
    if (!controls.empty())
        launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", list_key(p), controls.c_str());
    std::string dz = profile_get(guid, "Deadzone");
    if (!dz.empty()) {
        // Text without a leading number gives 0. The clamp comes before the narrowing cast, so
        // "250" becomes 100.
        long v = std::strtol(dz.c_str(), nullptr, 10);
        model->settings.pad_deadzone[p] = (int32_t)(v < 0 ? 0 : v > 100 ? 100 : v);
    }
    std::string name = profile_get(guid, "Name");
    if (!name.empty())
        safe_copy(model->pad_name[p], sizeof model->pad_name[p], name.c_str());
    // Comes last, when the list, deadzone and name are already in place.
    reload_player_display(model, player);
}
