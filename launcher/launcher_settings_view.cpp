// launcher_settings_view.cpp: the Settings view's arrangement, the video
// panel with its display rows, and the aspect row.
//
// Arrangement (draw_settings), columns each half the width less a gap:
//   left   "set_l"  the video panel
//   right  "set_r"  the audio panel, then, one gap apart, every further
//                   right-column panel of the profile's list in order
//                   ("set_r_<id>"), the PS1's hotkeys among them
//   below  the hotkeys panel across the width (other consoles)
// A panel whose availability refuses the model takes no room.
//
// Display rows come in two layouts: rich (each control one gap after its
// label) for a host that offers window size or any of the renderer-side
// options, aligned (controls at one label column) for the others.
#include "launcher/launcher_settings_view.h"

#include "launcher/launcher_files.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_panels.h"
#include "launcher/launcher_settings_rows.h"
#include "launcher/launcher_widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const float kRowButtonH = 30.0f;
// Height of the video and audio regions when their panel is not rich; rich ones take their height
// from their content.
const float kPlainPanelH = 240.0f;
// Narrower columns than this would run the rows' controls past their
// edge: the panels then stand in one column.
const float kMinColumnW = 360.0f;
// Keeps the regions that only position a panel from painting a background. It is popped after
// EndChild, so it also applies while the panel inside draws, unless that pushes a colour of its
// own.
const ImVec4 kClear(0.0f, 0.0f, 0.0f, 0.0f);

const char kRewindTip[] = "Rewind the last few seconds of play (F8, or Select+R3).\n"
                          "Off by default: it keeps whole-machine snapshots in memory,\n"
                          "which costs hundreds of MB and a capture every few frames.\n"
                          "Turning it off frees that immediately.";
const char kRewindDepthTip[] = "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\n"
                               "Each one is a few MB of machine state.\n"
                               "Takes effect on the next launch.";
// Lists exactly the intervals the cycler offers: the runtime keeps 15 at
// most, so 30 is not one of them.
const char kRewindIntervalTip[] = "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\n"
                                  "FMV still densifies toward 4 when this is sparser.\n"
                                  "Takes effect on the next launch.";
const char kSupersamplingTip[] = "Internal-resolution SSAA.\n"
                                 "Offline: full software/GL supersampling.\n"
                                 "Netplay (OpenGL): present quality via GPU FBO;\n"
                                 "CPU VRAM authority stays at 1x for snaps/digests.";
const char kFrameBlendTip[] = "Average each frame with the previous one.\n"
                              "Steadies alternate-frame flicker transparency\n"
                              "(thrusters, explosions) as a CRT would; costs a\n"
                              "little motion ghosting.";
const char kPerspectiveTip[] = "Interpolates textures with perspective, which stops large floors and walls from "
                               "warping as the camera moves.\n\nApplied only to polygons the runtime can prove came "
                               "from the 3D pipeline, so 2D art and menus are left alone.";
// For the rich layout's button, which cycles through the modes. The escapes are the UTF-8 bytes of
// a dash; the space after each one ends the hex escape, which would otherwise take in a following
// hex digit.
const char kVsyncTip[] = "On: the swap waits for the panel \xE2\x80\x94 no tearing.\n"
                         "Off: swap immediately \xE2\x80\x94 lowest display latency, may tear.\n"
                         "Adaptive: vsync while the game keeps up, immediate when it drops below the refresh rate.\n\n"
                         "The runtime still paces frames to the console's own rate either way, so Off does not run "
                         "the game fast.";
// For the aligned layout's checkbox, which has two states and so leaves out the adaptive mode.
const char kVsyncToggleTip[] = "On: the swap waits for the panel \xE2\x80\x94 no tearing.\n"
                               "Off: swap immediately \xE2\x80\x94 lowest display latency, may tear.\n\n"
                               "The runtime still paces frames to the console's own rate either way, so Off does not "
                               "run the game fast.";
const char kFmvNearestTip[] = "Antialiasing is off, so video is presented with hard pixels.";

const char *tr(const char *text) { return launcher_i18n_text(text); }

