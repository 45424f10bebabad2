// Every on-screen message the frontend pushes in this test binary, in order
// (host_osd_push is wrapped; the wrap lives in frame_step_window_test.cpp),
// and the decoder answer the cut-over tests pin. The wrap also fails the
// running test when the OSD's image does not draw a pushed message in its
// own glyphs (osd_readback.h), unless the test turned that off.
#ifndef KORVANE_TESTS_FRONTEND_OSD_CAPTURE_H
#define KORVANE_TESTS_FRONTEND_OSD_CAPTURE_H

#include <string>
#include <vector>

extern std::vector<std::string> g_osd_messages;
extern std::vector<int> g_osd_durations; // beside each message
/* -1: the decoder's own answer; else "decoded within n" for n >= this. */
extern int g_mdec_frames;
/* True (the default): every pushed message must be drawn in its glyphs. */
extern bool g_osd_expect_drawable;

#endif
