// launcher_game_panel.cpp: the Dashboard's game panel and the disc verdict
// block inside it.
// Owns: the picture area (box art, or the cartridge pictogram without
// one), the verdict texts and checklist, the details table, Browse, the
// MSU-1 offer and the save row's place under them.
// Leaves to others: the verdict itself (the host's disc verifier through
// the model), choosing the file (request_file_picker).
// File names, serials and host notes are drawn as text, never as formats.
#include "launcher/launcher_dashboard.h"

#include "launcher/launcher_file_picker.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_pictures.h"
#include "launcher/launcher_save_panel.h"
#include "launcher/launcher_widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

// panel_game_draw hands this to draw_game_panel as fill_height. True makes the panel take all the
// height left in its parent, false lets it grow with its content.
bool g_game_fill_h = false;

namespace {

const char kDash[] = "\xE2\x80\x94"; // U+2014, "no value"
const ImVec4 kVerdictBad(0.945f, 0.322f, 0.322f, 1.0f);

// Indexes into g_pictures.verdict, so their order must match the order of the pictures there.
// PICTURE_NONE is looked up like the others; it does not mean "draw no picture".
enum { PICTURE_OK = 0, PICTURE_WARN = 1, PICTURE_BAD = 2, PICTURE_NONE = 3 };

// The text is the untranslated literal; draw_verdict_block translates it just before measuring and
// drawing it.
struct Verdict {
    const char *text;
    ImVec4 colour;
    int picture;
};

Verdict verdict_of(const LauncherModel *m, const LauncherTheme &t)
{
    // Tested before the verdict, so a value left from an earlier disc is not shown once no image
    // is set.
    if (!m->image_set)
        return {"No disc selected", t.text_dim, PICTURE_NONE};
    switch (m->disc_verdict) {
    case 1:
        return {"Disc verified", t.ok, PICTURE_OK};
    case 2:
        return {"Disc verified (warnings)", t.warn, PICTURE_WARN};
    case 3:
        return {"Disc verification failed", kVerdictBad, PICTURE_BAD};
    // Takes 0 and every value outside 1..3, so an unexpected verdict reads as "not recognized" and
    // not as a pass.
    default:
        return {"Disc not recognized", t.warn, PICTURE_NONE};
    }
}

const char *noun_of(const LauncherModel *m)
{
    // The same fallback as launcher_play_blocked_reason, so the panel and the Play tooltip name
    // the medium with the same word.
    return m->media_word != nullptr && m->media_word[0] != '\0' ? m->media_word : "ROM";
}

// Without a profile the panel takes the cartridge layout.
bool is_disc_console(const LauncherModel *m) { return m->profile != nullptr && m->profile->verifies_discs; }

void gap(float px) { ImGui::Dummy(ImVec2(0.0f, px)); }

ImTextureID texture_id(const LauncherTexture &tex)
{
    // Widened to pointer size first, so the cast to ImTextureID does not start from an integer of
    // another width.
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex.id));
}

// The sizes are tested as well as the id because the callers divide by them to get a scale or an
// aspect ratio.
bool loaded(const LauncherTexture &tex) { return tex.id != 0 && tex.width > 0 && tex.height > 0; }

// The picture height: what the column leaves after the reserve of the
// panel's other rows, kept within 248..368.
float picture_height(const LauncherModel *m)
{
    // Must run before anything is drawn in the panel, since the height left is measured from the
    // cursor. Two discs and a save path on a disc console reserve 318 + 62 + 96 = 476: with 800 px
    // available the picture gets 324, with 600 the remaining 124 is raised to 248 and the rows run
    // past the column.
    float reserve = is_disc_console(m) ? 318.0f : 198.0f;
    if (launcher_model_disc_count(m) > 1)
        reserve += 62.0f;
    if (m->has_save_path)
        reserve += 96.0f;
    if (m->password_text_path != nullptr)
        reserve += 96.0f;
    if (m->msu1_patch_offered)
        reserve += 198.0f;
    return std::clamp(ImGui::GetContentRegionAvail().y - reserve, 248.0f, 368.0f);
}

