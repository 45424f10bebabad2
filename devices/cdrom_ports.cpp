/* cdrom_ports.cpp: the four byte ports 0x1F801800..0x1F801803.
** Owns: the index register, the parameter queue, the request register,
** the volume bytes and the data port. What a command does is
** cdrom_commands.cpp's; the acknowledge is cdrom_irq.cpp's.
** Every access is decoded from (address, index_reg); unknown pairs read 0
** and drop writes.
*/
#include "devices/cdrom.h"
#include "devices/cdrom_internal.h"

static uint8_t status_byte(void)
{
    uint8_t s = g_cdrom.index_reg & 3;
    if (g_cdrom.param_count == 0)
        s |= 0x08;
    if (g_cdrom.param_count < CDROM_FIFO_BYTES)
        s |= 0x10;
    if (g_cdrom.response_read < g_cdrom.response_count)
        s |= 0x20;
    if ((g_cdrom.request_reg & 0x80) && cdrom_current_slot_unread())
        s |= 0x40;
    if (g_cdrom.queued_valid)
        s |= 0x80;
    return s;
}

static uint8_t read_response(void)
{
    if (g_cdrom.response_read >= g_cdrom.response_count)
        return 0;
    return g_cdrom.response_fifo[g_cdrom.response_read++];
}

static uint8_t read_data(void)
{
    CdromSlot *slot = &g_cdrom.ring[g_cdrom.ring_read];
    if ((g_cdrom.request_reg & 0x80) && slot->read_pos < slot->size)
        return slot->data[slot->read_pos++];
    if (slot->read_pos >= slot->size && g_cdrom.ring_read != g_cdrom.ring_write)
        g_cdrom.ring_starved += 1;
    return 0;
}

uint32_t cdrom_read(uint32_t address)
{
    uint8_t v = 0;
    switch (address) {
    case 0x1F801800: v = status_byte(); break;
    case 0x1F801801: v = read_response(); break;
    case 0x1F801802: v = read_data(); break;
    case 0x1F801803:
        v = (g_cdrom.index_reg & 1) ? (uint8_t)(g_cdrom.irq_flag | 0xE0) : g_cdrom.irq_enable;
        break;
    default: break;
    }
    trace_cdrom('R', address, v, 1);
    return v;
}

static void write_request(uint8_t value)
{
    g_cdrom.request_reg = value;
    if (!(value & 0x80))
        g_cdrom.ring[g_cdrom.ring_read].read_pos = 0;
}

static void write_parameter(uint8_t value)
{
    if (g_cdrom.param_count < CDROM_FIFO_BYTES)
        g_cdrom.param_fifo[g_cdrom.param_count++] = value;
}

void cdrom_write(uint32_t address, uint32_t value)
{
    uint8_t v = (uint8_t)value;
    uint8_t *vol = g_cdrom_setup.pending_vol;
    trace_cdrom('W', address, v, 1);
    if (address - 0x1F801800u > 3)
        return;
    switch (((address & 3) << 2) | g_cdrom.index_reg) {
    case 0x0: case 0x1: case 0x2: case 0x3: g_cdrom.index_reg = v & 3; break;
    case 0x4: cdrom_write_command(v); break;      /* 1F801801, index 0 */
    case 0x7: vol[3] = v; break;                  /* right to right */
    case 0x8: write_parameter(v); break;          /* 1F801802, index 0 */
    case 0x9: g_cdrom.irq_enable = v & 0x1F; break;
    case 0xA: vol[0] = v; break;                  /* left to left */
    case 0xB: vol[2] = v; break;                  /* right to left */
    case 0xC: write_request(v); break;            /* 1F801803, index 0 */
    case 0xD: cdrom_acknowledge(v); break;
    case 0xE: vol[1] = v; break;                  /* left to right */
    case 0xF:
        if (v & 0x20)
            for (int i = 0; i < 4; i++)
                g_cdrom_setup.decode_vol[i] = vol[i];
        break;
    default: break;                               /* 1F801801, index 1 and 2 */
    }
}
