/* cdrom_section.cpp: the CD-ROM controller's savestate section, its restore
** and the post-load boost.
** Owns: the section's byte layout (4,935 bytes, little-endian, no header),
** the checks a restore makes, and the boost counter.
** Leaves to others: the other ring slots, the lid timing, the volume bytes,
** warm routes and every diagnostic ring, which keep their values across a
** load except where the restore sets them.
**
** Waits are stored as cycles from now, so a state restored at another cycle
** count keeps its remaining delays. Only the current ring slot is saved; it
** comes back as slot 0.
**
** Restore: decode into a copy of the state, check every count, index and
** size in it, then commit in one place; a refused section changes nothing.
*/
#include "devices/cdrom_section.h"
#include "devices/cdrom_internal.h"

#include "state/section_io.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define DELAY_MAX 0x7FFFFFFFu

static int s_boost_vblanks;

/* Cycles from now to `due`: 0 when none or passed, at most 0x7FFFFFFF. */
static uint32_t cycles_until(uint64_t due)
{
    uint64_t now = cdrom_now();
    if (!due || due <= now)
        return 0;
    uint64_t d = due - now;
    return d > DELAY_MAX ? DELAY_MAX : (uint32_t)d;
}

/* ---- writing ---------------------------------------------------------------- */

/* One walk serves the sizing pass (null position) and the writing pass; a
** field that does not fit fails the writer, and the rest are skipped. */
static int emit(PstWriter *w)
{
    const CdromState *s = &g_cdrom;
    const CdromSlot *slot = &s->ring[s->ring_read];
    static const uint8_t k_reserved[16] = {0};
    int ok = 1;
    ok = ok && pst_w_u8(w, s->index_reg);
    ok = ok && pst_w_u8(w, s->stat_reg);
    ok = ok && pst_w_u8(w, s->request_reg);
    ok = ok && pst_w_u8(w, s->irq_enable);
    ok = ok && pst_w_u8(w, s->irq_flag);
    ok = ok && pst_w_u32(w, s->intc_request_latched);
    ok = ok && pst_w_u32(w, s->irq_generation);
    ok = ok && pst_w_u32(w, s->intc_latched_generation);
    ok = ok && pst_w_u32(w, cycles_until(s->irq_present_due));
    ok = ok && pst_w_bytes(w, s->param_fifo, CDROM_FIFO_BYTES);
    ok = ok && pst_w_u32(w, (uint32_t)s->param_count);
    ok = ok && pst_w_bytes(w, s->response_fifo, CDROM_FIFO_BYTES);
    ok = ok && pst_w_u32(w, (uint32_t)s->response_read);
    ok = ok && pst_w_u32(w, (uint32_t)s->response_count);

    ok = ok && pst_w_bytes(w, slot->data, CDROM_SLOT_BYTES);
    ok = ok && pst_w_u32(w, (uint32_t)slot->read_pos);
    ok = ok && pst_w_u32(w, slot->size > 0 && slot->read_pos < slot->size ? 1u : 0u);
    ok = ok && pst_w_u32(w, (uint32_t)slot->size);
    ok = ok && pst_w_bytes(w, s->last_sector_buffer, CDROM_SLOT_BYTES);
    ok = ok && pst_w_u32(w, (uint32_t)s->last_sector_lba);
    ok = ok && pst_w_u32(w, (uint32_t)s->last_sector_size);
    ok = ok && pst_w_bytes(w, k_reserved, sizeof k_reserved);
    ok = ok && pst_w_u32(w, 0); /* the host frame: states differ by guest state only */
    ok = ok && pst_w_u8(w, s->last_sector_mode);
    ok = ok && pst_w_u8(w, s->last_sector_have_raw);
    ok = ok && pst_w_u8(w, s->last_sector_raw_mode);
    ok = ok && pst_w_u8(w, s->last_sector_xa_file);
    ok = ok && pst_w_u8(w, s->last_sector_xa_channel);
    ok = ok && pst_w_u8(w, s->last_sector_xa_submode);
    ok = ok && pst_w_u8(w, s->last_sector_xa_coding);

    ok = ok && pst_w_u8(w, (uint8_t)s->seek_min);
    ok = ok && pst_w_u8(w, (uint8_t)s->seek_sec);
    ok = ok && pst_w_u8(w, (uint8_t)s->seek_sect);
    ok = ok && pst_w_u32(w, (uint32_t)s->setloc_lba);
    ok = ok && pst_w_u32(w, s->setloc_seek_far);
    ok = ok && pst_w_u32(w, s->reading);
    ok = ok && pst_w_u32(w, (uint32_t)s->read_min);
    ok = ok && pst_w_u32(w, (uint32_t)s->read_sec);
    ok = ok && pst_w_u32(w, (uint32_t)s->read_sect);
    ok = ok && pst_w_u8(w, s->mode_reg);
    ok = ok && pst_w_u8(w, s->read_cmd);
    ok = ok && pst_w_u32(w, (uint32_t)s->read_delay);
    ok = ok && pst_w_u8(w, s->filter_file);
    ok = ok && pst_w_u8(w, s->filter_channel);
    ok = ok && pst_w_u8(w, s->cd_muted);

    ok = ok && pst_w_u32(w, s->cdda_playing);
    ok = ok && pst_w_u32(w, (uint32_t)s->cdda_track);
    ok = ok && pst_w_u32(w, s->cdda_lba);
    ok = ok && pst_w_u32(w, (uint32_t)s->cdda_delay);
    ok = ok && pst_w_u32(w, s->cdda_data_end_pending);
    ok = ok && pst_w_u32(w, s->xa_data_end_pending);
    ok = ok && pst_w_u64(w, s->cdda_sectors_played);
    ok = ok && pst_w_u32(w, (uint32_t)s->xa_hist_l[0]);
    ok = ok && pst_w_u32(w, (uint32_t)s->xa_hist_l[1]);
    ok = ok && pst_w_u32(w, (uint32_t)s->xa_hist_r[0]);
    ok = ok && pst_w_u32(w, (uint32_t)s->xa_hist_r[1]);
    ok = ok && pst_w_u8(w, s->xa_stream_file);
    ok = ok && pst_w_u8(w, s->xa_stream_channel);
    ok = ok && pst_w_u8(w, s->xa_stream_coding);
    ok = ok && pst_w_u32(w, s->xa_stream_active);

    ok = ok && pst_w_u32(w, (uint32_t)s->disc_speed_divisor);
    ok = ok && pst_w_u32(w, (uint32_t)g_cdrom_setup.game_divisor);
    ok = ok && pst_w_u32(w, (uint32_t)g_cdrom_setup.instant_max_per_frame);

    ok = ok && pst_w_u8(w, s->pending_code);
    ok = ok && pst_w_u32(w, s->pending_active);
    ok = ok && pst_w_u32(w, s->pending_active ? cycles_until(s->pending_due) : 0u);
    ok = ok && pst_w_u32(w, s->pending_marker);
    ok = ok && pst_w_u8(w, s->queued_code);
    ok = ok && pst_w_bytes(w, s->queued_params, CDROM_FIFO_BYTES);
    ok = ok && pst_w_u32(w, (uint32_t)s->queued_count);
    ok = ok && pst_w_u32(w, (uint32_t)s->queued_valid);
    ok = ok && pst_w_u8(w, s->pending_dataready);
    ok = ok && pst_w_u8(w, s->pending_dataready_stat);
    return ok;
}

