// launcher_context_recorder.h: an item recorder on the ImGui context a
// launcher program creates, for test programs that run the real launcher
// window (the first-run wizard probe, the recorded builds of the product's
// main). The program is linked with ImGui::CreateContext wrapped
// (-Wl,--wrap=_ZN5ImGui13CreateContextEP11ImFontAtlas) and with the
// test-engine build of Dear ImGui; the first context created gets the
// recorder, which records every frame. After each frame `frame_ended` runs
// (the recorder holds that frame), and when the context ends `ending` runs
// before the recorder goes. Either may be null.
#ifndef KORVANE_TESTS_LAUNCHER_LAUNCHER_CONTEXT_RECORDER_H
#define KORVANE_TESTS_LAUNCHER_LAUNCHER_CONTEXT_RECORDER_H

#include "imgui_item_recorder.h"

namespace launcher_test {

using ContextRecorderFn = void (*)(const ItemRecorder &recorder);

// Set before the launcher creates its context.
void record_launcher_context(ContextRecorderFn frame_ended, ContextRecorderFn ending);

}  // namespace launcher_test

#endif
