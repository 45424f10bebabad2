/* input_commands.cpp: pad overrides, the scripted input route, savestate
** requests and the turbo flag, as debug commands, with the queries that
** hand the overrides out.
** Owns: the button override and its frame count, the axis override, the
** route of up to 4,096 steps, the turbo flag.
** Leaves to others: the pads themselves (devices/sio), savestate requests
** (state/), which do take effect at the next safe point.
**
** Who wins in a query: an active route, then the button override.
*/
#include "debug/input_override.h"

#include <string.h>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/hooks.h"
#include "devices/sio.h"
#include "state/psx_netplay.h"
#include "state/savestate.h"

#define AXIS_CENTRE 0x80
#define AXIS_MAX 255
#define STATUS_TEXT_BYTES 512
#define OP_KEY_CAPACITY 16

// One step stands for a single button word given out on `frames` successive button queries, so its
// length is counted in queries and not in time.
typedef struct InputRouteStep {
    uint32_t frames; /* at least 1 */
    uint16_t buttons;
} InputRouteStep;

// Steps sit outside s_input, and those at or past route.count are leftovers. Clearing a route only
// zeroes the count, because the query checks the index against it before reading a step.
static InputRouteStep s_route_steps[INPUT_ROUTE_MAX_STEPS];

// The command handlers write this state and the queries read it. The button query also changes it,
// since each call uses up a frame of the route or of a timed press.
static struct {
    // An int and not a 16-bit word, so that -1 can mean no override while 0 stays a real override
    // with an all-zero word.
    int buttons;   /* -1: no override */
    int frames;    /* 0: held until cleared; else queries left */
    int axis_set;
    uint8_t axis[4]; /* lx, ly, rx, ry */
    struct {
        // index is the step being played and remaining the queries it still has. count outlives
        // the end of a route, so the same steps can be started again.
        uint32_t count, index, remaining; /* steps in s_route_steps */
        int active;
    } route;
    int turbo;
} s_input = {-1, 0, 0, {AXIS_CENTRE, AXIS_CENTRE, AXIS_CENTRE, AXIS_CENTRE}, {0, 0, 0, 0}, 0};

void debug_input_override_reset(void)
{
    // Zero is the start value of everything except the button word and the sticks, which are put
    // right after the two memsets. Left at 0, buttons would count as an override.
    memset(s_route_steps, 0, sizeof s_route_steps);
    memset(&s_input, 0, sizeof s_input);
    s_input.buttons = -1;
    memset(s_input.axis, AXIS_CENTRE, sizeof s_input.axis);
}

static void clear_axes(void)
{
    // The bytes are centred as well as the flag dropped, because the pad status reply prints them
    // even while no axis override is set.
    s_input.axis_set = 0;
    memset(s_input.axis, AXIS_CENTRE, sizeof s_input.axis);
}

static void clear_buttons(void)
{
    s_input.buttons = -1;
    s_input.frames = 0;
}

/* ---- Queries ---------------------------------------------------------------- */

int debug_server_get_input_override(void)
{
    // While a route plays, the function returns from inside this block, so a timed press made
    // meanwhile keeps its full frame count until the route is over.
    if (s_input.route.active && s_input.route.index < s_input.route.count) {
        const int buttons = s_route_steps[s_input.route.index].buttons;
        // A step of 3 frames goes from 3 to 2 to 1 on its first two queries and returns here; the
        // third takes it to 0 and moves on below, so the word is given out exactly 3 times.
        // Testing for 0 first keeps the unsigned count from wrapping.
        if (s_input.route.remaining == 0 || --s_input.route.remaining > 0)
            return buttons;
        // The next step's length is loaded as soon as the old one ends. After the last step index
        // equals count and the route goes inactive, and the following query falls through to the
        // button override.
        if (++s_input.route.index < s_input.route.count)
            s_input.route.remaining = s_route_steps[s_input.route.index].frames;
        else
            s_input.route.active = 0;
        return buttons; /* the step that just ended */
    }
    // The word is copied before the countdown, so the query that ends a press still returns it.
    // With frames at 2, the first call leaves 1, the second clears the override but returns the
    // word, and the third gives -1. A count of 0 is never decremented, which is what holds an
    // override.
    const int buttons = s_input.buttons;
    if (buttons >= 0 && s_input.frames > 0 && --s_input.frames == 0)
        s_input.buttons = -1;
    return buttons;
}

