/* pad_binds.cpp: the four pad profile stores and their operations.
** Owns: s_stores, tying a store to a description, loading it, the d-pad
** duplicate repair and the decision to rewrite at load.
** Leaves to others: the file format (pad_binds_file.cpp), reading and
** replacing the file (bind_files.cpp).
** Every operation first syncs: (1) a store tied to the description, else the
** first free one; (2) reloaded unless it is loaded from the same given path
** (no path means "input.ini" and always reloads); (3) the file is written at
** load when it is missing, when the repair changed something, or when it
** lacks every legacy probe (an old file gains the newer inputs). */
#include "launcher/pad_binds_internal.h"

#include "launcher/bind_files.h"
#include "launcher/model_files.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

namespace {

// Answers questions about pad bindings and applies changes to them, out of static stores that
// mirror a text file. A call that takes a layout reaches its store through sync_store, which may
// read, repair and even write the file before the call does its own work. Queries then look a
// profile up without creating one, while most changes obtain it, edit it in memory and finish in
// write_store, whose result they return. The stores are shared by all callers and no lock is taken
// here, so two calls must not run at the same time.
PadBindsStore s_stores[TUI_PAD_MAX_STORES];

const char *file_path(const char *path)
{
    return path ? path : "input.ini";
}

bool has_text(const char *s)
{
    return s && *s;
}

/* A GUID as the store keys it: no control characters, lower case. */
std::string clean_guid(const char *guid)
{
    return bind_lower(bind_text_clean(guid, PAD_GUID_BYTES - 1));
}

// The compare is exact, so the GUID must already be in lower case. Free slots may lie between used
// ones, hence the in_use test on each.
PadProfile *find_profile(PadBindsStore *store, const std::string &guid)
{
    for (PadProfile &p : store->profiles)
        if (p.in_use && guid == p.guid)
            return &p;
    return nullptr;
}

/* Repairs one map; true when it changed something. */
bool repair_cardinals(const PadLayout *layout, char (*map)[PAD_SOURCE_BYTES])
{
    const int count = pad_input_count(layout);
    // Negative layout values count as zero and the end is cut to the used inputs, so both loops
    // stay inside map.
    const int first = layout->cardinal_start < 0 ? 0 : layout->cardinal_start;
    int end = first + (layout->cardinal_count < 0 ? 0 : layout->cardinal_count);
    if (end > count)
        end = count;
    bool changed = false;
    for (int i = first; i < end; i++) {
        // An unbound input and one that holds its own default are never duplicates to repair.
        if (!map[i][0] || std::strcmp(map[i], layout->defaults[i]) == 0)
            continue;
        // Input i is a duplicate when it holds the default of another d-pad input j that still has
        // that default itself. With defaults A B C D, the map B B C D becomes A B C D, because
        // input 1 rightly holds B. The swap B A C D stays as it is, because input 1 no longer
        // holds B.
        for (int j = first; j < end; j++) {
            if (j != i && std::strcmp(layout->defaults[j], map[i]) == 0 &&
                std::strcmp(map[j], layout->defaults[j]) == 0) {
                safe_copy(map[i], PAD_SOURCE_BYTES, layout->defaults[i]);
                changed = true;
                break;
            }
        }
    }
    return changed;
}

// One line that begins with one of the probes, after leading white space, is enough to call the
// file current. The compare is case-sensitive, and an empty file lacks them all.
bool lacks_probes(const PadLayout *layout, const std::string &text)
{
    if (!layout->legacy_probes)
        return false;
    size_t pos = 0;
    std::string raw;
    while (bind_next_line(text, pos, raw)) {
        size_t start = raw.find_first_not_of(" \t\r\v\f");
        if (start == std::string::npos)
            continue;
        for (const char *const *probe = layout->legacy_probes; *probe; probe++)
            if (raw.compare(start, std::strlen(*probe), *probe) == 0)
                return false;
    }
    return true;
}

// Reads the file again before rendering, so foreign lines edited since the load survive the
// rewrite. A failed read, now or at the last load, is passed on to bind_file_write, since
// rendering from text that was not read would lose the foreign part. When the write fails the
// change stays in memory, and the next change under the same given path tries to write it too.
bool write_store(PadBindsStore *store)
{
    std::string existing;
    BindFileRead r = bind_file_read(store->path, existing);
    if (r == BIND_FILE_MISSING)
        existing.clear();
    return bind_file_write(store->path, pad_binds_render(store, existing),
                           store->read_failed || r == BIND_FILE_UNREADABLE);
}

void load_store(PadBindsStore *store)
{
    const PadLayout *layout = store->layout;
    // Defaults go in before the parse because the file may name only some inputs, and those it
    // leaves out must keep their default.
    for (int i = 0; i < pad_input_count(layout); i++)
        safe_copy(store->default_map[i], PAD_SOURCE_BYTES, layout->defaults[i]);
    std::memset(store->profiles, 0, sizeof store->profiles);
    std::string text;
    BindFileRead r = bind_file_read(store->path, text);
    store->read_failed = r == BIND_FILE_UNREADABLE;
    if (r == BIND_FILE_READ)
        pad_binds_parse(store, text);
    bool repaired = repair_cardinals(layout, store->default_map);
    // The repair call stands left of the || so that it runs for every profile; the other way
    // round, the first repair would short-circuit the rest.
    for (PadProfile &p : store->profiles)
        if (p.in_use)
            repaired = repair_cardinals(layout, p.map) || repaired;
    // An unreadable file is left alone here. The store then simply runs on the defaults.
    if (r == BIND_FILE_MISSING || (r == BIND_FILE_READ && (repaired || lacks_probes(layout, text))))
        write_store(store);
    // Set even when reading or writing failed, so later calls with the same given path use the
    // store in memory and do not try the file again until tui_pad_binds_init or a change of path.
    store->initialised = 1;
}

/* Steps (1) and (2) of the sync; null when no store is free or the path is
** too long to keep (a cut path would name another file). */
PadBindsStore *sync_store(const PadLayout *layout, const char *path, bool reload)
{
    if (!layout)
        return nullptr;
    PadBindsStore *store = nullptr;
    // Stores are told apart by the address of the layout, not its content, so a layout must
    // outlive its store and two equal copies would take two stores.
    for (PadBindsStore &s : s_stores)
        if (s.layout == layout) {
            store = &s;
            break;
        }
    if (!store) {
        for (PadBindsStore &s : s_stores)
            if (!s.layout) {
                store = &s;
                std::memset(store, 0, sizeof *store);
                store->layout = layout;
                break;
            }
    }
    if (!store) {
        std::fprintf(stderr, "[pad_binds] no free store for layout %p \u2014 raise TUI_PAD_MAX_STORES\n",
                     (const void *)layout);
        return nullptr;
    }
    const char *file = file_path(path);
    // The terminating null needs a byte as well, so 1023 characters is the longest path kept. This
    // test is also what makes the strcpy below fit.
    if (std::strlen(file) >= PAD_PATH_BYTES)
        return nullptr;
    // Moving to another path reloads the store and discards the profiles held for the former one.
    if (!reload && store->initialised && path && store->path[0] && std::strcmp(store->path, path) == 0)
        return store;
    std::strcpy(store->path, file);
    load_store(store);
    return store;
}

/* The store and the profile of `guid` for a change; null with no GUID, no
** store, or no free profile slot. */
PadProfile *profile_for_change(const PadLayout *layout, const char *path, const char *guid, PadBindsStore **store)
{
    if (!has_text(guid))
        return nullptr;
    *store = sync_store(layout, path, false);
    // Obtaining adds a profile for a pad not seen before, so a change may come from a pad that has
    // no section in the file yet.
    return *store ? pad_profile_obtain(*store, clean_guid(guid).c_str()) : nullptr;
}

// Syncs before it looks at the GUID, so the file is loaded, and created if missing, even when no
// pad is named. An unknown pad gives null and takes up no slot.
PadProfile *profile_for_query(const PadLayout *layout, const char *path, const char *guid)
{
    PadBindsStore *store = sync_store(layout, path, false);
    if (!store || !has_text(guid))
        return nullptr;
    return find_profile(store, clean_guid(guid));
}

// The capacity is tested before the cast, as a negative one would turn into a huge size_t.
void copy_out(char *dst, int capacity, const char *text)
{
    if (dst && capacity > 0)
        safe_copy(dst, (size_t)capacity, text);
}

int clamp_percent(int v)
{
    return v < 0 ? 0 : v > 100 ? 100 : v;
}

bool is_placeholder(const char *name)
{
    return !name[0] || std::strcmp(name, "Gamepad") == 0;
}

}  // namespace

