// launcher_ui.cpp: the frame around the views: background, scanlines, the
// full-window ImGui window, the lobby follow-up, the header, the divider,
// the host's start-up notices, the body child, the footer and the modals in their fixed order.
// Texts from the host (title, console name) are drawn as text.
#include "launcher/launcher_ui.h"

#include "launcher/launcher_file_picker.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_modals.h"
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_pictures.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_tpak_panel.h"
#include "launcher/launcher_widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace {

// Draws one launcher frame in a single window that covers the main viewport, over a gradient on
// ImGui's background list and, if the theme wants them, under scanlines on the foreground list.
// draw_ui calls the parts from top to bottom, and each leaves the ImGui cursor where the next
// begins, so the call order is also the layout. The model is the state they share: the header
// picks its buttons by the current view and asks for another through launcher_model_set_view, and
// the body draws whichever view is set. The modals are called last, inside the same window.
const float kHeaderGlowPx = 90.0f;
const float kButtonW = 110.0f, kButtonH = 34.0f, kButtonGap = 6.0f;
// Height that draw_body leaves free below the body child; a taller footer needs a larger value
// here.
const float kFooterPx = 92.0f;

ImVec2 add(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

// Two vertical gradients meet at 42 percent of the height, both with bg_mid on the shared edge, so
// no seam shows. The accent glow then fades out over the top 90 pixels.
void draw_background(const LauncherTheme &t, const ImGuiViewport *vp)
{
    ImDrawList *draw = ImGui::GetBackgroundDrawList();
    const ImVec2 p0 = vp->Pos, p1 = add(vp->Pos, vp->Size);
    const float mid = p0.y + vp->Size.y * 0.42f;
    const ImU32 bg = launcher_theme_colour(t.bg), bg_mid = launcher_theme_colour(t.bg_mid);
    // The corner colours go clockwise from the upper left, so equal first and last pairs make a
    // purely vertical gradient.
    draw->AddRectFilledMultiColor(p0, ImVec2(p1.x, mid), bg, bg, bg_mid, bg_mid);
    draw->AddRectFilledMultiColor(ImVec2(p0.x, mid), p1, bg_mid, bg_mid, bg, bg);
    const ImU32 glow_top = launcher_theme_colour(t.accent, 0.1f), glow_end = launcher_theme_colour(t.accent, 0.0f);
    draw->AddRectFilledMultiColor(p0, ImVec2(p1.x, p0.y + kHeaderGlowPx), glow_top, glow_top, glow_end, glow_end);
}

// Above every window and modal.
void draw_scanlines(const LauncherTheme &t, const ImGuiViewport *vp)
{
    ImDrawList *draw = ImGui::GetForegroundDrawList();
    const ImU32 c = launcher_theme_colour(t.scanline);
    const float right = vp->Pos.x + vp->Size.x, bottom = vp->Pos.y + vp->Size.y;
    // One pixel is covered and two stay clear in each step of three.
    for (float y = vp->Pos.y; y < bottom; y += 3.0f)
        draw->AddRectFilled(ImVec2(vp->Pos.x, y), ImVec2(right, y + 1.0f), c);
}

// The picture inside the box, keeping its aspect ratio; an empty box when
// there is nothing to draw.
void picture_in_box(const LauncherTexture &tex, ImVec2 box)
{
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The box is reserved before the texture is checked, so the layout stays the same with or
    // without a picture.
    ImGui::Dummy(box);
    if (tex.id == 0 || tex.width <= 0 || tex.height <= 0)
        return;
    // The smaller ratio keeps both sides inside the box. A 200x100 picture in a 44x33 box gets
    // min(0.22, 0.33), becomes 44x22 and sits 5.5 pixels down.
    const float scale = std::min(box.x / static_cast<float>(tex.width), box.y / static_cast<float>(tex.height));
    const ImVec2 size(static_cast<float>(tex.width) * scale, static_cast<float>(tex.height) * scale);
    const ImVec2 p0(at.x + (box.x - size.x) * 0.5f, at.y + (box.y - size.y) * 0.5f);
    ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex.id)), p0,
                                         add(p0, size));
}

