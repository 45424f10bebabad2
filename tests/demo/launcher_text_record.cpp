/* launcher_text_record.cpp: linked into test builds of the product's main
** (korvane-demo-recorded, korvane-recorded), so a window test can read what
** the launcher drew: a recorder on the launcher's ImGui context
** (tests/launcher/launcher_context_recorder.h), and when the context ends
** (the launcher window closes) the text of the last frame is written to the
** file that KORVANE_TEST_LAUNCHER_TEXT names, wherever it lay (a scrolled
** panel's hidden rows included). KORVANE_TEST_LAUNCHER_SHOWN names a file
** for the text of that frame's glyphs instead: only what the window showed.
** The script driver's "quit" ends the frame loop right after the frame it
** was read in, so that last frame is what the player saw when the script
** ended. */
#include "core/safe_file.h"
#include "glyph_text.h"
#include "launcher_context_recorder.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

std::string s_shown;

void write_file(const char *variable, const std::string &text)
{
    const char *path = getenv(variable);
    if (path == nullptr || path[0] == '\0')
        return;
    if (safe_file_write_atomic(path, text.data(), text.size(), 0) != 0)
        fprintf(stderr, "[record] could not write %s\n", path);
}

// Each frame's glyphs, read from the draw lists of the windows it showed.
void keep_shown(const launcher_test::ItemRecorder &)
{
    const char *path = getenv("KORVANE_TEST_LAUNCHER_SHOWN");
    if (path == nullptr || path[0] == '\0')
        return;
    std::vector<const ImDrawList *> lists;
    for (const ImGuiWindow *w : GImGui->Windows)
        if (w->Active && !w->Hidden)
            lists.push_back(w->DrawList);
    s_shown = launcher_test::glyph_text(lists);
}

void write_last_frame(const launcher_test::ItemRecorder &recorder)
{
    write_file("KORVANE_TEST_LAUNCHER_TEXT", recorder.text());
    write_file("KORVANE_TEST_LAUNCHER_SHOWN", s_shown);
}

// Before main, so the recorder is armed when the launcher makes its context.
const bool s_armed = (launcher_test::record_launcher_context(keep_shown, write_last_frame), true);

}  // namespace