int pad_input_count(const PadLayout *layout)
{
    return layout->count < 0 ? 0 : layout->count > PAD_BINDS_MAX_INPUTS ? PAD_BINDS_MAX_INPUTS : layout->count;
}

PadProfile *pad_profile_obtain(PadBindsStore *store, const char *guid)
{
    if (PadProfile *p = find_profile(store, guid))
        return p;
    const PadLayout *layout = store->layout;
    for (PadProfile &p : store->profiles) {
        if (p.in_use)
            continue;
        std::memset(&p, 0, sizeof p);
        p.in_use = 1;
        p.deadzone = layout->default_deadzone;
        safe_copy(p.guid, sizeof p.guid, guid);
        // An input left unbound in the global mapping is seeded with the layout default, so a new
        // profile starts without a gap wherever the layout has a default.
        for (int i = 0; i < pad_input_count(layout); i++)
            safe_copy(p.map[i], PAD_SOURCE_BYTES, store->default_map[i][0] ? store->default_map[i] : layout->defaults[i]);
        return &p;
    }
    return nullptr;
}

const PadBindsStore *tui_pad_binds_init(const PadLayout *layout, const char *path)
{
    return sync_store(layout, path, true);
}

int tui_pad_binds_set(const PadLayout *layout, const char *path, const char *guid, int index, int type, int code,
                      int direction)
{
    // Tested before the profile is obtained, so a bad index neither adds a profile nor touches the
    // file.
    if (!layout || index < 0 || index >= pad_input_count(layout))
        return 0;
    PadBindsStore *store = nullptr;
    PadProfile *p = profile_for_change(layout, path, guid, &store);
    if (!p)
        return 0;
    char source[PAD_SOURCE_BYTES] = "";
    // A button SDL has no name for leaves the source empty, which unbinds the input. An axis
    // always gets a name and a sign: the left stick's X axis with direction -1 gives "leftx-",
    // with 0 or 1 "leftx+".
    if (type == 1) {
        const char *name = SDL_GetGamepadStringForButton((SDL_GamepadButton)code);
        safe_copy(source, sizeof source, name ? name : "");
    } else if (type == 2) {
        const char *name = SDL_GetGamepadStringForAxis((SDL_GamepadAxis)code);
        std::snprintf(source, sizeof source, "%s%c", name ? name : "axis", direction < 0 ? '-' : '+');
    }
    safe_copy(p->map[index], PAD_SOURCE_BYTES, source);
    return write_store(store);
}

