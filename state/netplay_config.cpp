/* netplay_config.cpp: the netplay record's defaults and environment
** overrides, the normalisation of one staged pad sample, and the record's
** diagnostics snapshot.
** Overrides run in a fixed order; "non-empty" means set with a first
** character other than NUL. A switch that only turns a field on never
** clears it. Numbers are decimal with leading digits taken, and saturate at
** the field's range instead of wrapping.
*/
#include "state/netplay_config.h"
#include "state/netplay_pad.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

/* The launcher hands the record over by layout: the fields stay in this order. */
static_assert(offsetof(PsxNetplayConfig, slot) == 4, "field order");
static_assert(offsetof(PsxNetplayConfig, launcher_flag_a) == 8, "field order");
static_assert(offsetof(PsxNetplayConfig, launcher_value_b) == 12, "field order");
static_assert(offsetof(PsxNetplayConfig, host_spectates) == 16, "field order");
static_assert(offsetof(PsxNetplayConfig, block_present) == 20, "field order");
static_assert(offsetof(PsxNetplayConfig, launcher_block) == 24, "field order");
// The 36-byte block starts at 24, so this field lands at 24 + 36 = 60 without padding.
static_assert(offsetof(PsxNetplayConfig, slots) == 60, "field order");
static_assert(offsetof(PsxNetplayConfig, launcher_count) == 64, "field order");
static_assert(offsetof(PsxNetplayConfig, mask) == 68, "field order");
static_assert(offsetof(PsxNetplayConfig, input_player) == 72, "field order");
static_assert(offsetof(PsxNetplayConfig, delay) == 76, "field order");
static_assert(offsetof(PsxNetplayConfig, prediction) == 80, "field order");
static_assert(offsetof(PsxNetplayConfig, launcher_flag_c) == 84, "field order");
static_assert(offsetof(PsxNetplayConfig, force_turn) == 88, "field order");
static_assert(offsetof(PsxNetplayConfig, transport) == 92, "field order");
static_assert(offsetof(PsxNetplayConfig, mode) == 96, "field order");
static_assert(offsetof(PsxNetplayConfig, guest_memcard) == 100, "field order");
static_assert(offsetof(PsxNetplayConfig, session_id) == 104, "field order");
static_assert(offsetof(PsxNetplayConfig, bind) == 108, "field order");
static_assert(offsetof(PsxNetplayConfig, peer) == 172, "field order");
// The last address starts at 172 and takes 64 bytes, which gives 236. The size check catches a
// field appended at the end, which no offset above would notice.
static_assert(sizeof(PsxNetplayConfig) == 236, "no field added or lost");
static_assert(sizeof(PsxNetPad) == 8 && offsetof(PsxNetPad, analog) == 6, "pad sample layout");

#define STICK_CENTRE 0x80u
// The centre is 128, so the zone runs from 128 - 23 = 105 (0x69) to 128 + 23 = 151 (0x97).
#define STICK_DEAD_ZONE 23u /* 0x69..0x97 read as centred */

// Unset and empty both come back as NULL, so callers need one test. The text belongs to the
// environment and is not to be freed or kept.
static const char *non_empty(const char *name)
{
    const char *v = getenv(name);
    return v && v[0] ? v : NULL;
}

/* strtoll already saturates at its own range; the field's is narrower. */
static int32_t parse_i32(const char *text)
{
    // Text without leading digits parses as 0, so "abc" writes 0 to the field instead of leaving
    // it alone. "12x" gives 12 and "3000000000" gives 2147483647.
    long long v = strtoll(text, NULL, 10);
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}

/* A minus sign gives 0 rather than a wrapped value. */
static uint32_t parse_u32(const char *text)
{
    // Parsing as signed 64-bit leaves room to see both ends of the range: "5000000000" gives
    // 4294967295 and "-1" gives 0.
    long long v = strtoll(text, NULL, 10);
    return v > (long long)UINT32_MAX ? UINT32_MAX : v < 0 ? 0u : (uint32_t)v;
}

