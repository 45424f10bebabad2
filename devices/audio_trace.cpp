/* audio_trace.cpp: the audio trace taps, event ring and WAV dump.
** Owns: four rings of 4,194,304 stereo frames with their counters, a ring of
** 524,288 audio events, the host pump statistics and the dump folder. The
** rings are mapped at their first use (core/lazy_pages.h); a ring whose
** mapping failed records nothing.
** Leaves to others: feeding them (the SPU, the CD path, DMA, the host pump)
** and reading them out (the debug server).
**
** Rules the module keeps:
**   (1) each tap ring has one writer: the thread that claimed it first;
**   (2) totals, the event count and the noted frame are atomics, so a reader
**       on another thread sees whole values; a dump taken while a tap is fed
**       may still include frames written during the dump;
**   (3) a dump is written whole or not at all (core/safe_file.h's atomic
**       writer); audio_trace_dump_wav names a file inside the dump folder,
**       never a path.
*/
#include "devices/audio_trace.h"

#include "core/lazy_pages.h"
#include "core/safe_file.h"

#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

typedef struct AudioTap {
    void *ring_pages;                   /* int16_t[AUDIO_TRACE_TAP_FRAMES * 2] */
    std::atomic<uint64_t> total;
    uint64_t nonzero;
    uint64_t loud;
    int32_t peak;
    std::atomic<uintptr_t> writer;      /* thread token of the feeder, 0 = unclaimed */
} AudioTap;

static AudioTap s_taps[AUDIO_TAP_COUNT];
static int32_t s_tap_rate[AUDIO_TAP_COUNT] = {44100, 44100, 44100, 44100};

static void *s_event_pages; /* AudioTraceEvent[AUDIO_TRACE_EVENT_ENTRIES] */
static std::atomic<uint64_t> s_event_head;
static std::atomic<uint32_t> s_noted_frame;

static uint64_t s_pump_calls, s_pump_skips, s_underruns, s_mute_events, s_unmute_events;
static uint32_t s_queue_hiwater, s_queue_lowater = 0xFFFFFFFFu;

static char s_dump_dir[1024] = ".";

static thread_local char t_thread_token;

void audio_trace_init(void)
{
    for (AudioTap &t : s_taps) {
        t.total.exchange(0);
        t.nonzero = t.loud = 0;
        t.peak = 0;
        t.writer.exchange(0);
    }
    s_event_head.exchange(0);
    s_noted_frame.exchange(0);
    s_pump_calls = s_pump_skips = s_underruns = s_mute_events = s_unmute_events = 0;
    s_queue_hiwater = 0;
    s_queue_lowater = 0xFFFFFFFFu;
}

void audio_trace_set_tap_rate(int tap, int32_t rate)
{
    if (tap >= 0 && tap < AUDIO_TAP_COUNT && rate != 0)
        s_tap_rate[tap] = rate;
}

int32_t audio_trace_tap_rate(int tap)
{
    return (tap >= 0 && tap < AUDIO_TAP_COUNT) ? s_tap_rate[tap] : 44100;
}

void audio_trace_note_frame(uint32_t frame)
{
    s_noted_frame.store(frame);
}

static int16_t *tap_ring(AudioTap *t)
{
    return (int16_t *)lazy_pages_get(&t->ring_pages, AUDIO_TRACE_TAP_FRAMES * 2 * sizeof(int16_t));
}

static AudioTraceEvent *event_ring(void)
{
    return (AudioTraceEvent *)lazy_pages_get(&s_event_pages,
                                             AUDIO_TRACE_EVENT_ENTRIES * sizeof(AudioTraceEvent));
}

/* Keeps (1): claims the tap for this thread, or says it belongs to another. */
static int tap_is_mine(AudioTap *t)
{
    uintptr_t me = (uintptr_t)&t_thread_token;
    uintptr_t owner = t->writer.load(std::memory_order_acquire);
    if (owner == me)
        return 1;
    return owner == 0 && t->writer.compare_exchange_strong(owner, me);
}

