/* netplay_config_first_form.cpp: the request record without a transport. */
#include "state/netplay_config.h"

#include <cstdlib>
#include <cstring>

namespace {

// The output is written only on success. After a false result the caller's pointer still holds the
// previous variable's text, so it may be used only behind a true result.
bool env_non_empty(const char *name, const char **value)
{
    const char *v = std::getenv(name);
    if (!v || !*v)
        return false;
    *value = v;
    return true;
}

void copy_address(char (&dst)[64], const char *src)
{
    std::strncpy(dst, src, sizeof dst - 1);
    // strncpy writes no terminator when the source has 63 or more characters, so the last byte is
    // set by hand.
    dst[sizeof dst - 1] = '\0';
}

}  // namespace

extern "C" void psx_netplay_config_defaults(PsxNetplayConfig *config)
{
    if (!config)
        return;
    std::memset(config, 0, sizeof *config);
    // These have to follow the memset, which clears the whole record.
    config->slots = 2;
    config->input_player = -1;
    config->delay = 2;
    config->prediction = 4;
    config->session_id = 1;
    copy_address(config->bind, "0.0.0.0:7777");
}

extern "C" void psx_netplay_apply_env(PsxNetplayConfig *config)
{
    if (!config)
        return;
    const char *v = nullptr;
    if (env_non_empty("PSX_NETPLAY", &v) && v[0] != '0')
        config->enabled = 1;
    // Each row points at a field of the caller's record, which the loop below overwrites only when
    // the variable is non-empty.
    struct { const char *name; int32_t *field; } ints[] = {
        {"PSX_NET_SLOT", &config->slot},         {"PSX_NET_SLOTS", &config->slots},
        {"PSX_NET_INPUT_PLAYER", &config->input_player}, {"PSX_NET_DELAY", &config->delay},
        {"PSX_NET_PREDICTION", &config->prediction},
    };
    // Parsing stops at the first character that is not a digit, so "4abc" stores 4, and text with
    // no leading digits stores 0.
    for (const auto &entry : ints)
        if (env_non_empty(entry.name, &v))
            *entry.field = static_cast<int32_t>(std::strtol(v, nullptr, 10));
    if (env_non_empty("PSX_NET_SESSION_ID", &v))
        config->session_id = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    if (env_non_empty("PSX_NET_BIND", &v))
        copy_address(config->bind, v);
    if (env_non_empty("PSX_NET_PEER", &v))
        copy_address(config->peer, v);
}

extern "C" int psx_netplay_start(const PsxNetplayConfig *)
{
    // The record is not looked at, so a null pointer gets the same failure.
    return -1;
}

extern "C" const char *psx_netplay_transport_name(void)
{
    // A string literal, valid for the whole run and not to be freed.
    return "none";
}
