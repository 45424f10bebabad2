/* savestate_front_first_form.cpp: the frontend's savestate results before
** its presentation repair exists: a load re-applies the mods; every result
** is shown on screen; a successful save has the menu read its slots again,
** and a successful load keeps the pads neutral for a moment, so the button
** that chose the slot does not reach the restored game. */
#include "frontend/savestate_front.h"

#include "frontend/host_osd.h"
#include "frontend/input_sampling.h"
#include "mods/mod_runtime.h"
#include "state/rewind_menu.h"

#include <SDL3/SDL.h>

#include <stdio.h>

void psx_frontend_on_savestate_loaded(void)
{
    mod_runtime_on_savestate_loaded();
}

void psx_frontend_on_savestate_notify(int operation, int slot, int ok)
{
    const char *what = operation == 0 ? (ok ? "Saved" : "Save failed") : (ok ? "Loaded" : "Load failed");
    char text[48];
    snprintf(text, sizeof text, "%s slot %d", what, slot + 1);
    host_osd_push(text, 2000);
    if (operation == 0 && ok)
        psx_savestate_menu_note_slots_changed();
    if (operation == 1 && ok)
        savestate_input_guard_arm((uint32_t)SDL_GetTicks());
}