bool is_psx(const LauncherModel *m)
{
    // A model without a profile, or a profile without a tag, counts as another console. The
    // comparison is exact, letter case included.
    return m->profile != nullptr && m->profile->tag != nullptr && std::strcmp(m->profile->tag, "psx") == 0;
}

// A labelled button row whose control is a value button.
bool button_row(const char *label, float label_w, const LauncherTheme &t, const char *id, const char *value,
                float width)
{
    // The width is a minimum, since text_button widens for a longer value; a long translation is
    // shown whole rather than cut.
    row_head(label, label_w, t);
    return text_button(id, value, ImVec2(width, kRowButtonH));
}

// A labelled checkbox row with a hidden checkbox label; true when clicked.
bool check_row(const char *label, float label_w, const LauncherTheme &t, const char *id, int32_t value)
{
    row_head(label, label_w, t);
    // ImGui flips only this local copy. The caller changes the model when true comes back, and the
    // next frame reads the tick from the model again.
    bool on = value != 0;
    return ImGui::Checkbox(id, &on);
}

// Of the options the aligned layout can show, the ten the rich one adds.
bool offers_rich_options(const LauncherModel *m)
{
    // One flag here is enough to switch the whole video panel to the rich layout. A new option
    // that only draw_rich_rows can draw belongs in this list, or a host offering it alone gets the
    // aligned layout without its row.
    return m->renderer_choice_offered || m->supersampling_offered || m->antialiasing_offered ||
           m->texture_filter_offered || m->screen_kind_offered || m->fmv_filter_offered || m->interp_rate_offered ||
           m->skip_fmv_offered || m->rewind_offered || m->perspective_offered;
}

void window_scale_row(LauncherModel *m, const LauncherTheme &t, float label_w)
{
    // The label is fetched before the click is known, so the frame of the click still draws the
    // old value and the next one shows the new. The other cycling rows work the same way.
    if (button_row(tr("Window scale"), label_w, t, "window_scale", launcher_model_scale_label(m), 120.0f))
        launcher_model_cycle_scale(m);
}

void fullscreen_row(LauncherModel *m, const LauncherTheme &t, float label_w)
{
    if (button_row(tr("Fullscreen"), label_w, t, "fullscreen", launcher_model_fullscreen_label(m), 120.0f))
        launcher_model_cycle_fullscreen(m);
}

void screen_layout_row(LauncherModel *m, const LauncherTheme &t, float label_w)
{
    if (m->display_layout_count <= 0)
        return;
    if (button_row(tr("Screen layout"), label_w, t, "screen_layout", launcher_model_display_layout_label(m),
                   180.0f))
        launcher_model_cycle_display_layout(m);
}

void integer_scale_row(LauncherModel *m, const LauncherTheme &t, float label_w)
{
    // The order of the two tests matters: check_row draws the row as it runs, so the offer has to
    // be checked first to keep an unoffered row off the screen. The rows below that join the two
    // with && rely on this too.
    if (m->integer_scale_offered &&
        check_row(tr("Integer scaling"), label_w, t, "##intscale", m->settings.integer_scale))
        launcher_model_toggle_integer_scale(m);
}

void scaling_filter_row(LauncherModel *m, const LauncherTheme &t, float label_w)
{
    if (button_row(tr("Scaling filter"), label_w, t, "scaling_filter", launcher_model_scaling_filter_label(m),
                   180.0f))
        launcher_model_cycle_scaling_filter(m);
}

void linear_filter_row(LauncherModel *m, const LauncherTheme &t, float label_w)
{
    if (check_row(tr("Linear filtering"), label_w, t, "##filter", m->settings.linear_filter))
        launcher_model_toggle_filter(m);
}

void affine_row(LauncherModel *m, const LauncherTheme &t, float label_w)
{
    if (m->affine_filter_offered &&
        check_row(tr("Affine background smoothing"), label_w, t, "##affine_filter", m->settings.affine_filter))
        launcher_model_toggle_affine_filter(m);
}

void frame_blend_row(LauncherModel *m, const LauncherTheme &t, float label_w)
{
    // Leaving early also protects the tooltip: item_tooltip acts on the last item drawn, which
    // would be the previous row's control if this row were skipped.
    if (!m->frame_blend_offered)
        return;
    if (check_row(tr("Frame blending"), label_w, t, "##frame_blend", m->settings.frame_blend))
        launcher_model_toggle_frame_blend(m);
    item_tooltip(tr(kFrameBlendTip), TIP_DELAYED);
}

