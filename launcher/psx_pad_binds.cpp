/* psx_pad_binds.cpp: the PS1 pad profile calls, fixed to kPsxPadLayout. */
#include "launcher/psx_pad_binds.h"

// Forwards each PS1 pad profile call to the shared store with kPsxPadLayout as the first argument
// and hands any result back unchanged. No state is kept and no argument is checked here. The
// definitions get their C linkage from the declarations in the header, so parameter types must
// change in both places: a mismatch would define a separate C++ overload and leave the declared C
// function undefined.
const PadBindsStore *tui_psx_pad_binds_init(const char *path)
{
    return tui_pad_binds_init(&kPsxPadLayout, path);
}

void tui_psx_pad_binds_label(const char *path, const char *guid, int index, char *dst, int capacity)
{
    tui_pad_binds_label(&kPsxPadLayout, path, guid, index, dst, capacity);
}

int tui_psx_pad_binds_set(const char *path, const char *guid, int index, int type, int code, int direction)
{
    return tui_pad_binds_set(&kPsxPadLayout, path, guid, index, type, code, direction);
}

int tui_psx_pad_binds_reset(const char *path, const char *guid)
{
    return tui_pad_binds_reset(&kPsxPadLayout, path, guid);
}

int tui_psx_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone)
{
    return tui_pad_binds_remember(&kPsxPadLayout, path, guid, name, deadzone);
}

// custom comes before deadzone and both are int, so swapping them still compiles; keep the order
// when adding a caller.
int tui_psx_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone)
{
    return tui_pad_binds_save_profile(&kPsxPadLayout, path, guid, name, custom, deadzone);
}

int tui_psx_pad_binds_rename(const char *path, const char *guid, const char *name)
{
    return tui_pad_binds_rename(&kPsxPadLayout, path, guid, name);
}

int tui_psx_pad_binds_delete(const char *path, const char *guid)
{
    return tui_pad_binds_delete(&kPsxPadLayout, path, guid);
}

int tui_psx_pad_binds_known_count(const char *path)
{
    return tui_pad_binds_known_count(&kPsxPadLayout, path);
}

// Each output buffer is followed by its own capacity, so the two sizes may differ.
int tui_psx_pad_binds_known_at(const char *path, int i, char *guid_out, int guid_capacity, char *name_out, int name_capacity)
{
    return tui_pad_binds_known_at(&kPsxPadLayout, path, i, guid_out, guid_capacity, name_out, name_capacity);
}

void tui_psx_pad_binds_name(const char *path, const char *guid, char *dst, int capacity)
{
    tui_pad_binds_name(&kPsxPadLayout, path, guid, dst, capacity);
}

int tui_psx_pad_binds_name_is_custom(const char *path, const char *guid)
{
    return tui_pad_binds_name_is_custom(&kPsxPadLayout, path, guid);
}

int tui_psx_pad_binds_deadzone(const char *path, const char *guid)
{
    return tui_pad_binds_deadzone(&kPsxPadLayout, path, guid);
}
