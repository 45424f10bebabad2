/* spu_audio_commands.cpp: the sound path's diagnostic commands: the SPU's
** global registers and mixer counters, its 24 voices, raw sound RAM, the
** SPU event ring, the audio trace taps with the host output stage, a WAV
** file of one tap and the audio event ring.
** Everything is read from the SPU and the audio trace (devices/spu.h,
** devices/audio_trace.h) and the host output statistics; spu_events_reset
** empties the SPU event ring and audio_wav writes one file into the debug
** folder. These commands answer a failed allocation with the key "err".
** Emulation thread only.
*/
#include <stdlib.h>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_output_path.h"
#include "debug/debug_server.h"
#include "debug/reply_text.h"
#include "devices/audio_trace.h"
#include "devices/spu.h"
#include "frontend/psx_sdl_audio.h"

// Formats snapshots of the SPU, the audio trace and the host output as JSON replies. Replies of
// small fixed size are sent directly, while the voice, RAM and event listings are built in a
// ReplyText sized beforehand and sent in one go. Both event listings follow the same path:
// allocate an array for the requested count, let the source fill it, open the text with
// events_text_begin, add one object per event, close it with events_text_end and free the array.
// The WAV command passes a checked path to the trace writer and reports the frames written.
#define SPU_VOICE_TOTAL 24
// One buffer has to hold the register header and all 24 voices, which leaves more than 600 bytes
// for each voice. Check this size when adding keys to the voice objects.
#define SPU_VOICES_REPLY_BYTES 16384
#define SPU_RAM_DEFAULT_BYTES 16
#define SPU_RAM_MAX_BYTES 4096
#define SPU_EVENTS_DEFAULT_COUNT 256
#define SPU_EVENTS_MAX_COUNT 4096
// The space reckoned for one SPU event's text. It has to stay above the longest object that
// handle_spu_events can format, with all its numbers at full width.
#define SPU_EVENT_TEXT_BYTES 256
#define AUDIO_EVENTS_DEFAULT_COUNT 256
#define AUDIO_EVENTS_MAX_COUNT 8192
// The same kind of estimate for one audio event, whose object has fewer keys.
#define AUDIO_EVENT_TEXT_BYTES 192
#define AUDIO_WAV_PATH_CAPACITY 512

typedef unsigned long long ull;

static void reply_alloc_failed(int id)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"alloc\"}", id);
}

/* An event listing's text of `capacity` bytes, begun:
** {"id":N,"ok":true,"total":T,"count":C,"events":[ ... ]}. 0 after
** answering the allocation failure. */
static int events_text_begin(ReplyText *t, int id, size_t capacity, uint64_t total, uint32_t listed)
{
    if (!reply_text_open(t, capacity)) {
        reply_alloc_failed(id);
        return 0;
    }
    // The array and the object stay open after this; a caller that got 1 must finish with
    // events_text_end, and one that got 0 must add nothing, since the failure has already been
    // answered.
    reply_text_appendf(t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id, (ull)total, listed);
    return 1;
}

static void events_text_end(ReplyText *t, int id)
{
    reply_text_appendf(t, "]}");
    reply_text_send(t, id);
}

/* ---- SPU ------------------------------------------------------------------- */

void handle_spu_status(int id, const char *line)
{
    // The reply joins two snapshots: volumes, counters and peaks come from the debug info, the
    // per-voice masks, interrupt, reverb, noise and sweep state from the global state.
    SpuDebugInfo d;
    spu_debug_info(&d);
    SpuGlobalState g;
    spu_get_global_state(&g);
    // The CD volumes are cast to int16_t so that they print as signed levels: a register value of
    // 0xFFFF shows as -1, not 65535.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,"
        "\"cd_l\":%d,\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,"
        "\"last_peak\":%d,\"peak\":%d,\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,"
        "\"cd_underflow_frames\":%llu,\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
        "\"irq_flag\":%u,\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\","
        "\"reverb_cur\":\"0x%05X\",\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\","
        "\"sweep_r_mask\":\"0x%06X\",\"sweep_main\":%u}",
        id, d.control, d.active_mask, d.main_vol_left, d.main_vol_right, (int16_t)d.cd_vol_left,
        (int16_t)d.cd_vol_right, d.key_on_count, (ull)d.render_frames, (ull)d.nonzero_frames, (int)d.last_peak,
        (int)d.peak, d.cd_frame_count, (ull)d.cd_push_frames, (ull)d.cd_overflow_frames, (ull)d.cd_underflow_frames,
        g.pitch_mod, g.noise_enable, g.reverb_enable, g.endx, g.irq_flag, g.irq_addr, g.reverb_write_enable,
        g.reverb_base, g.rev_cur, g.capture_pos, g.noise_lfsr, g.sweep_left_mask, g.sweep_right_mask,
        g.main_sweep_bits);
}

