/* launcher_binds_psx_pads.cpp: PS1 players and their gamepads: which pad
** each gamepad player gets, the names shown while pads come and go, and the
** profile operations on input.ini. The player fields live in the model;
** the profiles in the file (psx_pad_binds.h). */
#include "launcher/launcher_binds.h"

#include "launcher/bind_files.h"
#include "launcher/launcher_binds_internal.h"
#include "launcher/model_files.h"
#include "launcher/psx_pad_binds.h"

#include <cstring>
#include <string>

namespace {

bool is_gamepad(const LauncherModel *model, int p)
{
    // The stored source is compared with the gamepad value alone, so a keyboard player's leftover
    // GUID doesn't count as a claim on a pad in the checks below.
    return model->settings.input_source[p] == BINDS_SOURCE_GAMEPAD;
}

/* `guid` is held by a gamepad player other than `self`, among players
** [0, limit). */
bool held_by_other(const LauncherModel *model, const char *guid, int self, int limit)
{
    // `limit` decides whose claims count: pick_pad passes the full player count, while the launch
    // pass passes the player's own index, so there only earlier players block a pad. Empty GUIDs
    // are skipped because players without a pad would otherwise match each other.
    for (int q = 0; q < limit; q++)
        if (q != self && is_gamepad(model, q) && model->settings.pad_guid[q][0] &&
            !std::strcmp(model->settings.pad_guid[q], guid))
            return true;
    return false;
}

// The first match wins, so two pads reporting the same GUID both resolve to the earlier one. The
// result points into the caller's array and lives only as long as that list; null means no listed
// pad has the GUID.
const LauncherPadInfo *pad_with_guid(const LauncherPadInfo *pads, int pad_count, const char *guid)
{
    for (int i = 0; i < pad_count; i++)
        if (!std::strcmp(pads[i].guid, guid))
            return &pads[i];
    return nullptr;
}

// Limits the value written to a profile to 0..100: -5 becomes 0 and 130 becomes 100. Callers pass
// the result straight to the store and leave the model's own value as it was.
int clamp_deadzone(int v)
{
    return v < 0 ? 0 : v > 100 ? 100 : v;
}

void assign_pad(LauncherModel *model, int p, const LauncherPadInfo &pad)
{
    launcher_model_set_source(model, p, BINDS_SOURCE_GAMEPAD, pad.id, pad.name, pad.guid);
}

/* A connected pad, else a known profile, for a shown gamepad player. */
void pick_pad(LauncherModel *model, int p, const LauncherPadInfo *pads, int pad_count, const std::string &file)
{
    // One connected pad is enough to keep the known profiles out of the choice; they serve only
    // when nothing is plugged in.
    if (pad_count > 0) {
        // Claims of hidden and later players count too. With pads A and B connected and A held by
        // another gamepad player, this player gets B.
        for (int i = 0; i < pad_count; i++)
            if (pads[i].guid[0] && !held_by_other(model, pads[i].guid, p, TELVAR_LAUNCHER_MAX_PLAYERS)) {
                assign_pad(model, p, pads[i]);
                return;
            }
        // With no free pad left, the first one is shared: if A and B are both held, a third player
        // also gets A.
        assign_pad(model, p, pads[0]);
        return;
    }
    int known = tui_psx_pad_binds_known_count(file.c_str());
    for (int i = 0; i < known; i++) {
        char guid[TELVAR_LAUNCHER_PAD_GUID_BYTES], name[64];
        if (!tui_psx_pad_binds_known_at(file.c_str(), i, guid, sizeof guid, name, sizeof name))
            continue;
        // A profile that another gamepad player holds is passed over, so two players without pads
        // don't start on the same one.
        if (guid[0] && held_by_other(model, guid, p, TELVAR_LAUNCHER_MAX_PLAYERS))
            continue;
        if (binds_is_placeholder_name(name))
            psx_fallback_pad_label(guid, name, sizeof name);
        // Instance id 0 marks a remembered pad that isn't connected; refresh_name fills in the
        // real id once a pad with this GUID appears. If no profile qualifies, the player keeps an
        // empty GUID and the next sync tries again.
        launcher_model_set_source(model, p, BINDS_SOURCE_GAMEPAD, 0, name, guid);
        return;
    }
}

/* The profile's name when it is one to show, else "". */
std::string profile_name(const std::string &file, const char *guid)
{
    char name[64] = "";
    tui_psx_pad_binds_name(file.c_str(), guid, name, sizeof name);
    return binds_is_placeholder_name(name) ? std::string() : std::string(name);
}

// Chooses the shown name by priority. For a connected pad, a custom name from the file beats the
// name the device reports; for an absent one, the stored name comes first, then the name already
// shown, and the GUID label only replaces a placeholder. The instance id follows the connection in
// both cases.
void refresh_name(LauncherModel *model, int p, const LauncherPadInfo *pads, int pad_count, const std::string &file)
{
    const char *guid = model->settings.pad_guid[p];
    char *shown = model->pad_name[p];
    const LauncherPadInfo *pad = pads ? pad_with_guid(pads, pad_count, guid) : nullptr;
    if (pad) {
        model->pad_instance_id[p] = pad->id;
        if (tui_psx_pad_binds_name_is_custom(file.c_str(), guid)) {
            char name[64] = "";
            tui_psx_pad_binds_name(file.c_str(), guid, name, sizeof name);
            if (name[0])
                safe_copy(shown, sizeof model->pad_name[p], name);
        } else if (!binds_is_placeholder_name(pad->name)) {
            // Sync runs each launcher frame, so the profile is updated only when the reported name
            // differs from the shown one.
            if (std::strcmp(pad->name, shown) != 0) {
                safe_copy(shown, sizeof model->pad_name[p], pad->name);
                tui_psx_pad_binds_remember(file.c_str(), guid, shown, -1);
            }
        }
        return;
    }
    std::string stored = profile_name(file, guid);
    if (!stored.empty())
        safe_copy(shown, sizeof model->pad_name[p], stored.c_str());
    else if (binds_is_placeholder_name(shown))
        psx_fallback_pad_label(guid, shown, sizeof model->pad_name[p]);
    // Clears the id of an unplugged pad, so capture code doesn't keep matching events against the
    // old instance.
    model->pad_instance_id[p] = 0;
}

// Turns a player number from 1 into an index from 0, and writes `p` only on success. It doesn't
// check the input source: a caller that needs a gamepad player must test that itself, as the save
// does.
bool gamepad_player(const LauncherModel *model, int player, int &p)
{
    if (!binds_is_psx(model) || player < 1 || player > TELVAR_LAUNCHER_MAX_PLAYERS)
        return false;
    p = player - 1;
    return true;
}

}  // namespace