uint32_t cdrom_snapshot_bytes(void)
{
    PstWriter w = {NULL, NULL, 0};
    emit(&w);
    return (uint32_t)w.size_bytes;
}

void cdrom_snapshot_write(uint8_t *dst)
{
    if (!dst)
        return;
    PstWriter w = {dst, dst + cdrom_snapshot_bytes(), 0};
    emit(&w);
}

/* ---- restoring -------------------------------------------------------------- */

typedef struct Cursor {
    PstReader r;
    int failed;
} Cursor;

static uint8_t r_u8(Cursor *c)
{
    uint8_t v = 0;
    c->failed |= !pst_r_u8(&c->r, &v);
    return v;
}

static uint32_t r_u32(Cursor *c)
{
    uint32_t v = 0;
    c->failed |= !pst_r_u32(&c->r, &v);
    return v;
}

static int32_t r_i32(Cursor *c)
{
    return (int32_t)r_u32(c);
}

static uint64_t r_u64(Cursor *c)
{
    uint64_t v = 0;
    c->failed |= !pst_r_u64(&c->r, &v);
    return v;
}

static void r_bytes(Cursor *c, void *dst, size_t n)
{
    c->failed |= !pst_r_bytes(&c->r, dst, n);
}

/* What the section holds besides the fields decoded straight into the copy
** of the state. */
typedef struct SectionExtras {
    uint32_t present_delay;
    CdromSlot slot;
    int32_t game_divisor, instant_max_per_frame;
    uint32_t pending_delay;
} SectionExtras;

