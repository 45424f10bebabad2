// launcher_dashboard.cpp: the Dashboard's arrangement of its panels and the
// identity panel.
// Layout by window width and by which of the profile's panels are there:
//   below 820 px      one column: game, controller, identity, save, tpak
//   save panel        "dash_l" (400 px, fitted): game | "dash_r": controller,
//                     identity, save (filling the rest from 3 players on);
//                     tpak below both
//   no save, no tpak  "dash_l" (400 px, full height): game (filling) |
//                     "dash_r" (the rest): controller, identity
//   no save, tpak     "dash_l" (fitted): game | "dash_r" (fitted):
//                     controller, identity; tpak below both
// Every column is a child window with a transparent background.
#include "launcher/launcher_dashboard.h"

#include "launcher/launcher_i18n.h"
#include "launcher/launcher_panels.h"
#include "launcher/launcher_save_panel.h"
#include "launcher/launcher_widgets.h"

#include <imgui.h>

#include <algorithm>

namespace {

// Each draw looks the five panels up afresh, picks one of three arrangements from the window width
// and from whether a save panel was found, and hands the panels to launcher_panel_draw in order. A
// panel that is not there is a null pointer, which the narrow column and after_gap skip together
// with its gap. launcher_panel_draw has no parameter for the height, so a panel that has to fill
// its column learns it from a global flag raised just around its draw.
const float kNarrowBelow = 820.0f;
const float kLeftColumnW = 400.0f;

struct DashPanels {
    const LauncherPanel *game, *controller, *identity, *save, *tpak;
};

DashPanels find_panels(LauncherModel *m)
{
    const char *const *ids = m->profile != nullptr ? m->profile->dashboard_panels : nullptr;
    // The values go to DashPanels by position and all have one type, so a swapped pair would
    // compile and draw panels in each other's place.
    return {find_composed(ids, "game", m), find_composed(ids, "controller", m), find_composed(ids, "identity", m),
            find_composed(ids, "save", m), find_composed(ids, "tpak", m)};
}

// Opens a child window and returns whether its content needs drawing. ImGui wants EndChild after
// it in either case, so callers keep that call outside their if.
bool begin_column(const char *id, ImVec2 size, ImGuiChildFlags flags, ImGuiWindowFlags window_flags = 0)
{
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    const bool open = ImGui::BeginChild(id, size, flags, window_flags);
    // BeginChild has taken the colour by now. Popping it here keeps the transparency from the
    // child windows that panels open inside the column.
    ImGui::PopStyleColor();
    return open;
}

void draw_game(const LauncherPanel *game, LauncherModel *m, const LauncherTheme &t, bool fill)
{
    g_game_fill_h = fill;
    launcher_panel_draw(game, m, t);
    g_game_fill_h = false;
}

// The panel after a gap of `gap_px`; nothing for a panel that is not there.
void after_gap(const LauncherPanel *row, LauncherModel *m, const LauncherTheme &t, float gap_px)
{
    if (row == nullptr)
        return;
    ImGui::Dummy(ImVec2(0.0f, gap_px));
    launcher_panel_draw(row, m, t);
}

void narrow(const DashPanels &p, LauncherModel *m, const LauncherTheme &t)
{
    const LauncherPanel *order[] = {p.game, p.controller, p.identity, p.save, p.tpak};
    bool first = true;
    for (const LauncherPanel *row : order) {
        if (row == nullptr)
            continue;
        // The gap goes before each panel but the first one found, so a missing game panel leaves
        // no space at the top.
        if (!first)
            ImGui::Spacing();
        first = false;
        if (row == p.game)
            draw_game(row, m, t, false);
        else
            launcher_panel_draw(row, m, t);
    }
}

void wide_with_save(const DashPanels &p, LauncherModel *m, const LauncherTheme &t, float g)
{
    if (begin_column("dash_l", ImVec2(kLeftColumnW, 0.0f), ImGuiChildFlags_AutoResizeY))
        draw_game(p.game, m, t, false);
    ImGui::EndChild();
    ImGui::SameLine(0.0f, g);
    if (launcher_model_visible_player_count(m) < 3) {
        if (begin_column("dash_r", ImVec2(0.0f, 0.0f), ImGuiChildFlags_AutoResizeY)) {
            launcher_panel_draw(p.controller, m, t);
            after_gap(p.identity, m, t, g);
            after_gap(p.save, m, t, g);
        }
        ImGui::EndChild();
    } else {
        const float h = std::max(80.0f, ImGui::GetContentRegionAvail().y);
        if (begin_column("dash_r", ImVec2(0.0f, h), ImGuiChildFlags_None, ImGuiWindowFlags_NoScrollbar)) {
            // Keeps 300 px and one gap for what stands below the controller. With 700 px available
            // and g at 12 the controller gets 388; with 400 it would get 88, so the floor of 100
            // applies. A longer controller panel scrolls inside dash_ctrl, as dash_r shows no
            // scrollbar.
            const float ctrl_h = std::max(100.0f, ImGui::GetContentRegionAvail().y - 300.0f - g);
            if (begin_column("dash_ctrl", ImVec2(0.0f, ctrl_h), ImGuiChildFlags_None))
                launcher_panel_draw(p.controller, m, t);
            ImGui::EndChild();
            after_gap(p.identity, m, t, g);
            ImGui::Dummy(ImVec2(0.0f, g));
            g_save_fill_h = true;
            launcher_panel_draw(p.save, m, t);
            g_save_fill_h = false;
        }
        ImGui::EndChild();
    }
    after_gap(p.tpak, m, t, g);
}

void wide_without_save(const DashPanels &p, LauncherModel *m, const LauncherTheme &t, float g)
{
    // With transfer paks to come, both columns shrink to their content so that the paks follow
    // directly below. Without them, height 0 and no auto-resize give the columns the rest of the
    // window.
    const bool fill = p.tpak == nullptr;
    const ImGuiChildFlags flags = fill ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY;
    if (begin_column("dash_l", ImVec2(kLeftColumnW, 0.0f), flags))
        draw_game(p.game, m, t, fill);
    ImGui::EndChild();
    ImGui::SameLine(0.0f, g);
    if (begin_column("dash_r", ImVec2(0.0f, 0.0f), flags)) {
        launcher_panel_draw(p.controller, m, t);
        after_gap(p.identity, m, t, g);
    }
    ImGui::EndChild();
    after_gap(p.tpak, m, t, g);
}

}  // namespace