int debug_server_get_axis_override(uint8_t out[4])
{
    if (!s_input.axis_set || !out)
        return 0;
    memcpy(out, s_input.axis, sizeof s_input.axis);
    return 1;
}

int debug_server_turbo_enabled(void)
{
    return s_input.turbo ? 1 : 0;
}

/* ---- Pad overrides ------------------------------------------------------------ */

/* "lx", "ly", "rx", "ry": any at 0 or more sets the axis override, each
** negative one centred and each one past 255 held at 255; none clears it. */
static void apply_axes(const char *line)
{
    // The order of the keys is the order of the bytes in s_input.axis, which the axis query copies
    // out as they stand.
    static const char *const k_keys[4] = {"lx", "ly", "rx", "ry"};
    int v[4], any = 0;
    for (int i = 0; i < 4; i++) {
        v[i] = json_get_int(line, k_keys[i], -1);
        any |= v[i] >= 0;
    }
    // A command that names no stick therefore drops an axis override set earlier; sticks must be
    // sent again with every set_input or press that should keep them.
    if (!any) {
        clear_axes();
        return;
    }
    // With lx at 300 and the other keys absent, the result is 255, 128, 128, 128.
    for (int i = 0; i < 4; i++)
        s_input.axis[i] = (uint8_t)(v[i] < 0 ? AXIS_CENTRE : v[i] >= AXIS_MAX ? AXIS_MAX : v[i]);
    // The axis override has no frame count: after a timed press the buttons run out but the sticks
    // stay until a later command clears them.
    s_input.axis_set = 1;
}

void handle_set_input(int id, const char *line)
{
    uint32_t buttons = 0;
    if (!json_get_hex(line, "buttons", &buttons)) {
        debug_reply_error(id, "missing buttons");
        return;
    }
    s_input.buttons = (int)buttons;
    // Zeroing the count turns off any countdown left by an earlier press, so this word is held.
    s_input.frames = 0;
    apply_axes(line);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_press(int id, const char *line)
{
    // Here the word is read as an integer, where set_input reads it as hex text.
    const int buttons = json_get_int(line, "buttons", -1);
    if (buttons < 0) {
        debug_reply_error(id, "missing buttons");
        return;
    }
    // Without a count the press lasts two queries. An explicit 0 or negative count gives 0, which
    // holds the buttons until they are cleared.
    const int frames = json_get_int(line, "frames", 2);
    s_input.buttons = buttons;
    s_input.frames = frames > 0 ? frames : 0;
    apply_axes(line);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

static const char *truth(int value)
{
    return value ? "true" : "false";
}

void handle_pad_status(int id, const char *line)
{
    // The override is reported from the stored fields and not through the button query, since
    // asking the query would use up one of its frames.
    uint8_t s0[4], s1[4];
    sio_get_pad_sticks(0, s0);
    sio_get_pad_sticks(1, s1);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\",\"slot0\":{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,"
        "\"sticks\":[%u,%u,%u,%u]},\"slot1\":{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,"
        "\"sticks\":[%u,%u,%u,%u]},\"override\":%d,\"override_frames\":%d,\"override_axes\":[%u,%u,%u,%u],"
        "\"override_axes_valid\":%s}\n",
        id, (unsigned)sio_get_pad_buttons() & 0xFFFFu, (unsigned)sio_get_pad_buttons_slot(0) & 0xFFFFu,
        truth(sio_get_pad_connected(0)), truth(sio_get_pad_analog(0)), s0[0], s0[1], s0[2], s0[3],
        (unsigned)sio_get_pad_buttons_slot(1) & 0xFFFFu, truth(sio_get_pad_connected(1)), truth(sio_get_pad_analog(1)),
        s1[0], s1[1], s1[2], s1[3], s_input.buttons, s_input.frames, s_input.axis[0], s_input.axis[1],
        s_input.axis[2], s_input.axis[3], truth(s_input.axis_set));
}

void handle_clear_input(int id, const char *line)
{
    // The route is stopped and rewound but count is kept, so its steps can be started again;
    // handle_input_route_clear is the one that empties it. Turbo is left as it is.
    s_input.route.active = 0;
    s_input.route.index = 0;
    s_input.route.remaining = 0;
    clear_buttons();
    clear_axes();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

/* ---- Input route ---------------------------------------------------------------- */

void handle_input_route_clear(int id, const char *line)
{
    s_input.route.active = 0;
    s_input.route.count = 0;
    s_input.route.index = 0;
    s_input.route.remaining = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_input_route_append(int id, const char *line)
{
    const int frames = json_get_int(line, "frames", 0);
    const int buttons = json_get_int(line, "buttons", -1);
    const char *refusal = NULL; /* checked in this order */
    // Steps cannot be added during playback, so count stays fixed while the query compares its
    // index with it. Only the first failing test is reported.
    if (s_input.route.active)
        refusal = "input route is active";
    else if (frames <= 0)
        refusal = "frames must be positive";
    else if (buttons < 0 || buttons > 0xFFFF)
        refusal = "buttons must be a 16-bit pad word";
    else if (s_input.route.count >= INPUT_ROUTE_MAX_STEPS)
        refusal = "input route is full";
    if (refusal) {
        debug_reply_error(id, refusal);
        return;
    }
    // The count grows only after every test has passed, so the slot is at most 4,095, frames is at
    // least 1 and the button word fits its 16 bits.
    InputRouteStep *step = &s_route_steps[s_input.route.count++];
    step->frames = (uint32_t)frames;
    step->buttons = (uint16_t)buttons;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}\n", id, s_input.route.count);
}

void handle_input_route_start(int id, const char *line)
{
    // Without this test an empty route would load its length from a slot that holds no current
    // step.
    if (s_input.route.count == 0) {
        debug_reply_error(id, "input route is empty");
        return;
    }
    s_input.route.index = 0;
    s_input.route.remaining = s_route_steps[0].frames;
    s_input.route.active = 1;
    // Manual overrides are dropped at the start, so none set before the route takes over when it
    // ends.
    clear_buttons();
    clear_axes();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u,\"start_frame\":%llu}\n", id, s_input.route.count,
                          (unsigned long long)s_frame_count);
}

void handle_input_route_stop(int id, const char *line)
{
    // index and count stay, so the status still shows where playback stopped. A new start begins
    // at step 0 again and does not resume there.
    s_input.route.active = 0;
    s_input.route.remaining = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_input_route_status(int id, const char *line)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"index\":%u,\"remaining\":%u}\n", id,
                          truth(s_input.route.active), s_input.route.count, s_input.route.index,
                          s_input.route.remaining);
}

