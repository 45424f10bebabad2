// korvane_info.cpp: prints what this build of Korvane contains. Stands in as
// the program until the frontend exists.
#include "core/version.h"
#include "dispatch/guest_interface.h"

#include <cstdio>

int main(int argc, char **argv)
{
    std::printf("korvane %s\n", KORVANE_VERSION_STRING);
    std::printf("korvane: console core (bus, interrupts, timers, DMA, GPU, GTE, software renderer), interpreter,\n"
                "korvane: disc images and configuration files are built; the host window, audio and launcher are not yet.\n");
    std::printf("korvane: no game is linked into this build (generated code: %s).\n",
                g_psx_cps_mode ? "present" : "absent");
    return 0;
}
