// bind_stores_reset.h: what the binding model loads for a launcher window
// (every store it may have read, and the two paths it was given) unloaded
// again. Shared by the binding tests' fixture and the launcher fuzz entry.
#ifndef KORVANE_TESTS_LAUNCHER_BIND_STORES_RESET_H
#define KORVANE_TESTS_LAUNCHER_BIND_STORES_RESET_H

#include "launcher/console_binds.h"
#include "launcher/keybinds.h"
#include "launcher/launcher_hotkeys.h"
#include "launcher/pad_binds.h"
#include "launcher/psx_binds.h"

namespace bind_test {

inline void unload_binding_stores()
{
    tui_psx_binds_unload();
    tui_gb_binds_unload();
    tui_nes_binds_unload();
    tui_n64_binds_unload();
    tui_genesis_binds_unload();
    tui_pad_binds_release_all();
    telvarui_keybinds_unload();
    launcher_binds_set_paths(nullptr, nullptr);
}

}  // namespace bind_test

#endif