void audio_trace_pcm(int tap, const int16_t *frames, int audio_frames)
{
    if (tap < 0 || tap >= AUDIO_TAP_COUNT || !frames || audio_frames < 1)
        return;
    AudioTap *t = &s_taps[tap];
    int16_t *ring = tap_ring(t);
    if (!ring || !tap_is_mine(t))
        return;
    uint64_t total = t->total.load(std::memory_order_relaxed);
    size_t slot = (size_t)(total % AUDIO_TRACE_TAP_FRAMES);
    size_t first = AUDIO_TRACE_TAP_FRAMES - slot;
    if (first > (size_t)audio_frames)
        first = (size_t)audio_frames;
    memcpy(&ring[slot * 2], frames, first * 4);
    memcpy(ring, frames + first * 2, ((size_t)audio_frames - first) * 4);
    uint64_t nonzero = 0, loud = 0;
    int32_t peak = t->peak;
    for (int i = 0; i < 2 * audio_frames; i += 2) {
        int32_t l = frames[i], r = frames[i + 1];
        int32_t ml = l < 0 ? -l : l, mr = r < 0 ? -r : r;
        int32_t m = ml > mr ? ml : mr;
        nonzero += m > 0;
        loud += m > 256;
        peak = m > peak ? m : peak;
    }
    t->nonzero += nonzero;
    t->loud += loud;
    t->peak = peak;
    t->total.store(total + (uint64_t)audio_frames, std::memory_order_release);
}

void audio_trace_event(uint32_t type, uint32_t value, uint32_t extra)
{
    AudioTraceEvent *ring = event_ring();
    if (ring) {
        uint64_t seq = s_event_head.fetch_add(1);
        AudioTraceEvent *e = &ring[seq % AUDIO_TRACE_EVENT_ENTRIES];
        e->seq = seq;
        e->tap0_total = s_taps[AUDIO_TAP_SPU_OUT].total.load(std::memory_order_relaxed);
        e->frame = (int32_t)s_noted_frame.load(std::memory_order_relaxed);
        e->type = (uint16_t)type;
        e->reserved = 0;
        e->value = (int32_t)value;
        e->extra = extra;
    }
    switch (type) {
    case 2:
        s_pump_calls++;
        if (extra > s_queue_hiwater)
            s_queue_hiwater = extra;
        if (extra < s_queue_lowater)
            s_queue_lowater = extra;
        break;
    case 3: s_pump_skips++; break;
    case 4: s_underruns++; break;
    case 5: s_mute_events++; break;
    case 6: s_unmute_events++; break;
    default: break;
    }
}

void audio_trace_get_stats(AudioTraceStats *out)
{
    if (!out)
        return;
    memset(out, 0, sizeof *out);
    for (int k = 0; k < AUDIO_TAP_COUNT; k++) {
        out->total[k] = s_taps[k].total.load();
        out->nonzero[k] = s_taps[k].nonzero;
        out->loud[k] = s_taps[k].loud;
        out->peak[k] = s_taps[k].peak;
    }
    out->pump_calls = s_pump_calls;
    out->pump_skips = s_pump_skips;
    out->underruns = s_underruns;
    out->queue_hiwater = s_queue_hiwater;
    out->queue_lowater = s_queue_lowater == 0xFFFFFFFFu ? 0 : s_queue_lowater;
    out->mute_events = s_mute_events;
    out->unmute_events = s_unmute_events;
    out->events_recorded = s_event_head.load();
}

uint64_t audio_trace_tap_total(int tap)
{
    return (tap >= 0 && tap < AUDIO_TAP_COUNT) ? s_taps[tap].total.load() : 0;
}

uint64_t audio_trace_events_total(void)
{
    return s_event_head.load();
}

uint32_t audio_trace_events_get(AudioTraceEvent *out, uint32_t max_count)
{
    if (!out || max_count == 0)
        return 0;
    uint64_t head = s_event_head.load();
    if (head == 0)
        return 0;
    const AudioTraceEvent *ring = event_ring(); /* mapped: an event was kept */
    uint64_t n = head < AUDIO_TRACE_EVENT_ENTRIES ? head : AUDIO_TRACE_EVENT_ENTRIES;
    if (n > max_count)
        n = max_count;
    for (uint64_t k = 0; k < n; k++)
        out[k] = ring[(head - n + k) % AUDIO_TRACE_EVENT_ENTRIES];
    return (uint32_t)n;
}

