/* launch_prompts.h: what the host prints when a launch lacks a BIOS or a
** disc. No file picker is opened: the player is told which option to pass. */
#ifndef KORVANE_FRONTEND_LAUNCH_PROMPTS_H
#define KORVANE_FRONTEND_LAUNCH_PROMPTS_H

#include <string>

/* The game's display name in prompts; "Korvane" until start-up names it. */
const std::string &launch_game_name(void);
/* An empty name restores "Korvane". */
void launch_set_game_name(const std::string &name);

/* "%s: %s\n" on standard error. */
void launch_print_titled(const std::string &title, const std::string &body);

/* The headless hint (g_headless) or the no-picker hint for a picker with
** this caption whose value is passed with `option` ("--bios", "--disc"). */
void launch_print_picker_hint(const std::string &caption, const char *option);

#endif