// Leaves the cursor to the right of the picture at the height where it started, so the title
// follows on the same line. Without a brand picture the cursor does not move and the title takes
// the left edge.
void draw_brand(float title_h)
{
    const LauncherTexture &brand = g_pictures.brand;
    if (brand.id == 0)
        return;
    ImVec2 box(44.0f, 33.0f);
    // The width follows the picture's proportions at a height of 32, up to 130: 256x64 gives 128,
    // while 512x64 would give 256 and is held at 130, where picture_in_box shrinks it to fit.
    if (g_pictures.brand_named && brand.height > 0)
        box = ImVec2(std::min(130.0f, 32.0f * static_cast<float>(brand.width) / static_cast<float>(brand.height)),
                     32.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (title_h - box.y) * 0.5f));
    picture_in_box(brand, box);
    ImGui::SameLine(0.0f, 12.0f);
    // The picture was shifted vertically to centre it on the title line, so the old height is set
    // again here.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y));
}

void draw_title_group(const LauncherModel *m, const LauncherTheme &t)
{
    // The group turns the title and the line below it into one item, whose lower edge draw_header
    // reads afterwards.
    ImGui::BeginGroup();
    // The same 1.55 stands in draw_header's title_h, so change both together. The scale belongs to
    // the window and has to go back to 1 before other text is drawn.
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(m->title != nullptr ? m->title : "(null)");
    ImGui::SetWindowFontScale(1.0f);
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    // A wordmark picture takes the place of the console name. The available width of 0 keeps it at
    // the left instead of centring it.
    if (g_pictures.wordmark.id != 0) {
        image_fit_centered(g_pictures.wordmark, 240.0f, 20.0f, 0.0f);
    } else if (m->console_name != nullptr && m->console_name[0] != '\0') {
        ImGui::PushStyleColor(ImGuiCol_Text, t.text_dim);
        ImGui::TextUnformatted(m->console_name);
        ImGui::PopStyleColor();
    }
    ImGui::EndGroup();
}

// One header button: label is the untranslated text, looked up both when measured and when drawn,
// and view is the value a click sets.
struct ViewButton {
    const char *label;
    int32_t view;
};

// Right-aligned as a group at the header's top.
void view_buttons(LauncherModel *m, const ViewButton *buttons, int count, float top, float right)
{
    // The widths come from button_width_for, which sized_button also uses, so a long translation
    // moves the group's start and not its right edge. Three buttons at the minimum width take 2 *
    // 6 + 3 * 110 = 342 pixels.
    float total = (count - 1) * kButtonGap;
    for (int i = 0; i < count; i++)
        total += button_width_for(launcher_i18n_text(buttons[i].label), kButtonW);
    ImGui::SetCursorScreenPos(ImVec2(right - total, top + 6.0f));
    for (int i = 0; i < count; i++) {
        if (i > 0)
            ImGui::SameLine(0.0f, kButtonGap);
        if (sized_button(launcher_i18n_text(buttons[i].label), ImVec2(kButtonW, kButtonH)))
            launcher_model_set_view(m, buttons[i].view);
    }
}

// The Netplay header's player name, which opens "Player Name"; the name
// shows up to any "##" it holds, and never names the button's ID.
void player_name_button(LauncherModel *m, float top, float right)
{
    char label[96];
    if (m->settings.nickname[0] != '\0') {
        std::snprintf(label, sizeof label, "%s###np_player_name", m->settings.nickname);
    } else {
        std::snprintf(label, sizeof label, "Set player name###np_player_name");
    }
    // sized_button measures the label again but cannot go beyond this width, so the right edge
    // holds.
    const float w = button_width_for(label, 170.0f);
    ImGui::SetCursorScreenPos(ImVec2(right - w, top + 6.0f));
    if (sized_button(label, ImVec2(w, kButtonH)))
        np_open_player_name_prompt(m);
}