// The FMV filter has nothing to filter while antialiasing is off, when the
// host offers antialiasing: the button then says so and takes no click.
void fmv_filter_row(LauncherModel *m, const LauncherTheme &t)
{
    // Both halves are needed: a host that does not offer antialiasing may hold 0 in that setting,
    // and its filter button must stay usable.
    const bool hard_pixels = m->antialiasing_offered && m->settings.antialiasing == 0;
    row_head(tr("FMV filtering"), 0.0f, t);
    // Called with false as well, so that the EndDisabled below always has its partner.
    ImGui::BeginDisabled(hard_pixels);
    const char *shown = hard_pixels ? tr("Nearest") : launcher_model_fmv_filter_label(m);
    if (text_button("fmv_filter", shown, ImVec2(120.0f, kRowButtonH)))
        launcher_model_cycle_fmv_filter(m);
    ImGui::EndDisabled();
    // ImGui does not report a disabled item as hovered by default, so without this flag the
    // explanation would never appear on the greyed button.
    if (hard_pixels)
        item_tooltip(tr(kFmvNearestTip), TIP_WHEN_DISABLED);
}

// "Rewind buffer" and "Rewind interval" follow the checkbox as shown in
// this frame, so a click greys them at once.
void rewind_rows(LauncherModel *m, const LauncherTheme &t)
{
    row_head(tr("Rewind"), 0.0f, t);
    // Not done through check_row, which keeps the flipped value to itself: BeginDisabled below
    // needs `on` as the checkbox left it.
    bool on = m->settings.rewind_enabled != 0;
    if (ImGui::Checkbox("##rewind_enabled", &on))
        launcher_model_toggle_rewind_enabled(m);
    item_tooltip(tr(kRewindTip), TIP_DELAYED);
    // The checkbox and its tooltip stay outside the disabled block, so rewind can be turned on
    // again. The two tooltips inside do not ask for TIP_WHEN_DISABLED and therefore stay away
    // while the rows are greyed.
    ImGui::BeginDisabled(!on);
    if (button_row(tr("Rewind buffer"), 0.0f, t, "rewind_depth", launcher_model_rewind_depth_label(m), 100.0f))
        launcher_model_cycle_rewind_depth(m);
    item_tooltip(tr(kRewindDepthTip), TIP_DELAYED);
    if (button_row(tr("Rewind interval"), 0.0f, t, "rewind_interval", launcher_model_rewind_interval_label(m),
                   100.0f))
        launcher_model_cycle_rewind_interval(m);
    item_tooltip(tr(kRewindIntervalTip), TIP_DELAYED);
    ImGui::EndDisabled();
}

// The folder's last named component: the text after the last '/' or '\'
// that has something after it, so "/games/packs/" gives "packs/".
const char *folder_tail(const char *path)
{
    const char *tail = path;
    // In "/games/packs/" the first slash moves tail to "games/packs/", the second to "packs/", and
    // the last is passed over because the string ends after it. A path without separators comes
    // back whole. The result points into `path` and lives only as long as it does.
    for (const char *p = path; *p != '\0'; p++)
        if ((*p == '/' || *p == '\\') && p[1] != '\0')
            tail = p + 1;
    return tail;
}

void hdpack_rich_row(LauncherModel *m, const LauncherTheme &t)
{
    bool on = m->settings.hdpack_enabled != 0;
    if (ImGui::Checkbox(tr("HD textures"), &on))
        launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0.0f, 14.0f);
    const char *dir = m->settings.hdpack_folder;
    char shown[TELVAR_LAUNCHER_PATH_BYTES];
    // The width is what remains on the line after the checkbox and the gap, so the row has to be
    // positioned before this call.
    elide_left(dir[0] != '\0' ? folder_tail(dir) : tr("(none selected)"), ImGui::GetContentRegionAvail().x, shown,
               sizeof shown);
    text_coloured(t.text_dim, shown);
    // The row shows just the folder's last component, so the tooltip carries the full path. With
    // no folder set there is nothing to add.
    if (dir[0] != '\0')
        item_tooltip(dir, 0);
}

