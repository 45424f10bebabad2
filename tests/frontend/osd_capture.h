// Every on-screen message the frontend pushes in this test binary, in order
// (host_osd_push is wrapped; the wrap lives in frame_step_window_test.cpp),
// and the decoder answer the cut-over tests pin.
#ifndef KORVANE_TESTS_FRONTEND_OSD_CAPTURE_H
#define KORVANE_TESTS_FRONTEND_OSD_CAPTURE_H

#include <string>
#include <vector>

extern std::vector<std::string> g_osd_messages;
extern std::vector<int> g_osd_durations; // beside each message
/* -1: the decoder's own answer; else "decoded within n" for n >= this. */
extern int g_mdec_frames;

#endif