void header_buttons(LauncherModel *m, const LauncherTheme &t, float top, float right)
{
    if (m->view == LAUNCHER_VIEW_DASHBOARD) {
        // Room for the Settings button and the three optional ones; another entry below needs a
        // larger array.
        ViewButton buttons[4];
        int n = 0;
        buttons[n++] = {"Settings", LAUNCHER_VIEW_SETTINGS};
        if (m->mod_provider != nullptr)
            buttons[n++] = {"Mods", LAUNCHER_VIEW_MODS};
        if (m->assist_tools_offered)
            buttons[n++] = {"Assist Tools", LAUNCHER_VIEW_ASSIST_TOOLS};
        if (m->credits_text != nullptr && m->credits_text[0] != '\0')
            buttons[n++] = {"Credits", LAUNCHER_VIEW_CREDITS};
        view_buttons(m, buttons, n, top, right);
    } else if (m->view == LAUNCHER_VIEW_LOBBY) {
        char summary[192];
        const char *caption = launcher_i18n_text("LOBBY");
        // The caption stays "LOBBY" unless there is a netplay session and np_lobby_mods_summary
        // reports that it filled the buffer.
        if (m->netplay_enabled && m->netplay != nullptr && np_lobby_mods_summary(m, summary, sizeof summary))
            caption = summary;
        const ImVec2 size = ImGui::CalcTextSize(caption);
        // The caption is centred on the height a button would have, which keeps it in line with
        // the other views' headers.
        ImGui::SetCursorScreenPos(ImVec2(right - size.x, top + 6.0f + (kButtonH - size.y) * 0.5f));
        ImGui::PushStyleColor(ImGuiCol_Text, t.accent_alt);
        ImGui::TextUnformatted(caption);
        ImGui::PopStyleColor();
    } else {
        const ViewButton back = {"< Back", LAUNCHER_VIEW_DASHBOARD};
        view_buttons(m, &back, 1, top, right);
        // Back keeps the right corner; the name button ends one gap to the left of it, so Back's
        // width is measured the same way here as in view_buttons.
        if (m->view == LAUNCHER_VIEW_NETPLAY && m->netplay_enabled && m->netplay != nullptr)
            player_name_button(m, top, right - button_width_for(launcher_i18n_text(back.label), kButtonW) - kButtonGap);
    }
}

