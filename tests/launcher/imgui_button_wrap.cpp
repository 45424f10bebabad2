// imgui_button_wrap.cpp: the suite's link-time wrappers (-Wl,--wrap) of
// ImGui::Button and ImGui::RenderTextClippedEx, which tell the attached item
// recorder which items are buttons and what text they show. The launcher
// calls both from its own sources; ImGui's calls inside its own units are
// not wrapped.
#include "imgui_item_recorder.h"

extern "C" {

bool __real__ZN5ImGui6ButtonEPKcRK6ImVec2(const char *label, const ImVec2 &size);
void __real__ZN5ImGui19RenderTextClippedExEP10ImDrawListRK6ImVec2S4_PKcS6_PS3_S4_PK6ImRect(
    ImDrawList *draw_list, const ImVec2 &pos_min, const ImVec2 &pos_max, const char *text, const char *text_end,
    const ImVec2 *text_size_if_known, const ImVec2 &align, const ImRect *clip_rect);

bool __wrap__ZN5ImGui6ButtonEPKcRK6ImVec2(const char *label, const ImVec2 &size)
{
    const bool pressed = __real__ZN5ImGui6ButtonEPKcRK6ImVec2(label, size);
    if (auto *recorder = static_cast<launcher_test::ItemRecorder *>(GImGui->TestEngine))
        recorder->on_button(label);
    return pressed;
}

void __wrap__ZN5ImGui19RenderTextClippedExEP10ImDrawListRK6ImVec2S4_PKcS6_PS3_S4_PK6ImRect(
    ImDrawList *draw_list, const ImVec2 &pos_min, const ImVec2 &pos_max, const char *text, const char *text_end,
    const ImVec2 *text_size_if_known, const ImVec2 &align, const ImRect *clip_rect)
{
    __real__ZN5ImGui19RenderTextClippedExEP10ImDrawListRK6ImVec2S4_PKcS6_PS3_S4_PK6ImRect(
        draw_list, pos_min, pos_max, text, text_end, text_size_if_known, align, clip_rect);
    if (auto *recorder = static_cast<launcher_test::ItemRecorder *>(GImGui->TestEngine))
        recorder->on_clipped_text(text, text_end);
}

} // extern "C"
