/* sio_section.cpp: the controller port's savestate section.
** Owns: the section's byte layout (557 bytes, little-endian, no padding; the
** length is the version: 541 bytes is the form without the rumble tail).
** Leaves to others: the card images (their files are the state), the pads'
** host-side inputs (written again every frame), counters, rings and the
** workaround state, which keep their values across a load.
**
** Parts (sio_snapshot_section_ends): registers 0-9, pads 10-37, card state
** 38-474, pacing 475-532, pending facts and rumble 533-556.
*/
#include "devices/sio_internal.h"

#include <string.h>

#include "state/section_io.h"

/* Everything the section holds, decoded aside before it is committed. */
typedef struct SioSection {
    // Members follow the byte order of the section but carry native types and alignment, so the
    // struct is filled field by field and never copied to or from the bytes as a block.
    uint8_t tx_data, rx_data;
    uint16_t stat, mode, ctrl, baud;
    uint8_t analog[2];
    // Bit 0 is pad 0 and bit 1 is pad 1; commit ignores the other bits.
    uint8_t connected_bits;
    int32_t pad_state, selected_slot;
    uint8_t pad_response[8];
    uint8_t pad_response_len, pad_response_idx, pad_current_cmd;
    uint8_t in_config[2];
    // Two bytes each in the section, narrowed to eight bits when committed.
    int16_t type_request[2];
    McRecord machine;
    // Kept beside the record because the section places it inside the record's bytes, between
    // state and cmd.
    int32_t mc_slot;
    McRecord parked[2];
    int32_t active_device, timing_active, shift_active;
    uint8_t shift_byte;
    int32_t shift_remaining, tx_buffered;
    uint8_t tx_buffer;
    int32_t shift_ack_irq_en, tx_buffer_ack_irq_en, pending_ack, ack_remaining, pending_ack_irq_en;
    int32_t bus_owner;
    uint32_t bus_byte_index;
    int32_t irq_pending, irq_countdown, ack_visible_reads;
    uint8_t irq_pending_source, irq_pending_slot, irq_pending_delay, irq_pending_mc_state;
    uint32_t irq_pending_byte_seq;
    uint8_t rumble_map[2][6];
    uint8_t rumble_small[2], rumble_large[2];
} SioSection;

/* ---- Field lists: one for writing, one for reading, in the same order ---- */

static void w_i32(PstWriter *w, int32_t v) { pst_w_u32(w, (uint32_t)v); }
// The cast keeps the bit pattern, so -1 is written as 0xFFFF and read_section's cast back to
// int16_t gives -1 again.
static void w_i16(PstWriter *w, int16_t v) { pst_w_u16(w, (uint16_t)v); }

// Writes one card record. With a slot pointer, four more bytes go in right after the state: the
// live record takes 147 bytes (38-184), while each parked one passes NULL and takes 143 (185-327
// and 328-470). read_record must be given a slot in the same cases, or every later field shifts by
// four bytes.
static void write_record(PstWriter *w, const McRecord *r, const int32_t *slot)
{
    w_i32(w, r->state);
    if (slot)
        w_i32(w, *slot);
    pst_w_u8(w, r->cmd);
    pst_w_u16(w, r->sector);
    pst_w_u8(w, r->sector_msb);
    pst_w_u8(w, r->sector_lsb);
    pst_w_bytes(w, r->data, sizeof r->data);
    w_i32(w, r->data_idx);
    pst_w_u8(w, r->checksum);
    pst_w_u8(w, r->flag);
}