// Goes back to the layout defaults, not to the global mapping a new profile is seeded from. Name
// and dead zone are kept.
int tui_pad_binds_reset(const PadLayout *layout, const char *path, const char *guid)
{
    PadBindsStore *store = nullptr;
    PadProfile *p = profile_for_change(layout, path, guid, &store);
    if (!p)
        return 0;
    for (int i = 0; i < pad_input_count(layout); i++)
        safe_copy(p->map[i], PAD_SOURCE_BYTES, layout->defaults[i]);
    return write_store(store);
}

int tui_pad_binds_remember(const PadLayout *layout, const char *path, const char *guid, const char *name,
                           int deadzone)
{
    PadBindsStore *store = nullptr;
    PadProfile *p = profile_for_change(layout, path, guid, &store);
    if (!p)
        return 0;
    std::string clean = bind_text_clean(name, PAD_NAME_BYTES - 1);
    // A name the user chose is not replaced by the one the pad reports, unless it is empty; the
    // generic "Gamepad" is never stored here.
    if (!clean.empty() && clean != "Gamepad" && (!p->name_custom || !p->name[0]))
        safe_copy(p->name, sizeof p->name, clean.c_str());
    if (deadzone >= 0)
        p->deadzone = deadzone > 100 ? 100 : deadzone;
    return write_store(store);
}

// Unlike tui_pad_binds_remember this overwrites a custom name and accepts "Gamepad". An empty name
// keeps the old one, and a negative dead zone selects the layout default instead of keeping the
// current value.
int tui_pad_binds_save_profile(const PadLayout *layout, const char *path, const char *guid, const char *name,
                               int custom, int deadzone)
{
    PadBindsStore *store = nullptr;
    PadProfile *p = profile_for_change(layout, path, guid, &store);
    if (!p)
        return 0;
    std::string clean = bind_text_clean(name, PAD_NAME_BYTES - 1);
    if (!clean.empty())
        safe_copy(p->name, sizeof p->name, clean.c_str());
    p->name_custom = custom != 0;
    p->deadzone = deadzone < 0 ? clamp_percent(layout->default_deadzone) : deadzone > 100 ? 100 : deadzone;
    return write_store(store);
}

int tui_pad_binds_rename(const PadLayout *layout, const char *path, const char *guid, const char *name)
{
    // The name is checked first, so an empty one does not leave a new profile behind.
    std::string clean = bind_text_clean(name, PAD_NAME_BYTES - 1);
    if (clean.empty())
        return 0;
    PadBindsStore *store = nullptr;
    PadProfile *p = profile_for_change(layout, path, guid, &store);
    if (!p)
        return 0;
    safe_copy(p->name, sizeof p->name, clean.c_str());
    p->name_custom = 1;
    return write_store(store);
}

