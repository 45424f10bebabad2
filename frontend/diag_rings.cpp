/* diag_rings.cpp: the present ring (4,096 x 24 bytes), the load-transition
** ring (512 x 16 bytes) and the stack profile (512 samples every 128 frames).
** Record n lives in slot n mod size; a reader may ask for any of the newest
** `size` records by sequence number. No stack depth is measured: every
** sample's kilobytes are 0, kept so the JSON has its stated shape. */
#include "frontend/diag_rings.h"
#include "enhance/ws_debug.h"

#include <SDL3/SDL.h>
#include <string.h>

static_assert(sizeof(PresentRingRecord) == 24, "present records are 24 bytes");
static_assert(sizeof(LoadTransitionRecord) == 16, "load-transition records are 16 bytes");

static PresentRingRecord s_pres_ring[PRESENT_RING_SIZE];
static uint64_t s_pres_ring_total;
static LoadTransitionRecord s_load_transitions[LOAD_TRANSITION_RING_SIZE];
static uint64_t s_load_transition_total;

static struct {
    uint32_t frame, kb;
} g_stack_prof[STACK_PROFILE_SAMPLES];
static uint32_t g_stack_prof_seq;
static uint32_t g_stack_frame_now;
static uint32_t g_stack_used_now_kb;

void diag_rings_reset(void)
{
    memset(s_pres_ring, 0, sizeof(s_pres_ring));
    s_pres_ring_total = 0;
    memset(s_load_transitions, 0, sizeof(s_load_transitions));
    s_load_transition_total = 0;
    memset(g_stack_prof, 0, sizeof(g_stack_prof));
    g_stack_prof_seq = 0;
    g_stack_frame_now = 0;
    g_stack_used_now_kb = 0;
}

// int64_t holds each int and uint32_t value unchanged, so the limits see the real number: -5
// becomes 0, and 70000 becomes 65535 where a plain cast would give 4464.
static uint16_t clamp_u16(int64_t v)
{
    return v < 0 ? 0 : (v > 65535 ? 65535 : (uint16_t)v);
}

void present_ring_commit(int kind, int display_width, int rows, int present_width)
{
    GpuWsDebug ws;
    gpu_ws_get_debug(&ws);
    PresentRingRecord *r = &s_pres_ring[s_pres_ring_total % PRESENT_RING_SIZE];
    // The slot may still hold a record from 4,096 presents ago; wide_fallback is not set below, so
    // without this clear its old mark would carry over.
    memset(r, 0, sizeof(*r));
    r->frame = (uint32_t)ws.frame;
    r->display_width = clamp_u16(display_width);
    r->rows = clamp_u16(rows);
    r->present_width = clamp_u16(present_width);
    r->nw_extra = clamp_u16(ws.nw_extra);
    r->kind = (uint8_t)kind;
    r->ws_gameplay = (uint8_t)ws.gate_state;
    r->ws_present_43 = (uint8_t)ws.shown_43;
    // Unsigned difference: frame 100 with stamp 90 gives 10, while a stamp just ahead of the frame
    // wraps to a huge value that the next line caps at INT32_MAX.
    const uint32_t since = (uint32_t)ws.frame - ws.tag_stamp;
    r->frames_since_hud_tag = since > INT32_MAX ? INT32_MAX : (int32_t)since;
    r->prev_gte_vertices = clamp_u16(ws.gte_prev_verts);
    r->prev_overlays = clamp_u16(ws.ovh_prev);
    s_pres_ring_total++;
}

// Amends the newest record, so it must follow the present_ring_commit of the same present and come
// before the next one. With no record yet, total - 1 would wrap and pick slot 4095, hence the
// early return.
void present_ring_mark_wide_fallback(void)
{
    if (s_pres_ring_total == 0)
        return;
    PresentRingRecord *r = &s_pres_ring[(s_pres_ring_total - 1) % PRESENT_RING_SIZE];
    r->wide_fallback = 1;
    r->kind = PRESENT_WIDE_OR_PLAIN;
    r->present_width = r->display_width;
}

uint64_t present_ring_total(void)
{
    return s_pres_ring_total;
}

int present_ring_get(uint64_t seq, PresentRingRecord *out)
{
    // The first test refuses numbers not yet written and so keeps the subtraction from wrapping;
    // the second refuses overwritten ones. After 5,000 records the oldest still held is 904, since
    // 5000 - 904 is 4,096.
    if (seq >= s_pres_ring_total || s_pres_ring_total - seq > PRESENT_RING_SIZE)
        return 0;
    if (out)
        *out = s_pres_ring[seq % PRESENT_RING_SIZE];
    return 1;
}