/* Writes the section; ends (when not null) receive the five part ends. */
static void write_section(PstWriter *w, uint32_t *ends)
{
    // The order and width of these calls are the format itself. A change here needs the same
    // change in read_section, in the section length constants and in the part ranges.
    pst_w_u8(w, g_sio.tx_data);
    pst_w_u8(w, g_sio.rx_data);
    pst_w_u16(w, g_sio.stat);
    pst_w_u16(w, g_sio.mode);
    pst_w_u16(w, g_sio.ctrl);
    pst_w_u16(w, g_sio.baud);
    // Each end is exclusive, so it is also the start of the next part: 10, 38, 475, 533 and 557.
    if (ends)
        ends[0] = (uint32_t)w->size_bytes;

    pst_w_u8(w, g_pads[0].analog);
    pst_w_u8(w, g_pads[1].analog);
    // Both flags share one byte: only pad 1 connected gives 2, both give 3.
    pst_w_u8(w, (uint8_t)((g_pads[0].connected ? 1 : 0) | (g_pads[1].connected ? 2 : 0)));
    w_i32(w, g_pad_machine.state);
    w_i32(w, g_sio.selected_slot);
    pst_w_bytes(w, g_pad_machine.response, 8);
    pst_w_u8(w, g_pad_machine.response_len);
    pst_w_u8(w, g_pad_machine.response_idx);
    pst_w_u8(w, g_pad_machine.current_cmd);
    pst_w_u8(w, g_pads[0].in_config);
    pst_w_u8(w, g_pads[1].in_config);
    w_i16(w, g_pads[0].type_request);
    w_i16(w, g_pads[1].type_request);
    if (ends)
        ends[1] = (uint32_t)w->size_bytes;

    write_record(w, &g_card.machine, &g_card.slot);
    write_record(w, &g_card.parked[0], NULL);
    write_record(w, &g_card.parked[1], NULL);
    w_i32(w, g_sio.active_device);
    if (ends)
        ends[2] = (uint32_t)w->size_bytes;

    w_i32(w, g_sio.timing_active);
    w_i32(w, g_sio.shift_active);
    pst_w_u8(w, g_sio.shift_byte);
    w_i32(w, g_sio.shift_remaining_cycles);
    w_i32(w, g_sio.tx_buffered);
    pst_w_u8(w, g_sio.tx_buffer);
    w_i32(w, g_sio.shift_ack_irq_en);
    w_i32(w, g_sio.tx_buffer_ack_irq_en);
    w_i32(w, g_sio.pending_ack);
    w_i32(w, g_sio.ack_remaining_cycles);
    w_i32(w, g_sio.pending_ack_irq_en);
    w_i32(w, g_sio.bus_owner);
    pst_w_u32(w, g_sio.bus_byte_index);
    w_i32(w, g_sio.irq_pending);
    w_i32(w, g_sio.irq_countdown);
    w_i32(w, g_sio.ack_visible_reads);
    if (ends)
        ends[3] = (uint32_t)w->size_bytes;

    pst_w_u8(w, g_sio.irq_pending_source);
    pst_w_u8(w, g_sio.irq_pending_slot);
    pst_w_u8(w, g_sio.irq_pending_delay);
    pst_w_u8(w, g_sio.irq_pending_mc_state);
    pst_w_u32(w, g_sio.irq_pending_byte_seq);
    // The 16 rumble bytes must stay last, because the 541-byte form is this same layout cut off
    // before them.
    pst_w_bytes(w, g_pads[0].rumble_map, 6);
    pst_w_bytes(w, g_pads[1].rumble_map, 6);
    pst_w_u8(w, g_pads[0].rumble_small);
    pst_w_u8(w, g_pads[1].rumble_small);
    pst_w_u8(w, g_pads[0].rumble_large);
    pst_w_u8(w, g_pads[1].rumble_large);
    if (ends)
        ends[4] = (uint32_t)w->size_bytes;
}

/* The readers set a sticky failure; the lengths are checked up front, so
** a failure here means the layout and the length disagree. */
typedef struct Cursor {
    // Read position and end of the input; decode_checked compares the position with the end once
    // all fields are read.
    PstReader r;
    int failed;
} Cursor;

