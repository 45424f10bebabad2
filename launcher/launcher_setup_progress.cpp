// launcher_setup_progress.cpp: the "Setup progress" modal shown while a job
// runs on the launcher's job thread. It has no button: a job cannot be
// cancelled here, and the modal is opened again each frame while the job
// runs. The status area always takes two text lines, so the bar below it
// stays put however the status changes.
#include "launcher/launcher_setup.h"

#include "launcher/launcher_widgets.h"
#include "launcher/model_files.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

namespace {

const char kPopup[] = "Setup progress";
const char kEllipsis[] = "\xE2\x80\xA6"; // U+2026

const char *game_name(const LauncherModel *m)
{
    return m->title != nullptr && m->title[0] != '\0' ? m->title : "this game";
}

bool is_warning(const char *status)
{
    return std::strncmp(status, "WARNING", 7) == 0 || std::strstr(status, "Do not close") != nullptr ||
           std::strstr(status, "DO NOT") != nullptr;
}

float status_height(const char *text, float wrap_width)
{
    return ImGui::CalcTextSize(text, nullptr, false, wrap_width).y;
}

// The start of the character holding byte n, so a prefix of n bytes never
// ends inside a character.
size_t character_start(const char *text, size_t n)
{
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        n--;
    return n;
}

}  // namespace

float setup_progress_fill(const LauncherModel *model)
{
    return model->job_progress >= 0.0f ? model->job_progress : model->job_spinner;
}

void setup_fit_status(const char *text, float wrap_width, char *out, size_t capacity)
{
    if (out == nullptr || capacity == 0)
        return;
    safe_copy(out, capacity, text);
    const float limit = ImGui::GetTextLineHeight() * 2.0f + 1.0f;
    if (status_height(out, wrap_width) <= limit)
        return;
    char source[LAUNCHER_STATUS_BYTES + 4];
    safe_copy(source, sizeof source, out);
    const size_t length = std::strlen(source);
    const size_t room = capacity > sizeof kEllipsis ? capacity - sizeof kEllipsis : 0;
    // Fits(n): the first character_start(n) bytes and the ellipsis fit; it
    // holds up to some n and fails after it.
    auto fits = [&](size_t n) {
        char candidate[LAUNCHER_STATUS_BYTES + 8];
        const size_t kept = character_start(source, n);
        std::memcpy(candidate, source, kept);
        std::memcpy(candidate + kept, kEllipsis, sizeof kEllipsis);
        return status_height(candidate, wrap_width) <= limit;
    };
    size_t low = 0, high = length < room ? length : room;
    while (low < high) {
        const size_t mid = (low + high + 1) / 2;
        if (fits(mid))
            low = mid;
        else
            high = mid - 1;
    }
    const size_t kept = character_start(source, low);
    std::memcpy(out, source, kept);
    std::memcpy(out + kept, kEllipsis, sizeof kEllipsis);
}

void draw_setup_progress_modal(LauncherModel *model, const LauncherTheme &theme)
{
    if (model == nullptr)
        return;
    if (!ImGui::IsPopupOpen(kPopup))
        ImGui::OpenPopup(kPopup);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480.0f, 0.0f), ImGuiCond_Always);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize;
    if (!ImGui::BeginPopupModal(kPopup, nullptr, flags))
        return;
    const char *heading = model->job_title[0] != '\0' ? model->job_title
                          : model->setup_text_a != nullptr && model->setup_text_a[0] != '\0' ? model->setup_text_a
                                                                                             : "Setup";
    text_coloured(theme.accent, heading);
    char line[320];
    std::snprintf(line, sizeof line, "Please wait \xE2\x80\x94 %s is working. Do not close this window.",
                  game_name(model));
    text_wrapped_coloured(theme.text_dim, line);
    ImGui::Dummy(ImVec2(0.0f, 14.0f));

    const char *status = model->job_text[0] != '\0' ? model->job_text : "Working\xE2\x80\xA6";
    const float wrap = ImGui::GetContentRegionAvail().x;
    char shown[260];
    setup_fit_status(status, wrap, shown, sizeof shown);
    const float top = ImGui::GetCursorPosY();
    ImGui::PushStyleColor(ImGuiCol_Text, is_warning(status) ? theme.warn : theme.accent);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextUnformatted(shown);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::SetCursorPosY(top + ImGui::GetTextLineHeight() * 2.0f + 1.0f + ImGui::GetStyle().ItemSpacing.y);

    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    ImGui::ProgressBar(setup_progress_fill(model), ImVec2(-1.0f, 14.0f), "");
    if (model->status_message[0] != '\0') {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        text_wrapped_coloured(theme.warn, model->status_message);
    }
    ImGui::EndPopup();
}
