/* smooth_60.cpp: 60 FPS smoothing on the software present path.
**
** A 30 FPS game shows each picture twice. The first present of a new picture
** after a repeat is replaced by the average of the old and the new one, so
** the presents read A, A, (A+B)/2, B, (B+C)/2, ... A game that never repeats
** a picture is never blended, and a cut (most samples changed strongly) is
** shown as it is.
**
** Pictures are compared through a sampled signature (about 4096 samples of a
** large picture) and only a matching signature pays for a full comparison.
*/
#include "frontend/frame_interpolation.h"

#include <stdio.h>
#include <string.h>
#include <vector>

#define SIGNATURE_SEED 0x14650FB0739D0383ull
#define SIGNATURE_PRIME 0x100000001B3ull
#define FULL_SAMPLING_LIMIT 8191u
#define CUT_SAMPLE_DIFF 320u
#define CUT_MEAN_DIFF 360u

int g_smooth_60fps = 0;

static struct {
    std::vector<uint32_t> previous;
    uint64_t signature;
    uint32_t width, height;
    uint8_t valid;
    uint8_t repeat_seen;
    uint8_t announced;
} g_smooth_60_state;

void smooth_60_reset(void)
{
    g_smooth_60_state.previous.clear();
    g_smooth_60_state.signature = 0;
    g_smooth_60_state.width = 0;
    g_smooth_60_state.height = 0;
    g_smooth_60_state.valid = 0;
    g_smooth_60_state.repeat_seen = 0;
}

static size_t sample_stride(size_t n)
{
    return n <= FULL_SAMPLING_LIMIT ? 1 : n / 4096;
}

static uint64_t picture_signature(const uint32_t *px, size_t n)
{
    uint64_t h = SIGNATURE_SEED;
    size_t stride = sample_stride(n);
    for (size_t i = 0; i < n; i += stride)
        h = (h ^ px[i]) * SIGNATURE_PRIME;
    return ((uint64_t)n ^ h) * SIGNATURE_PRIME;
}

static unsigned channel_diff(uint32_t a, uint32_t b, int shift)
{
    int x = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
    return (unsigned)(x < 0 ? -x : x);
}

static void remember(const uint32_t *px, size_t n, uint64_t sig, unsigned w, unsigned h)
{
    g_smooth_60_state.previous.assign(px, px + n);
    g_smooth_60_state.signature = sig;
    g_smooth_60_state.width = w;
    g_smooth_60_state.height = h;
}

void smooth_60_present(uint32_t *pixels, unsigned width, unsigned height, bool eligible)
{
    size_t n = (size_t)width * height;
    if (!eligible || !pixels || !g_smooth_60fps || n == 0) {
        if (g_smooth_60_state.valid)
            smooth_60_reset();
        return;
    }
    uint64_t sig = picture_signature(pixels, n);
    if (!g_smooth_60_state.valid || g_smooth_60_state.width != width ||
        g_smooth_60_state.height != height) {
        remember(pixels, n, sig, width, height);
        g_smooth_60_state.valid = 1;
        g_smooth_60_state.repeat_seen = 0;
        return;
    }
    uint32_t *old = g_smooth_60_state.previous.data();
    if (sig == g_smooth_60_state.signature && memcmp(old, pixels, n * sizeof(uint32_t)) == 0) {
        g_smooth_60_state.repeat_seen = 1;
        return;
    }
    if (g_smooth_60_state.repeat_seen) {
        size_t stride = sample_stride(n);
        uint64_t samples = 0, strong = 0, sum = 0;
        for (size_t i = 0; i < n; i += stride) {
            unsigned t = channel_diff(pixels[i], old[i], 16) + channel_diff(pixels[i], old[i], 8) +
                         channel_diff(pixels[i], old[i], 0);
            samples++;
            if (t > CUT_SAMPLE_DIFF)
                strong++;
            sum += t;
        }
        g_smooth_60_state.repeat_seen = 0;
        if (4 * strong <= 3 * samples || sum <= CUT_MEAN_DIFF * samples) {
            g_smooth_60_state.signature = sig;
            if (!g_smooth_60_state.announced) {
                g_smooth_60_state.announced = 1;
                printf("korvane: 60 FPS smoothing active (guest timing preserved)\n");
                fflush(stdout);
            }
            /* Halve each byte before adding, so no channel can carry into the next. */
            for (size_t i = 0; i < n; i++) {
                uint32_t now_px = pixels[i], was = old[i];
                old[i] = now_px;
                pixels[i] = 0xFF000000u | (((now_px >> 1) & 0x7F7F7F) + ((was >> 1) & 0x7F7F7F));
            }
            return;
        }
    }
    remember(pixels, n, sig, width, height);
}

void smooth_60_forget_announcement(void)
{
    g_smooth_60_state.announced = 0;
}