void draw_header(LauncherModel *m, const LauncherTheme &t)
{
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // Taken before anything is drawn, because the brand and the title move the cursor and shrink
    // the remaining width.
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    const float title_h = ImGui::GetTextLineHeight() * 1.55f;
    draw_brand(title_h);
    draw_title_group(m, t);
    // This must directly follow draw_title_group: it reads the last item, and header_buttons adds
    // items of its own.
    const float left_bottom = ImGui::GetItemRectMax().y;
    header_buttons(m, t, start.y, right);
    // The header ends below the taller side, the title group or the button row, whose bottom is 40
    // pixels under the start.
    const float bottom = std::max(left_bottom, start.y + 6.0f + kButtonH);
    ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
    // An item has to follow the moved cursor for ImGui to count the position in its layout; the
    // divider then starts below it.
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

void draw_divider(const LauncherTheme &t)
{
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList *draw = ImGui::GetWindowDrawList();
    const ImVec2 a = p, b(p.x + w, p.y + 2.0f);
    // The glow goes from wide and faint to narrow and stronger: 6 pixels at about 0.017 alpha, 4
    // at 0.033, 2 at 0.05. The layers overlap, so it is brightest next to the line.
    for (int i = 1; i <= 3; i++) {
        const float e = 8.0f - 2.0f * i; // 6, 4, 2
        draw->AddRectFilled(ImVec2(a.x - e, a.y - e), ImVec2(b.x + e, b.y + e),
                            launcher_theme_colour(t.accent_alt, 0.05f / 3.0f * i));
    }
    const ImU32 left = launcher_theme_colour(t.accent_alt, 0.9f), right = launcher_theme_colour(t.accent_alt, 0.15f);
    draw->AddRectFilledMultiColor(a, b, left, right, right, left);
    ImGui::Dummy(ImVec2(w, 2.0f));
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
}

// What went wrong before the window opened (the host's notices), and why
// Play was refused while the host still refuses the BIOS, in the warning
// colour on every view: a player who started from a desktop shortcut sees
// no terminal.
void draw_host_notices(const LauncherModel *m, const LauncherTheme &t)
{
    // The count may be higher than the number of slots in host_notices, so reading stops at the
    // array's size and the rest is only counted.
    const int32_t shown = std::min(m->host_notice_count, (int32_t)TELVAR_LAUNCHER_HOST_NOTICES);
    bool drawn = false;
    if (m->play_refused && launcher_model_fixed_bios_blocks_play(m) && m->bios_status_text[0] != '\0') {
        text_wrapped_coloured(t.warn, m->bios_status_text);
        drawn = true;
    }
    for (int32_t i = 0; i < shown; i++) {
        const char *notice = m->host_notices[i];
        if (notice == nullptr || notice[0] == '\0')
            continue;
        text_wrapped_coloured(t.warn, notice);
        drawn = true;
    }
    // Counts just the notices beyond the array; empty slots skipped above are not included.
    if (m->host_notice_count > shown) {
        char more[96];
        std::snprintf(more, sizeof more, "%d more in the terminal output.", (int)(m->host_notice_count - shown));
        text_wrapped_coloured(t.warn, more);
        drawn = true;
    }
    // The gap is added only below a drawn notice, so a frame without any loses no height.
    if (drawn)
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
}

void draw_body(LauncherModel *m, const LauncherTheme &t, int width)
{
    // With 600 pixels left the body gets 508 and the footer 92. In a very low window the body
    // keeps 80 and the footer moves down instead.
    const float h = std::max(80.0f, ImGui::GetContentRegionAvail().y - kFooterPx);
    if (ImGui::BeginChild("body", ImVec2(0.0f, h), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground))
        draw_view_body(m, t, width);
    // ImGui wants EndChild whatever BeginChild returned, so it stays outside the condition.
    ImGui::EndChild();
}

// In the order that decides which one takes input when several are open.
// The netplay prompts have their place among these (before Restore
// Defaults) once their screens exist.
void draw_modals(LauncherModel *m, const LauncherTheme &t)
{
    draw_setup_wizard_modal(m, t);
    draw_bios_and_job_modals(m);
    draw_builtin_file_picker_modal(m, t);
    draw_skip_launcher_modal(m);
    draw_player_name_prompt(m, t);
    draw_network_settings_prompt(m, t);
    draw_netplay_host_modal(m, t);
    draw_join_lobby_prompt(m, t);
    draw_join_direct_prompt(m, t);
    draw_restore_defaults_modal(m);
    draw_tpak_modal(m, t);
}

}  // namespace

void draw_ui(LauncherModel *model, const LauncherTheme &theme, int width)
{
    if (model == nullptr)
        return;
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    draw_background(theme, vp);
    if (theme.scanlines)
        draw_scanlines(theme, vp);
    // Position and size are set in every frame, so the window follows the viewport when it is
    // resized.
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    // NoBackground lets the gradient behind the window show through, and NoBringToFrontOnFocus
    // keeps a click on this full-size window from raising it over others.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("##launcher", nullptr, flags)) {
        // Runs before the header and the body read the model, so that a change it makes appears in
        // both within the same frame.
        np_follow_lobby(model);
        draw_header(model, theme);
        draw_divider(theme);
        draw_host_notices(model, theme);
        draw_body(model, theme, width);
        draw_footer(model, theme);
        draw_modals(model, theme);
    }
    // Needed after every Begin, even one that returned false.
    ImGui::End();
}