// A cartridge: its body, three contacts along the top and a label.
void cartridge_pictogram(ImDrawList *draw, const LauncherTheme &t, ImVec2 box_min, ImVec2 box_size)
{
    // Every measure below is a fraction of the body width or height, so the drawing scales with
    // the box. A box 216 px wide gives a body of about 112 by 117, centred in it.
    const float bw = box_size.x * 0.52f, bh = bw * 1.04f;
    const ImVec2 a(box_min.x + (box_size.x - bw) * 0.5f, box_min.y + (box_size.y - bh) * 0.5f), b(a.x + bw, a.y + bh);
    draw->AddRectFilled(a, b, ImGui::GetColorU32(t.accent_deep), bw * 0.1f);
    // Left edges of the contacts. Each is 0.12 wide, so the last ends at 0.80 and the margin is
    // 0.2 on both sides.
    for (float at : {0.2f, 0.44f, 0.68f}) {
        const ImVec2 s0(a.x + bw * at, a.y), s1(s0.x + bw * 0.12f, a.y + bh * 0.12f);
        draw->AddRectFilled(s0, s1, ImGui::GetColorU32(t.accent), bw * 0.03f);
    }
    const float inset = bw * 0.16f;
    draw->AddRectFilled(ImVec2(a.x + inset, a.y + bh * 0.3f), ImVec2(b.x - inset, b.y - bh * 0.16f),
                        ImGui::GetColorU32(t.surface), bw * 0.04f);
}

void draw_picture(const LauncherTheme &t, float height)
{
    const float avail = ImGui::GetContentRegionAvail().x;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList *draw = ImGui::GetWindowDrawList();
    const LauncherTexture &art = g_pictures.boxart;
    if (loaded(art)) {
        // The smaller ratio wins, so the art fits both limits and keeps its shape; small art is
        // enlarged too. With 300 px available and a height of 320, art of 600 by 800 gets min(0.5,
        // 0.4) = 0.4 and is drawn 240 by 320, 30 px in from the left.
        const float scale = std::min(avail / static_cast<float>(art.width), height / static_cast<float>(art.height));
        const ImVec2 size(art.width * scale, art.height * scale);
        const ImVec2 a(at.x + (avail - size.x) * 0.5f, at.y), b(a.x + size.x, a.y + size.y);
        draw->AddImageRounded(texture_id(art), a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
        draw->AddRect(a, b, ImGui::GetColorU32(t.border), 4.0f, 0, 1.0f);
        // Draw list calls do not move the cursor, so this reserves the room; without it the next
        // rows would land on the picture. It takes the drawn height, not the offered one, so wide
        // art leaves no empty band below.
        ImGui::Dummy(ImVec2(avail, size.y));
        return;
    }
    // A portrait box, 216 px wide at a height of 300, and narrower when the column is.
    const ImVec2 box(std::min(avail, 0.72f * height), height);
    const ImVec2 a(at.x + (avail - box.x) * 0.5f, at.y), b(a.x + box.x, a.y + box.y);
    draw->AddRectFilled(a, b, ImGui::GetColorU32(t.surface_hi), 6.0f);
    draw->AddRect(a, b, ImGui::GetColorU32(t.border), 6.0f, 0, 1.0f);
    cartridge_pictogram(draw, t, a, box);
    ImGui::Dummy(ImVec2(avail, box.y));
}

void meta_row(const LauncherTheme &t, const char *key, const char *value)
{
    // Needs an open table with two columns. Only the key is translated; the value is shown as the
    // model holds it.
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    text_coloured(t.text_dim, launcher_i18n_text(key));
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value);
}

