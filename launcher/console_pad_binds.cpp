/* console_pad_binds.cpp: the SNES and N64 pad profile calls, fixed to their
** descriptions, and the SNES row order and old source words. */
#include "launcher/console_pad_binds.h"

#include <cctype>
#include <cstring>

namespace {

// Callers reach one shared pad-profile store through two parallel sets of calls, and each call
// adds the layout of its console and returns the store's answer unchanged. No profile state is
// kept here; path and GUID travel with the call. Two constant tables serve the SNES side alone:
// one turns a screen row into a store index, the other turns an old source word into the current
// one. The calls that take an index do not apply the row table, so a caller holding a row
// translates it first.
const int kUiToStore[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

// Several old words may share one new word ("l1" and "lb" both give "leftshoulder"). Words that
// did not change are listed too, because a word absent from the table is reported as unknown.
const char *const kLegacyToken[][2] = {
    {"dpadup", "dpup"}, {"dpaddown", "dpdown"}, {"dpadleft", "dpleft"}, {"dpadright", "dpright"},
    {"a", "a"}, {"b", "b"}, {"x", "x"}, {"y", "y"}, {"back", "back"}, {"start", "start"}, {"guide", "guide"},
    {"l1", "leftshoulder"}, {"lb", "leftshoulder"}, {"r1", "rightshoulder"}, {"rb", "rightshoulder"},
    {"l2", "lefttrigger"}, {"r2", "righttrigger"}, {"l3", "leftstick"}, {"r3", "rightstick"},
};

}  // namespace

// Rows 0 to 3 keep their number, rows 4 to 9 move up by two (4 gives 6), and the last two come
// back to the gap in reverse: row 10 gives 5, row 11 gives 4. The table must stay a permutation of
// 0 to 11, or two rows would edit the same binding. Any other row gives -1.
int tui_snes_pad_binds_index_from_ui(int row)
{
    return row >= 0 && row < 12 ? kUiToStore[row] : -1;
}

// Matches whole words without regard to case: "L1" becomes "l1" and gives "leftshoulder". The
// result points at a constant string, so the caller must not free it; null means no word was given
// or it is unknown.
const char *tui_snes_pad_binds_legacy_token(const char *old_token)
{
    if (!old_token)
        return nullptr;
    // The zero fill supplies the terminator, as the loop writes 23 characters at most. A longer
    // word is cut, but still cannot match, since the longest table word has 9.
    char lower[24] = {0};
    for (size_t i = 0; i < sizeof lower - 1 && old_token[i]; i++)
        lower[i] = (char)std::tolower((unsigned char)old_token[i]);
    for (const auto &t : kLegacyToken)
        if (std::strcmp(lower, t[0]) == 0)
            return t[1];
    return nullptr;
}

const PadBindsStore *tui_snes_pad_binds_init(const char *path)
{
    return tui_pad_binds_init(&kSnesPadLayout, path);
}

void tui_snes_pad_binds_label(const char *path, const char *guid, int index, char *dst, int capacity)
{
    tui_pad_binds_label(&kSnesPadLayout, path, guid, index, dst, capacity);
}

// `index` is a store index, not a screen row; pass a row through tui_snes_pad_binds_index_from_ui
// first and handle its -1.
int tui_snes_pad_binds_set(const char *path, const char *guid, int index, int type, int code, int direction)
{
    return tui_pad_binds_set(&kSnesPadLayout, path, guid, index, type, code, direction);
}

int tui_snes_pad_binds_reset(const char *path, const char *guid)
{
    return tui_pad_binds_reset(&kSnesPadLayout, path, guid);
}

int tui_snes_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone)
{
    return tui_pad_binds_remember(&kSnesPadLayout, path, guid, name, deadzone);
}

int tui_snes_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone)
{
    return tui_pad_binds_save_profile(&kSnesPadLayout, path, guid, name, custom, deadzone);
}

