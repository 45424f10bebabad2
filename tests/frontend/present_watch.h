// The hardware renderers' hold and blank presents as the frontend calls them
// in this test binary (link-time wraps, present_watch.cpp): each call is
// counted and then passed on to the renderer, which does nothing without a
// context.
#ifndef KORVANE_TESTS_FRONTEND_PRESENT_WATCH_H
#define KORVANE_TESTS_FRONTEND_PRESENT_WATCH_H

#include <vector>

extern int g_hold_answer;             // what the wrapped OpenGL hold present answers
extern int g_hold_calls;              // gl_renderer_present_hold_last
extern std::vector<int> g_suspend_calls; // gl_renderer_set_interpolation_suspended arguments
extern int g_vk_blank_calls;          // vk_renderer_present_blank

/* Every count and answer back to zero. */
void present_watch_reset();

#endif