void meta_table(const LauncherModel *m, const LauncherTheme &t, bool with_region)
{
    // EndTable may only follow a BeginTable that returned true, hence the early return.
    if (!ImGui::BeginTable("meta", 2))
        return;
    ImGui::TableSetupColumn("key", ImGuiTableColumnFlags_WidthFixed, 76.0f);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
    // Disc consoles pass false here, because their checklist already has a Region row.
    if (with_region && m->region_label != nullptr && m->region_label[0] != '\0')
        meta_row(t, "Region", m->region_label);
    meta_row(t, "File", m->image_name);
    ImGui::EndTable();
}

// "%s verified", "%s not recognized" or "No %s loaded", centred.
void cartridge_status(const LauncherModel *m, const LauncherTheme &t)
{
    const bool verified = launcher_model_rom_verified(m);
    char line[96];
    // The translated text is itself the format, so each translation must keep exactly one %s for
    // the noun. A line that does not fit is cut at 95 bytes.
    std::snprintf(line, sizeof line,
                  launcher_i18n_text(verified ? "%s verified" : m->image_set ? "%s not recognized" : "No %s loaded"),
                  noun_of(m));
    const float line_h = ImGui::GetTextLineHeight();
    // The mark is counted as one line height wide, and the 6 must equal the spacing given to
    // SameLine below, or the line is off centre.
    const float total = line_h + 6.0f + ImGui::CalcTextSize(line).x;
    // The floor of 0 keeps a line wider than the column from starting left of it.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - total) * 0.5f));
    state_mark(verified, t);
    ImGui::SameLine(0.0f, 6.0f);
    text_coloured(verified ? t.ok : t.warn, line);
}

void browse_button(LauncherModel *m)
{
    const char *noun = noun_of(m);
    const int selected = launcher_model_disc_selected(m);
    // 0 stands for "no number": one disc needs none, and without a selection there is nothing to
    // number. For the second of two discs with the noun "Disc", the button can read "Browse For
    // Disc 2" and the picker title "Select Disc 2".
    const int number = launcher_model_disc_count(m) > 1 && selected >= 0 ? launcher_model_disc_number(m, selected) : 0;
    char label[48], title[64];
    if (number > 0) {
        std::snprintf(label, sizeof label, "%s %s %d", launcher_i18n_text("Browse For"), launcher_i18n_text(noun),
                      number);
        std::snprintf(title, sizeof title, "Select %s %d", noun, number);
    } else {
        std::snprintf(label, sizeof label, "%s %s", launcher_i18n_text("Browse For"), launcher_i18n_text(noun));
        std::snprintf(title, sizeof title, "Select %s", noun);
    }
    if (!ImGui::Button(label, ImVec2(ImGui::GetContentRegionAvail().x, 34.0f)))
        return;
    const LauncherSystemProfile *p = m->profile;
    // Patterns, count and label go to the picker together or not at all, so it never gets a label
    // or a count without patterns.
    const bool has_patterns = p != nullptr && p->file_patterns != nullptr && p->file_pattern_count > 0;
    request_file_picker(m, BuiltinPickerKind::GameImage, title, has_patterns ? p->file_patterns : nullptr,
                        has_patterns ? p->file_pattern_count : 0, has_patterns ? p->file_label : nullptr, false);
}

void msu1_block(LauncherModel *m, const LauncherTheme &t)
{
    ImGui::PushStyleColor(ImGuiCol_ChildBg, t.surface_hi);
    ImGui::PushStyleColor(ImGuiCol_Border, t.warn);
    const bool open = ImGui::BeginChild("msu1_patch_block", ImVec2(0.0f, 0.0f),
                                        ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                                        ImGuiWindowFlags_NoScrollbar);
    // Popped straight after BeginChild, which has used both colours by then; left pushed, they
    // would also reach children and borders drawn inside the block.
    ImGui::PopStyleColor(2);
    if (open) {
        text_coloured(t.warn, launcher_i18n_text("MSU-1 patch available"));
        // A text in aux_text replaces the built-in hint and is shown untranslated.
        const char *hint = m->aux_text != nullptr && m->aux_text[0] != '\0'
                               ? m->aux_text
                               : launcher_i18n_text("An MSU-1 patch exists for this game. Patch a copy beside your "
                                                    "ROM (the original is never modified)?");
        text_wrapped_coloured(t.text_dim, hint);
        const float w = ImGui::GetContentRegionAvail().x;
        if (sized_button(launcher_i18n_text("Patch ROM"), ImVec2(w, 32.0f)))
            launcher_model_apply_msu1_patch(m);
        gap(t.space_xs);
        if (sized_button(launcher_i18n_text("Skip (Play Unpatched)"), ImVec2(w, 32.0f)))
            launcher_model_skip_msu1_patch(m);
    }
    // Unlike EndTable and EndCombo, EndChild is due even when BeginChild returned false.
    ImGui::EndChild();
}

