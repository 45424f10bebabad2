/* pad_protocol.cpp: the two pads on the controller port.
** Owns: each pad's host-side state (connection, buttons, sticks, mode,
** configuration mode, rumble) and the pad byte handler the port calls.
** Leaves to others: the transfer and its timing (sio_port.cpp), sampling
** host input (the host frame step). No multitap is emulated.
**
** A pad transfer, byte by byte (pad_state):
**   0 idle       0x01 addressed to a connected pad ─► reply 0xFF, ack ─► 1
**   1 command    reply the ID (0x41 digital, 0x73 analog, 0xF3 config) ─► 2
**   2 replies    bytes 1..len-1 of the response; the last one is not acked
** Parameters the guest sends in the reply phase (rumble values, the mode
** switch, the rumble map) are taken before each reply.
*/
#include "devices/sio_internal.h"

#include <string.h>

// Emulates the pads as a byte-driven responder fed from two sides. Host setters write g_pads,
// while pad_process_byte moves the shared g_pad_machine through address, command and reply phases.
// The whole response is built when the command byte arrives, so later host input or guest
// parameters in that transfer show up only in a later one. Guest parameters flow the other way,
// into g_pads, where the rumble getter and the next response pick them up. Host mode requests wait
// in type_request until a byte arrives while the machine is idle.
SioPad g_pads[2];
SioPadMachine g_pad_machine;
int32_t g_pad_legacy_cfg;
int32_t g_pad_multitap_analog;

