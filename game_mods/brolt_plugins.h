/* brolt_plugins.h: the game's two presentation plugins. Each runs once after
** the mod commit at start-up, when its package's feature is in the plan,
** reads one option through psx_mod_option_value and calls the frontend's
** presentation setters, which refuse values out of their range with their
** own message. Static initialisers register both before main; the
** registration functions are public so a test that emptied the registry can
** register them again. */
#ifndef KORVANE_GAME_MODS_BROLT_PLUGINS_H
#define KORVANE_GAME_MODS_BROLT_PLUGINS_H

#ifdef __cplusplus
extern "C" {
#endif

/* "brolt.widescreen": option "aspect" of feature "widescreen" of
** "brolt.enhancement.widescreen". Always a fixed 16:9; "21:9" exactly adds
** adaptive widening up to 21:9. */
void brolt_widescreen_activate(void);
int brolt_register_widescreen_plugin(void);

/* "brolt.frame-interpolation": option "rate" of feature
** "frame-interpolation" of "brolt.enhancement.frame-interpolation":
** "display" or no value is rate 0 (the display's refresh), a decimal number
** is that many presents per second. */
void brolt_frame_interpolation_activate(void);
int brolt_register_frame_interpolation_plugin(void);

#ifdef __cplusplus
}
#endif

#endif
