// korvane_info.cpp: prints what this build of Korvane holds: its version,
// whether generated guest code is linked, and the translated BIOS variants
// registered. The program itself is korvane; this tool starts nothing.
#include "core/version.h"
#include "dispatch/bios_registry.h"
#include "dispatch/guest_interface.h"

#include <cstdio>

int main()
{
    std::printf("korvane %s\n", KORVANE_VERSION_STRING);
    std::printf("korvane-info: generated guest code: %s\n", g_psx_cps_mode ? "linked" : "absent");
    std::printf("korvane-info: translated BIOS variants: %u", psx_bios_registry_count);
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosImage *image = psx_bios_registry[i] ? psx_bios_registry[i]->image : nullptr;
        std::printf("%s%s", i ? ", " : " (", image && image->image_id ? image->image_id : "?");
    }
    std::printf("%s\n", psx_bios_registry_count ? ")" : "");
    if (!g_psx_cps_mode)
        std::printf("korvane-info: without generated code korvane is the setup host: it asks for Generate & "
                    "rebuild and runs no game\n");
    return 0;
}
