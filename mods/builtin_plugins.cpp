/* builtin_plugins.cpp: the four built-in activation plugins. Each reads its
** own package's options (or its feature's resource) and hands them to a
** setter of the host frontend or the GPU, which refuses values out of its
** range with its own message; none keeps state.
**   "psx.fast-loading"  psx.enhancement.fast-loading / fast-loading: uncapped, multiplier
**   "psx.cd-speed"      psx.enhancement.cd-speed / cd-speed: instant, instant_budget, multiplier
**   "psx.pgxp"          psx.enhancement.pgxp / pgxp: cpu_mode
**   "psx.bezel"         resource "artwork" of the running plugin's feature */
#include "mods/builtin_plugins.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/presentation_setters.h"
#include "gpu/gpu.h"
#include "gpu/gte_extras.h"
#include "gpu/pgxp.h"
#include "mods/mod_registry.h"
#include "mods/plugin_interface.h"

namespace {

constexpr unsigned kDefaultMultiplier = 4;
constexpr unsigned kDefaultInstantBudget = 32;

// A flag option is on only when its value is exactly "true".
bool flag_option(const char *package_id, const char *feature_id, const char *option_id)
{
    char value[16];
    return psx_mod_option_value(package_id, feature_id, option_id, value, sizeof value) &&
           std::strcmp(value, "true") == 0;
}

// A number is a whole base-10 value of at least 1 (blanks and a sign as
// strtol reads them). One above the 32-bit range counts as its largest
// value, so the setter refuses it instead of seeing it wrapped.
bool number_option(const char *package_id, const char *feature_id, const char *option_id, unsigned &number)
{
    char value[32];
    if (!psx_mod_option_value(package_id, feature_id, option_id, value, sizeof value))
        return false;
    char *end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(value, &end, 10);
    if (end == value || *end != '\0' || parsed < 1)
        return false;
    number = (errno == ERANGE || parsed > 0xFFFFFFFFll) ? 0xFFFFFFFFu : static_cast<unsigned>(parsed);
    return true;
}

void builtin_fast_loading_activate(void)
{
    const char *package = "psx.enhancement.fast-loading";
    unsigned multiplier = kDefaultMultiplier;
    if (flag_option(package, "fast-loading", "uncapped"))
        multiplier = 0;
    else
        number_option(package, "fast-loading", "multiplier", multiplier);
    psx_mod_set_load_acceleration(multiplier, 0);
}

void builtin_cd_speed_activate(void)
{
    const char *package = "psx.enhancement.cd-speed";
    if (flag_option(package, "cd-speed", "instant")) {
        unsigned budget = kDefaultInstantBudget;
        number_option(package, "cd-speed", "instant_budget", budget);
        psx_mod_set_disc_speed(0, budget);
        return;
    }
    unsigned divisor = kDefaultMultiplier;
    number_option(package, "cd-speed", "multiplier", divisor);
    psx_mod_set_disc_speed(divisor, 0);
}

void builtin_pgxp_activate(void)
{
    gte_geometry_correction_set(1);
    gpu_texture_correction_set(1);
    pgxp_set_cpu_mode(flag_option("psx.enhancement.pgxp", "pgxp", "cpu_mode") ? 1 : 0);
}

void builtin_bezel_activate(void)
{
    char path[1024];
    if (psx_mod_current_resource_path("artwork", path, sizeof path))
        psx_mod_set_bezel_artwork(path);
    else
        std::printf("korvane: bezel artwork enabled with no image selected\n");
}

struct BuiltinRegistration {
    BuiltinRegistration()
    {
        psx_register_builtin_speed_plugins();
        psx_register_builtin_pgxp_plugin();
        psx_register_builtin_bezel_plugin();
    }
};
const BuiltinRegistration registration;

}  // namespace

const int mod_builtin_plugins_linked = 1;

void psx_register_builtin_speed_plugins(void)
{
    psx_mod_register_activation_plugin("psx.fast-loading", builtin_fast_loading_activate);
    psx_mod_register_activation_plugin("psx.cd-speed", builtin_cd_speed_activate);
}

void psx_register_builtin_pgxp_plugin(void)
{
    psx_mod_register_activation_plugin("psx.pgxp", builtin_pgxp_activate);
}

void psx_register_builtin_bezel_plugin(void)
{
    psx_mod_register_activation_plugin("psx.bezel", builtin_bezel_activate);
}
