// launcher_pad_labels.cpp: binding codes as text, from SDL's own names of
// gamepad buttons and axes.
#include "launcher/launcher_pad_labels.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

// Binding codes fall into ranges: 0 and below is unbound, 1 to 99 is button code - 1, 100 to 999
// is an axis with a direction, and from 1000 on a bit mask of buttons held together. Single
// buttons and masks both take their names from the button lookup, which returns text the caller
// must not free.
const char *settings_pad_button_label(int button)
{
    static const struct {
        const char *sdl, *shown;
    } kRenamed[] = {
        {"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"}, {"rightshoulder", "r1"},
    };
    const char *name = button >= 0 && button < SDL_GAMEPAD_BUTTON_COUNT
                           ? SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(button))
                           : nullptr;
    if (name == nullptr || name[0] == '\0')
        return "button";
    for (const auto &r : kRenamed)
        if (std::strcmp(name, r.sdl) == 0)
            return r.shown;
    return name;
}

void settings_pad_label(int code, char *out)
{
    if (out == nullptr)
        return;
    if (code <= 0) {
        std::snprintf(out, kPadLabelBytes, "(unbound)");
        return;
    }
    if (code < 100) {
        std::snprintf(out, kPadLabelBytes, "%s", settings_pad_button_label(code - 1));
        return;
    }
    if (code < 1000) {
        // Two codes per axis, even for minus and odd for plus: 103 gives axis 1 and "lefty+".
        const int axis = (code - 100) / 2;
        const char *name = axis < SDL_GAMEPAD_AXIS_COUNT ? SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(axis))
                                                         : nullptr;
        std::snprintf(out, kPadLabelBytes, "%s%c", name != nullptr && name[0] != '\0' ? name : "axis",
                      code % 2 != 0 ? '+' : '-');
        return;
    }
    const unsigned mask = static_cast<unsigned>(code - 1000);
    out[0] = '\0';
    size_t used = 0;
    // Code 1003 has mask 3, bits 0 and 1, giving "a + b". A positive int leaves no bit above 30 to
    // test.
    for (int bit = 0; bit < 31; bit++) {
        if ((mask & (1u << bit)) == 0)
            continue;
        const int n = std::snprintf(out + used, kPadLabelBytes - used, "%s%s", used > 0 ? " + " : "",
                                    settings_pad_button_label(bit));
        // When a name does not fit, the cut but terminated text stays and the remaining buttons
        // are dropped.
        if (n < 0 || used + static_cast<size_t>(n) >= kPadLabelBytes)
            break;
        used += static_cast<size_t>(n);
    }
    if (used == 0)
        std::snprintf(out, kPadLabelBytes, "(unbound)");
}
