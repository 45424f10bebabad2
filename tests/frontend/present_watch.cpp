// present_watch.cpp: the link-time wraps behind present_watch.h.
#include "present_watch.h"

// Stands between the frontend and the hardware renderers by the linker's wrap option: calls to a
// wrapped name land here, are recorded in shared globals and go on to the real function.
int g_hold_answer;
int g_hold_calls;
std::vector<int> g_suspend_calls;
int g_vk_blank_calls;

void present_watch_reset()
{
    g_hold_answer = 0;
    g_hold_calls = 0;
    g_suspend_calls.clear();
    g_vk_blank_calls = 0;
}

extern "C" {
int __real_gl_renderer_present_hold_last(void);
void __real_gl_renderer_set_interpolation_suspended(int suspended);
void __real_vk_renderer_present_blank(void);

// The real answer is dropped so that a test can choose the result.
int __wrap_gl_renderer_present_hold_last(void)
{
    g_hold_calls++;
    __real_gl_renderer_present_hold_last();
    return g_hold_answer;
}

void __wrap_gl_renderer_set_interpolation_suspended(int suspended)
{
    g_suspend_calls.push_back(suspended);
    __real_gl_renderer_set_interpolation_suspended(suspended);
}

void __wrap_vk_renderer_present_blank(void)
{
    g_vk_blank_calls++;
    __real_vk_renderer_present_blank();
}
}