void handle_spu_voices(int id, const char *line)
{
    SpuGlobalState g;
    // The registers shared by all voices are read once, ahead of the voices, and head the reply.
    spu_get_global_state(&g);
    ReplyText t;
    if (!reply_text_open(&t, SPU_VOICES_REPLY_BYTES)) {
        reply_alloc_failed(id);
        return;
    }
    reply_text_appendf(&t,
                       "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\","
                       "\"kon\":\"0x%06X\",\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\","
                       "\"endx\":\"0x%06X\",\"active_mask\":\"0x%06X\",\"voices\":[",
                       id, g.control, g.main_vol_left, g.main_vol_right, g.kon_latch, g.koff_latch, g.pitch_mod,
                       g.noise_enable, g.reverb_enable, g.endx, g.active_mask);
    for (uint32_t v = 0; v < SPU_VOICE_TOTAL; v++) {
        SpuVoiceState s;
        spu_get_voice_state(v, &s);
        // start and repeat are held in units of 8 bytes and are multiplied to give byte addresses:
        // 0x0200 prints as 0x01000. cur_addr and loop_addr are printed as they stand. Mind the
        // crossed names: the key "loop" shows the repeat field, while "repeat_addr" shows
        // loop_addr.
        reply_text_appendf(&t,
                           "%s{\"v\":%u,\"active\":%u,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\","
                           "\"start\":\"0x%05X\",\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\","
                           "\"cur_addr\":\"0x%05X\",\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%u,"
                           "\"phase\":%u,\"env\":\"0x%04X\",\"env_phase\":%u,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
                           v ? "," : "", v, s.active, s.vol_left, s.vol_right, s.pitch, (uint32_t)s.start * 8u,
                           (uint32_t)s.repeat * 8u, s.adsr1, s.adsr2, s.cur_addr, s.loop_addr, s.block_flags, s.pos,
                           s.pitch_ctr, s.env_level, s.env_phase, s.cur_vol_left, s.cur_vol_right);
    }
    reply_text_appendf(&t, "]}");
    reply_text_send(&t, id);
}

void handle_spu_ram(int id, const char *line)
{
    const uint32_t addr = (uint32_t)json_get_int(line, "addr", 0);
    // Clamping to 1 through 4096 keeps the copy inside the static buffer below, whose size is the
    // same limit.
    const int len = json_get_int_clamped(line, "len", SPU_RAM_DEFAULT_BYTES, 1, SPU_RAM_MAX_BYTES);
    /* Not a local: a command may run on a guest fiber's small stack. */
    static uint8_t bytes[SPU_RAM_MAX_BYTES];
    // The number of bytes copied, not the number asked for, decides the reply's size, its "len"
    // and how much of the buffer is turned into hex. Bytes beyond it may be left over from an
    // earlier request.
    const uint32_t copied = spu_ram_peek(addr, bytes, (uint32_t)len);
    ReplyText t;
    // Two digits per byte and 128 bytes for the rest, so at most 8320 bytes.
    if (!reply_text_open(&t, 2 * (size_t)copied + 128)) {
        reply_alloc_failed(id);
        return;
    }
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"", id, addr, copied);
    reply_text_append_hex(&t, bytes, copied, 1);
    reply_text_appendf(&t, "\"}");
    reply_text_send(&t, id);
}

