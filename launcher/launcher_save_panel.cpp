// launcher_save_panel.cpp: the memory-card tiles, the battery-save row and
// the game password row.
// Owns: the password edit buffer, and the question that stands between
// "New" and a card file that already holds data.
// Leaves to others: reading and formatting cards (the host's inspector and
// the model's formatter), the file pickers (launcher_file_picker).
// A card file that is not empty may hold saves: "New" on it asks "Replace
// the existing card?" first, and only Yes lets the model replace it. Names
// and paths are drawn as text, never as formats.
#include "launcher/launcher_save_panel.h"

#include "core/safe_file.h"
#include "launcher/launcher_file_picker.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_pictures.h"
#include "launcher/launcher_widgets.h"
#include "launcher/model_files.h"

#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// Draws the launcher's save panel in immediate mode, redrawn every frame: two memory-card tiles
// when the profile has exactly two save slots, otherwise a framed row for one save file with a
// password line above it when the model has a password path. Clicks go straight to the model or to
// a file picker, and what must outlast a frame sits in file-level statics. A path picked for a new
// card comes back through launcher_save_panel_new_card, which either has the model create it or
// parks it until the question drawn after the tiles is answered. The flag below asks for tiles
// that fill the height; it lasts for one drawing of the tiles.
bool g_save_fill_h = false;

