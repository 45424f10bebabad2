// launcher_modals.cpp: "Switch BIOS?", "BIOS not ready to Play", the two FMV
// job confirmations, "Skip the launcher on boot?" and "Restore default
// settings?". Texts from the model are drawn as text, never as formats.
#include "launcher/launcher_modals.h"

#include "launcher/launcher_i18n.h"
#include "launcher/launcher_theme.h"
#include "launcher/launcher_widgets.h"

#include <imgui.h>

#include <cfloat>

namespace {

// ImGui takes the wrap position as an x inside the window, so the cursor's x is added to turn a
// width into a position. The colour is whatever the caller has pushed.
void wrapped(const char *text, float width)
{
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

void coloured(const ImVec4 &colour, const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void gap(float px) { ImGui::Dummy(ImVec2(0.0f, px)); }

// The shared lower half of the two BIOS modals: the selection, the status
// and the three buttons; returns which button was pressed (0 none,
// 1 generate, 2 OpenBIOS, 3 cancel).
int bios_modal_body(const LauncherModel *m, const char *label, const char *selection, float wrap)
{
    gap(8);
    // An empty selection is shown as OpenBIOS on the label's own line; a path goes below the
    // label, where it can wrap.
    if (selection[0] != '\0') {
        coloured(g_th->text_dim, launcher_i18n_text(label));
        wrapped(selection, wrap);
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, g_th->text_dim);
        ImGui::Text("%s OpenBIOS", launcher_i18n_text(label));
        ImGui::PopStyleColor();
    }
    if (m->bios_status_text[0] != '\0') {
        gap(6);
        ImGui::PushStyleColor(ImGuiCol_Text, g_th->warn);
        wrapped(m->bios_status_text, wrap);
        ImGui::PopStyleColor();
    }
    gap(12);
    // The press is only recorded here. The callers act on it after the whole body is drawn, so the
    // texts shown are not changed halfway through a frame.
    int pressed = 0;
    // Used only to choose the tooltip. launcher_bios_generate_available also needs a prepare
    // callback, so if one exists and the button is still disabled, the disc image is what is
    // lacking.
    bool has_prepare = m->prepare_disc != nullptr || m->prepare_disc_progress != nullptr;
    bool can_generate = launcher_bios_generate_available(m);
    // BeginDisabled is called for both states and therefore always needs its EndDisabled; the
    // argument decides whether the button is greyed.
    ImGui::BeginDisabled(!can_generate);
    if (sized_button(launcher_i18n_text("Generate & rebuild\xE2\x80\xA6"), ImVec2(200, 32)))
        pressed = 1;
    ImGui::EndDisabled();
    // ImGui reports no hovering on a disabled item unless asked to, and this tooltip is for the
    // disabled button. EndDisabled adds no item, so the query still refers to that button.
    if (!can_generate && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", has_prepare ? launcher_i18n_text("Select a disc image first")
                                            : launcher_i18n_text("Generate is unavailable (project/SDK not found).\n"
                                                                 "Launch from Havlund, or run the game from its "
                                                                 "source tree (src/current)."));
    ImGui::SameLine();
    if (sized_button(launcher_i18n_text("Use OpenBIOS"), ImVec2(130, 32)))
        pressed = 2;
    ImGui::SameLine();
    if (sized_button(launcher_i18n_text("Cancel"), ImVec2(100, 32)))
        pressed = 3;
    return pressed;
}

void draw_switch_bios(LauncherModel *m)
{
    if (!launcher_begin_flag_modal("Switch BIOS?", m->bios_confirm_open))
        return;
    wrapped(launcher_i18n_text("This retail BIOS is not compiled into the current build yet. Generate & rebuild "
                               "will emit its BIOS C and rebuild the game binary with your current disc and "
                               "toolchain. OpenBIOS switches never need this \xE2\x80\x94 use Use OpenBIOS "
                               "instead."),
            420);
    // Shows the candidate path, not the one in the settings, since the switch is still to be
    // confirmed.
    int pressed = bios_modal_body(m, "Selected:", m->bios_candidate_path, 420);
    if (pressed == 1) {
        launcher_model_bios_confirm_accept(m);
    } else if (pressed == 2) {
        // The pending confirmation is cancelled before the other BIOS path is requested, so the
        // request does not run with the old question still open.
        launcher_model_bios_confirm_cancel(m);
        launcher_model_request_bios_path(m, "");
    } else if (pressed == 3) {
        launcher_model_bios_confirm_cancel(m);
    }
    // The flag is read after the model calls, so an answer that clears it closes the modal in this
    // frame.
    launcher_end_flag_modal(m->bios_confirm_open);
}

void draw_bios_not_ready(LauncherModel *m)
{
    if (!launcher_begin_flag_modal("BIOS not ready to Play", m->bios_play_prompt_open))
        return;
    wrapped(launcher_i18n_text("The selected retail BIOS is not compiled into this build. Generate & rebuild with "
                               "it (same disc and toolchain), switch to OpenBIOS to Play without rebuilding, or "
                               "cancel and keep the current selection."),
            440);
    // Unlike the switch question, this one is about the BIOS already selected, so it shows the
    // path from the settings.
    int pressed = bios_modal_body(m, "Current selection:", m->settings.bios_path, 440);
    if (pressed == 1)
        launcher_model_bios_play_generate(m);
    else if (pressed == 2)
        launcher_model_bios_play_use_openbios(m);
    else if (pressed == 3)
        launcher_model_bios_play_cancel(m);
    launcher_end_flag_modal(m->bios_play_prompt_open);
}

// The two FMV job confirmations share their shape.
struct JobConfirm {
    // The title goes to ImGui as it is and serves as the popup's ID; the other four texts are
    // looked up for translation when drawn.
    const char *title, *text, *warning, *note, *accept;
    float accept_width;
    void (*accept_fn)(LauncherModel *);
    void (*cancel_fn)(LauncherModel *);
};

// The flag comes as a pointer to member because it is needed twice: once to open the modal and
// once after the callbacks, which receive the model and may change it. A plain bool would keep the
// old value.
void draw_job_confirm(LauncherModel *m, bool LauncherModel::*flag, const JobConfirm &c)
{
    if (!launcher_begin_flag_modal(c.title, m->*flag))
        return;
    wrapped(launcher_i18n_text(c.text), 460);
    gap(8);
    // wrapped() sets no colour itself, so the theme colour is pushed around it and popped again
    // before the next text.
    ImGui::PushStyleColor(ImGuiCol_Text, g_th->warn);
    wrapped(launcher_i18n_text(c.warning), 460);
    ImGui::PopStyleColor();
    gap(6);
    ImGui::PushStyleColor(ImGuiCol_Text, g_th->text_dim);
    wrapped(launcher_i18n_text(c.note), 460);
    ImGui::PopStyleColor();
    gap(12);
    if (sized_button(launcher_i18n_text(c.accept), ImVec2(c.accept_width, 32)))
        c.accept_fn(m);
    ImGui::SameLine();
    if (sized_button(launcher_i18n_text("Cancel"), ImVec2(100, 32)))
        c.cancel_fn(m);
    // The flag is read again: the buttons above may have cleared it.
    launcher_end_flag_modal(m->*flag);
}

// "Cancel" then the confirming button, after a text wrapped to the window.
void draw_two_button_confirm(LauncherModel *m, const char *title, bool LauncherModel::*flag, const char *text,
                             float cancel_width, const char *accept, float accept_width,
                             void (*cancel_fn)(LauncherModel *), void (*accept_fn)(LauncherModel *))
{
    // When this returns false no popup has been begun, so the function must leave without reaching
    // launcher_end_flag_modal.
    if (!launcher_begin_flag_modal(title, m->*flag))
        return;
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(launcher_i18n_text(text));
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    // The callbacks are passed in button order, cancel before accept, which is the reverse of
    // JobConfirm. Both have the same type, so swapping them would compile and exchange the
    // buttons' actions.
    if (sized_button(launcher_i18n_text("Cancel"), ImVec2(cancel_width, 0)))
        cancel_fn(m);
    ImGui::SameLine();
    if (sized_button(launcher_i18n_text(accept), ImVec2(accept_width, 0)))
        accept_fn(m);
    launcher_end_flag_modal(m->*flag);
}

}  // namespace

// Makes the ImGui popup follow a flag in the model. It has to be called every frame, also with a
// false flag, because that call closes a popup still open. After a true result the caller draws
// the body and calls launcher_end_flag_modal; after false it must not. If ImGui closes the popup
// while the flag stays true, the next call opens it again.
bool launcher_begin_flag_modal(const char *title, bool flag, float width, bool *close_button)
{
    const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize;
    if (!flag) {
        // Cleared by the model while open: closed in this very frame.
        if (ImGui::IsPopupOpen(title) && ImGui::BeginPopupModal(title, nullptr, flags)) {
            // CloseCurrentPopup works only inside the popup, which is why it is begun and ended
            // here without a body.
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return false;
    }
    // Opened only if it is not open yet, so the popup is not opened afresh in every frame.
    if (!ImGui::IsPopupOpen(title))
        ImGui::OpenPopup(title);
    // The pivot of 0.5 puts the window's middle on the viewport's centre. The position applies
    // only when the modal appears, so it is not forced in later frames.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // Equal lower and upper limits fix the width and leave the height to the automatic sizing. A
    // width of 0 or less sets no limit.
    if (width > 0.0f)
        ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, FLT_MAX));
    return ImGui::BeginPopupModal(title, close_button, flags);
}