void launcher_binds_sync_psx_pad_sources(LauncherModel *model, const LauncherPadInfo *raw_pads, int raw_count)
{
    if (!binds_is_psx(model))
        return;
    BindsWriteReport report(model);
    // `pads` points into this vector, so the vector has to stay alive and unchanged for the whole
    // loop.
    const std::vector<LauncherPadInfo> clean = binds_clean_pads(raw_pads, raw_count);
    const LauncherPadInfo *pads = clean.data();
    const int pad_count = (int)clean.size();
    const std::string file = binds_psx_pad_path();
    int shown = launcher_model_visible_player_count(model);
    for (int p = 0; p < shown && p < TELVAR_LAUNCHER_MAX_PLAYERS; p++) {
        if (!is_gamepad(model, p))
            continue;
        if (!model->settings.pad_guid[p][0])
            pick_pad(model, p, pads, pad_count, file);
        // The GUID is tested again because pick_pad may have found nothing; without one there is
        // no profile to look up.
        if (model->settings.pad_guid[p][0])
            refresh_name(model, p, pad_count ? pads : nullptr, pad_count, file);
    }
}

void launcher_binds_prepare_psx_launch(LauncherModel *model, const LauncherPadInfo *raw_pads, int raw_count)
{
    if (!binds_is_psx(model))
        return;
    BindsWriteReport report(model);
    const std::vector<LauncherPadInfo> clean = binds_clean_pads(raw_pads, raw_count);
    const LauncherPadInfo *pads = clean.data();
    const int pad_count = (int)clean.size();
    const std::string file = binds_psx_pad_path();
    // Unlike the per-frame sync, this covers hidden players too.
    for (int p = 0; p < TELVAR_LAUNCHER_MAX_PLAYERS; p++) {
        if (!is_gamepad(model, p))
            continue;
        if (!model->settings.pad_guid[p][0] && pad_count > 0) {
            // The first player takes the first pad outright, since the loop's `p > 0` test keeps
            // it from running. Later players take the first pad not held by an earlier one, or one
            // without a GUID, and share the first pad if none is left.
            const LauncherPadInfo *pick = &pads[0];
            for (int i = 0; p > 0 && i < pad_count; i++)
                if (!pads[i].guid[0] || !held_by_other(model, pads[i].guid, p, p)) {
                    pick = &pads[i];
                    break;
                }
            assign_pad(model, p, *pick);
        }
        const char *guid = model->settings.pad_guid[p];
        // Profiles are keyed by GUID, so a player without one has nothing to write.
        if (!guid[0])
            continue;
        int custom = tui_psx_pad_binds_name_is_custom(file.c_str(), guid);
        char name[64] = "";
        // A custom name is read back from the file and written again unchanged, so the device's
        // own name can't replace it at launch.
        if (custom) {
            tui_psx_pad_binds_name(file.c_str(), guid, name, sizeof name);
            if (!name[0])
                psx_fallback_pad_label(guid, name, sizeof name);
        } else {
            if (!binds_is_placeholder_name(model->pad_name[p]))
                safe_copy(name, sizeof name, model->pad_name[p]);
            else
                psx_fallback_pad_label(guid, name, sizeof name);
            const LauncherPadInfo *pad = nullptr;
            for (int i = 0; i < pad_count && !pad; i++)
                if (!std::strcmp(pads[i].guid, guid) && pads[i].name[0])
                    pad = &pads[i];
            if (pad) {
                safe_copy(name, sizeof name, pad->name);
                safe_copy(model->pad_name[p], sizeof model->pad_name[p], pad->name);
                model->pad_instance_id[p] = pad->id;
            }
        }
        // Passing `custom` back keeps the mark that a name was chosen by hand, on which the naming
        // rules of later syncs depend.
        tui_psx_pad_binds_save_profile(file.c_str(), guid, name, custom,
                                       clamp_deadzone(model->settings.pad_deadzone[p]));
    }
}

