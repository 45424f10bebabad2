/* launcher_context_recorder.cpp: the recorder on the launcher's own ImGui
** context (launcher_context_recorder.h). */
#include "launcher_context_recorder.h"

namespace launcher_test {

namespace {

// The wrapped CreateContext hands a new context to attach(), which creates the recorder and
// registers three hooks. They open the recording after NewFrame, close it before EndFrame and pass
// it on, and free the recorder at shutdown. All state is file-wide, so one context is recorded at
// a time.
ItemRecorder *s_recorder = nullptr;
ContextRecorderFn s_frame_ended = nullptr, s_ending = nullptr;
ImGuiContextHook s_new_frame, s_end_frame, s_shutdown;

void on_new_frame(ImGuiContext *, ImGuiContextHook *) { s_recorder->begin_frame(); }

void on_end_frame(ImGuiContext *, ImGuiContextHook *)
{
    // The frame is closed before the callback, which therefore reads a finished recording.
    s_recorder->end_frame();
    if (s_frame_ended != nullptr)
        s_frame_ended(*s_recorder);
}

void on_shutdown(ImGuiContext *, ImGuiContextHook *)
{
    if (s_ending != nullptr)
        s_ending(*s_recorder);
    delete s_recorder;
    // Clearing the pointer lets the wrapper attach to a context created later.
    s_recorder = nullptr;
}

void attach(ImGuiContext *ctx)
{
    ImGui::SetCurrentContext(ctx);
    s_recorder = new ItemRecorder();
    s_new_frame.Type = ImGuiContextHookType_NewFramePost;
    s_new_frame.Callback = on_new_frame;
    s_end_frame.Type = ImGuiContextHookType_EndFramePre;
    s_end_frame.Callback = on_end_frame;
    s_shutdown.Type = ImGuiContextHookType_Shutdown;
    s_shutdown.Callback = on_shutdown;
    ImGui::AddContextHook(ctx, &s_new_frame);
    ImGui::AddContextHook(ctx, &s_end_frame);
    ImGui::AddContextHook(ctx, &s_shutdown);
}

}  // namespace

void record_launcher_context(ContextRecorderFn frame_ended, ContextRecorderFn ending)
{
    s_frame_ended = frame_ended;
    s_ending = ending;
}

}  // namespace launcher_test

// The launcher's call of ImGui::CreateContext, wrapped at link time.
extern "C" ImGuiContext *__real__ZN5ImGui13CreateContextEP11ImFontAtlas(ImFontAtlas *atlas);
extern "C" ImGuiContext *__wrap__ZN5ImGui13CreateContextEP11ImFontAtlas(ImFontAtlas *atlas)
{
    ImGuiContext *ctx = __real__ZN5ImGui13CreateContextEP11ImFontAtlas(atlas);
    // A second context created while one is recorded is returned untouched.
    if (ctx != nullptr && launcher_test::s_recorder == nullptr)
        launcher_test::attach(ctx);
    return ctx;
}
