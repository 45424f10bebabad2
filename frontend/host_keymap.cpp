/* host_keymap.cpp: host hotkeys (fullscreen, turbo, volume, ...).
** Owns: s_actions, the [KeyMap] actions it reads (config/ini_lines.h reads
** the lines) and the key tests of the frame step.
** A binding matches only when its set of Shift/Ctrl/Alt equals the one held,
** so Ctrl+F and F are different hotkeys. */
#include "frontend/host_keymap.h"

#include "config/ini_lines.h"
#include "config/keybinds_scancodes.h"
#include "core/safe_file.h"
#include "frontend/runtime_paths.h"

#include <SDL3/SDL.h>

#include <filesystem>
#include <string>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

// Turns the text of config.ini into a table of key bindings per host action and answers key tests
// against it. A load clears the table, parses each [KeyMap] value into bindings, then gives the
// defaults to actions the file left alone. Afterwards the match, down, count and label functions
// read that table without changing it, so a load has to come first. Event tests compare a keycode
// or scancode, while the held-key test indexes SDL's keyboard array by scancode.
#define KEYMAP_MAX_BINDINGS 4
/* config.ini is a few lines; a stray large file is not read whole. */
static const uint64_t kKeymapMaxBytes = 1u << 20;
// Each mask joins the left and right bits of SDL's modifier state, so either key of a pair
// satisfies a binding.
#define MOD_SHIFT 0x0003u
#define MOD_CTRL 0x00C0u
#define MOD_ALT 0x0300u

// A keycode follows the keyboard layout and a scancode the physical key. Both are kept because
// events can match on either, while the keyboard array is indexed by scancode.
typedef struct KeyBinding {
    int32_t keycode;
    int32_t scancode;
    uint32_t modifiers;
} KeyBinding;

typedef struct KeyAction {
    KeyBinding bindings[KEYMAP_MAX_BINDINGS];
    int32_t count;
    // Tells a line that produced no binding from an action with no line at all; both have count 0,
    // but the second gets its default.
    uint8_t explicitly_unbound;
} KeyAction;

// Indexed by HostKeymapAction, like the two tables below; their order must follow the enum.
static KeyAction s_actions[HOST_ACTION_COUNT];

// Compared without regard to case against the keys of the [KeyMap] section. The array index found
// here selects the entry in s_actions.
static const char *const kActionNames[HOST_ACTION_COUNT] = {
    "Fullscreen", "Turbo", "VolumeUp", "VolumeDown", "DisplayPerf",
    "Rewind", "SaveStateMenu", "Scanlines", "TurboToggle",
};

// Each row is a binding list, its count and the unbound flag. Every row has at least one binding,
// so after a load a count of 0 means the file unbound the action.
static const KeyAction kDefaults[HOST_ACTION_COUNT] = {
    {{{(int32_t)SDLK_RETURN, SDL_SCANCODE_RETURN, MOD_ALT}, {(int32_t)SDLK_F, SDL_SCANCODE_F, MOD_CTRL}}, 2, 0},
    {{{(int32_t)SDLK_TAB, SDL_SCANCODE_TAB, 0}}, 1, 0},
    {{{(int32_t)SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0}}, 1, 0},
    {{{(int32_t)SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 0}}, 1, 0},
    {{{(int32_t)SDLK_F, SDL_SCANCODE_F, 0}}, 1, 0},
    {{{(int32_t)SDLK_F8, SDL_SCANCODE_F8, 0}}, 1, 0},
    {{{(int32_t)SDLK_F7, SDL_SCANCODE_F7, 0}}, 1, 0},
    {{{(int32_t)SDLK_F6, SDL_SCANCODE_F6, 0}}, 1, 0},
    {{{(int32_t)SDLK_F9, SDL_SCANCODE_F9, 0}}, 1, 0},
};

static bool valid_action(int action)
{
    return action >= 0 && action < HOST_ACTION_COUNT;
}

static bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/* Trims in place; returns the first non-blank character. */
static char *trim(char *s)
{
    while (is_blank(*s))
        ++s;
    size_t n = strlen(s);
    while (n > 0 && is_blank(s[n - 1]))
        s[--n] = 0;
    return s;
}

/* Each modifier pair (left and right key) reduced to one flag per modifier. */
static uint32_t reduce_modifiers(uint32_t modifiers)
{
    // Bits outside the three masks, such as Caps Lock or Num Lock, are dropped, so they never stop
    // a hotkey from matching. Left Ctrl alone (0x0040) becomes 0x00C0, equal to what "Ctrl+"
    // stores.
    uint32_t out = 0;
    if (modifiers & MOD_SHIFT)
        out |= MOD_SHIFT;
    if (modifiers & MOD_CTRL)
        out |= MOD_CTRL;
    if (modifiers & MOD_ALT)
        out |= MOD_ALT;
    return out;
}