void checklist_row(const LauncherTheme &t, bool has_image, const char *key, const char *value, bool ok)
{
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    text_coloured(t.text_dim, launcher_i18n_text(key));
    ImGui::TableSetColumnIndex(1);
    // Without an image the value becomes a dash and the mark stays empty, so details of an earlier
    // disc do not show through.
    ImGui::TextUnformatted(has_image ? value : kDash);
    ImGui::TableSetColumnIndex(2);
    if (has_image)
        state_mark(ok, t);
}

void disc_selection(LauncherModel *m, const LauncherTheme &t, float width)
{
    text_coloured(t.text_dim, launcher_i18n_text("Disc Selection"));
    gap(4.0f);
    const int selected = launcher_model_disc_selected(m);
    ImGui::SetNextItemWidth(width);
    // A negative selection means no disc is chosen and gives an empty preview; the label is not
    // asked for then.
    if (begin_text_combo("##disc_selection", selected >= 0 ? launcher_model_disc_label(m, selected) : "")) {
        for (int i = 0; i < launcher_model_disc_count(m); i++) {
            char id[16];
            // The row's index is its id, which stays unique when two discs have the same label.
            std::snprintf(id, sizeof id, "%d", i);
            if (text_selectable(id, launcher_model_disc_label(m, i), i == selected))
                launcher_model_select_disc(m, i);
        }
        ImGui::EndCombo();
    }
    gap(10.0f);
}

}  // namespace

void draw_verdict_block(LauncherModel *model, const LauncherTheme &theme, float width)
{
    LauncherModel *m = model;
    const LauncherTheme &t = theme;
    const Verdict v = verdict_of(m, t);
    const char *text = launcher_i18n_text(v.text);
    const float line_h = ImGui::GetTextLineHeight();
    const LauncherTexture &pic = g_pictures.verdict[v.picture];
    // A loaded picture stands 1.35 lines high and keeps its aspect ratio: at a 20 px line it is 27
    // high, and a 64 by 32 image becomes 54 wide. Without one, a square of one line height is
    // counted for the mark.
    const float pic_h = loaded(pic) ? line_h * 1.35f : line_h;
    const float pic_w = loaded(pic) ? pic_h * static_cast<float>(pic.width) / static_cast<float>(pic.height) : pic_h;
    const float total = pic_w + 6.0f + ImGui::CalcTextSize(text).x;
    const float x0 = ImGui::GetCursorPosX();
    ImGui::SetCursorPosX(x0 + std::max(0.0f, (width - total) * 0.5f));
    if (loaded(pic))
        ImGui::Image(texture_id(pic), ImVec2(pic_w, pic_h));
    else if (m->image_set)
        state_mark(m->disc_verdict == 1, t);
    else
        ImGui::Dummy(ImVec2(pic_h, pic_h));
    ImGui::SameLine(0.0f, 6.0f);
    // The picture is taller than the text, so the text moves down by half the difference, 3.5 px
    // for 27 against 20, to sit at its middle.
    if (loaded(pic))
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (pic_h - line_h) * 0.5f);
    text_coloured(v.colour, text);
    // Back to the left edge taken before centring, so the rows below line up with the block
    // wherever the caller started it.
    ImGui::SetCursorPosX(x0);
    gap(8.0f);

    if (launcher_model_disc_count(m) > 1)
        disc_selection(m, t, width);

    const bool has_image = m->image_set;
    if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_None, ImVec2(width, 0.0f))) {
        const float key_w = std::max(96.0f, ImGui::CalcTextSize("ISO header").x + 18.0f);
        ImGui::TableSetupColumn("key", ImGuiTableColumnFlags_WidthFixed, key_w);
        ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("mark", ImGuiTableColumnFlags_WidthFixed, 28.0f);
        // The marks for Serial and Region only say that a text was found; neither compares it with
        // anything.
        checklist_row(t, has_image, "Serial", m->disc_serial[0] ? m->disc_serial : kDash, m->disc_serial[0] != '\0');
        checklist_row(t, has_image, "Region", m->disc_region[0] ? m->disc_region : kDash, m->disc_region[0] != '\0');
        checklist_row(t, has_image, "ISO header", m->disc_identified ? "OK" : "Mismatch", m->disc_identified != 0);
        // The row appears only with netplay on and something to report. A message without a track
        // count still gives a row, with a dash as its value; the mark follows the fingerprint and
        // not the count.
        if (m->netplay_enabled && has_image && (m->disc_tracks > 0 || m->disc_message[0] != '\0')) {
            char tracks[16];
            std::snprintf(tracks, sizeof tracks, "%d", static_cast<int>(m->disc_tracks));
            checklist_row(t, has_image, "Tracks", m->disc_tracks > 0 ? tracks : kDash, m->disc_fingerprint_ok != 0);
        }
        ImGui::EndTable();
    }
    // The message is drawn only while the fingerprint is not accepted; with an accepted one it
    // stays hidden even if the text is set.
    if (m->netplay_enabled && has_image && m->disc_message[0] != '\0' && !m->disc_fingerprint_ok) {
        gap(4.0f);
        text_wrapped_coloured(t.warn, m->disc_message);
    }
}