// Taking the array by reference keeps sizeof at 64; a plain pointer would give the pointer's size.
// At most 63 characters are copied, so the terminator fits, and bytes after it keep what they
// held.
static void copy_address(char (&dst)[PSX_NETPLAY_ADDRESS_BYTES], const char *src)
{
    size_t n = strnlen(src, sizeof dst - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

void psx_netplay_config_defaults(PsxNetplayConfig *config)
{
    if (!config)
        return;
    // Clearing comes first because it also sets the values not listed below, such as the empty
    // peer and mode 0, and would wipe any default written before it.
    memset(config, 0, sizeof *config);
    config->slots = 2;
    config->input_player = -1;
    config->delay = 2;
    config->prediction = 4;
    config->session_id = 1;
    copy_address(config->bind, "0.0.0.0:7777");
}

void psx_netplay_apply_env(PsxNetplayConfig *config)
{
    if (!config)
        return;
    const char *v;
    // Only the first character is looked at: "0" and "01" leave the field as it was, while any
    // other non-empty text, even "no", turns it on.
    if ((v = non_empty("PSX_NETPLAY")) && v[0] != '0')
        config->enabled = 1;
    // The table holds pointers into the caller's record, so the loop writes straight to the
    // fields. A new integer override needs only a row here, provided its field is an int32_t.
    const struct {
        const char *name;
        int32_t *field;
    } ints[] = {
        {"PSX_NET_SLOT", &config->slot},
        {"PSX_NET_SLOTS", &config->slots},
        {"PSX_NET_INPUT_PLAYER", &config->input_player},
        {"PSX_NET_DELAY", &config->delay},
        {"PSX_NET_PREDICTION", &config->prediction},
    };
    for (const auto &entry : ints)
        if ((v = non_empty(entry.name)))
            *entry.field = parse_i32(v);
    if ((v = non_empty("PSX_NET_SESSION_ID")))
        config->session_id = parse_u32(v);
    if ((v = non_empty("PSX_NET_BIND")))
        copy_address(config->bind, v);
    if ((v = non_empty("PSX_NET_PEER")))
        copy_address(config->peer, v);
    // Plain getenv is enough, since an empty value matches none of the words. Other spellings such
    // as "Ice" leave the field alone, and no word selects the default 0.
    if ((v = getenv("PSX_NET_TRANSPORT"))) {
        if (!strcmp(v, "ice") || !strcmp(v, "ICE"))
            config->transport = 1;
        else if (!strcmp(v, "lan") || !strcmp(v, "LAN"))
            config->transport = 2;
    }
    if ((v = non_empty("PSX_NET_FORCE_TURN")) && v[0] != '0')
        config->force_turn = 1;
    // Both modes can be chosen here, so "delay" undoes a rollback setting made earlier. An unknown
    // word changes nothing.
    if ((v = getenv("PSX_NET_MODE"))) {
        if (!strcmp(v, "rollback") || !strcmp(v, "rb"))
            config->mode = 1;
        else if (!strcmp(v, "delay") || !strcmp(v, "delay-sync"))
            config->mode = 0;
    }
    // Unlike the switches that only turn on, this one and the next write both ways: a leading '0'
    // clears the field, anything else sets it to 1.
    if ((v = non_empty("PSX_NET_GUEST_MEMCARD")))
        config->guest_memcard = v[0] != '0';
    if ((v = non_empty("PSX_NET_HOST_SPECTATES")))
        config->host_spectates = v[0] != '0';
}

static uint8_t dead_zone(uint8_t axis)
{
    // Both ends are inclusive: 0x69 and 0x97 become 0x80, while 0x68 and 0x98 pass through
    // unchanged.
    return axis >= STICK_CENTRE - STICK_DEAD_ZONE && axis <= STICK_CENTRE + STICK_DEAD_ZONE ? STICK_CENTRE : axis;
}

void psx_netplay_normalize_pad(PsxNetPad *pad)
{
    if (!pad)
        return;
    pad->present = 1;
    pad->left_x = dead_zone(pad->left_x);
    pad->left_y = dead_zone(pad->left_y);
    pad->right_x = dead_zone(pad->right_x);
    pad->right_y = dead_zone(pad->right_y);
    // A digital pad has no stick position to report, so whatever the axes held is replaced and
    // equal buttons give equal samples.
    if (!pad->analog)
        pad->left_x = pad->left_y = pad->right_x = pad->right_y = STICK_CENTRE;
}

int psx_netplay_diag_snapshot(char *text, size_t size, int *sim_tick, int *lead)
{
    if (text && size) {
        // A size of 3 leaves room for "of" and the terminator; a size of 1 gives just the
        // terminator.
        size_t n = strnlen("off", size - 1);
        memcpy(text, "off", n);
        text[n] = '\0';
    }
    if (sim_tick)
        *sim_tick = 0;
    if (lead)
        *lead = 0;
    return 0;
}