int tui_pad_binds_delete(const PadLayout *layout, const char *path, const char *guid)
{
    PadBindsStore *store = sync_store(layout, path, false);
    if (!store || !has_text(guid))
        return 0;
    // Looks up without obtaining, since deleting an unknown pad must not create it. Clearing the
    // record frees its slot, and the rewrite then leaves out its section.
    PadProfile *p = find_profile(store, clean_guid(guid));
    if (!p)
        return 0;
    std::memset(p, 0, sizeof *p);
    return write_store(store);
}

void tui_pad_binds_label(const PadLayout *layout, const char *path, const char *guid, int index, char *dst,
                         int capacity)
{
    if (!dst || capacity <= 0)
        return;
    PadBindsStore *store = sync_store(layout, path, false);
    const char *label = "(unbound)";
    if (store && index >= 0 && index < pad_input_count(layout)) {
        // Falls from the profile to the global mapping to the layout default, and the first source
        // that is not empty is shown. An input unbound in the profile therefore shows the global
        // source if there is one.
        PadProfile *p = has_text(guid) ? find_profile(store, clean_guid(guid)) : nullptr;
        if (p && p->map[index][0])
            label = p->map[index];
        else if (store->default_map[index][0])
            label = store->default_map[index];
        else if (has_text(layout->defaults[index]))
            label = layout->defaults[index];
    }
    copy_out(dst, capacity, label);
}

int tui_pad_binds_known_count(const PadLayout *layout, const char *path)
{
    PadBindsStore *store = sync_store(layout, path, false);
    int n = 0;
    if (store)
        for (const PadProfile &p : store->profiles)
            n += p.in_use != 0;
    return n;
}

int tui_pad_binds_known_at(const PadLayout *layout, const char *path, int i, char *guid_out, int guid_capacity,
                           char *name_out, int name_capacity)
{
    PadBindsStore *store = sync_store(layout, path, false);
    if (!store || i < 0)
        return 0;
    for (const PadProfile &p : store->profiles) {
        // The index counts used slots only, because i is not lowered for a free one. With slots 0,
        // 2 and 3 in use, i = 1 drops to 0 at slot 0, passes slot 1 untouched and returns slot 2.
        if (!p.in_use || i-- > 0)
            continue;
        copy_out(guid_out, guid_capacity, p.guid);
        std::string name = p.name;
        if (is_placeholder(p.name)) {
            // The last eight characters of the GUID tell unnamed pads apart. A shorter GUID gets
            // the bare word, which keeps the pointer from starting before the text. The stored
            // name does not change.
            size_t n = std::strlen(p.guid);
            name = n >= 8 ? std::string("Controller \u2026") + (p.guid + n - 8) : "Controller";
        }
        copy_out(name_out, name_capacity, name.c_str());
        return 1;
    }
    return 0;
}

void tui_pad_binds_name(const PadLayout *layout, const char *path, const char *guid, char *dst, int capacity)
{
    PadProfile *p = profile_for_query(layout, path, guid);
    copy_out(dst, capacity, p ? p->name : "");
}

int tui_pad_binds_name_is_custom(const PadLayout *layout, const char *path, const char *guid)
{
    PadProfile *p = profile_for_query(layout, path, guid);
    return p ? p->name_custom : 0;
}

int tui_pad_binds_deadzone(const PadLayout *layout, const char *path, const char *guid)
{
    PadProfile *p = profile_for_query(layout, path, guid);
    // An unknown pad reports the layout default, and a null layout gives 0.
    return p ? clamp_percent(p->deadzone) : layout ? layout->default_deadzone : 0;
}

void tui_pad_binds_sibling_path(const char *base, const char *name, char *dst, int capacity)
{
    if (!dst || capacity <= 0)
        return;
    if (!has_text(name)) {
        dst[0] = '\0';
        return;
    }
    // Only "/" separates folders. From "cfg/input.ini" the part "cfg/" is kept; a base without a
    // slash, or a null one, gives the name alone.
    const char *slash = base ? std::strrchr(base, '/') : nullptr;
    std::string out = slash ? std::string(base, (size_t)(slash - base + 1)) + name : std::string(name);
    safe_copy(dst, (size_t)capacity, out.c_str());
}

// Stores are static, so a pointer from tui_pad_binds_init stays valid but then shows an empty
// store with a null layout.
void tui_pad_binds_release_all(void)
{
    std::memset(s_stores, 0, sizeof s_stores);
}