void draw_game_panel(LauncherModel *model, const LauncherTheme &theme, bool fill_height)
{
    LauncherModel *m = model;
    const LauncherTheme &t = theme;
    // Auto-resize and filling exclude each other: with a height of 0, the child takes the rest of
    // the parent unless AutoResizeY makes it fit its content.
    const ImGuiChildFlags flags = ImGuiChildFlags_Border | (fill_height ? 0 : ImGuiChildFlags_AutoResizeY);
    if (ImGui::BeginChild("game", ImVec2(0.0f, 0.0f), flags)) {
        draw_picture(t, picture_height(m));
        gap(10.0f);
        if (is_disc_console(m)) {
            draw_verdict_block(m, t, ImGui::GetContentRegionAvail().x);
            gap(10.0f);
            meta_table(m, t, false);
        } else {
            cartridge_status(m, t);
            gap(10.0f);
            meta_table(m, t, true);
        }
        gap(12.0f);
        browse_button(m);
        // Among other things this shows why a mod commit failed after Play: play_pressed in the
        // footer writes the reason into the same buffer.
        if (m->status_message[0] != '\0')
            text_wrapped_coloured(t.warn, m->status_message);
        // A BIOS the host refuses and the player cannot choose here: Play
        // stays refused until the host accepts it.
        if (!m->bios_selectable && !m->bios_ok && m->bios_status_text[0] != '\0')
            text_wrapped_coloured(t.warn, m->bios_status_text);
        if (m->msu1_patch_offered) {
            gap(10.0f);
            msu1_block(m, t);
        }
        if (m->has_save_path || m->password_text_path != nullptr || m->password_record_path != nullptr) {
            gap(8.0f);
            // Pushed for this one separator, so the save row below is drawn with the style's own
            // colour.
            ImGui::PushStyleColor(ImGuiCol_Separator, t.border);
            ImGui::Separator();
            ImGui::PopStyleColor();
            gap(6.0f);
            draw_save_row(m, t);
        }
    }
    ImGui::EndChild();
}

void panel_game_draw(LauncherModel *model, const LauncherTheme &theme)
{
    draw_game_panel(model, theme, g_game_fill_h);
}