void load_transition_record(uint32_t loading_steps, int cd_data_read, int loading, int turbo)
{
    GpuWsDebug ws;
    gpu_ws_get_debug(&ws);
    LoadTransitionRecord *r = &s_load_transitions[s_load_transition_total % LOAD_TRANSITION_RING_SIZE];
    memset(r, 0, sizeof(*r));
    r->frame = (uint32_t)ws.frame;
    r->ticks_ms = (uint32_t)SDL_GetTicks();
    r->loading_steps = clamp_u16(loading_steps);
    r->cd_data_read = cd_data_read ? 1 : 0;
    r->loading = loading ? 1 : 0;
    r->turbo = turbo ? 1 : 0;
    s_load_transition_total++;
}

uint64_t load_transition_total(void)
{
    return s_load_transition_total;
}

int load_transition_get(uint64_t seq, LoadTransitionRecord *out)
{
    // Same window as present_ring_get: after 600 records, 88 to 599 are held. A null out only asks
    // whether the record is there.
    if (seq >= s_load_transition_total || s_load_transition_total - seq > LOAD_TRANSITION_RING_SIZE)
        return 0;
    if (out)
        *out = s_load_transitions[seq % LOAD_TRANSITION_RING_SIZE];
    return 1;
}

void stack_profile_note_frame(uint32_t frame)
{
    g_stack_frame_now = frame;
    g_stack_used_now_kb = 0;
    // A sample is taken only when the frame passed in is a multiple of the stride, 0 included; a
    // multiple that is skipped leaves no sample.
    if (frame % STACK_PROFILE_STRIDE == 0) {
        g_stack_prof[g_stack_prof_seq % STACK_PROFILE_SAMPLES].frame = frame;
        g_stack_prof[g_stack_prof_seq % STACK_PROFILE_SAMPLES].kb = 0;
        g_stack_prof_seq++;
    }
}

/* Text built without stdio (the crash handler calls this); `need` counts
** every byte even when the buffer is full, as snprintf does. */
typedef struct {
    char *buf;
    size_t size;
    size_t need;
} JsonText;

static void put_str(JsonText *t, const char *s)
{
    for (; *s; s++) {
        // Keeps the last byte free for the terminator; adding to need instead of subtracting from
        // size also holds at size 0.
        if (t->need + 1 < t->size)
            t->buf[t->need] = *s;
        t->need++;
    }
}

static void put_u32(JsonText *t, uint32_t v)
{
    char digits[11];
    int n = 0;
    // Digits come out lowest first and are reversed below; testing v at the end lets 0 print as
    // "0".
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    char s[12];
    for (int i = 0; i < n; i++)
        s[i] = digits[n - 1 - i];
    s[n] = 0;
    put_str(t, s);
}

int stack_profile_json(char *buf, size_t size)
{
    JsonText t = {buf, buf ? size : 0, 0};
    uint32_t count = g_stack_prof_seq < STACK_PROFILE_SAMPLES ? g_stack_prof_seq : STACK_PROFILE_SAMPLES;
    put_str(&t, "{\"now\":{\"f\":");
    put_u32(&t, g_stack_frame_now);
    put_str(&t, ",\"kb\":");
    put_u32(&t, g_stack_used_now_kb);
    put_str(&t, "},\"max_kb\":0,\"stride\":");
    put_u32(&t, STACK_PROFILE_STRIDE);
    put_str(&t, ",\"count\":");
    put_u32(&t, count);
    put_str(&t, ",\"samples\":[");
    // Oldest sample held: after 600 samples count is 512 and first is 88, so the loop reads slots
    // 88 to 511, then 0 to 87.
    uint32_t first = g_stack_prof_seq - count;
    for (uint32_t i = 0; i < count; i++) {
        // The size test comes first because size - 48 would wrap on a smaller buffer. An entry
        // takes at most 33 bytes, the closing text 2 and the terminator 1, so 48 is enough.
        // Entries dropped here are not added to need, so the result is not the size of the full
        // list, and "count" can exceed the entries written.
        if (t.size < 48 || t.need > t.size - 48)
            break; /* keep room for the closing text */
        const auto &s = g_stack_prof[(first + i) % STACK_PROFILE_SAMPLES];
        put_str(&t, i ? ",{\"f\":" : "{\"f\":");
        put_u32(&t, s.frame);
        put_str(&t, ",\"kb\":");
        put_u32(&t, s.kb);
        put_str(&t, "}");
    }
    put_str(&t, "]}");
    if (t.size > 0)
        t.buf[t.need < t.size ? t.need : t.size - 1] = 0;
    return (int)t.need;
}