void hdpack_aligned_row(LauncherModel *m, const LauncherTheme &t)
{
    bool on = m->settings.hdpack_enabled != 0;
    if (ImGui::Checkbox(tr("HD texture pack"), &on))
        launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0.0f, 14.0f);
    const char *dir = m->settings.hdpack_folder;
    char shown[TELVAR_LAUNCHER_PATH_BYTES];
    // Leaves room for the Browse button and a gap: with 300 available and space_s at 8 the path
    // gets 214. In a very narrow panel the result could drop to zero or below, so it never goes
    // under 50.
    elide_left(dir[0] != '\0' ? dir : tr("(not set)"),
               std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - t.space_s), shown, sizeof shown);
    text_coloured(t.text_dim, shown);
    // The button ends at the right edge of the content area, or moves to the next line when the
    // path reaches too far.
    same_line_right(button_width_for(tr("Browse"), 78.0f));
    if (sized_button(tr("Browse"), ImVec2(78.0f, kRowButtonH))) {
        char chosen[TELVAR_LAUNCHER_PATH_BYTES];
        // `chosen` is read only when the picker returns 1; with any other result the current
        // folder stays.
        if (launcher_pick_folder(tr("Select HD pack folder (contains hires.txt)"), chosen, sizeof chosen) == 1)
            launcher_model_set_hdpack_dir(m, chosen);
    }
}

void draw_rich_rows(LauncherModel *m, const LauncherTheme &t)
{
    // The two size rows exclude each other: a host that offers window sizes does not get the scale
    // row.
    if (m->window_size_offered) {
        if (button_row(tr("Window size"), 0.0f, t, "window_size", launcher_model_window_size_label(m), 150.0f))
            launcher_model_cycle_window_size(m);
    } else {
        window_scale_row(m, t, 0.0f);
    }
    integer_scale_row(m, t, 0.0f);
    if (m->renderer_choice_offered &&
        button_row(tr("Renderer"), 0.0f, t, "renderer", launcher_model_renderer_label(m), 220.0f))
        launcher_model_toggle_renderer(m);
    if (m->supersampling_offered) {
        if (button_row(tr("Supersampling"), 0.0f, t, "supersampling", launcher_model_supersampling_label(m),
                       120.0f))
            launcher_model_cycle_supersampling(m);
        item_tooltip(tr(kSupersamplingTip), TIP_DELAYED);
    }
    fullscreen_row(m, t, 0.0f);
    screen_layout_row(m, t, 0.0f);
    draw_aspect_row(m, t, 0.0f);
    // Exactly one filter row is drawn, the first that applies. A host offering both sharp scaling
    // and texture filtering shows only "Scaling filter"; one offering neither gets the plain
    // linear checkbox.
    if (m->sharp_scaling_offered) {
        scaling_filter_row(m, t, 0.0f);
    } else if (m->texture_filter_offered) {
        if (button_row(tr("Texture filtering"), 0.0f, t, "texture_filter", launcher_model_texture_filter_label(m),
                       120.0f))
            launcher_model_toggle_texture_filter(m);
    } else {
        linear_filter_row(m, t, 0.0f);
    }
    frame_blend_row(m, t, 0.0f);
    if (m->antialiasing_offered &&
        button_row(tr("Antialiasing"), 0.0f, t, "antialiasing", launcher_model_aa_label(m), 90.0f))
        launcher_model_cycle_aa(m);
    if (m->fmv_filter_offered)
        fmv_filter_row(m, t);
    affine_row(m, t, 0.0f);
    draw_shader_row(m, t, 0.0f);
    if (m->perspective_offered) {
        if (check_row(tr("Perspective textures"), 0.0f, t, "##persptex", m->settings.perspective_texturing))
            launcher_model_toggle_perspective_texturing(m);
        // No delay flag here, so this tooltip appears at once, unlike those of the neighbouring
        // rows.
        item_tooltip(tr(kPerspectiveTip), 0);
    }
    if (m->screen_kind_offered &&
        button_row(tr("Screen model"), 0.0f, t, "screen_kind", launcher_model_screen_kind_label(m), 220.0f))
        launcher_model_cycle_screen_kind(m);
    // Interpolation needs a hardware renderer; the first one is software.
    if (m->interp_rate_offered && m->settings.renderer != 0) {
        if (check_row(tr("Frame interpolation"), 0.0f, t, "##fi", m->settings.frame_interp))
            launcher_model_toggle_frame_interp(m);
        // Reads the setting after the toggle above has been called, not a copy from before the
        // click. The target row is left out, not greyed, while interpolation is off.
        if (m->settings.frame_interp &&
            button_row(tr("Presentation target"), 0.0f, t, "interp_fps", launcher_model_interp_fps_label(m), 150.0f))
            launcher_model_cycle_interp_fps(m);
    }
    if (m->vsync_mode_offered) {
        if (button_row(tr("VSync"), 0.0f, t, "vsync", launcher_model_vsync_label(m), 120.0f))
            launcher_model_cycle_vsync(m);
        item_tooltip(tr(kVsyncTip), TIP_DELAYED);
    }
    if (m->skip_fmv_offered && check_row(tr("Skip FMVs"), 0.0f, t, "##skipfmv", m->settings.skip_fmv))
        launcher_model_toggle_skip_fmv(m);
    if (m->rewind_offered)
        rewind_rows(m, t);
    if (m->hdpack_offered)
        hdpack_rich_row(m, t);
}

