/* game_mods_units.h: one marker per registering unit of this folder, read
** by game_mods_linked(); a marker that is referred to keeps its unit, and
** with it the unit's registering initialiser, in a static link. Each unit
** defines its marker as 1. */
#ifndef KORVANE_GAME_MODS_GAME_MODS_UNITS_H
#define KORVANE_GAME_MODS_GAME_MODS_UNITS_H

extern "C" {
extern const int brolt_continuous_dash_resolver_unit;
extern const int brolt_damage_rules_resolver_unit;
extern const int brolt_general_foundations_resolver_unit;
extern const int brolt_ingame_options_resolver_unit;
extern const int brolt_mach_dash_resolver_unit;
extern const int brolt_player_standalone_resolver_unit;
extern const int brolt_widescreen_plugin_unit;
extern const int brolt_frame_interpolation_plugin_unit;
extern const int brolt_new_game_resolver_unit;
extern const int brolt_ivrel_techniques_resolver_unit;
extern const int brolt_tweaks_hooks_resolver_unit;
}

#endif
