/* game_mods_linked.cpp: the one reference to every registering unit (see
** game_mods.h). */
#include "game_mods/game_mods.h"

#include "game_mods/game_mods_units.h"

// Adds up one external constant per unit, so resolving the sum's symbols makes the linker pull in
// each defining object.
int game_mods_linked(void)
{
    // A new unit needs its own term, valued 1 to keep the count right; without it, linking from a
    // static library can silently drop its registration.
    return brolt_continuous_dash_resolver_unit + brolt_damage_rules_resolver_unit +
           brolt_general_foundations_resolver_unit + brolt_ingame_options_resolver_unit +
           brolt_mach_dash_resolver_unit + brolt_player_standalone_resolver_unit + brolt_widescreen_plugin_unit +
           brolt_frame_interpolation_plugin_unit +
           brolt_new_game_resolver_unit + brolt_ivrel_techniques_resolver_unit + brolt_tweaks_hooks_resolver_unit;
}