static void decode(Cursor *c, CdromState *s, SectionExtras *x)
{
    uint8_t reserved[16];
    s->index_reg = r_u8(c);
    s->stat_reg = r_u8(c);
    s->request_reg = r_u8(c);
    s->irq_enable = r_u8(c);
    s->irq_flag = r_u8(c);
    s->intc_request_latched = r_u32(c);
    s->irq_generation = r_u32(c);
    s->intc_latched_generation = r_u32(c);
    x->present_delay = r_u32(c);
    r_bytes(c, s->param_fifo, CDROM_FIFO_BYTES);
    s->param_count = r_i32(c);
    r_bytes(c, s->response_fifo, CDROM_FIFO_BYTES);
    s->response_read = r_i32(c);
    s->response_count = r_i32(c);

    r_bytes(c, x->slot.data, CDROM_SLOT_BYTES);
    x->slot.read_pos = r_i32(c);
    (void)r_u32(c); /* the unread flag follows from the two fields around it */
    x->slot.size = r_i32(c);
    r_bytes(c, s->last_sector_buffer, CDROM_SLOT_BYTES);
    s->last_sector_lba = r_i32(c);
    s->last_sector_size = r_i32(c);
    r_bytes(c, reserved, sizeof reserved);
    (void)r_u32(c);
    s->last_sector_mode = r_u8(c);
    s->last_sector_have_raw = r_u8(c);
    s->last_sector_raw_mode = r_u8(c);
    s->last_sector_xa_file = r_u8(c);
    s->last_sector_xa_channel = r_u8(c);
    s->last_sector_xa_submode = r_u8(c);
    s->last_sector_xa_coding = r_u8(c);

    s->seek_min = r_u8(c);
    s->seek_sec = r_u8(c);
    s->seek_sect = r_u8(c);
    s->setloc_lba = r_i32(c);
    s->setloc_seek_far = r_u32(c);
    s->reading = r_u32(c);
    s->read_min = r_i32(c);
    s->read_sec = r_i32(c);
    s->read_sect = r_i32(c);
    s->mode_reg = r_u8(c);
    s->read_cmd = r_u8(c);
    s->read_delay = r_i32(c);
    s->filter_file = r_u8(c);
    s->filter_channel = r_u8(c);
    s->cd_muted = r_u8(c);

    s->cdda_playing = r_u32(c);
    s->cdda_track = r_i32(c);
    s->cdda_lba = r_u32(c);
    s->cdda_delay = r_i32(c);
    s->cdda_data_end_pending = r_u32(c);
    s->xa_data_end_pending = r_u32(c);
    s->cdda_sectors_played = r_u64(c);
    s->xa_hist_l[0] = r_i32(c);
    s->xa_hist_l[1] = r_i32(c);
    s->xa_hist_r[0] = r_i32(c);
    s->xa_hist_r[1] = r_i32(c);
    s->xa_stream_file = r_u8(c);
    s->xa_stream_channel = r_u8(c);
    s->xa_stream_coding = r_u8(c);
    s->xa_stream_active = r_u32(c);

    s->disc_speed_divisor = r_i32(c);
    x->game_divisor = r_i32(c);
    x->instant_max_per_frame = r_i32(c);

    s->pending_code = r_u8(c);
    s->pending_active = r_u32(c);
    x->pending_delay = r_u32(c);
    s->pending_marker = r_u32(c);
    s->queued_code = r_u8(c);
    r_bytes(c, s->queued_params, CDROM_FIFO_BYTES);
    s->queued_count = r_i32(c);
    s->queued_valid = r_i32(c);
    s->pending_dataready = r_u8(c);
    s->pending_dataready_stat = r_u8(c);
}

static int is_sample(int32_t v)
{
    return v >= INT16_MIN && v <= INT16_MAX;
}