// Returns the next byte and records a failed read in the cursor instead of reporting it. This lets
// read_section run straight through without testing each call; decode_checked looks at the flag
// once at the end. The same holds for the other readers.
static uint8_t r_u8(Cursor *c)
{
    uint8_t v = 0;
    c->failed |= !pst_r_u8(&c->r, &v);
    return v;
}

static uint16_t r_u16(Cursor *c)
{
    uint16_t v = 0;
    c->failed |= !pst_r_u16(&c->r, &v);
    return v;
}

static uint32_t r_u32(Cursor *c)
{
    uint32_t v = 0;
    c->failed |= !pst_r_u32(&c->r, &v);
    return v;
}

// Undoes w_i32: 0xFFFFFFFF comes back as -1.
static int32_t r_i32(Cursor *c)
{
    return (int32_t)r_u32(c);
}

static void r_bytes(Cursor *c, void *dst, size_t n)
{
    c->failed |= !pst_r_bytes(&c->r, dst, n);
}

// Mirror of write_record; slot must be non-null exactly where the writer passed one.
static void read_record(Cursor *c, McRecord *r, int32_t *slot)
{
    // commit copies whole records into g_card, so any member the section does not store arrives
    // there as 0.
    memset(r, 0, sizeof *r);
    r->state = r_i32(c);
    if (slot)
        *slot = r_i32(c);
    r->cmd = r_u8(c);
    r->sector = r_u16(c);
    r->sector_msb = r_u8(c);
    r->sector_lsb = r_u8(c);
    r_bytes(c, r->data, sizeof r->data);
    r->data_idx = r_i32(c);
    r->checksum = r_u8(c);
    r->flag = r_u8(c);
}