static void add_item(KeyAction *a, char *item)
{
    if (strcasecmp(item, "(unbound)") == 0 || strcasecmp(item, "None") == 0)
        return;
    static const struct {
        const char *prefix;
        uint32_t flag;
    } kPrefixes[] = {{"Shift+", MOD_SHIFT}, {"Ctrl+", MOD_CTRL}, {"Alt+", MOD_ALT}};
    uint32_t modifiers = 0;
    // Passes repeat until one strips nothing, which allows the prefixes in either order. For
    // "Ctrl+Shift+F" the first pass takes "Ctrl+", the second "Shift+", and the third finds none
    // and leaves "F".
    for (bool found = true; found;) {
        found = false;
        for (const auto &p : kPrefixes) {
            size_t n = strlen(p.prefix);
            if (strncasecmp(item, p.prefix, n) == 0) {
                modifiers |= p.flag;
                item += n;
                found = true;
            }
        }
    }
    item = trim(item);
    const char *name = keybinds_key_sdl_name(item);  // "Comma" for ",", as the launcher writes it
    SDL_Keycode key = SDL_GetKeyFromName(name);
    SDL_Scancode scancode = SDL_GetScancodeFromName(name);
    if (key == SDLK_UNKNOWN) {
        // Names SDL does not know but keybinds.ini does ("Return2").
        scancode = (SDL_Scancode)keybinds_scancode_from_name(name);
        key = scancode != SDL_SCANCODE_UNKNOWN ? SDL_GetKeyFromScancode(scancode, SDL_KMOD_NONE, false) : SDLK_UNKNOWN;
    }
    if (key == SDLK_UNKNOWN) {
        fprintf(stderr, "host_keymap: unknown key '%s'\n", item);
        return;
    }
    // Bindings past the fourth are dropped without a message; the earlier ones stay.
    if (a->count < KEYMAP_MAX_BINDINGS)
        a->bindings[a->count++] = KeyBinding{(int32_t)key, (int32_t)scancode, modifiers};
}

static void parse_value(KeyAction *a, const char *value)
{
    char text[256];
    snprintf(text, sizeof text, "%s", value);  // at most 255 characters
    // Starting from zero makes a later line for the same action replace the earlier one instead of
    // adding to it.
    a->count = 0;
    char *save = nullptr;
    // strtok_r writes into its input, hence the local copy. A comma always separates items here,
    // so the comma key has to be written by name.
    for (char *item = strtok_r(text, ",", &save); item; item = strtok_r(nullptr, ",", &save)) {
        item = trim(item);
        if (*item)
            add_item(a, item);
    }
    // Also set when the value is empty or none of its names is known, so such a line leaves the
    // action without a key instead of restoring the default.
    a->explicitly_unbound = a->count == 0;
}

/* In file order: of an action named twice the last line counts, as in the
** launcher's loader (the launcher's writer leaves one line per action). */
static void read_settings(const std::string &text)
{
    for (const KorvaneV4::KeyMapSetting &setting : KorvaneV4::keymap_settings(KorvaneV4::ini_split_lines(text)))
        for (int i = 0; i < HOST_ACTION_COUNT; ++i)
            if (strcasecmp(setting.key.c_str(), kActionNames[i]) == 0)
                parse_value(&s_actions[i], setting.value.c_str());
}

int host_keymap_load(const char *path)
{
    // Clears count and explicitly_unbound together; the last loop relies on both being 0 for an
    // action the file does not mention.
    memset(s_actions, 0, sizeof s_actions);
    int result = 1;
    uint8_t *text = nullptr;
    size_t length_bytes = 0;
    if (path && *path && safe_file_read_all(path, kKeymapMaxBytes, 0, &text, &length_bytes, nullptr, 0) == 0) {
        read_settings(std::string(reinterpret_cast<const char *>(text), length_bytes));
        free(text);
        result = 0;
    }
    // Runs after a failed read too, which then yields the complete default set. After a good read
    // it fills just the gaps, so a file naming Turbo alone keeps the other eight defaults.
    for (int i = 0; i < HOST_ACTION_COUNT; ++i)
        if (s_actions[i].count == 0 && !s_actions[i].explicitly_unbound)
            s_actions[i] = kDefaults[i];
    return result;
}