static const uint8_t k_status_45[7] = {0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00}; /* [2] = analog flag */
static const uint8_t k_reply_46[7] = {0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A};
static const uint8_t k_reply_47[7] = {0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00};
static const uint8_t k_reply_4c[7] = {0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00};
static const uint8_t k_reply_blank[7] = {0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

static int valid_index(int index)
{
    return index == 0 || index == 1;
}

// Clears connected as well, so a caller that wants the pad plugged in must set it afterwards.
// Buttons are active low, so 0xFFFF means none pressed, and 0x80 centres a stick axis. The 0xFF
// map entries match neither motor number, so rumble bytes have no effect until command 0x4D maps
// them.
static void reset_pad(SioPad *p)
{
    memset(p, 0, sizeof *p);
    p->buttons = 0xFFFF;
    memset(p->stick, 0x80, sizeof p->stick);
    p->type_request = -1;
    p->supports_config = 1;
    memset(p->rumble_map, 0xFF, sizeof p->rumble_map);
}

void pad_machine_reset(void)
{
    g_pad_machine.state = 0;
    g_pad_machine.current_cmd = 0;
    g_pad_machine.response_len = 0;
    g_pad_machine.response_idx = 0;
}

void pad_power_on(void)
{
    reset_pad(&g_pads[0]);
    reset_pad(&g_pads[1]);
    memset(&g_pad_machine, 0, sizeof g_pad_machine);
}

// Runs only while the machine is idle, so the mode cannot change between a pad's ID and its data.
// A request for a pad in configuration mode or locked by the guest stays pending and is tried
// again at the next idle byte.
static void apply_type_requests(void)
{
    for (int i = 0; i < 2; i++) {
        SioPad *p = &g_pads[i];
        if ((p->type_request == 0 || p->type_request == 1) && !p->in_config && !p->analog_locked) {
            p->analog = (uint8_t)p->type_request;
            p->type_request = -1;
        }
    }
}

static void set_response(uint8_t id, const uint8_t tail[7], uint8_t len)
{
    g_pad_machine.response[0] = id;
    memcpy(&g_pad_machine.response[1], tail, 7);
    g_pad_machine.response_len = len;
}

static void set_read_response(const SioPad *p, uint8_t id)
{
    // Button 0xFFFE goes out as 0xFE, 0xFF. The right stick precedes the left on the wire, while
    // stick[] holds left first, hence the swapped indices.
    const uint8_t tail[7] = {0x5A, (uint8_t)(p->buttons & 0xFF), (uint8_t)(p->buttons >> 8), p->stick[2],
                             p->stick[3], p->stick[0], p->stick[1]};
    // A digital reply stops after the ID, 0x5A and two button bytes; the stick bytes are copied
    // but not sent. Configuration mode uses the full 8 bytes even for a digital pad.
    set_response(id, tail, (p->analog || p->in_config) ? 8 : 4);
}

/* Fills the response for a command; 0 when the pad does not answer it. */
static int build_response(const SioPad *p, uint8_t cmd, uint8_t id)
{
    // Legacy mode answers most configuration commands without the pad ever entering configuration
    // mode, and refuses 0x44 and 0x4F.
    const int legacy = g_pad_legacy_cfg != 0;
    const int config_ok = p->supports_config && (legacy || p->in_config);
    if (cmd == 0x42) {
        set_read_response(p, id);
        return 1;
    }
    if (!p->supports_config)
        return 0; /* such a pad answers the read command only */
    switch (cmd) {
    // Outside configuration mode this answers like a plain read. The parameter that enters or
    // leaves the mode comes later in the transfer, so the new ID first appears in the next one.
    case 0x43:
        if (legacy)
            set_response(0xF3, k_reply_blank, 8);
        else if (p->in_config)
            set_response(id, k_reply_blank, 8);
        else
            set_read_response(p, id);
        return 1;
    case 0x44:
    case 0x4F:
        if (legacy || !p->in_config)
            return 0;
        set_response(0xF3, k_reply_blank, 8);
        return 1;
    case 0x45: {
        if (!config_ok)
            return 0;
        uint8_t tail[7];
        memcpy(tail, k_status_45, sizeof tail);
        tail[2] = p->analog ? 0x01 : 0x00;
        set_response(0xF3, tail, 8);
        return 1;
    }
    case 0x46:
    case 0x47:
    case 0x4C:
        if (!config_ok)
            return 0;
        set_response(0xF3, cmd == 0x46 ? k_reply_46 : cmd == 0x47 ? k_reply_47 : k_reply_4c, 8);
        return 1;
    // The reply carries the map as it was before this command, because it is copied here before
    // take_parameter overwrites the entries.
    case 0x4D: {
        if (!config_ok)
            return 0;
        uint8_t tail[7] = {0x5A, 0, 0, 0, 0, 0, 0};
        if (!legacy)
            memcpy(&tail[1], p->rumble_map, 6);
        set_response(0xF3, tail, 8);
        return 1;
    }
    default:
        return 0;
    }
}

static void end_transfer(void)
{
    pad_machine_reset();
}

/* A parameter byte the guest sends in the reply phase; i is the reply index
** before this byte (1 for the byte after the command). */
static void take_parameter(SioPad *p, uint8_t cmd, int i, uint8_t byte)
{
    // Indices 2 to 7 select map entries 0 to 5. With a map starting 00 01, the byte at i = 2
    // drives the small motor and the one at i = 3 the large. A 4-byte digital reply ends at i = 3,
    // so only the first two entries can then take effect.
    if (cmd == 0x42 && i >= 2 && i <= 7) {
        uint8_t motor = p->rumble_map[i - 2];
        if (motor == 0x00)
            p->rumble_small = byte;
        else if (motor == 0x01)
            p->rumble_large = byte;
    } else if (cmd == 0x4D && i >= 2 && i <= 7) {
        p->rumble_map[i - 2] = byte;
    }
    if (g_pad_legacy_cfg)
        return;
    if (cmd == 0x43 && i == 2) {
        p->in_config = byte == 0x01;
    } else if (cmd == 0x44 && i == 2) {
        p->analog = byte == 0x01;
        // The guest's own choice of mode cancels a host request still waiting.
        p->type_request = -1;
    } else if (cmd == 0x44 && i == 3) {
        if (byte == 0x03)
            p->analog_locked = 1;
        else if (byte == 0x02)
            p->analog_locked = 0;
    }
}

void pad_process_byte(uint8_t byte)
{
    SioPadMachine *m = &g_pad_machine;
    switch (m->state) {
    case 0: {
        apply_type_requests();
        int slot = g_sio.selected_slot;
        if (byte == 0x01 && valid_index(slot) && g_pads[slot].connected) {
            // The pad is latched here, so the rest of the transfer stays with it even if the
            // selected slot changes.
            m->active_logical = slot;
            sio_reply(0xFF, 1);
            m->state = 1;
        } else {
            sio_reply(0xFF, 0);
        }
        return;
    }
    case 1: {
        m->response_idx = 1;
        m->current_cmd = byte;
        int p = m->active_logical;
        // The host may unplug the pad between two bytes, so the connection is checked again.
        if (!valid_index(p) || !g_pads[p].connected) {
            sio_reply(0xFF, 0);
            end_transfer();
            return;
        }
        const SioPad *pad = &g_pads[p];
        // Configuration mode takes precedence over the analog ID.
        uint8_t id = pad->in_config ? 0xF3 : pad->analog ? 0x73 : 0x41;
        if (!build_response(pad, byte, id)) {
            sio_reply(0xFF, 0);
            end_transfer();
            return;
        }
        sio_reply(m->response[0], 1);
        m->state = 2;
        return;
    }
    case 2: {
        int i = m->response_idx;
        int p = valid_index(m->active_logical) ? m->active_logical : g_sio.selected_slot;
        // Must come before the reply, since end_transfer clears current_cmd on the last byte.
        if (valid_index(p))
            take_parameter(&g_pads[p], m->current_cmd, i, byte);
        if (i < m->response_len && i < (int)sizeof m->response) {
            // With a length of 4, replies 1 and 2 are acknowledged; reply 3 is not, and returns
            // the machine to idle.
            int last = i + 1 >= m->response_len;
            sio_reply(m->response[i], !last);
            m->response_idx = (uint8_t)(i + 1);
            if (last)
                end_transfer();
        } else {
            sio_reply(0xFF, 0);
            end_transfer();
        }
        return;
    }
    default:
        sio_reply(0xFF, 0);
        end_transfer();
        return;
    }
}

/* ---- Host side ---------------------------------------------------------- */

void sio_set_pad_connected(int index, int32_t on)
{
    if (!valid_index(index))
        return;
    SioPad *p = &g_pads[index];
    p->connected = on ? 1 : 0;
    // Unplugging stops the motors but keeps the mode, the lock and the rumble map for the next
    // connection.
    if (!on)
        p->rumble_small = p->rumble_large = 0;
}

void sio_connect_pad(int index)
{
    if (valid_index(index))
        g_pads[index].connected = 1;
}

void sio_set_pad_config_capable(int index, int32_t capable)
{
    if (!valid_index(index))
        return;
    SioPad *p = &g_pads[index];
    p->supports_config = capable ? 1 : 0;
    if (!capable) {
        // A pad without configuration support ignores 0x43, so the guest could no longer leave the
        // mode; it has to be cleared here.
        p->in_config = 0;
        p->rumble_small = p->rumble_large = 0;
    }
}

void sio_set_pad_state_slot(int index, int32_t buttons)
{
    if (valid_index(index))
        g_pads[index].buttons = (uint16_t)buttons;
}

void sio_set_pad_state(int32_t buttons)
{
    sio_set_pad_state_slot(0, buttons);
}

void sio_set_pad_sticks(int index, int32_t left_x, int32_t left_y, int32_t right_x, int32_t right_y)
{
    if (!valid_index(index))
        return;
    uint8_t *s = g_pads[index].stick;
    s[0] = (uint8_t)left_x;
    s[1] = (uint8_t)left_y;
    s[2] = (uint8_t)right_x;
    s[3] = (uint8_t)right_y;
}

// Takes effect at once, even on a locked or configuring pad, and drops any pending request, unlike
// sio_request_pad_type.
void sio_set_pad_analog(int index, int32_t analog, int32_t left_x, int32_t left_y, int32_t right_x,
                        int32_t right_y)
{
    if (!valid_index(index))
        return;
    g_pads[index].analog = analog != 0;
    g_pads[index].type_request = -1;
    sio_set_pad_sticks(index, left_x, left_y, right_x, right_y);
}

void sio_request_pad_type(int index, int32_t analog)
{
    if (!valid_index(index))
        return;
    SioPad *p = &g_pads[index];
    int want = analog != 0;
    // Asking for the current mode withdraws an earlier request: on a digital pad, 1 followed by 0
    // leaves -1, not a pending 0.
    p->type_request = (int8_t)(p->analog == want ? -1 : want);
}

int32_t sio_get_pad_buttons(void)
{
    return g_pads[0].buttons;
}

int32_t sio_get_pad_buttons_slot(int index)
{
    // Button values span 0 to 0xFFFF, so -1 cannot be mistaken for one.
    return valid_index(index) ? g_pads[index].buttons : -1;
}

int32_t sio_get_pad_connected(int index)
{
    return valid_index(index) ? g_pads[index].connected : 0;
}

int32_t sio_get_pad_analog(int index)
{
    return valid_index(index) ? g_pads[index].analog : 0;
}

void sio_get_pad_sticks(int index, uint8_t out[4])
{
    if (!out)
        return;
    if (valid_index(index))
        memcpy(out, g_pads[index].stick, 4);
    else
        memset(out, 0x80, 4);
}

uint8_t sio_get_pad_rumble(int index, uint8_t *small_out, uint8_t *large_out)
{
    uint8_t small_value = 0, large_value = 0;
    if (valid_index(index) && g_pads[index].connected) {
        small_value = g_pads[index].rumble_small;
        large_value = g_pads[index].rumble_large;
    }
    if (small_out)
        *small_out = small_value;
    if (large_out)
        *large_out = large_value;
    return large_value;
}

void sio_set_legacy_cfg(int32_t on)
{
    g_pad_legacy_cfg = on ? 1 : 0;
    // Legacy mode ignores the parameter of 0x43, so a pad left in configuration mode could not be
    // taken out by the guest.
    g_pads[0].in_config = 0;
    g_pads[1].in_config = 0;
}

int32_t sio_get_legacy_cfg(void)
{
    return g_pad_legacy_cfg;
}

void sio_netplay_canonicalize_session_pads(void)
{
    memset(&g_pad_machine, 0, sizeof g_pad_machine);
    g_sio.selected_slot = 0;
    // Only a pad transfer is dropped; another active device keeps the port.
    if (g_sio.active_device == SIO_DEVICE_PAD)
        g_sio.active_device = SIO_DEVICE_NONE;
    for (int i = 0; i < 2; i++) {
        reset_pad(&g_pads[i]);
        // Has to follow reset_pad, which unplugs the pad.
        g_pads[i].connected = 1;
    }
}

void sio_set_multitap(int32_t on)
{
}

void sio_set_multitap_port(int32_t on)
{
}

int32_t sio_get_multitap(void)
{
    return 0;
}

int32_t sio_get_multitap_port(void)
{
    return 0;
}

int32_t sio_pad_on_multitap(int index)
{
    return 0;
}

void sio_set_multitap_analog(int32_t on)
{
    g_pad_multitap_analog = on ? 1 : 0;
}

int32_t sio_get_multitap_analog(void)
{
    return g_pad_multitap_analog;
}