// Mirror of write_section, filling s only and leaving the live state alone. has_rumble is 0 for
// the 541-byte form, whose input ends after irq_pending_byte_seq.
static void read_section(Cursor *c, SioSection *s, int has_rumble)
{
    s->tx_data = r_u8(c);
    s->rx_data = r_u8(c);
    s->stat = r_u16(c);
    s->mode = r_u16(c);
    s->ctrl = r_u16(c);
    s->baud = r_u16(c);
    s->analog[0] = r_u8(c);
    s->analog[1] = r_u8(c);
    s->connected_bits = r_u8(c);
    s->pad_state = r_i32(c);
    s->selected_slot = r_i32(c);
    r_bytes(c, s->pad_response, 8);
    s->pad_response_len = r_u8(c);
    s->pad_response_idx = r_u8(c);
    s->pad_current_cmd = r_u8(c);
    s->in_config[0] = r_u8(c);
    s->in_config[1] = r_u8(c);
    s->type_request[0] = (int16_t)r_u16(c);
    s->type_request[1] = (int16_t)r_u16(c);
    read_record(c, &s->machine, &s->mc_slot);
    read_record(c, &s->parked[0], NULL);
    read_record(c, &s->parked[1], NULL);
    s->active_device = r_i32(c);
    s->timing_active = r_i32(c);
    s->shift_active = r_i32(c);
    s->shift_byte = r_u8(c);
    s->shift_remaining = r_i32(c);
    s->tx_buffered = r_i32(c);
    s->tx_buffer = r_u8(c);
    s->shift_ack_irq_en = r_i32(c);
    s->tx_buffer_ack_irq_en = r_i32(c);
    s->pending_ack = r_i32(c);
    s->ack_remaining = r_i32(c);
    s->pending_ack_irq_en = r_i32(c);
    s->bus_owner = r_i32(c);
    s->bus_byte_index = r_u32(c);
    s->irq_pending = r_i32(c);
    s->irq_countdown = r_i32(c);
    s->ack_visible_reads = r_i32(c);
    s->irq_pending_source = r_u8(c);
    s->irq_pending_slot = r_u8(c);
    s->irq_pending_delay = r_u8(c);
    s->irq_pending_mc_state = r_u8(c);
    s->irq_pending_byte_seq = r_u32(c);
    if (has_rumble) {
        r_bytes(c, s->rumble_map[0], 6);
        r_bytes(c, s->rumble_map[1], 6);
        s->rumble_small[0] = r_u8(c);
        s->rumble_small[1] = r_u8(c);
        s->rumble_large[0] = r_u8(c);
        s->rumble_large[1] = r_u8(c);
    } else {
        /* Older sections: the first parameter byte drives the small motor,
        ** the second the large one. */
        static const uint8_t k_old_map[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
        // Only the maps need values here: rumble_small and rumble_large stay at the 0
        // decode_checked cleared them to, so such a load commits both motor values as 0.
        memcpy(s->rumble_map[0], k_old_map, 6);
        memcpy(s->rumble_map[1], k_old_map, 6);
    }
}

// Both bounds are inclusive.
static int index_ok(int32_t v, int32_t lo, int32_t hi)
{
    return v >= lo && v <= hi;
}

/* Every value later used as an index must be in range. */
static int section_is_valid(const SioSection *s)
{
    // irq_pending_slot is unsigned, so an upper bound is enough. data_idx may equal MC_FRAME_BYTES
    // itself. The device test relies on SIO_DEVICE_NONE being the lowest and SIO_DEVICE_CARD the
    // highest accepted value.
    return index_ok(s->selected_slot, 0, 1) && index_ok(s->mc_slot, 0, 1) && s->irq_pending_slot <= 1 &&
           index_ok(s->machine.data_idx, 0, MC_FRAME_BYTES) && index_ok(s->parked[0].data_idx, 0, MC_FRAME_BYTES) &&
           index_ok(s->parked[1].data_idx, 0, MC_FRAME_BYTES) &&
           index_ok(s->active_device, SIO_DEVICE_NONE, SIO_DEVICE_CARD);
}

// Copies a decoded section into the live globals. It has no failure path, so it must only be given
// a section that decode_checked accepted.
static void commit(const SioSection *s)
{
    g_sio.tx_data = s->tx_data;
    g_sio.rx_data = s->rx_data;
    g_sio.stat = s->stat;
    g_sio.mode = s->mode;
    g_sio.ctrl = s->ctrl;
    g_sio.baud = s->baud;
    for (int i = 0; i < 2; i++) {
        SioPad *p = &g_pads[i];
        p->analog = s->analog[i];
        // With connected_bits at 2, pad 0 gets 0 and pad 1 gets 1.
        p->connected = (s->connected_bits >> i) & 1;
        p->in_config = s->in_config[i];
        // Only the low byte counts: 0xFFFF becomes 0xFF and then -1, and a high byte that is not a
        // sign extension is dropped.
        p->type_request = (int8_t)(uint8_t)s->type_request[i];
        memcpy(p->rumble_map, s->rumble_map[i], 6);
        p->rumble_small = s->rumble_small[i];
        p->rumble_large = s->rumble_large[i];
    }
    g_pad_machine.state = s->pad_state;
    g_sio.selected_slot = s->selected_slot;
    // Not stored in the section; it is rebuilt from the selected slot.
    g_pad_machine.active_logical = s->selected_slot;
    memcpy(g_pad_machine.response, s->pad_response, 8);
    g_pad_machine.response_len = s->pad_response_len;
    g_pad_machine.response_idx = s->pad_response_idx;
    g_pad_machine.current_cmd = s->pad_current_cmd;
    // A length beyond the response buffer does not refuse the section. The pad machine is reset
    // instead, after its fields were assigned so that the reset has the last word, and the load
    // still reports success.
    if (g_pad_machine.response_len > sizeof g_pad_machine.response)
        pad_machine_reset();

    // Whole-struct copies: the live record, its slot and both parked records are replaced
    // together.
    g_card.machine = s->machine;
    g_card.slot = s->mc_slot;
    g_card.parked[0] = s->parked[0];
    g_card.parked[1] = s->parked[1];

    g_sio.active_device = s->active_device;
    g_sio.timing_active = s->timing_active;
    g_sio.shift_active = s->shift_active;
    g_sio.shift_byte = s->shift_byte;
    g_sio.shift_remaining_cycles = s->shift_remaining;
    g_sio.tx_buffered = s->tx_buffered;
    g_sio.tx_buffer = s->tx_buffer;
    g_sio.shift_ack_irq_en = s->shift_ack_irq_en;
    g_sio.tx_buffer_ack_irq_en = s->tx_buffer_ack_irq_en;
    g_sio.pending_ack = s->pending_ack;
    g_sio.ack_remaining_cycles = s->ack_remaining;
    g_sio.pending_ack_irq_en = s->pending_ack_irq_en;
    g_sio.bus_owner = s->bus_owner;
    g_sio.bus_byte_index = s->bus_byte_index;
    g_sio.irq_pending = s->irq_pending;
    g_sio.irq_countdown = s->irq_countdown;
    g_sio.ack_visible_reads = s->ack_visible_reads;
    g_sio.irq_pending_source = s->irq_pending_source;
    g_sio.irq_pending_slot = s->irq_pending_slot;
    g_sio.irq_pending_delay = s->irq_pending_delay;
    g_sio.irq_pending_mc_state = s->irq_pending_mc_state;
    g_sio.irq_pending_byte_seq = s->irq_pending_byte_seq;
    // The trace sequence has no field of its own in the section, so it takes the pending
    // interrupt's byte number.
    g_sio.trace_seq = s->irq_pending_byte_seq;
}

/* ---- Interface ---------------------------------------------------------- */

uint32_t sio_snapshot_bytes(void)
{
    // With no buffer the writer only counts. Every field has a fixed width, so the result does not
    // depend on the current state.
    PstWriter w = {NULL, NULL, 0};
    write_section(&w, NULL);
    return (uint32_t)w.size_bytes;
}

void sio_snapshot_write(uint8_t *out)
{
    if (!out)
        return;
    // The caller must provide at least SIO_SECTION_BYTES; the longer form with rumble is the one
    // written.
    PstWriter w = {out, out + SIO_SECTION_BYTES, 0};
    write_section(&w, NULL);
}

void sio_snapshot_section_ends(uint32_t out[SIO_SECTION_PARTS])
{
    if (!out)
        return;
    // A counting pass again: the ends come from the real field list, not from a second table that
    // could drift from it.
    PstWriter w = {NULL, NULL, 0};
    write_section(&w, out);
}

/* The one validation of a section: decoded into s, every index checked. */
static int decode_checked(const uint8_t *data, uint32_t length_bytes, SioSection *s)
{
    if (!data || (length_bytes != SIO_SECTION_BYTES && length_bytes != SIO_SECTION_BYTES_NO_RUMBLE))
        return 0;
    // Needed for the shorter form, which leaves the motor values unread.
    memset(s, 0, sizeof *s);
    Cursor c = {{data, data + length_bytes}, 0};
    read_section(&c, s, length_bytes == SIO_SECTION_BYTES);
    // The failure flag catches a field list longer than the input, and the position test catches a
    // shorter one. Index checks run only on a fully decoded section.
    return !c.failed && c.r.pos == data + length_bytes && section_is_valid(s);
}

// Decodes into a local that is thrown away, so nothing live changes. It shares decode_checked with
// sio_snapshot_read, so bytes accepted here are accepted there too.
int sio_snapshot_check(const uint8_t *data, uint32_t length_bytes)
{
    SioSection s;
    return decode_checked(data, length_bytes, &s);
}

int sio_snapshot_read(const uint8_t *data, uint32_t length_bytes)
{
    // Decoding goes to a local first, so a refused section returns 0 with the live state
    // untouched.
    SioSection s;
    if (!decode_checked(data, length_bytes, &s))
        return 0;
    commit(&s);
    return 1;
}