int host_keymap_load_for_exe(const char *argv0)
{
    // The error_code overload makes a missing or unreadable path count as "not a regular file"
    // instead of throwing.
    std::error_code ec;
    std::filesystem::path beside = exe_dir_from_argv(argv0) / "config.ini";
    if (std::filesystem::is_regular_file(beside, ec))
        return host_keymap_load(beside.c_str());
    if (std::filesystem::is_regular_file("config.ini", ec))
        return host_keymap_load("config.ini");
    return host_keymap_load(nullptr);
}

bool host_keymap_match_event(int action, int32_t keycode, int32_t scancode, uint32_t modifiers)
{
    if (!valid_action(action))
        return false;
    uint32_t held = reduce_modifiers(modifiers);
    const KeyAction *a = &s_actions[action];
    for (int i = 0; i < a->count; ++i) {
        const KeyBinding *b = &a->bindings[i];
        // The sets must be equal, not merely overlap: with Ctrl held, the default F of DisplayPerf
        // is passed over and the Ctrl+F of Fullscreen matches.
        if (reduce_modifiers(b->modifiers) != held)
            continue;
        // Scancode 0 is SDL's unknown key. The guard keeps a caller without a scancode from
        // matching a binding that has none.
        if (keycode == b->keycode || (scancode > 0 && scancode == b->scancode))
            return true;
    }
    return false;
}

bool host_keymap_match(int action, int32_t keycode, uint32_t modifiers)
{
    return host_keymap_match_event(action, keycode, 0, modifiers);
}

bool host_keymap_down(int action, const bool *keys, uint32_t modifiers)
{
    if (!valid_action(action) || !keys)
        return false;
    uint32_t held = reduce_modifiers(modifiers);
    const KeyAction *a = &s_actions[action];
    for (int i = 0; i < a->count; ++i) {
        const KeyBinding *b = &a->bindings[i];
        // The range skips the unknown scancode 0 and keeps the index inside the 512 entries of
        // SDL's keyboard array.
        if (b->scancode >= 1 && b->scancode <= 511 && keys[b->scancode] &&
            reduce_modifiers(b->modifiers) == held)
            return true;
    }
    return false;
}

int host_keymap_binding_count(int action)
{
    return valid_action(action) ? s_actions[action].count : 0;
}

static const char *punctuation_label(char c)
{
    switch (c) {
    case '"': case '\'': return "APOS";
    case '+': return "PLUS";
    case ',': case '<': return "COMMA";
    case '-': case '_': return "MINUS";
    case '.': case '>': return "DOT";
    case '/': case '?': return "SLASH";
    case ':': case ';': return "SEMI";
    case '=': return "EQUAL";
    case '[': case '{': return "LBRK";
    case '\\': case '|': return "BSLH";
    case ']': case '}': return "RBRK";
    case '`': case '~': return "GRAVE";
    default: return nullptr;
    }
}

const char *host_keymap_label(int action, char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return "";
    buffer[0] = 0;
    if (!valid_action(action))
        return buffer;
    const KeyAction *a = &s_actions[action];
    // With count 0 and the flag clear no load has run yet, so these two actions show their default
    // keys; an unbound action gives an empty label.
    if (a->count == 0) {
        if (!a->explicitly_unbound && action == HOST_ACTION_REWIND)
            snprintf(buffer, size, "F8");
        else if (!a->explicitly_unbound && action == HOST_ACTION_SAVE_STATE_MENU)
            snprintf(buffer, size, "F7");
        return buffer;
    }
    // The label names the first binding alone. The default Fullscreen gives "Alt+RETURN", since
    // the key name is put in capitals but the prefix is not.
    const KeyBinding *b = &a->bindings[0];
    char label[128];
    size_t n = 0;
    label[0] = 0;
    if (b->modifiers & MOD_CTRL)
        n += (size_t)snprintf(label + n, sizeof label - n, "Ctrl+");
    if (b->modifiers & MOD_ALT)
        n += (size_t)snprintf(label + n, sizeof label - n, "Alt+");
    if (b->modifiers & MOD_SHIFT)
        n += (size_t)snprintf(label + n, sizeof label - n, "Shift+");
    const char *name = SDL_GetKeyName((SDL_Keycode)b->keycode);
    if (!name || !*name)
        name = "?";
    if (name[0] && !name[1] && punctuation_label(name[0]))
        name = punctuation_label(name[0]);
    // The result stays within space to 'Z'; other bytes become '?', one for each byte of a UTF-8
    // character. The bound leaves room for the terminator.
    for (const char *p = name; *p && n + 1 < sizeof label; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
        else if (c < ' ' || c > 'Z')
            c = '?';
        label[n++] = c;
    }
    label[n] = 0;
    snprintf(buffer, size, "%s", label);
    return buffer;
}