static int lba_in_reach(int32_t lba)
{
    return lba >= CDROM_LBA_MIN && lba <= CDROM_LBA_MAX;
}

static int size_is_valid(int32_t size)
{
    return size == 0 || size == CDROM_USER_SECTOR_BYTES || size == 12 + CDROM_USER_SECTOR_BYTES ||
           size == CDROM_SLOT_BYTES;
}

/* Every value that indexes an array or divides: the rest of the
** controller relies on these (invariants (1) to (3) of cdrom_internal.h). */
static int section_is_valid(const CdromState *s, const SectionExtras *x)
{
    if (s->index_reg > 3 || s->irq_flag > 5)
        return 0;
    if (s->param_count < 0 || s->param_count > CDROM_FIFO_BYTES)
        return 0;
    if (s->response_count < 0 || s->response_count > CDROM_FIFO_BYTES)
        return 0;
    if (s->response_read < 0 || s->response_read > s->response_count)
        return 0;
    if (s->queued_count < 0 || s->queued_count > CDROM_FIFO_BYTES)
        return 0;
    if (!size_is_valid(x->slot.size) || x->slot.read_pos < 0 || x->slot.read_pos > x->slot.size)
        return 0;
    if (s->last_sector_size < 0 || s->last_sector_size > CDROM_SLOT_BYTES)
        return 0;
    if (x->instant_max_per_frame < 1 || x->instant_max_per_frame > 4096)
        return 0;
    /* The read position: a Setloc can give bytes up to 165 (0xFF read as
    ** BCD) and minutes grow while reading; disc times stay far inside
    ** 32-bit LBAs. */
    if (s->read_min < 0 || s->read_min > CDROM_READ_MINUTE_MAX || s->read_sec < 0 || s->read_sec > 0xFF ||
        s->read_sect < 0 || s->read_sect > 0xFF)
        return 0;
    /* Every other disc position lies where the read position can reach
    ** (-1, "none yet", included); CD-DA stops one past its last sector. */
    if (!lba_in_reach(s->last_sector_lba) || !lba_in_reach(s->setloc_lba) ||
        s->cdda_lba > (uint32_t)CDROM_LBA_MAX + 1)
        return 0;
    if (s->cdda_track < 0 || s->cdda_track > CDROM_TRACKS_MAX)
        return 0;
    /* The ADPCM history holds decoded 16-bit samples; a larger value would
    ** overflow the decoder's filter. */
    for (int i = 0; i < 2; i++)
        if (!is_sample(s->xa_hist_l[i]) || !is_sample(s->xa_hist_r[i]))
            return 0;
    return 1;
}

static void restore_lid(CdromState *s)
{
    s->lid_close_cycle = 0;
    s->lid_open = 0;
    s->shell_open_latch = 0;
    s->lid_irq_pending = 0;
    if (!s->iso_handle)
        return;
    if ((s->stat_reg & (CDROM_STAT_SHELL_OPEN | CDROM_STAT_ERROR)) == (CDROM_STAT_SHELL_OPEN | CDROM_STAT_ERROR)) {
        s->lid_open = 1;
        s->lid_close_cycle = cdrom_now() + CDROM_LID_CLOSE_CYCLES;
        s->shell_open_latch = 1;
    } else if (s->stat_reg & CDROM_STAT_SHELL_OPEN) {
        s->shell_open_latch = 1;
    }
}

static CdromState s_decoded; /* too large for the stack of a guest fiber */
static SectionExtras s_decoded_extras;

/* The one validation of a section: decoded into s_decoded (a copy of the
** running state) and its extras, every count, index and size checked. */
static int decode_checked(const uint8_t *src, uint32_t length)
{
    if (!src || length == 0 || length != cdrom_snapshot_bytes())
        return 0;
    memset(&s_decoded_extras, 0, sizeof s_decoded_extras);
    s_decoded = g_cdrom;
    Cursor c = {{src, src + length}, 0};
    decode(&c, &s_decoded, &s_decoded_extras);
    return !c.failed && section_is_valid(&s_decoded, &s_decoded_extras);
}

int cdrom_snapshot_check(const uint8_t *src, uint32_t length)
{
    return decode_checked(src, length);
}