void launcher_binds_apply_psx_pad_profile(LauncherModel *model, int player_index)
{
    if (!binds_is_psx(model))
        return;
    // Out-of-range indexes are pulled to the nearest player rather than refused: -1 acts on the
    // first player.
    int p = player_index < 0 ? 0 : player_index >= TELVAR_LAUNCHER_MAX_PLAYERS ? TELVAR_LAUNCHER_MAX_PLAYERS - 1
                                                                               : player_index;
    const char *guid = model->settings.pad_guid[p];
    if (!is_gamepad(model, p) || !guid[0])
        return;
    const std::string file = binds_psx_pad_path();
    std::string stored = profile_name(file, guid);
    // Without a usable stored name the shown one stays, while the dead zone below is replaced
    // either way.
    if (!stored.empty())
        safe_copy(model->pad_name[p], sizeof model->pad_name[p], stored.c_str());
    // A pad without a profile gets the PS1 default dead zone.
    model->settings.pad_deadzone[p] = tui_psx_pad_binds_deadzone(file.c_str(), guid);
    // The index counts from 0 here, but the display function numbers players from 1.
    reload_player_display(model, p + 1);
}

void launcher_binds_save_psx_gamepad(LauncherModel *model, int player)
{
    int p;
    if (!gamepad_player(model, player, p) || !is_gamepad(model, p) || !model->settings.pad_guid[p][0])
        return;
    BindsWriteReport report(model);
    const std::string file = binds_psx_pad_path();
    const char *guid = model->settings.pad_guid[p];
    char name[64];
    if (!binds_is_placeholder_name(model->pad_name[p]))
        safe_copy(name, sizeof name, model->pad_name[p]);
    else
        psx_fallback_pad_label(guid, name, sizeof name);
    tui_psx_pad_binds_save_profile(file.c_str(), guid, name, tui_psx_pad_binds_name_is_custom(file.c_str(), guid),
                                   clamp_deadzone(model->settings.pad_deadzone[p]));
    // Copies the name back because a placeholder may just have been replaced by the GUID label,
    // and the screen should match the saved profile.
    safe_copy(model->pad_name[p], sizeof model->pad_name[p], name);
    reload_player_display(model, player);
}

void launcher_binds_rename_psx_gamepad(LauncherModel *model, int player, const char *name)
{
    int p;
    if (!gamepad_player(model, player, p) || !name || !*name || !model->settings.pad_guid[p][0])
        return;
    BindsWriteReport report(model);
    // The name enters input.ini as a line: it is cleaned the way the store
    // cleans it, so the model shows what the file holds.
    const std::string clean = bind_text_clean(name, sizeof model->pad_name[p] - 1);
    // A name with nothing left after cleaning is ignored, and the old name stays in both file and
    // model.
    if (clean.empty())
        return;
    tui_psx_pad_binds_rename(binds_psx_pad_path().c_str(), model->settings.pad_guid[p], clean.c_str());
    safe_copy(model->pad_name[p], sizeof model->pad_name[p], clean.c_str());
}

void launcher_binds_delete_psx_gamepad(LauncherModel *model, int player)
{
    int p;
    if (!gamepad_player(model, player, p) || !model->settings.pad_guid[p][0])
        return;
    BindsWriteReport report(model);
    // A copy, because the loop below resets the source of matching players, this one included, and
    // must go on comparing with the deleted GUID.
    const std::string guid = model->settings.pad_guid[p];
    tui_psx_pad_binds_delete(binds_psx_pad_path().c_str(), guid.c_str());
    // A shared pad can belong to several players, hidden ones included; each gamepad player
    // holding it goes back to the keyboard, so none still refers to the deleted profile.
    for (int q = 0; q < TELVAR_LAUNCHER_MAX_PLAYERS; q++)
        if (is_gamepad(model, q) && guid == model->settings.pad_guid[q])
            launcher_model_set_source(model, q, BINDS_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    launcher_binds_refresh(model);
}

int launcher_binds_psx_known_count(void)
{
    return tui_psx_pad_binds_known_count(binds_psx_pad_path().c_str());
}

int launcher_binds_psx_known_at(int i, char *guid_out, int guid_capacity, char *name_out, int name_capacity)
{
    return tui_psx_pad_binds_known_at(binds_psx_pad_path().c_str(), i, guid_out, guid_capacity, name_out,
                                      name_capacity);
}

int launcher_binds_psx_name_is_custom(const char *guid)
{
    // A missing GUID counts as not custom, and the file isn't consulted.
    if (!guid || !*guid)
        return 0;
    return tui_psx_pad_binds_name_is_custom(binds_psx_pad_path().c_str(), guid);
}