// Expects the flag's value as it is after the buttons ran, not the one used to open the modal.
// EndPopup is needed in both cases to match the successful begin.
void launcher_end_flag_modal(bool flag)
{
    if (!flag)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

bool launcher_bios_generate_available(const LauncherModel *m)
{
    const bool has_prepare = m->prepare_disc != nullptr || m->prepare_disc_progress != nullptr;
    // Needs a disc image that is both marked as set and has a path, plus either of the two prepare
    // callbacks.
    return m->image_set && m->image_path[0] != '\0' && has_prepare;
}

void draw_bios_and_job_modals(LauncherModel *m)
{
    // The helpers below read colours through g_th without testing it, so nothing is drawn until a
    // theme is set.
    if (m == nullptr || g_th == nullptr)
        return;
    // All four are called in every frame whatever their flags are; each returns early when its own
    // flag is false, after closing its popup if needed.
    draw_switch_bios(m);
    draw_bios_not_ready(m);
    // The braces fill JobConfirm by position: title, text, warning, note, accept label, its width,
    // then the accept and cancel callbacks. The temporary lives until the call returns, which is
    // long enough as draw_job_confirm does not keep it.
    draw_job_confirm(m, &LauncherModel::pgo_confirm_open,
                     {"Optimize FMV Playback?",
                      "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video "
                      "window open \xE2\x80\x94 do not close or interact with it), then rebuild the game with those "
                      "profiles. Existing generated C is reused; the setup wizard is not run.",
                      "Expect several minutes. Keep this launcher open until training finishes, then the "
                      "optimized binary relaunches.",
                      "Each peer may run this independently for rollback netplay. Digests must still match.",
                      "Start training", 160, launcher_model_pgo_confirm_accept, launcher_model_pgo_confirm_cancel});
    draw_job_confirm(m, &LauncherModel::fmv_timing_confirm_open,
                     {"Apply FMV Timing Opt?",
                      "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then "
                      "rebuilds. It does not disable load-delay and does not run PGO training.",
                      "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when "
                      "done.",
                      "Both peers need the same load_charge_batch setting for matching rollback digests.",
                      "Generate & rebuild", 180, launcher_model_fmv_timing_confirm_accept,
                      launcher_model_fmv_timing_confirm_cancel});
}

void draw_skip_launcher_modal(LauncherModel *m)
{
    if (m == nullptr || g_th == nullptr)
        return;
    // The cancel callback comes first here, then the confirming one, to match the parameter order.
    draw_two_button_confirm(m, "Skip the launcher on boot?", &LauncherModel::skip_confirm_open,
                            "The launcher will no longer appear - the game boots straight in. To bring it "
                            "back, run with \"--launcher\" and untick \"Skip launcher on boot\", or set "
                            "\"skip_launcher = false\" under [launcher] in settings.toml.",
                            120, "Skip on Boot", 140, launcher_model_skip_cancel, launcher_model_skip_confirm);
}

void draw_restore_defaults_modal(LauncherModel *m)
{
    if (m == nullptr || g_th == nullptr)
        return;
    draw_two_button_confirm(m, "Restore default settings?", &LauncherModel::restore_confirm_open,
                            "This resets display, audio, controller, and launcher choices. Your selected ROM, "
                            "SRAM, and save states are not changed.",
                            120, "Restore Defaults", 150, launcher_model_cancel_restore_defaults,
                            launcher_model_restore_defaults);
}
