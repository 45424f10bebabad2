// launcher_tpak_panel.cpp: the transfer pak tiles and the "Transfer Pak"
// modal. Requests flow one way: a tile writes g_tpak_open_req, the modal
// takes it on its next draw and keeps its pak in g_tpak_modal_slot until
// "Done" or until the pak no longer exists. Cartridge details are the
// host's inspection record in the model; names from it or from paths are
// drawn as text.
#include "launcher/launcher_tpak_panel.h"

#include "launcher/launcher_files.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_pictures.h"
#include "launcher/launcher_widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

// Draws the pak tiles and the modal that edits one pak, both from a Cart that cart_of builds
// afresh on each draw. The drawing code changes no settings itself: the buttons call the
// launcher_model functions, and later draws read the result back from the model. What persists
// here is the pair of pak numbers below, which carry a click from a tile to the modal and keep the
// modal on its pak. The size check guards the raw byte copy in cart_of.
static_assert(sizeof(TelvarLauncherCTpakCart) == TELVAR_LAUNCHER_TPAK_RECORD_BYTES, "the host's record");

int g_tpak_open_req = -1;
int g_tpak_modal_slot = -1;

namespace {

// One id per slot for a tile's outer child and one for its framed inner child. Raising the slot
// count without adding names here would leave null ids.
const char *const kCid[TELVAR_LAUNCHER_TPAK_SLOTS] = {"tpc0", "tpc1", "tpc2", "tpc3"};
const char *const kPid[TELVAR_LAUNCHER_TPAK_SLOTS] = {"tpp0", "tpp1", "tpp2", "tpp3"};
// The pick functions pass the pattern count as a literal 2, so a pattern added to either list
// needs that number changed too.
const char *const kGbPatterns[] = {"*.gb", "*.gbc"};
const char *const kSavPatterns[] = {"*.sav", "*.srm"};
// Serves as the popup's id, so OpenPopup and BeginPopupModal must use the same text. It stays
// untranslated and is not seen, since the modal has no title bar.
const char kModalTitle[] = "Transfer Pak";

const char *tr(const char *text) { return launcher_i18n_text(text); }

// The inspection record of a pak, its texts terminated.
struct Cart {
    TelvarLauncherCTpakCart info;
    // Readers must test this before using the texts or kind in `info`.
    bool valid;
    const char *rom;  // the cartridge path; "" none
    const char *save; // the battery save path; "" the runtime's default
};

// `pak` must be a valid slot; both callers check the range first. The record is copied, but rom
// and save are borrowed from the model's settings, so a Cart should not outlive the draw that made
// it.
Cart cart_of(const LauncherModel *m, int pak)
{
    Cart c{};
    std::memcpy(&c.info, m->tpak_info[pak], sizeof c.info);
    // The texts come from outside this code and may fill their arrays. Forcing the last byte to
    // zero keeps the later %s and text calls inside the field.
    c.info.cart_title[sizeof c.info.cart_title - 1] = '\0';
    c.info.cart_trainer[sizeof c.info.cart_trainer - 1] = '\0';
    c.info.cart_trainer_id[sizeof c.info.cart_trainer_id - 1] = '\0';
    c.valid = m->tpak_info_valid[pak];
    c.rom = m->settings.tpak_rom_path[pak];
    c.save = m->settings.tpak_save_path[pak];
    return c;
}

bool has_rom(const Cart &c) { return c.rom[0] != '\0'; }

const LauncherTexture &picture(const Cart &c)
{
    // Kinds 1 to 4 index their own picture. An empty slot, a record that is not valid or a kind
    // such as 7 uses picture 0, which also keeps the index within range.
    const int kind = has_rom(c) && c.valid && c.info.cart_kind >= 1 && c.info.cart_kind <= 4 ? c.info.cart_kind : 0;
    return g_pictures.cart[kind];
}

// The result may point into `c` itself, so the Cart must stay alive while the name is in use; do
// not pass a temporary.
const char *display_name(const Cart &c)
{
    return c.valid && c.info.cart_title[0] != '\0' ? c.info.cart_title : path_file_name(c.rom);
}

// Text centred in the available width when it fits, else from the left.
void centred_text(const char *text, const ImVec4 &colour)
{
    const float avail = ImGui::GetContentRegionAvail().x;
    const float w = ImGui::CalcTextSize(text).x;
    // With 200 available and a text 120 wide, the cursor moves right by 40.
    if (w < avail)
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) * 0.5f);
    text_coloured(colour, text);
}