/* ---- Savestates and turbo ------------------------------------------------------- */

void handle_savestate(int id, const char *line)
{
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0) {
        debug_reply_error(id, "missing slot");
        return;
    }
    char op[OP_KEY_CAPACITY];
    if (!json_get_str(line, "op", op, sizeof op)) {
        debug_reply_error(id, "missing op");
        return;
    }
    const int is_save = strcmp(op, "save") == 0;
    if (!is_save && strcmp(op, "load") != 0) {
        debug_reply_error(id, "op must be save|load");
        return;
    }
    int queued;
    // In a netplay session only the host may ask, and its request goes through the netplay layer
    // instead of straight to the savestate code.
    if (psx_netplay_active()) {
        if (!psx_netplay_is_host()) {
            debug_reply_error(id, "savestate refused (netplay guest; host-only)");
            return;
        }
        queued = is_save ? psx_netplay_request_save(slot) : psx_netplay_request_load(slot);
    } else {
        queued = is_save ? savestate_request_save(slot) : savestate_request_load(slot);
    }
    // A success reply means that the request was accepted, not that the state has been written or
    // loaded yet.
    if (!queued) {
        debug_reply_error(id,
                          "savestate request refused (LLE run cannot load states; check slot / configuration / netplay "
                          "host)");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, is_save ? "save" : "load", slot);
}

void handle_savestate_status(int id, const char *line)
{
    char status[STATUS_TEXT_BYTES];
    // The text is placed after "ok":true inside the same object, so it has to be bare members
    // without braces of their own.
    savestate_status_json(status, sizeof status);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, status);
}

void handle_turbo(int id, const char *line)
{
    // "enabled" is tried first, and "on" is read only when that is absent or negative. Any
    // positive value is stored as 1.
    int value = json_get_int(line, "enabled", -1);
    if (value < 0)
        value = json_get_int(line, "on", -1);
    if (value < 0) {
        debug_reply_error(id, "missing enabled");
        return;
    }
    s_input.turbo = value != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_input.turbo);
}

void handle_turbo_state(int id, const char *line)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_input.turbo);
}
