/* probe_program.cpp: the program with the synthetic BIOS backend and two
** probes start-up tests read from its standard output:
**   - how often the mid-frame audio pump ran before the guest's first cycle
**     (start-up's own calls), printed at exit;
**   - a screenshot asked for through the real request slot at the first
**     frame step (a mod frame hook), and whether its PNG was written. */
#include "dispatch/guest_interface.h"
#include "frontend/present_shot.h"
#include "frontend/presentation_setters.h"
#include "frontend/startup.h"
#include "test_bios.h"

#include <cstdio>
#include <cstdlib>

extern "C" void __real_sdl_audio_pump_midframe(void);

namespace {

int s_startup_pump_calls;

void report_pump_calls(void)
{
    std::printf("probe: start-up mid-frame pump calls %d\n", s_startup_pump_calls);
    std::fflush(stdout);
}

/* Asks at the first frame step, then reports once the presenter finished. */
void screenshot_hook(void)
{
    static int state;      /* 0 not asked, 1 waiting, 2 done */
    static unsigned seq;
    if (state == 0) {
        seq = present_shot_seq();
        const int accepted = present_shot_request("probe/shot.png");
        std::printf("probe: screenshot request %s\n", accepted ? "accepted" : "refused");
        state = accepted ? 1 : 2;
    } else if (state == 1 && present_shot_seq() != seq) {
        std::printf("probe: screenshot %s\n", present_shot_ok() ? "written" : "failed");
        state = 2;
    }
    std::fflush(stdout);
}

}  // namespace

extern "C" void __wrap_sdl_audio_pump_midframe(void)
{
    if (psx_cycle_count == 0)
        s_startup_pump_calls++;
    __real_sdl_audio_pump_midframe();
}

int main(int argc, char **argv)
{
    test_bios_activate();
    std::atexit(report_pump_calls);
    mod_register_frame_hook(screenshot_hook);
    return korvane_main(argc, argv);
}
