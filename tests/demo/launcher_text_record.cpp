/* launcher_text_record.cpp: linked into test builds of the product's main
** (korvane-demo-recorded, korvane-recorded), so a window test can read what
** the launcher drew: a recorder on the launcher's ImGui context
** (tests/launcher/launcher_context_recorder.h), and when the context ends
** (the launcher window closes) the text of the last frame is written to the
** file that KORVANE_TEST_LAUNCHER_TEXT names. The script driver's "quit"
** ends the frame loop right after the frame it was read in, so that last
** frame is what the player saw when the script ended. */
#include "core/safe_file.h"
#include "launcher_context_recorder.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace {

void write_last_frame(const launcher_test::ItemRecorder &recorder)
{
    const char *path = getenv("KORVANE_TEST_LAUNCHER_TEXT");
    if (path == nullptr || path[0] == '\0')
        return;
    const std::string &text = recorder.text();
    if (safe_file_write_atomic(path, text.data(), text.size(), 0) != 0)
        fprintf(stderr, "[record] could not write %s\n", path);
}

// Before main, so the recorder is armed when the launcher makes its context.
const bool s_armed = (launcher_test::record_launcher_context(nullptr, write_last_frame), true);

}  // namespace
