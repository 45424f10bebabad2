/* cdrom_xa.cpp: XA-ADPCM sectors met by a read stream, decoded, resampled
** to 44,100 Hz and pushed into the SPU's CD input.
** Owns: the eligibility rules, the stream's decoder history, the 4-bit
** ADPCM decoder, the linear resampler and the guest's volume matrix (which
** CD-DA shares). Whether a taken sector still reaches the data ring is
** cdrom_stream.cpp's.
** One sector is decoded at a time into fixed static work areas.
*/
#include "devices/cdrom.h"
#include "devices/cdrom_internal.h"
#include "devices/spu.h"
#include "devices/spu_dma_hooks.h"

#define XA_GROUPS 18
#define XA_GROUP_BYTES 128
#define XA_DATA_OFFSET 24
#define XA_OUT_RATE_HZ 44100
#define XA_SILENCE_RUN_FRAMES 63

/* The published XA filter pairs; a two-bit index reaches the first four. */
static const int32_t k0[5] = {0, 60, 115, 98, 122};
static const int32_t k1[5] = {0, 0, -52, -55, -60};

static int16_t s_decoded[4032 * 2];
static int16_t s_output[CDROM_XA_OUT_FRAMES_MAX * 2];

void cdrom_xa_reset_stream(void)
{
    g_cdrom.xa_hist_l[0] = g_cdrom.xa_hist_l[1] = 0;
    g_cdrom.xa_hist_r[0] = g_cdrom.xa_hist_r[1] = 0;
    g_cdrom.xa_stream_file = g_cdrom.xa_stream_channel = g_cdrom.xa_stream_coding = 255;
    g_cdrom.xa_stream_active = 0;
}

