/* brolt_frame_interpolation_plugin.cpp: the "brolt.frame-interpolation"
** activation plugin (see brolt_plugins.h).
** The rate text is read the way the C library's unsigned conversion reads
** base 10 (leading white space, an optional sign, digits, nothing after),
** except that it never wraps or truncates: a '-' sign or a value above
** 4,294,967,295 becomes 4,294,967,295, which the host refuses with its own
** message and without changing its settings. Text after the digits, or no
** digit at all, is rate 0, as is "display". */
#include <cctype>
#include <cstdint>
#include <cstring>

#include "frontend/presentation_setters.h"
#include "game_mods/brolt_plugins.h"
#include "game_mods/game_mods_units.h"
#include "mods/mod_registry.h"
#include "mods/plugin_interface.h"

namespace {

constexpr unsigned kRefusedRate = 0xFFFFFFFFu;

unsigned rate_of(const char *text)
{
    if (std::strcmp(text, "display") == 0)
        return 0;
    const char *at = text;
    while (std::isspace(static_cast<unsigned char>(*at)))
        at++;
    const bool negative = *at == '-';
    if (*at == '-' || *at == '+')
        at++;
    if (!std::isdigit(static_cast<unsigned char>(*at)))
        return 0;
    uint64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*at)); at++) {
        // Past the 32-bit range only the fact counts; the buffer's 15
        // digits could not overflow 64 bits anyway.
        if (value <= 0xFFFFFFFFull)
            value = value * 10 + static_cast<uint64_t>(*at - '0');
    }
    if (*at != '\0')
        return 0;
    if (negative || value > 0xFFFFFFFFull)
        return kRefusedRate;
    return static_cast<unsigned>(value);
}

}  // namespace

void brolt_frame_interpolation_activate(void)
{
    // 16 bytes with the terminator: a longer text reads as no value.
    char rate_text[16];
    unsigned rate = 0;
    if (psx_mod_option_value("brolt.enhancement.frame-interpolation", "frame-interpolation", "rate", rate_text,
                             sizeof rate_text))
        rate = rate_of(rate_text);
    psx_mod_set_frame_interpolation(rate);
}

int brolt_register_frame_interpolation_plugin(void)
{
    return psx_mod_register_activation_plugin("brolt.frame-interpolation", brolt_frame_interpolation_activate);
}

namespace {
[[maybe_unused]] const int registered = brolt_register_frame_interpolation_plugin();
}

extern "C" const int brolt_frame_interpolation_plugin_unit = 1;