const char *aspect_row_label(const LauncherModel *m)
{
    // A caption from the model is shown as given; only the default goes through the translation.
    // An empty caption counts as none.
    return m->aspect_caption != nullptr && m->aspect_caption[0] != '\0' ? m->aspect_caption : tr("Aspect ratio");
}

// One label column for every row, measured on the untranslated texts of
// the rows that can be shown (the scale, fullscreen and layout rows do not
// take part).
float aligned_label_width(const LauncherModel *m)
{
    // The starting width applies on every host, so the column is never narrower than this text
    // needs, even where the scaling filter takes the linear row's place.
    float widest = ImGui::CalcTextSize("Linear filtering").x;
    // Raises the column only for rows that are offered: if the texts measure 110 and 190, the
    // column is based on 190, but falls back to 110 when the wider row is not offered.
    auto take = [&widest](bool shown, const char *text) {
        if (shown)
            widest = std::max(widest, ImGui::CalcTextSize(text).x);
    };
    take(m->sharp_scaling_offered, "Scaling filter");
    take(m->affine_filter_offered, "Affine background smoothing");
    take(m->frame_blend_offered, "Frame blending");
    take(m->shader_offered, "Shader");
    // The caption is chosen by the same test as in aspect_row_label, but the default is measured
    // without translation. Change the two together.
    take(launcher_aspect_row_offered(m),
         m->aspect_caption != nullptr && m->aspect_caption[0] != '\0' ? m->aspect_caption : "Aspect ratio");
    take(m->integer_scale_offered, "Integer scaling");
    // The added 18 separates the widest measured label from its control: a widest text of 150 puts
    // the controls at 168.
    return 18.0f + widest;
}

void draw_aligned_rows(LauncherModel *m, const LauncherTheme &t)
{
    // Measured once and handed to every labelled row, which is what lines the controls up.
    const float label_w = aligned_label_width(m);
    window_scale_row(m, t, label_w);
    fullscreen_row(m, t, label_w);
    screen_layout_row(m, t, label_w);
    draw_aspect_row(m, t, label_w);
    integer_scale_row(m, t, label_w);
    if (m->sharp_scaling_offered)
        scaling_filter_row(m, t, label_w);
    else
        linear_filter_row(m, t, label_w);
    affine_row(m, t, label_w);
    frame_blend_row(m, t, label_w);
    if (m->vsync_mode_offered) {
        // Mode 2 is the one shown as off; every other mode ticks the box, since a checkbox cannot
        // tell them apart.
        if (check_row(tr("VSync"), label_w, t, "##vsync", m->settings.vsync_mode == 2 ? 0 : 1))
            launcher_model_toggle_vsync(m);
        item_tooltip(tr(kVsyncToggleTip), TIP_DELAYED);
    }
    draw_shader_row(m, t, label_w);
    if (m->hdpack_offered)
        hdpack_aligned_row(m, t);
}