static int16_t clamp16(int32_t v)
{
    return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

/* 28 samples of sound unit `unit` of one group, written every `stride`
** samples into out; hist is {previous, one before}. */
static void decode_unit(const uint8_t *group, int unit, int32_t hist[2], int16_t *out, int stride)
{
    uint8_t p = group[4 + unit];
    int range = p & 0x0F;
    int shift = range > 12 ? 0 : 12 - range;
    int f = (p >> 4) & 3;
    int32_t s1 = hist[0], s2 = hist[1];
    for (int j = 0; j < 28; j++) {
        uint8_t b = group[16 + 4 * j + unit / 2];
        int32_t nibble = (unit & 1) ? (b >> 4) : (b & 0x0F);
        nibble = (nibble ^ 8) - 8; /* signed 4-bit */
        int32_t s = nibble * (1 << shift) + ((k0[f] * s1 + k1[f] * s2 + 32) >> 6);
        int16_t c = clamp16(s);
        s2 = s1;
        s1 = c;
        out[j * stride] = c;
    }
    hist[0] = s1;
    hist[1] = s2;
}

int cdrom_xa_decode_sector(const uint8_t *raw, int is_stereo, int16_t *frames)
{
    int n = 0;
    for (int g = 0; g < XA_GROUPS; g++) {
        const uint8_t *group = raw + XA_DATA_OFFSET + g * XA_GROUP_BYTES;
        if (is_stereo) {
            for (int pair = 0; pair < 4; pair++) {
                decode_unit(group, 2 * pair, g_cdrom.xa_hist_l, frames + 2 * n, 2);
                decode_unit(group, 2 * pair + 1, g_cdrom.xa_hist_r, frames + 2 * n + 1, 2);
                n += 28;
            }
        } else {
            for (int unit = 0; unit < 8; unit++) {
                decode_unit(group, unit, g_cdrom.xa_hist_l, frames + 2 * n, 2);
                for (int j = 0; j < 28; j++)
                    frames[2 * (n + j) + 1] = frames[2 * (n + j)];
                n += 28;
            }
        }
    }
    if (!is_stereo) {
        g_cdrom.xa_hist_r[0] = g_cdrom.xa_hist_l[0];
        g_cdrom.xa_hist_r[1] = g_cdrom.xa_hist_l[1];
    }
    return n;
}

int cdrom_xa_resample(const int16_t *src, int src_frames, int src_rate_hz, int16_t *out)
{
    int32_t phase = 0;
    int i = 0, m = 0;
    while (i < src_frames && m < CDROM_XA_OUT_FRAMES_MAX) {
        int k = i < src_frames - 1 ? i + 1 : i;
        for (int c = 0; c < 2; c++) {
            int64_t a = src[2 * i + c], b = src[2 * k + c];
            out[2 * m + c] = (int16_t)(a + (b - a) * phase / XA_OUT_RATE_HZ);
        }
        m++;
        phase += src_rate_hz;
        if (phase > XA_OUT_RATE_HZ - 1) {
            phase -= XA_OUT_RATE_HZ;
            i++;
        }
    }
    return m;
}

void cdrom_apply_volume(int16_t *frames, int count)
{
    const uint8_t *v = g_cdrom_setup.decode_vol;
    if (v[0] == 128 && v[1] == 0 && v[2] == 0 && v[3] == 128)
        return;
    for (int i = 0; i < count; i++) {
        int32_t l = frames[2 * i], r = frames[2 * i + 1];
        frames[2 * i] = clamp16(((l * v[0]) >> 7) + ((r * v[2]) >> 7));
        frames[2 * i + 1] = clamp16(((l * v[1]) >> 7) + ((r * v[3]) >> 7));
    }
}

/* Diagnostics: every run of more than 63 silent frames goes to the audio
** trace as (length, first frame); `tag` marks the post-volume scan. */
static void report_silence(const int16_t *frames, int count, int32_t lba, uint32_t tag)
{
    int run = 0, first = 0;
    for (int i = 0; i <= count; i++) {
        int silent = i < count && frames[2 * i] == 0 && frames[2 * i + 1] == 0;
        if (silent) {
            if (run++ == 0)
                first = i;
            continue;
        }
        if (run > XA_SILENCE_RUN_FRAMES) {
            uint32_t len = run < 0x3FFF ? (uint32_t)run : 0x3FFFu;
            audio_trace_event(9, (uint32_t)lba, (len + ((uint32_t)first << 14)) + tag);
        }
        run = 0;
    }
}

int cdrom_maybe_deliver_xa_audio(const uint8_t *raw, int32_t lba, uint8_t mode, uint8_t file, uint8_t channel,
                                 uint8_t submode, uint8_t coding)
{
    if (!(g_cdrom.mode_reg & CDROM_MODE_XA_ADPCM) || g_cdrom.cd_muted || mode != 2 || (submode & 0x44) != 0x44)
        return 0;
    uint32_t id = ((uint32_t)file << 16) | ((uint32_t)channel << 8) | coding;
    if ((g_cdrom.mode_reg & CDROM_MODE_XA_FILTER) &&
        (file != g_cdrom.filter_file || channel != g_cdrom.filter_channel)) {
        trace_cdrom('a', 0, id, 0);
        return 0;
    }
    int rate_code = (coding >> 2) & 3;
    if (rate_code > 1 || ((coding >> 4) & 3)) {
        trace_cdrom('X', 0, id, 0);
        return 0;
    }
    int rate_hz = rate_code == 0 ? 37800 : 18900;
    int is_stereo = coding & 1;
    if (!(g_cdrom.xa_stream_active && g_cdrom.xa_stream_file == file && g_cdrom.xa_stream_channel == channel &&
          g_cdrom.xa_stream_coding == coding)) {
        cdrom_xa_reset_stream();
        g_cdrom.xa_stream_file = file;
        g_cdrom.xa_stream_channel = channel;
        g_cdrom.xa_stream_coding = coding;
        g_cdrom.xa_stream_active = 1;
    }

    int decoded = cdrom_xa_decode_sector(raw, is_stereo, s_decoded);
    report_silence(s_decoded, decoded, lba, 0);
    int out = cdrom_xa_resample(s_decoded, decoded, rate_hz, s_output);
    cdrom_apply_volume(s_output, out);
    report_silence(s_output, out, lba, 0x10000000u);
    spu_cd_audio_push(s_output, out);
    trace_cdrom('A', 0,
                ((uint32_t)file << 24) | ((uint32_t)channel << 16) | ((uint32_t)coding << 8) |
                    (((uint32_t)out >> 5) & 0xFF),
                0);
    return 1;
}