static const char *spu_event_kind_name(uint8_t kind)
{
    switch (kind) {
    case SPU_EVENT_KEY_ON: return "KEYON";
    case SPU_EVENT_KEY_OFF: return "KEYOFF";
    case SPU_EVENT_END: return "END_STOP";
    case SPU_EVENT_LOOP: return "END_LOOP";
    case SPU_EVENT_IRQ: return "IRQ";
    // A code without a name still yields a valid string, so the event stays in the listing.
    default: return "?";
    }
}

void handle_spu_events(int id, const char *line)
{
    const int count = json_get_int_clamped(line, "count", SPU_EVENTS_DEFAULT_COUNT, 1, SPU_EVENTS_MAX_COUNT);
    // The array is taken from the heap because up to 4096 events would be too much for a small
    // fiber stack. It is sized by the clamped count, which is never 0.
    SpuEvent *events = (SpuEvent *)malloc((size_t)count * sizeof *events);
    if (!events) {
        reply_alloc_failed(id);
        return;
    }
    const uint32_t listed = spu_event_get(events, (uint32_t)count);
    // One extra share of 256 bytes covers the opening and closing text, so an empty listing still
    // has room: 256 events give 257 * 256 = 65,792 bytes.
    const size_t capacity = ((size_t)listed + 1) * SPU_EVENT_TEXT_BYTES;
    ReplyText t;
    // When this fails the error reply has been sent; open then skips both the loop and the ending,
    // and control still reaches the free below.
    const int open = events_text_begin(&t, id, capacity, spu_event_total(), listed);
    for (uint32_t i = 0; open && i < listed; i++) {
        const SpuEvent *e = &events[i];
        // One 32-bit adsr value carries both register halves: 0x12345678 prints as adsr_lo 0x5678
        // and adsr_hi 0x1234.
        reply_text_appendf(&t,
                           "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%u,\"pitch\":%u,\"addr\":\"0x%05X\","
                           "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
                           i ? "," : "", (ull)e->seq, e->frame, spu_event_kind_name(e->type), e->voice, e->pitch,
                           e->value, e->adsr & 0xFFFFu, e->adsr >> 16, e->vol_left, e->vol_right);
    }
    if (open)
        events_text_end(&t, id);
    free(events);
}

void handle_spu_events_reset(int id, const char *line)
{
    spu_event_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

/* ---- Audio trace ---------------------------------------------------------------- */

void handle_audio_stats(int id, const char *line)
{
    // The names are matched to the trace's taps by index, so their order must be the tap order;
    // the same index selects the totals, the peak and the rate.
    static const char *const k_tap_names[3] = {"spu_out", "cd_in", "host"};
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"taps\":[", id);
    for (int tap = 0; tap < 3; tap++)
        debug_server_send_fmt("%s{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,"
                              "\"rate\":%d}",
                              tap ? "," : "", k_tap_names[tap], (ull)s.total[tap], (ull)s.nonzero[tap],
                              (ull)s.loud[tap], s.peak[tap], audio_trace_tap_rate(tap));
    // Set to zero first so that the "out" object has defined numbers even where the output stage
    // fills nothing in; "active" carries the call's own result.
    double fill_ms = 0, target_ms = 0, correction = 0;
    uint64_t underruns = 0, overflows = 0;
    int legacy = 0, host_rate = 0;
    const int active =
        psx_audio_out_stats(&fill_ms, &target_ms, &underruns, &overflows, &correction, &legacy, &host_rate);
    // The reply has two "underruns" keys at different levels: the outer one is the audio trace's
    // count, the one inside "out" is the host output stage's. The last two braces close "out" and
    // then the whole reply.
    debug_server_send_fmt("],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,\"queue_hiwater\":%u,"
                          "\"queue_lowater\":%u,\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,"
                          "\"out\":{\"active\":%d,\"mode\":\"%s\",\"host_rate\":%d,\"fill_ms\":%.1f,"
                          "\"target_ms\":%.1f,\"underruns\":%llu,\"overflow_drops\":%llu,\"correction\":%.5f}}",
                          (ull)s.pump_calls, (ull)s.pump_skips, (ull)s.underruns, s.queue_hiwater, s.queue_lowater,
                          (ull)s.mute_events, (ull)s.unmute_events, (ull)s.events_recorded, active,
                          legacy ? "legacy-push" : "bridge-pull", host_rate, fill_ms, target_ms, (ull)underruns,
                          (ull)overflows, correction);
}