// A panel of the right column in a child region of its own below the
// previous one; returns the region's bottom edge.
float right_column_panel(const LauncherPanel *row, LauncherModel *m, const LauncherTheme &t, ImVec2 at, float width)
{
    // The panel's ID makes the region's name unique within the column, which ImGui needs to keep
    // the regions apart. The buffer leaves 41 bytes for the ID.
    char name[48];
    std::snprintf(name, sizeof name, "set_r_%s", row->id);
    ImGui::SetCursorScreenPos(at);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, kClear);
    ImGui::BeginChild(name, ImVec2(width, 0.0f), ImGuiChildFlags_AutoResizeY);
    launcher_panel_draw(row, m, t);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // After EndChild the region itself is the last item, so this is its outer bottom edge, which
    // draw_settings uses to place the next panel.
    return ImGui::GetItemRectMax().y;
}

}  // namespace

bool launcher_video_panel_rich(const LauncherModel *m)
{
    // Decides whether the panel grows, not which row layout it uses. A host offering only shaders
    // gets a growing panel with aligned rows, because draw_display_controls looks at window size
    // and offers_rich_options alone.
    return m->window_size_offered || offers_rich_options(m) || launcher_aspect_row_offered(m) || m->shader_offered ||
           m->sharp_scaling_offered || m->affine_filter_offered || m->frame_blend_offered || m->vsync_mode_offered ||
           m->display_layout_count > 0 || m->integer_scale_offered || m->hdpack_offered;
}

bool launcher_audio_panel_rich(const LauncherModel *m)
{
    // Any one of these makes the audio region grow with its content; with none of them
    // draw_settings gives it kPlainPanelH.
    return m->spu_hq_offered || m->language_count >= 1 || m->audio_device_count > 0;
}

bool launcher_aspect_row_offered(const LauncherModel *m)
{
    // A host list counts only with both its labels and a positive count; failing that, any bit in
    // the mask is enough.
    return (m->view_mode_labels != nullptr && m->view_mode_count > 0) || m->aspect_mask != 0;
}

