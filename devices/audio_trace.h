/* audio_trace.h: the last stretch of audio at four points of the sound path,
** with counters and an event ring, for the debug server. Always on. */
#ifndef KORVANE_DEVICES_AUDIO_TRACE_H
#define KORVANE_DEVICES_AUDIO_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    AUDIO_TAP_SPU_OUT = 0,   /* final SPU output */
    AUDIO_TAP_CD = 1,        /* CD audio as queued into the SPU */
    AUDIO_TAP_HOST = 2,      /* frames handed to the host audio device */
    AUDIO_TAP_VOICES = 3,    /* the SPU's voice-only dry mix */
    AUDIO_TAP_COUNT = 4,
};

#define AUDIO_TRACE_TAP_FRAMES 4194304u
#define AUDIO_TRACE_EVENT_ENTRIES 524288u
#define AUDIO_TRACE_WAV_HEADER_BYTES 44

typedef struct AudioTraceEvent {
    uint64_t seq;
    uint64_t tap0_total;
    int32_t frame;
    uint16_t type;
    uint16_t reserved;
    int32_t value;
    uint32_t extra;
} AudioTraceEvent;

typedef struct AudioTraceStats {
    uint64_t total[AUDIO_TAP_COUNT];
    uint64_t nonzero[AUDIO_TAP_COUNT];
    uint64_t loud[AUDIO_TAP_COUNT];
    int32_t peak[AUDIO_TAP_COUNT];
    uint64_t pump_calls;
    uint64_t pump_skips;
    uint64_t underruns;
    uint32_t queue_hiwater;
    uint32_t queue_lowater;     /* 0 until the first pump event */
    uint64_t mute_events;
    uint64_t unmute_events;
    uint64_t events_recorded;
} AudioTraceStats;

/* Zeroes counters, events and pump statistics (not the samples, not the
** rates) and lets any thread claim each tap again. */
void audio_trace_init(void);
void audio_trace_set_tap_rate(int tap, int32_t rate);
int32_t audio_trace_tap_rate(int tap);
void audio_trace_note_frame(uint32_t frame);

/* Appends interleaved stereo frames. Each tap has one feeding thread: the
** first thread that feeds it after audio_trace_init; frames offered by any
** other thread are dropped, so the ring never has two writers. */
void audio_trace_pcm(int tap, const int16_t *frames, int audio_frames);
void audio_trace_event(uint32_t type, uint32_t value, uint32_t extra);

void audio_trace_get_stats(AudioTraceStats *out);
uint64_t audio_trace_tap_total(int tap);
uint64_t audio_trace_events_total(void);
uint32_t audio_trace_events_get(AudioTraceEvent *out, uint32_t max_count);

/* The dump folder of audio_trace_dump_wav ("." until set). */
int audio_trace_set_dump_dir(const char *dir);
/* The dump folder, which the other diagnostic dumps share. */
const char *audio_trace_dump_dir(void);
/* Writes a 16-bit stereo WAV of the tap (a 44-byte RIFF header, then the
** frames in recording order) at `path`, which the caller has chosen and
** checked, through the atomic writer: a temporary beside it, renamed over
** it when whole, so a failed write leaves no partial file. first_frame < 0
** starts at the oldest frame still held, a later one at max(first_frame,
** oldest held); max_frames 0 means no limit. Returns the frames written, or
** -1 for a tap above 3, an empty path, an empty tap, a first frame at or
** past the newest, or a file that could not be written whole. Emulation
** thread only (one writer at a time). */
int64_t audio_trace_write_wav(int tap, const char *path, int64_t first_frame, uint64_t max_frames);
/* audio_trace_write_wav into the dump folder. file_name must be a bare name:
** empty, "/" or ".." are refused, and so is a symbolic link of that name. */
int64_t audio_trace_dump_wav(int tap, const char *file_name, int64_t first_frame, uint64_t max_frames);

#ifdef __cplusplus
}
#endif

#endif