namespace {

// The picker calls pass the lengths of these lists as the literals 3 and 2, so a pattern added
// here needs its count changed there.
const char *const kCardPatterns[] = {"*.mcd", "*.mcr", "*.mc"};
const char *const kSramPatterns[] = {"*.srm", "*.sav"};
// Doubles as the popup's ImGui identity: the open test, OpenPopup and BeginPopupModal must all use
// this same text or the question would not appear.
const char kReplaceTitle[] = "Replace the existing card?";
const char kEllipsis[] = "\xE2\x80\xA6"; // U+2026
// The strip's 56 pixels of gaps and the "/ 15" text are written for this value and do not follow
// it.
const int kCardBlocks = 15;
const float kButtonH = 32.0f;
// Two of these buttons make the 168 that the row layouts subtract as a literal.
const float kRowButtonW = 84.0f, kRowButtonH = 30.0f;

// The password row's edit state, kept across frames until Save or Cancel.
bool s_pw_editing = false;
// Room for 127 bytes and the terminator, which limits how long a password can be typed.
char s_pw_buf[128];

// "New" chose a file that holds data: the slot and path wait for Yes or No.
int s_replace_slot = -1;
char s_replace_path[TELVAR_LAUNCHER_PATH_BYTES];

// The file opens for reading and its size is known.
bool file_present(const char *path)
{
    // An empty path is the normal case for a row without a save file and counts as absent.
    if (path == nullptr || path[0] == '\0')
        return false;
    uint64_t size = 0;
    const int fd = safe_file_open_read(path, SAFE_FILE_NO_CAP, 0, &size, nullptr, 0);
    if (fd < 0)
        return false;
    // Only the success of the open matters, but the descriptor must be closed: this runs on every
    // frame and would soon use them all up.
    close(fd);
    return true;
}

// Counts bits 0 to 14 only, so mask 0x8005 gives 2: bits 0 and 2 count, bit 15 is ignored.
int used_blocks(uint16_t mask)
{
    int n = 0;
    for (int i = 0; i < kCardBlocks; i++)
        n += (mask >> i) & 1;
    return n;
}

// A regular file with bytes in it may hold saves (readable or not).
bool holds_data(const char *path)
{
    struct stat st;
    // stat needs no read permission on the file itself, so a card that cannot be opened still
    // triggers the question. A failed stat, as for a new name, counts as no data.
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// The desktop's dialogs when there is one, else the built-in browser; the
// answer comes back through launcher_save_panel_new_card or the model.
void card_buttons(LauncherModel *m, const LauncherTheme &t, int slot, float width)
{
    const float w = (width - t.space_s) * 0.5f;
    if (sized_button(launcher_i18n_text("Browse"), ImVec2(w, kButtonH))) {
        // The slot is noted before the request because the request itself does not carry it.
        g_memcard_slot_target = slot;
        request_file_picker(m, BuiltinPickerKind::MemcardFile, launcher_i18n_text("Select memory card image"),
                            kCardPatterns, 3, launcher_i18n_text("PS1 memory card (.mcd .mcr .mc)"), false);
    }
    ImGui::SameLine(0.0f, t.space_s);
    if (sized_button(launcher_i18n_text("New"), ImVec2(w, kButtonH))) {
        g_memcard_slot_target = slot;
        request_file_picker(m, BuiltinPickerKind::NewMemcard, launcher_i18n_text("Create new memory card"),
                            kCardPatterns, 3, launcher_i18n_text("PS1 memory card (.mcd)"), false);
    }
}

// The strip of 15 blocks, in use in the accent colour.
void usage_strip(const LauncherTheme &t, uint16_t mask, float avail)
{
    // Fifteen squares have 14 gaps of 4 pixels, 56 in all. With 281 available each square is (281
    // - 56) / 15 = 15 wide; from 326 upwards they stay at 18.
    const float q = std::min(18.0f, (avail - 56.0f) / kCardBlocks);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList *draw = ImGui::GetWindowDrawList();
    for (int i = 0; i < kCardBlocks; i++) {
        const ImVec2 a(at.x + i * (q + 4.0f), at.y), b(a.x + q, a.y + q);
        // GetColorU32 applies the style's alpha, which is what fades the strip of a switched-off
        // card; a raw colour handed to the draw list would stay solid.
        draw->AddRectFilled(a, b, ImGui::GetColorU32((mask >> i) & 1 ? t.accent : t.control), 3.0f);
        draw->AddRect(a, b, ImGui::GetColorU32(t.border), 3.0f, 0, 1.0f);
    }
    // Draw-list shapes do not move the cursor, so this reserves their space for the items that
    // follow.
    ImGui::Dummy(ImVec2(kCardBlocks * q + 56.0f, q));
}

// Asked over a card file that holds data; only Yes replaces it.
void draw_replace_question(LauncherModel *m)
{
    // Runs each frame while a slot waits, so the question comes back if the popup closes without
    // an answer.
    if (s_replace_slot >= 0 && !ImGui::IsPopupOpen(kReplaceTitle))
        ImGui::OpenPopup(kReplaceTitle);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(kReplaceTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::TextUnformatted(path_file_name(s_replace_path));
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    int answer = 0;
    if (sized_button(launcher_i18n_text("Yes"), ImVec2(110.0f, 32.0f)))
        answer = 1;
    ImGui::SameLine();
    if (sized_button(launcher_i18n_text("No"), ImVec2(110.0f, 32.0f)))
        answer = 2;
    // A negative slot here means the panel was reset while the popup was open; it then closes
    // without touching a card.
    if (answer != 0 || s_replace_slot < 0) {
        // The model must get the path before the lines below wipe it.
        if (answer == 1)
            launcher_model_new_memcard(m, s_replace_slot, s_replace_path, true);
        s_replace_slot = -1;
        s_replace_path[0] = '\0';
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_memcard_tiles(LauncherModel *m, const LauncherTheme &t)
{
    const int n = 2; // the profile's card slots; a battery save has its own row
    const float s = t.space_s;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Two tiles need 600 plus one gap, hence the extra gap in the dividend. With a gap of 12, a
    // width of 612 gives 624 / 312 = 2 columns, and 611 gives 1.
    const int c = std::clamp(static_cast<int>((avail.x + s) / (300.0f + s)), 1, n);
    const float tile_w = c == 1 ? std::min(300.0f, avail.x) : 300.0f;
    const bool fill = g_save_fill_h && avail.y > 180.0f;
    // Written back so that draw_memcard_slot, which reads the flag, sizes itself by the same
    // decision as the frames around it.
    g_save_fill_h = fill;
    for (int l = 0; l < n; l++) {
        char outer[16], inner[16];
        std::snprintf(outer, sizeof outer, "mcc%d", l);
        std::snprintf(inner, sizeof inner, "mcp%d", l);
        const float outer_h = fill ? ImGui::GetContentRegionAvail().y : 0.0f;
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        const bool outer_open =
            ImGui::BeginChild(outer, ImVec2(tile_w, outer_h), fill ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY);
        // Popped before the inner child begins, so only the outer frame is transparent.
        ImGui::PopStyleColor();
        if (outer_open) {
            const ImGuiChildFlags flags = ImGuiChildFlags_Border | (fill ? 0 : ImGuiChildFlags_AutoResizeY);
            const ImGuiWindowFlags window_flags =
                fill ? ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse : ImGuiWindowFlags_None;
            if (ImGui::BeginChild(inner, ImVec2(tile_w, 0.0f), flags, window_flags))
                draw_memcard_slot(m, t, l);
            ImGui::EndChild();
        }
        // ImGui requires EndChild after every BeginChild, even one that returned false, so it
        // stands outside the test.
        ImGui::EndChild();
        if (l + 1 < n) {
            // With two columns the second tile joins the first on its line; with one column 1 % 1
            // is 0 and a vertical gap follows instead.
            if ((l + 1) % c != 0)
                ImGui::SameLine(0.0f, s);
            else
                ImGui::Dummy(ImVec2(0.0f, s));
        }
    }
    // The request is used up here; whoever wants filled tiles must set the flag again before the
    // next drawing.
    g_save_fill_h = false;
}

// The name cut at its end with "…" to fit max_width; "…" alone when not
// even one character fits. A cut never splits a character.
std::string fit_end(const char *name, float max_width)
{
    std::string text(name, std::min<size_t>(std::strlen(name), 127));
    if (ImGui::CalcTextSize(text.c_str()).x <= max_width)
        return text;
    while (!text.empty()) {
        size_t cut = text.size() - 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut steps back to its lead
        // byte. For "aé", three bytes long, it moves from 2 to 1 and leaves "a".
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            cut--;
        text.resize(cut);
        const std::string shown = text + kEllipsis;
        if (!text.empty() && ImGui::CalcTextSize(shown.c_str()).x <= max_width)
            return shown;
    }
    return kEllipsis;
}

void password_row(LauncherModel *m, const LauncherTheme &t)
{
    const char *label = m->password_aux_b != nullptr && m->password_aux_b[0] != '\0'   ? m->password_aux_b
                        : m->password_aux_a != nullptr && m->password_aux_a[0] != '\0' ? m->password_aux_a
                                                                                       : "Password";
    ImGui::AlignTextToFramePadding();
    text_coloured(t.text_dim, label);
    ImGui::SameLine(0.0f, t.space_l);
    if (s_pw_editing) {
        // Leaves room for Save, Cancel and the two gaps, but never makes the field narrower than
        // 80.
        ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168.0f - 2.0f * t.space_s));
        ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
        ImGui::SameLine(0.0f, t.space_s);
        if (sized_button(launcher_i18n_text("Save"), ImVec2(kRowButtonW, kRowButtonH))) {
            launcher_model_password_commit(m, s_pw_buf);
            s_pw_editing = false;
        }
        ImGui::SameLine(0.0f, t.space_s);
        if (sized_button(launcher_i18n_text("Cancel"), ImVec2(kRowButtonW, kRowButtonH)))
            s_pw_editing = false;
        return;
    }
    if (m->password_text[0] != '\0')
        ImGui::TextUnformatted(m->password_text);
    else
        text_coloured(t.text_dim, launcher_i18n_text("(Not set)"));
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - kRowButtonW);
    if (sized_button(launcher_i18n_text("Edit"), ImVec2(kRowButtonW, kRowButtonH))) {
        // Each edit starts from the model's text; otherwise the field would show what a cancelled
        // edit left behind.
        safe_copy(s_pw_buf, sizeof s_pw_buf, m->password_text);
        s_pw_editing = true;
    }
}

}  // namespace

// Takes the path chosen for "New". A file with data is only remembered, and a later choice of that
// kind overwrites one still waiting; anything else goes to the model at once, with the replace
// argument false.
void launcher_save_panel_new_card(LauncherModel *model, int slot, const char *path)
{
    if (holds_data(path)) {
        s_replace_slot = slot;
        safe_copy(s_replace_path, sizeof s_replace_path, path); // asked by the panel below the tiles
        return;
    }
    launcher_model_new_memcard(model, slot, path, false);
}

// Drops a password edit and a waiting question without applying either; an open question closes
// the next time it is drawn.
void launcher_save_panel_reset()
{
    s_pw_editing = false;
    s_pw_buf[0] = '\0';
    s_replace_slot = -1;
    s_replace_path[0] = '\0';
    g_save_fill_h = false;
}

void panel_save_draw(LauncherModel *model, const LauncherTheme &theme)
{
    if (model->profile == nullptr || model->profile->save_slots != 2) {
        if (ImGui::BeginChild("save", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY)) {
            eyebrow_tracked(launcher_i18n_text("SAVES"));
            draw_save_row(model, theme);
        }
        ImGui::EndChild();
        return;
    }
    draw_memcard_tiles(model, theme);
    draw_replace_question(model);
}

void draw_memcard_slot(LauncherModel *model, const LauncherTheme &theme, int slot)
{
    const LauncherTheme &t = theme;
    // Both tiles use the same button and checkbox labels; the slot number keeps their ImGui
    // identities apart.
    ImGui::PushID(slot);
    // Zero and negative settings both count as switched off.
    bool enabled = model->settings.memcard_enabled[slot] > 0;
    const uint16_t mask = launcher_model_memcard_blocks_used(model, slot);
    const ImVec2 origin = ImGui::GetCursorPos();
    const float avail = ImGui::GetContentRegionAvail().x;

    float h = 108.0f, w = 97.46341f;
    if (g_save_fill_h) {
        // The first term is the height at which the picture is half the tile wide; the second
        // keeps 110 pixels for what lies below. With 272 by 300 available, min(150.7, 190) gives
        // 150.7, and a width of 136.
        h = std::clamp(std::min(avail * 0.5f * 1.1081082f, ImGui::GetContentRegionAvail().y - 110.0f), 92.0f, 200.0f);
        w = h * 0.902439f;
    }
    const LauncherTexture &card = g_pictures.memcard;
    // The size tests also keep the division below from having a zero divisor.
    if (card.id != 0 && card.width > 0 && card.height > 0)
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(card.id)),
                     ImVec2(h * static_cast<float>(card.width) / static_cast<float>(card.height), h));
    else
        ImGui::Dummy(ImVec2(w, h));

    const float x1 = w + origin.x + 14.0f;
    ImGui::SetCursorPos(ImVec2(x1, origin.y));
    if (ImGui::Checkbox(launcher_i18n_text("Enabled"), &enabled))
        launcher_model_toggle_memcard(model, slot);

    const float name_y = origin.y + ImGui::GetFrameHeight() + 10.0f;
    ImGui::SetCursorPos(ImVec2(x1, name_y));
    const char *path = model->settings.memcard_path[slot];
    const char *base = path_file_name(path);
    char name[40];
    if (base[0] != '\0')
        safe_copy(name, sizeof name, base);
    else
        std::snprintf(name, sizeof name, "%s %d", launcher_i18n_text("Memory Card"), slot + 1);
    text_coloured(enabled ? t.accent : t.text_dim, name);
    ImGui::SetCursorPos(ImVec2(x1, name_y + ImGui::GetTextLineHeight() + 6.0f));
    char count[16];
    std::snprintf(count, sizeof count, "%d / 15", used_blocks(mask));
    text_coloured(t.text_dim, count);

    // A switched-off card keeps its name and count at full strength; the
    // strip and the buttons fade but keep working.
    ImGui::SetCursorPos(ImVec2(origin.x, origin.y + h + 14.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
    usage_strip(t, mask, avail);
    const float button_row = ImGui::GetContentRegionAvail().x;
    // When filling, the spacer takes all remaining height except the buttons' 32, which puts them
    // at the tile's bottom edge, but it never shrinks below 16.
    ImGui::Dummy(ImVec2(0.0f, g_save_fill_h ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32.0f) : 16.0f));
    card_buttons(model, t, slot, button_row);
    ImGui::PopStyleVar();
    ImGui::PopID();
}