void draw_settings(LauncherModel *m, const LauncherTheme &t)
{
    const float gap = t.space_m;
    const float avail_w = ImGui::GetContentRegionAvail().x;
    // With a gap of 16, a width of 736 gives two columns of exactly 360, while 735 gives 359.5 and
    // so a single column of the full width.
    const bool one_column = (avail_w - gap) * 0.5f < kMinColumnW;
    const float column_w = one_column ? avail_w : (avail_w - gap) * 0.5f;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The list ends with a null pointer. A model without a profile has no list, and the loop below
    // then does nothing.
    const char *const *panels = m->profile != nullptr ? m->profile->settings_panels : nullptr;
    const LauncherPanel *video = find_composed(panels, "video", m);
    const LauncherPanel *audio = find_composed(panels, "audio", m);
    const LauncherPanel *hotkeys = find_composed(panels, "hotkeys", m);
    const bool psx = is_psx(m);

    // Starts at the top of the view, so a missing video panel adds no height when the two columns
    // are compared.
    float left_bottom = origin.y;
    if (video != nullptr) {
        const bool rich = launcher_video_panel_rich(m);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, kClear);
        ImGui::BeginChild("set_l", ImVec2(column_w, rich ? 0.0f : kPlainPanelH),
                          rich ? ImGuiChildFlags_AutoResizeY : ImGuiChildFlags_None);
        launcher_panel_draw(video, m, t);
        ImGui::EndChild();
        ImGui::PopStyleColor();
        left_bottom = ImGui::GetItemRectMax().y;
    }
    ImVec2 right_origin = ImGui::GetCursorScreenPos();
    float right_bottom = origin.y;
    if (audio != nullptr) {
        // SameLine continues from the last item, so nothing may be drawn between the video region
        // and this point. In one column the audio region goes one gap below the video instead, and
        // without a video panel it takes the view's origin.
        if (video != nullptr && !one_column)
            ImGui::SameLine(0.0f, gap);
        else if (video != nullptr)
            ImGui::SetCursorScreenPos(ImVec2(origin.x, left_bottom + gap));
        else
            ImGui::SetCursorScreenPos(origin);
        // Read once the cursor is placed, so the further panels line up under the audio region in
        // either arrangement.
        right_origin = ImGui::GetCursorScreenPos();
        const bool rich = launcher_audio_panel_rich(m);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, kClear);
        ImGui::BeginChild("set_r", ImVec2(column_w, rich ? 0.0f : kPlainPanelH),
                          rich ? ImGuiChildFlags_AutoResizeY : ImGuiChildFlags_None);
        launcher_panel_draw(audio, m, t);
        ImGui::EndChild();
        ImGui::PopStyleColor();
        right_bottom = ImGui::GetItemRectMax().y;
    }

    bool drew_right = false, hotkeys_drawn = false;
    for (const char *const *id = panels; id != nullptr && *id != nullptr; id++) {
        // Video and audio have been drawn already, and an empty entry names no panel.
        if ((*id)[0] == '\0' || std::strcmp(*id, "video") == 0 || std::strcmp(*id, "audio") == 0)
            continue;
        const bool is_hotkeys = std::strcmp(*id, "hotkeys") == 0;
        if (is_hotkeys && !psx)
            continue;
        const LauncherPanel *row = find_composed(panels, *id, m);
        // A null row is a panel that does not take part for this model. Hotkeys skip the column
        // test, because on the PS1 they belong here whatever column their row names.
        if (row == nullptr || (!is_hotkeys && row->column != LAUNCHER_PANEL_MIDDLE))
            continue;
        // Each panel hangs from the bottom of the one before: with audio ending at 400 and a gap
        // of 16 the next starts at 416, and if that ends at 560 the one after starts at 576.
        // Without an audio panel there is no column to hang from, so they are drawn at the cursor.
        if (audio != nullptr)
            right_bottom = right_column_panel(row, m, t, ImVec2(right_origin.x, right_bottom + gap), column_w);
        else
            launcher_panel_draw(row, m, t);
        drew_right = true;
        hotkeys_drawn = hotkeys_drawn || is_hotkeys;
    }
    // The explicit positions above leave the cursor under the last right-hand panel. This returns
    // it to the left edge below the taller column: bottoms of 500 and 620 with a gap of 16 give
    // 636.
    if (audio != nullptr && drew_right)
        ImGui::SetCursorScreenPos(ImVec2(origin.x, gap + std::max(left_bottom, right_bottom)));
    // hotkeys_drawn prevents a second copy when the loop has already placed the panel in the right
    // column.
    if (hotkeys != nullptr && !hotkeys_drawn)
        launcher_panel_draw(hotkeys, m, t);
}

void panel_video_draw(LauncherModel *m, const LauncherTheme &t)
{
    // EndChild runs whether or not the panel is visible, as ImGui requires for BeginChild; only
    // the contents are skipped.
    if (begin_settings_panel("disp", launcher_video_panel_rich(m)))
        draw_display_controls(m, t);
    ImGui::EndChild();
}

void draw_display_controls(LauncherModel *m, const LauncherTheme &t)
{
    eyebrow_tracked(tr("DISPLAY"));
    // The rich layout wins as soon as either condition holds, since the aligned one has no rows
    // for those options.
    if (!m->window_size_offered && !offers_rich_options(m))
        draw_aligned_rows(m, t);
    else
        draw_rich_rows(m, t);
}

void draw_aspect_row(LauncherModel *m, const LauncherTheme &t, float label_w)
{
    // Both layouts call this without asking first, so the check for an offered aspect choice is
    // made here.
    if (m == nullptr || !launcher_aspect_row_offered(m))
        return;
    row_head(aspect_row_label(m), label_w, t);
    if (text_button("aspect_ratio", launcher_model_aspect_label(m), ImVec2(180.0f, kRowButtonH)))
        launcher_model_cycle_aspect(m);
    if (m->aspect_experimental) {
        ImGui::SameLine(0.0f, 8.0f);
        ImGui::AlignTextToFramePadding();
        text_coloured(t.warn, tr("EXPERIMENTAL"));
    }
    // The tooltip text comes from the model and is shown without translation; an empty one gives
    // no tooltip.
    if (m->aspect_tooltip != nullptr && m->aspect_tooltip[0] != '\0')
        item_tooltip(m->aspect_tooltip, TIP_DELAYED);
}
