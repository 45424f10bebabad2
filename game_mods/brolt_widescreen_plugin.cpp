/* brolt_widescreen_plugin.cpp: the "brolt.widescreen" activation plugin (see
** brolt_plugins.h). The host owns the aspect's bounds; 16:9 and 21:9 are
** always inside them. */
#include <cstring>

#include "frontend/presentation_setters.h"
#include "game_mods/brolt_plugins.h"
#include "game_mods/game_mods_units.h"
#include "mods/mod_registry.h"
#include "mods/plugin_interface.h"

void brolt_widescreen_activate(void)
{
    // 16 bytes with the terminator: a longer text reads as no value.
    char aspect[16];
    if (!psx_mod_option_value("brolt.enhancement.widescreen", "widescreen", "aspect", aspect, sizeof aspect))
        std::strcpy(aspect, "16:9");
    psx_mod_set_fixed_display_aspect(16, 9);
    if (std::strcmp(aspect, "21:9") == 0)
        psx_mod_set_adaptive_display_aspect(21, 9);
}

int brolt_register_widescreen_plugin(void)
{
    return psx_mod_register_activation_plugin("brolt.widescreen", brolt_widescreen_activate);
}

namespace {
[[maybe_unused]] const int registered = brolt_register_widescreen_plugin();
}

extern "C" const int brolt_widescreen_plugin_unit = 1;