int tui_snes_pad_binds_rename(const char *path, const char *guid, const char *name)
{
    return tui_pad_binds_rename(&kSnesPadLayout, path, guid, name);
}

int tui_snes_pad_binds_delete(const char *path, const char *guid)
{
    return tui_pad_binds_delete(&kSnesPadLayout, path, guid);
}

int tui_snes_pad_binds_known_count(const char *path)
{
    return tui_pad_binds_known_count(&kSnesPadLayout, path);
}

// `i` goes on unchecked, and each output buffer travels with its own capacity.
int tui_snes_pad_binds_known_at(const char *path, int i, char *guid_out, int guid_capacity, char *name_out, int name_capacity)
{
    return tui_pad_binds_known_at(&kSnesPadLayout, path, i, guid_out, guid_capacity, name_out, name_capacity);
}

void tui_snes_pad_binds_name(const char *path, const char *guid, char *dst, int capacity)
{
    tui_pad_binds_name(&kSnesPadLayout, path, guid, dst, capacity);
}

int tui_snes_pad_binds_name_is_custom(const char *path, const char *guid)
{
    return tui_pad_binds_name_is_custom(&kSnesPadLayout, path, guid);
}

int tui_snes_pad_binds_deadzone(const char *path, const char *guid)
{
    return tui_pad_binds_deadzone(&kSnesPadLayout, path, guid);
}

// From here on the calls mirror the SNES ones with the N64 layout. Keep the layout and the prefix
// paired when adding a call: a wrong layout would still compile, as both are passed the same way.
const PadBindsStore *tui_n64_pad_binds_init(const char *path)
{
    return tui_pad_binds_init(&kN64PadLayout, path);
}

// Uses the same store call as tui_snes_pad_binds_label, despite the different name.
void tui_n64_pad_binds_source(const char *path, const char *guid, int index, char *dst, int capacity)
{
    tui_pad_binds_label(&kN64PadLayout, path, guid, index, dst, capacity);
}

// The index reaches the store as given; the row table above is for SNES rows and must not be
// applied to it.
int tui_n64_pad_binds_set(const char *path, const char *guid, int index, int type, int code, int direction)
{
    return tui_pad_binds_set(&kN64PadLayout, path, guid, index, type, code, direction);
}

int tui_n64_pad_binds_reset(const char *path, const char *guid)
{
    return tui_pad_binds_reset(&kN64PadLayout, path, guid);
}

int tui_n64_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone)
{
    return tui_pad_binds_remember(&kN64PadLayout, path, guid, name, deadzone);
}

int tui_n64_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone)
{
    return tui_pad_binds_save_profile(&kN64PadLayout, path, guid, name, custom, deadzone);
}

int tui_n64_pad_binds_rename(const char *path, const char *guid, const char *name)
{
    return tui_pad_binds_rename(&kN64PadLayout, path, guid, name);
}

int tui_n64_pad_binds_delete(const char *path, const char *guid)
{
    return tui_pad_binds_delete(&kN64PadLayout, path, guid);
}

int tui_n64_pad_binds_known_count(const char *path)
{
    return tui_pad_binds_known_count(&kN64PadLayout, path);
}

int tui_n64_pad_binds_known_at(const char *path, int i, char *guid_out, int guid_capacity, char *name_out, int name_capacity)
{
    return tui_pad_binds_known_at(&kN64PadLayout, path, i, guid_out, guid_capacity, name_out, name_capacity);
}

void tui_n64_pad_binds_name(const char *path, const char *guid, char *dst, int capacity)
{
    tui_pad_binds_name(&kN64PadLayout, path, guid, dst, capacity);
}

int tui_n64_pad_binds_name_is_custom(const char *path, const char *guid)
{
    return tui_pad_binds_name_is_custom(&kN64PadLayout, path, guid);
}

int tui_n64_pad_binds_deadzone(const char *path, const char *guid)
{
    return tui_pad_binds_deadzone(&kN64PadLayout, path, guid);
}
