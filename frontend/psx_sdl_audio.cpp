/* psx_sdl_audio.cpp: a pull-callback audio device over one SDL3 audio stream.
** Owns: the stream, the stored callback and its user data.
** Leaves to others: what the callback produces (audio_pump.cpp).
** SDL asks the stream for more data on its audio thread; the feed calls the
** callback in pieces of at most 16 KiB so the local buffer stays on the stack.
*/
#include "frontend/psx_sdl_audio.h"
#include "frontend/psx_sdl_audio_internal.h"

#include <SDL3/SDL.h>

enum { FEED_PIECE_BYTES = 16384 };

static SDL_AudioStream *s_stream;
static PsxAudioCallback s_callback;
static void *s_user;
static int s_frame_bytes = 1;  /* channels x sample size of the open stream */
static bool s_started_audio; /* open() brought SDL's audio up, so close() takes it down */

/* SDL may ask for a part of a frame, but the callback produces whole frames:
** the request is rounded up to whole frames and all of it is put, so no byte
** the callback did not write ever reaches the stream. */
void SDLCALL psx_sdl3_audio_feed(void *user, SDL_AudioStream *stream, int additional_bytes, int total_bytes)
{
    (void)user;
    (void)total_bytes;
    int16_t piece[FEED_PIECE_BYTES / 2]; /* int16_t keeps sample alignment */
    const int frame = s_frame_bytes > 0 && s_frame_bytes <= FEED_PIECE_BYTES ? s_frame_bytes : 1;
    const int piece_max = FEED_PIECE_BYTES - FEED_PIECE_BYTES % frame;
    int remaining = additional_bytes;
    if (remaining > 0 && remaining % frame)
        remaining += frame - remaining % frame;
    while (s_callback && remaining > 0) {
        int n = remaining < piece_max ? remaining : piece_max;
        s_callback(s_user, (uint8_t *)piece, n);
        if (!SDL_PutAudioStreamData(stream, piece, n))
            break;
        remaining -= n;
    }
}

static void release_audio_subsystem(void)
{
    if (s_started_audio)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s_started_audio = false;
}

uint32_t psx_sdl_audio_open(const PsxAudioSpec *want, PsxAudioSpec *obtained)
{
    if (!want || s_stream)
        return 0;
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        if (!SDL_InitSubSystem(SDL_INIT_AUDIO))
            return 0;
        s_started_audio = true;
    }
    SDL_AudioSpec spec;
    spec.format = (SDL_AudioFormat)want->format;
    spec.channels = want->channels;
    spec.freq = want->rate_hz;
    s_callback = want->callback;
    s_user = want->user;
    s_frame_bytes = (int)want->channels * (int)SDL_AUDIO_BYTESIZE(spec.format);
    s_stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec,
                                         want->callback ? psx_sdl3_audio_feed : NULL, NULL);
    if (!s_stream) {
        s_callback = NULL;
        s_user = NULL;
        release_audio_subsystem();
        return 0;
    }
    if (obtained) {
        obtained->rate_hz = want->rate_hz;
        obtained->format = want->format;
        obtained->channels = want->channels;
        obtained->buffer_frames = want->buffer_frames;
        obtained->callback = NULL;
        obtained->user = NULL;
    }
    SDL_AudioDeviceID dev = SDL_GetAudioStreamDevice(s_stream);
    return dev ? (uint32_t)dev : 1u;
}

int psx_sdl_audio_resume(uint32_t device)
{
    (void)device;
    if (!s_stream)
        return -1;
    return SDL_ResumeAudioStreamDevice(s_stream) ? 0 : -1;
}

void psx_sdl_audio_close(uint32_t device)
{
    (void)device;
    if (s_stream)
        SDL_DestroyAudioStream(s_stream);
    s_stream = NULL;
    s_callback = NULL;
    s_user = NULL;
    release_audio_subsystem();
}

void psx_sdl_audio_clear(void)
{
    if (s_stream)
        SDL_ClearAudioStream(s_stream);
}

int psx_sdl_audio_queued_size(void)
{
    if (!s_stream)
        return 0;
    int queued = SDL_GetAudioStreamQueued(s_stream);
    return queued < 0 ? 0 : queued;
}

int psx_sdl_audio_queue(uint32_t device, const void *data, int length_bytes)
{
    (void)device;
    if (!s_stream || !data || length_bytes < 0)
        return -1;
    return SDL_PutAudioStreamData(s_stream, data, length_bytes) ? 0 : -1;
}

void psx_sdl_audio_lock(void)
{
    if (s_stream)
        SDL_LockAudioStream(s_stream);
}

void psx_sdl_audio_unlock(void)
{
    if (s_stream)
        SDL_UnlockAudioStream(s_stream);
}