/* ---- WAV dump ----------------------------------------------------------- */

int audio_trace_set_dump_dir(const char *dir)
{
    if (!dir || !dir[0] || strlen(dir) >= sizeof s_dump_dir)
        return 0;
    strcpy(s_dump_dir, dir);
    return 1;
}

const char *audio_trace_dump_dir(void)
{
    return s_dump_dir;
}

/* A bare file name: no separators, no parent references. */
static int is_bare_file_name(const char *name)
{
    return name && name[0] && !strchr(name, '/') && !strstr(name, "..") &&
           strcmp(name, ".") != 0;
}

static void put_le32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static void put_le16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void wav_header(uint8_t h[AUDIO_TRACE_WAV_HEADER_BYTES], uint32_t rate, uint64_t frames)
{
    uint32_t data_bytes = (uint32_t)(frames * 4);
    memcpy(h, "RIFF", 4);
    put_le32(h + 4, 36 + data_bytes);
    memcpy(h + 8, "WAVEfmt ", 8);
    put_le32(h + 16, 16);
    put_le16(h + 20, 1);
    put_le16(h + 22, 2);
    put_le32(h + 24, rate);
    put_le32(h + 28, rate * 4);
    put_le16(h + 32, 4);
    put_le16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    put_le32(h + 40, data_bytes);
}

/* File-static: the writer and the chunk are too large for a guest fiber's
** stack, and dumps run one at a time on the emulation thread. */
static SafeFileWriter s_wav_writer;
static int16_t s_wav_chunk[2 * 4096];

int64_t audio_trace_write_wav(int tap, const char *path, int64_t first_frame, uint64_t max_frames)
{
    if (tap < 0 || tap >= AUDIO_TAP_COUNT || !path || !path[0])
        return -1;
    AudioTap *t = &s_taps[tap];
    uint64_t total = t->total.load();
    if (total == 0)
        return -1;
    const int16_t *ring = tap_ring(t); /* mapped: frames were kept */
    uint64_t oldest = total - (total < AUDIO_TRACE_TAP_FRAMES ? total : AUDIO_TRACE_TAP_FRAMES);
    uint64_t start = oldest;
    if (first_frame >= 0) {
        start = (uint64_t)first_frame > oldest ? (uint64_t)first_frame : oldest;
        if (start >= total)
            return -1;
    }
    uint64_t n = total - start;
    if (max_frames != 0 && max_frames < n)
        n = max_frames;

    SafeFileWriter *w = &s_wav_writer;
    if (safe_file_begin(w, path, 0) != 0)
        return -1;
    uint8_t header[AUDIO_TRACE_WAV_HEADER_BYTES];
    wav_header(header, (uint32_t)audio_trace_tap_rate(tap), n);
    safe_file_write(w, header, sizeof header);
    for (uint64_t k = 0; k < n && w->error == 0;) {
        uint64_t m = n - k < 4096 ? n - k : 4096;
        for (uint64_t j = 0; j < m; j++) {
            size_t slot = (size_t)((start + k + j) % AUDIO_TRACE_TAP_FRAMES);
            s_wav_chunk[2 * j] = ring[slot * 2];
            s_wav_chunk[2 * j + 1] = ring[slot * 2 + 1];
        }
        safe_file_write(w, s_wav_chunk, (size_t)m * 4);
        k += m;
    }
    return safe_file_commit(w) == 0 ? (int64_t)n : -1;
}

int64_t audio_trace_dump_wav(int tap, const char *file_name, int64_t first_frame, uint64_t max_frames)
{
    if (!is_bare_file_name(file_name))
        return -1;
    char path[sizeof s_dump_dir + 256];
    if (snprintf(path, sizeof path, "%s/%s", s_dump_dir, file_name) >= (int)sizeof path)
        return -1;
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
        return -1;
    return audio_trace_write_wav(tap, path, first_frame, max_frames);
}