// The dummy is an item of its own, so the style's item spacing is added on both sides: with a
// vertical spacing of 8, gap(10) leaves 26 between its neighbours.
void gap(float px) { ImGui::Dummy(ImVec2(0.0f, px)); }

void pick_cartridge(LauncherModel *m, int pak)
{
    char chosen[TELVAR_LAUNCHER_PATH_BYTES];
    // Only a result of 1 means `chosen` holds a path; on any other result the pak keeps its
    // cartridge.
    if (launcher_pick_file(tr("Select Game Boy cartridge"), kGbPatterns, 2, tr("Game Boy cartridge (.gb .gbc)"),
                           chosen, sizeof chosen) == 1)
        launcher_model_set_tpak_rom(m, pak, chosen);
}

void pick_save(LauncherModel *m, int pak)
{
    char chosen[TELVAR_LAUNCHER_PATH_BYTES];
    if (launcher_pick_file(tr("Select battery save"), kSavPatterns, 2, tr("Battery save (.sav)"), chosen,
                           sizeof chosen) == 1)
        launcher_model_set_tpak_save(m, pak, chosen);
}

void modal_cartridge(LauncherModel *m, const LauncherTheme &t, int pak, const Cart &c)
{
    const float full = ImGui::GetContentRegionAvail().x;
    if (!has_rom(c)) {
        centred_text(tr("No cartridge inserted"), t.text_dim);
        gap(10.0f);
        if (sized_button(tr("Insert cartridge..."), ImVec2(full, 32.0f)))
            pick_cartridge(m, pak);
        // The save rows below are offered only for a pak with a cartridge.
        return;
    }
    centred_text(display_name(c), t.text);
    char line[160];
    // The ID is shown only together with a name; without a valid record or a name the line says
    // there is no save data. The formats pass through tr, so a translation must keep the %s fields
    // in number and order.
    if (c.valid && c.info.cart_trainer[0] != '\0' && c.info.cart_trainer_id[0] != '\0')
        std::snprintf(line, sizeof line, tr("Trainer %s  \xC2\xB7  ID %s"), c.info.cart_trainer,
                      c.info.cart_trainer_id);
    else if (c.valid && c.info.cart_trainer[0] != '\0')
        std::snprintf(line, sizeof line, tr("Trainer %s"), c.info.cart_trainer);
    else
        std::snprintf(line, sizeof line, "%s", tr("No save data"));
    centred_text(line, t.text_dim);
    gap(10.0f);
    if (sized_button(tr("Change cartridge..."), ImVec2(full, 32.0f)))
        pick_cartridge(m, pak);
    // Does not return early: the rows below are still drawn in this pass, and the empty layout
    // follows on a later draw.
    if (sized_button(tr("Remove cartridge"), ImVec2(full, 28.0f)))
        launcher_model_clear_tpak(m, pak);
    gap(8.0f);
    text_coloured(t.text_dim, tr("Battery save"));
    char shown[TELVAR_LAUNCHER_PATH_BYTES];
    elide_left(c.save[0] != '\0' ? path_file_name(c.save) : tr("Default (runtime chooses)"),
               ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
    // With 392 available and a space_s of 8, each button is 192 wide; the SameLine between them
    // must use the same spacing for the pair to fit.
    const float half = (ImGui::GetContentRegionAvail().x - t.space_s) * 0.5f;
    if (sized_button(tr("Browse save..."), ImVec2(half, 26.0f)))
        pick_save(m, pak);
    ImGui::SameLine(0.0f, t.space_s);
    // The empty path is the stored form of "default", the same value the label above tests for.
    if (sized_button(tr("Use default"), ImVec2(half, 26.0f)))
        launcher_model_set_tpak_save(m, pak, "");
}

}  // namespace

void panel_tpak_draw(LauncherModel *m, const LauncherTheme &t)
{
    // Clamped because the id tables hold one entry per slot. The exit for zero or less also
    // protects the division by n.
    const int n = m->tpak_count > TELVAR_LAUNCHER_TPAK_SLOTS ? TELVAR_LAUNCHER_TPAK_SLOTS : m->tpak_count;
    if (n <= 0)
        return;
    const float s = t.space_s;
    // Four tiles in a width of 824 with a spacing of 8 get (824 - 24) / 4 = 200 each.
    const float tile_w = (ImGui::GetContentRegionAvail().x - (n - 1) * s) / n;
    for (int i = 0; i < n; i++) {
        if (i > 0)
            ImGui::SameLine(0.0f, s);
        // The outer child only sets the column's width, so its background is transparent. The
        // colour is popped before the inner child begins, which therefore keeps the theme's
        // surface.
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
        ImGui::BeginChild(kCid[i], ImVec2(tile_w, 0.0f), ImGuiChildFlags_AutoResizeY);
        ImGui::PopStyleColor();
        if (ImGui::BeginChild(kPid[i], ImVec2(0.0f, 0.0f), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY))
            draw_tpak_tile(m, t, i);
        // ImGui requires EndChild even when BeginChild returned false, so both calls stay outside
        // the condition.
        ImGui::EndChild();
        ImGui::EndChild();
    }
}

