/* launcher_hotkeys.cpp: the hotkey table, the binding text of a captured
** key, the KeyMap loader of hotkey_texts, and the binding-file paths.
** Leaves to others: rewriting one line of config.ini (ini_kv_write.cpp). */
#include "launcher/launcher_hotkeys.h"

#include "config/ini_lines.h"
#include "config/keybinds_scancodes.h"
#include "launcher/bind_files.h"
#include "launcher/ini_kv_write.h"
#include "launcher/model_files.h"

#include <SDL3/SDL.h>

#include <string.h>
#include <strings.h>

#include <string>

namespace {

/* The screens' names of the hotkeys are launcher_hotkey_name's. */
struct Hotkey {
    const char *key; /* the INI key */
    const char *def; /* default binding text; "" for none */
};

const Hotkey kHotkeys[LAUNCHER_HOTKEYS] = {
    {"Fullscreen", "Alt+Return"},
    {"Reset", "Ctrl+R"},
    {"Pause", "Shift+P"},
    {"PauseDimmed", "P"},
    {"Turbo", "Tab"},
    {"WindowBigger", ""},
    {"WindowSmaller", ""},
    {"VolumeUp", "Keypad +"},
    {"VolumeDown", "Keypad -"},
    {"DisplayPerf", "F"},
    {"ToggleRenderer", "R"},
    {"SolarBrighter", ""},
    {"SolarDimmer", ""},
    {"SolarLive", ""},
    {"Rewind", "F8"},
    {"SaveStateMenu", "F7"},
    {"TurboToggle", "F9"},
};

std::string g_launcher_config_path;
std::string g_launcher_keybinds_path;

}  // namespace

void launcher_binds_set_paths(const char *config_path, const char *keybinds_path)
{
    g_launcher_config_path = config_path ? config_path : "";
    g_launcher_keybinds_path = keybinds_path ? keybinds_path : "";
}

const char *launcher_binds_config_path(void)
{
    return g_launcher_config_path.empty() ? "config.ini" : g_launcher_config_path.c_str();
}

const char *launcher_binds_keybinds_path(void)
{
    return g_launcher_keybinds_path.c_str();
}

void launcher_hotkey_binding_text(int32_t key, uint16_t modifiers, char *dst, size_t capacity)
{
    if (!dst || capacity == 0)
        return;
    dst[0] = '\0';
    if (key == 0)
        return;
    const char *name = SDL_GetKeyName((SDL_Keycode)key);
    if (!name || !*name)
        return;
    // A name SDL gives two non-character keys ("Return" for Return and
    // Return2) reads back as one of them; the other is written under the
    // runtime's scancode name.
    const char *own = (key & SDLK_SCANCODE_MASK) ? keybinds_scancode_name(key & ~SDLK_SCANCODE_MASK) : nullptr;
    if (own && *own && strcmp(own, name) != 0 && SDL_GetKeyFromName(name) != (SDL_Keycode)key)
        name = own;
    std::string text;
    if (modifiers & (SDL_KMOD_LCTRL | SDL_KMOD_RCTRL))
        text += "Ctrl+";
    if (modifiers & (SDL_KMOD_LALT | SDL_KMOD_RALT))
        text += "Alt+";
    if (modifiers & (SDL_KMOD_LSHIFT | SDL_KMOD_RSHIFT))
        text += "Shift+";
    text += keybinds_key_file_name(name);
    if (text.size() > LAUNCHER_HOTKEY_TEXT_BYTES - 1)
        text.resize(LAUNCHER_HOTKEY_TEXT_BYTES - 1);
    safe_copy(dst, capacity, text.c_str());
}

int launcher_binds_set_hotkey(LauncherModel *model, int index, int32_t key, uint16_t modifiers)
{
    if (!model || index < 0 || index >= LAUNCHER_HOTKEYS)
        return 0;
    char text[LAUNCHER_HOTKEY_TEXT_BYTES];
    launcher_hotkey_binding_text(key, modifiers, text, sizeof text);
    int written = launcher_ini_kv_write(launcher_binds_config_path(), "KeyMap", kHotkeys[index].key, text);
    if (!written)
        safe_copy(model->status_message, sizeof model->status_message, launcher_binds_write_error());
    safe_copy(model->hotkey_texts[index], sizeof model->hotkey_texts[index], text[0] ? text : "(unbound)");
    return written;
}

void launcher_binds_load_hotkeys(LauncherModel *model)
{
    if (!model)
        return;
    for (int i = 0; i < LAUNCHER_HOTKEYS; i++)
        safe_copy(model->hotkey_texts[i], sizeof model->hotkey_texts[i], kHotkeys[i].def);
    std::string text;
    if (bind_file_read(launcher_binds_config_path(), text) != BIND_FILE_READ)
        return;
    // In file order: of an action named twice the last line counts, as in
    // the runtime's reader.
    for (const KorvaneV4::KeyMapSetting &setting : KorvaneV4::keymap_settings(KorvaneV4::ini_split_lines(text)))
        for (int i = 0; i < LAUNCHER_HOTKEYS; i++)
            if (strcasecmp(setting.key.c_str(), kHotkeys[i].key) == 0)
                safe_copy(model->hotkey_texts[i], sizeof model->hotkey_texts[i], setting.value.c_str());
}
