/* startup_machine.cpp: from the loaded BIOS to the guest run. */
#include "frontend/startup_machine.h"

#include "core/cycles.h"
#include "frontend/frame_interpolation.h"

#include <cstdio>

void reset_for_boot(void)
{
    psx_cycles_reset_for_boot();
    smooth_60_reset();
}

int run_machine(LaunchState &, const std::filesystem::path &, const std::string &, const char *)
{
    std::fprintf(stderr, "korvane: guest start-up is not part of this build yet; exiting.\n");
    return 1;
}