void draw_tpak_tile(LauncherModel *m, const LauncherTheme &t, int pak)
{
    if (pak < 0 || pak >= TELVAR_LAUNCHER_TPAK_SLOTS)
        return;
    const Cart c = cart_of(m, pak);
    // The tiles use the same widget labels; the pak number in the id stack keeps their buttons
    // apart.
    ImGui::PushID(pak);
    char heading[48];
    std::snprintf(heading, sizeof heading, tr("TRANSFER PAK %d"), pak + 1);
    eyebrow_tracked(heading);
    const float avail = ImGui::GetContentRegionAvail().x;
    const ImVec2 band = ImGui::GetCursorScreenPos();
    image_fit_centered(picture(c), 60.0f, 66.0f, avail);
    const ImVec2 after = ImGui::GetCursorScreenPos();
    // Goes back to the picture's top to lay an invisible button over it, making the whole band
    // clickable. Afterwards the cursor moves to the lower of the two bottoms, so the name does not
    // overlap either.
    ImGui::SetCursorScreenPos(band);
    if (ImGui::InvisibleButton("cart_hit", ImVec2(avail, 66.0f)))
        g_tpak_open_req = pak;
    ImGui::SetCursorScreenPos(ImVec2(band.x, std::max(after.y, ImGui::GetCursorScreenPos().y)));
    centred_text(has_rom(c) ? display_name(c) : tr("Empty"), has_rom(c) ? t.text : t.text_dim);
    gap(4.0f);
    if (ImGui::Button(has_rom(c) ? tr("Configure") : tr("Insert..."), ImVec2(-FLT_MIN, 28.0f)))
        g_tpak_open_req = pak;
    ImGui::PopID();
}

void draw_tpak_modal(LauncherModel *m, const LauncherTheme &t)
{
    // The popup is opened here and not in the tile because ImGui hashes popup names with the
    // current id stack. Inside a tile's child and PushID the same title would give another id, and
    // BeginPopupModal below would not find it.
    if (g_tpak_open_req >= 0) {
        g_tpak_modal_slot = g_tpak_open_req;
        g_tpak_open_req = -1;
        ImGui::OpenPopup(kModalTitle);
    }
    ImGui::SetNextWindowSize(ImVec2(440.0f, 0.0f), ImGuiCond_Appearing);
    if (!ImGui::BeginPopupModal(kModalTitle, nullptr,
                                ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove))
        return;
    const int pak = g_tpak_modal_slot;
    // The pak count may have dropped since the request, or a reset may have set the slot to -1.
    // BeginPopupModal has already returned true here, so EndPopup is still needed before leaving.
    if (pak < 0 || pak >= m->tpak_count || pak >= TELVAR_LAUNCHER_TPAK_SLOTS) {
        g_tpak_modal_slot = -1;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const Cart c = cart_of(m, pak);
    char title[64];
    std::snprintf(title, sizeof title, tr("TRANSFER PAK  \xC2\xB7  PORT %d"), pak + 1);
    text_coloured(t.accent_alt, title);
    ImGui::Separator();
    gap(6.0f);
    image_fit_centered(picture(c), 132.0f, 138.0f, ImGui::GetContentRegionAvail().x);
    gap(6.0f);
    modal_cartridge(m, t, pak, c);
    gap(10.0f);
    ImGui::Separator();
    gap(4.0f);
    // Only closes the modal: choices went to the model as they were made, so there is nothing to
    // commit or undo.
    if (ImGui::Button(tr("Done"), ImVec2(ImGui::GetContentRegionAvail().x, 30.0f))) {
        g_tpak_modal_slot = -1;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Touches only the two numbers; a modal still open closes itself on its next draw, when it finds
// slot -1.
void launcher_tpak_panel_reset()
{
    g_tpak_open_req = -1;
    g_tpak_modal_slot = -1;
}
