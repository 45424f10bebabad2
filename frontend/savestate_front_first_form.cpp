/* savestate_front_first_form.cpp: the frontend's savestate results before
** its presentation repair and messages exist: a load re-applies the mods,
** a successful save has the menu read its slots again. */
#include "frontend/savestate_front.h"

#include "mods/mod_runtime.h"
#include "state/rewind_menu.h"

void psx_frontend_on_savestate_loaded(void)
{
    mod_runtime_on_savestate_loaded();
}

void psx_frontend_on_savestate_notify(int operation, int slot, int ok)
{
    (void)slot;
    if (operation == 0 && ok)
        psx_savestate_menu_note_slots_changed();
}
