/* test_bios_program.cpp: the program built with the synthetic BIOS backend
** registered before main, so start-up can run past BIOS resolution.
** With KORVANE_TEST_REPORT_SITES set it prints, as the process ends, the
** call sites start-up handed to the vsync-query shortcut and to the GTE, so
** a test can see what game.toml's lists became inside the program. */
#include "test_bios.h"

#include "core/vsync_query.h"
#include "gpu/gte_extras.h"

#include <cstdio>
#include <cstdlib>

namespace {

void report_sites(void)
{
    char stats[1024];
    psx_vsync_query_hle_stats_json(stats, sizeof stats);
    std::printf("test: vsync_query {%s}\n", stats);
    uint32_t sites[32];
    const int count = gte_ws_test_dome_sites(sites, 32);
    std::printf("test: dome_sites");
    for (int i = 0; i < count && i < 32; i++)
        std::printf(" 0x%08X", sites[i]);
    std::printf("\n");
}

const bool s_registered = (test_bios_activate(), true);
const bool s_reporting = std::getenv("KORVANE_TEST_REPORT_SITES") && std::atexit(report_sites) == 0;

}  // namespace