int cdrom_snapshot_read(const uint8_t *src, uint32_t length)
{
    if (!decode_checked(src, length))
        return 0;
    CdromState &tmp = s_decoded;
    const SectionExtras &x = s_decoded_extras;

    /* The saved slot becomes slot 0 of an otherwise empty ring. */
    for (int i = 0; i < CDROM_RING_SLOTS; i++) {
        tmp.ring[i].size = 0;
        tmp.ring[i].read_pos = 0;
    }
    tmp.ring[0] = x.slot;
    tmp.ring_read = tmp.ring_write = 0;
    tmp.pending_dataready_slot = 0;
    tmp.pending_present_due = 0;
    tmp.setloc_pending = 0;

    uint64_t now = cdrom_now();
    tmp.irq_present_due = (int32_t)x.present_delay <= 0 ? 0 : now + x.present_delay;
    int32_t pending_delay = (int32_t)x.pending_delay;
    tmp.pending_due = tmp.pending_active ? now + (uint64_t)(pending_delay > 0 ? pending_delay : 0) : 0;
    restore_lid(&tmp);

    g_cdrom = tmp;
    g_cdrom_setup.game_divisor = x.game_divisor;
    g_cdrom_setup.instant_max_per_frame = x.instant_max_per_frame;
    if (!g_cdrom.reading)
        cdrom_timing_set_next_due(0);
    else if (g_cdrom.read_delay > 0)
        cdrom_timing_set_next_due(now + (uint64_t)g_cdrom.read_delay);
    return 1;
}

/* ---- post-load boost -------------------------------------------------------- */

/* Caps every outstanding wait at CDROM_BOOST_DELAY_CAP; verbose prints what
** it shortened. XA streams keep their real-time period. */
static void apply_caps(int verbose)
{
    uint64_t now = cdrom_now();
    uint64_t cap_due = now + CDROM_BOOST_DELAY_CAP;
    if (g_cdrom.pending_active && g_cdrom.pending_due > cap_due) {
        if (verbose)
            fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", g_cdrom.pending_code,
                    (int)cycles_until(g_cdrom.pending_due), CDROM_BOOST_DELAY_CAP);
        g_cdrom.pending_due = cap_due;
    }
    if (g_cdrom.reading && !g_cdrom.xa_stream_active && g_cdrom.read_delay > CDROM_BOOST_DELAY_CAP) {
        if (verbose)
            fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", g_cdrom.read_delay,
                    CDROM_BOOST_DELAY_CAP);
        g_cdrom.read_delay = CDROM_BOOST_DELAY_CAP;
        cdrom_timing_set_next_due(cap_due);
    }
    if (g_cdrom.irq_present_due > cap_due)
        g_cdrom.irq_present_due = cap_due;
}

int cdrom_accelerate_after_savestate(void)
{
    const char *probe = getenv("PSX_POST_LOAD_PROBE");
    int verbose = probe && probe[0] == '1';
    s_boost_vblanks = CDROM_BOOST_VBLANKS;
    apply_caps(verbose);
    if (verbose)
        fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", CDROM_BOOST_VBLANKS,
                CDROM_BOOST_DELAY_CAP);
    return 1;
}

void cdrom_savestate_boost_vblank(void)
{
    if (s_boost_vblanks <= 0)
        return;
    apply_caps(0);
    s_boost_vblanks -= 1;
}

int cdrom_savestate_cd_wait_active(void)
{
    if (s_boost_vblanks <= 0)
        return 0;
    if (g_cdrom.pending_active && g_cdrom.pending_due > cdrom_now())
        return 1;
    return g_cdrom.reading && !g_cdrom.xa_stream_active;
}

int cdrom_savestate_boost_vblanks_remaining(void)
{
    return s_boost_vblanks;
}

void cdrom_resync_deadlines_after_restore(void)
{
    if (g_cdrom.reading && g_cdrom.read_delay > 0)
        cdrom_timing_set_next_due(cdrom_now() + (uint64_t)g_cdrom.read_delay);
    else if (!g_cdrom.reading)
        cdrom_timing_set_next_due(0);
    g_cdrom.lid_open = 0;
    g_cdrom.lid_close_cycle = 0;
    g_cdrom.lid_irq_pending = 0;
}

void cdrom_section_reset(void)
{
    s_boost_vblanks = 0;
}