void draw_dashboard(LauncherModel *model, const LauncherTheme &theme, int width)
{
    const DashPanels p = find_panels(model);
    if (static_cast<float>(width) < kNarrowBelow)
        narrow(p, model, theme);
    else if (p.save != nullptr)
        wide_with_save(p, model, theme, theme.space_m);
    else
        wide_without_save(p, model, theme, theme.space_m);
}

void panel_identity_draw(LauncherModel *model, const LauncherTheme &theme)
{
    LauncherModel *m = model;
    if (ImGui::BeginChild("identity", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY)) {
        eyebrow_tracked(launcher_i18n_text("ONLINE"));
        ImGui::TextUnformatted(launcher_i18n_text("Player name"));
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
        // ImGui edits settings.nickname in place, with its size as the limit, so there is no
        // separate step to take the name over. The hint shows only while the field is empty.
        ImGui::InputTextWithHint("##identity_name", launcher_i18n_text("console default"), m->settings.nickname,
                                 sizeof m->settings.nickname);
        // Asks about the item submitted last, so this has to stay right behind the input field.
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", launcher_i18n_text("The name other players see online (the console nickname). "
                                                       "Leave empty for the default."));
        if (m->identity_text != nullptr && m->identity_text[0] != '\0') {
            ImGui::Dummy(ImVec2(0.0f, 4.0f));
            ImGui::PushStyleColor(ImGuiCol_Text, theme.text_dim);
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(m->identity_text);
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
        }
    }
    ImGui::EndChild();
}