// Draws the password line if either password path is set, then the save file's line. The latter is
// left out only when there is a password but no save path; with neither, it shows "no save yet".
void draw_save_row(LauncherModel *model, const LauncherTheme &theme)
{
    const LauncherTheme &t = theme;
    const bool has_password = model->password_text_path != nullptr || model->password_record_path != nullptr;
    if (has_password) {
        password_row(model, t);
        if (!model->has_save_path)
            return;
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
    }
    const char *path = model->has_save_path && model->save_path != nullptr ? model->save_path : "";
    const bool present = file_present(path);

    ImGui::AlignTextToFramePadding();
    text_coloured(t.text_dim, launcher_i18n_text("Save"));
    ImGui::SameLine(76.0f);
    const float buttons_w = 2.0f * kRowButtonW + t.space_s;
    if (present)
        ImGui::TextUnformatted(
            fit_end(path_file_name(path), ImGui::GetContentRegionAvail().x - (168.0f + t.space_s) - t.space_m).c_str());
    else
        text_coloured(t.text_dim, launcher_i18n_text("no save yet"));
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - buttons_w);
    char chosen[512];
    // The picker runs only on a click, and the model imports only when it returns 1.
    if (sized_button("Import", ImVec2(kRowButtonW, kRowButtonH)) &&
        launcher_pick_file(launcher_i18n_text("Import SRAM save"), kSramPatterns, 2,
                           launcher_i18n_text("Battery save (.srm .sav)"), chosen, sizeof chosen) == 1)
        launcher_model_import_sram(model, chosen);
    ImGui::SameLine(0.0f, t.space_s);
    // Clear stays visible but inactive without a readable save file, while Import remains
    // available.
    ImGui::BeginDisabled(!present);
    if (sized_button(launcher_i18n_text("Clear"), ImVec2(kRowButtonW, kRowButtonH)))
        launcher_model_clear_sram(model);
    ImGui::EndDisabled();
}