/* The file goes into the debug folder under the client's relative name,
** written whole or not at all. */
void handle_audio_wav(int id, const char *line)
{
    if (!json_find_key(line, "path")) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"missing path\"}", id);
        return;
    }
    static char path[DEBUG_OUTPUT_PATH_BYTES]; /* not a local: a guest fiber's stack is small */
    if (!debug_output_path_from_request(id, line, "path", NULL, AUDIO_WAV_PATH_CAPACITY, path))
        return;
    // The tap number is not range-checked here; a bad one shows up as a negative result from the
    // writer.
    const int tap = json_get_int(line, "tap", 0);
    /* Text with automatic base, so a bare number keeps its value; "-1" (the
    ** oldest frame held) reads as all ones, and a negative count is larger
    ** than any tap, so it takes every frame. */
    uint64_t start = UINT64_MAX, count = 0;
    json_get_number(line, "start", &start);
    json_get_number(line, "count", &count);
    // The cast turns an all-ones start, which is also the default, back into -1, the mark for the
    // oldest frame held.
    const int64_t frames = audio_trace_write_wav(tap, path, (int64_t)start, count);
    // Just a negative result counts as failure. The rate and total of the tap are asked for after
    // this check, when the writer has accepted the tap number.
    if (frames < 0) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"dump failed (bad tap/path or empty ring)\"}", id);
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%lld,\"rate\":%d,\"tap_total\":%llu}", id, tap,
                          (long long)frames, audio_trace_tap_rate(tap), (ull)audio_trace_tap_total(tap));
}

static const char *audio_event_kind_name(uint16_t kind)
{
    // The position in the table is the event code, so a new name must go at the index of its code.
    // The bound is taken from the table itself: codes 0 to 10 have entries, and 11 or more give
    // "?".
    static const char *const k_names[] = {"?",    "REG",    "RENDER",  "SKIP", "UNDERRUN", "MUTE",
                                          "UNMUTE", "CD_PUSH", "DMA", "XA_ZERO", "SINK_DROP"};
    return kind < sizeof k_names / sizeof k_names[0] ? k_names[kind] : "?";
}

void handle_audio_events(int id, const char *line)
{
    const int count = json_get_int_clamped(line, "count", AUDIO_EVENTS_DEFAULT_COUNT, 1, AUDIO_EVENTS_MAX_COUNT);
    // As with the SPU events, a heap array sized by the clamped count, here up to 8192 records,
    // released at the end on both the good and the failed path.
    AudioTraceEvent *events = (AudioTraceEvent *)malloc((size_t)count * sizeof *events);
    if (!events) {
        reply_alloc_failed(id);
        return;
    }
    const uint32_t listed = audio_trace_events_get(events, (uint32_t)count);
    // 192 bytes per event and a fixed 256 for the text around them, so 256 events give 49,408
    // bytes and an empty listing 256.
    const size_t capacity = (size_t)listed * AUDIO_EVENT_TEXT_BYTES + 256;
    ReplyText t;
    const int open = events_text_begin(&t, id, capacity, audio_trace_events_total(), listed);
    for (uint32_t i = 0; open && i < listed; i++) {
        const AudioTraceEvent *e = &events[i];
        // value is cast to unsigned because it is printed in hex: -1 appears as 0xFFFFFFFF. "smp"
        // is the tap 0 total stored in the event, which places it on the time line of the
        // "spu_out" tap.
        reply_text_appendf(&t,
                           "%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%d,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}",
                           i ? "," : "", (ull)e->seq, (ull)e->tap0_total, e->frame, audio_event_kind_name(e->type),
                           (uint32_t)e->value, e->extra);
    }
    if (open)
        events_text_end(&t, id);
    // Reached whether or not the text could be opened, since a failed opening skips the steps
    // above instead of returning.
    free(events);
}
