/* selfcheck_report.cpp: what the self-check compares and prints per frame
** (the digest set, the differing parts, the register dump) and the pad-1
** input mash that exercises gameplay without a player. */
#include "state/selfcheck_internal.h"

#include <stdio.h>
#include <string.h>

#include "state/netplay_digest.h"

// Collects the per-frame digests, names the ones that differ between two sets, prints register
// differences and makes up pseudo-random pad words. selfcheck_differing_parts compares two sets
// index by index, with the label table deciding which indices count. The mash keeps all its state
// in the caller's SelfcheckMash, so selfcheck_mash_reset has to run before the first
// selfcheck_mash_word; the same seed, rate and sequence of frame values then give the same words.
static_assert(sizeof(SelfcheckPad) == 8, "a staged pad is 8 bytes");
static_assert(sizeof(SelfcheckFrame) == 128, "a frame record is 128 bytes");

/* Labels in record order; null where a digest is not compared. */
static const char *const k_labels[SELFCHECK_DIGESTS] = {
    "cpu", "clk", "tim", "ram", "dirty", nullptr, "av", "aux", "cd", "spad", "dma", "sioR", "sioP", "sioM", "sioT",
    nullptr,
};

void selfcheck_take_digests(const CPUState *cpu, uint32_t out[SELFCHECK_DIGESTS])
{
    /* The transfer PC depends on where the guest happened to stop, not on
    ** the machine state; a copy without it keeps the CPU part comparable. */
    CPUState copy = *cpu;
    copy.pc = 0;
    netplay_core_digest_parts(&copy, out);
    out[SELFCHECK_D_AV] = netplay_av_digest();
    out[SELFCHECK_D_AUX] = netplay_aux_digest();
    out[SELFCHECK_D_CD] = netplay_cdrom_digest();
    out[SELFCHECK_D_SPAD] = netplay_spad_digest();
    out[SELFCHECK_D_DMA] = netplay_dma_digest();
    // Only five entries, 11 to 15, are left in out from this index on.
    netplay_sio_digest_parts(out + SELFCHECK_D_SIO_R);
}

int selfcheck_differing_parts(const uint32_t a[SELFCHECK_DIGESTS], const uint32_t b[SELFCHECK_DIGESTS],
                              char text[SELFCHECK_PARTS_TEXT])
{
    int count = 0;
    size_t used = 0;
    text[0] = '\0';
    for (int i = 0; i < SELFCHECK_DIGESTS; i++) {
        if (!k_labels[i] || a[i] == b[i])
            continue;
        count++;
        int n = snprintf(text + used, SELFCHECK_PARTS_TEXT - used, "%s%s", used ? "," : "", k_labels[i]);
        // All 14 labels and 13 commas take 60 characters, so the text fits; the clamp holds used
        // at 127 or less, which keeps the size passed to snprintf above 0.
        if (n > 0)
            used = used + (size_t)n < SELFCHECK_PARTS_TEXT ? used + (size_t)n : SELFCHECK_PARTS_TEXT - 1;
    }
    return count;
}

void selfcheck_print_gpr_diff(const char *tag, const uint32_t ref[32], const CPUState *cpu)
{
    enum { kMaxListed = 12 };
    // An item takes at most 22 characters, as in " r31=00000000/ffffffff", so twelve need 264 of
    // the 288 available.
    char list[kMaxListed * 24 + 1] = "";
    size_t used = 0;
    int listed = 0, more = 0;
    for (int r = 0; r < 32; r++) {
        if (ref[r] == cpu->gpr[r])
            continue;
        // A thirteenth difference only adds the "..."; the printed n stops at 12 and is then not
        // the total.
        if (listed == kMaxListed) {
            more = 1;
            break;
        }
        used += (size_t)snprintf(list + used, sizeof list - used, "%sr%d=%08x/%08x", listed ? " " : "", r, ref[r],
                                 cpu->gpr[r]);
        listed++;
    }
    fprintf(stderr, "korvane: selfcheck %s gpr_diff n=%d %s%s\n", tag, listed, listed ? list : "(none)",
            more ? " ..." : "");
}

/* ---- input mash --------------------------------------------------------- */

static const uint16_t k_mash_buttons[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                            0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
static const uint16_t k_mash_start = 0x0008;

// A state of 0 stays 0 for good, so the mash varies only with a non-zero seed.
static uint32_t mash_draw(SelfcheckMash *m)
{
    uint32_t x = m->state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    m->state = x;
    return x;
}

void selfcheck_mash_reset(SelfcheckMash *m, uint32_t seed, uint32_t rate)
{
    memset(m, 0, sizeof *m);
    m->state = seed;
    m->rate = rate;
    m->word = 0xFFFF;
}

uint16_t selfcheck_mash_word(SelfcheckMash *m, uint32_t frame)
{
    // Any other value, even an earlier one, moves the mash on, so a past word cannot be fetched
    // again.
    if (m->has_frame && m->frame == frame)
        return m->word;
    m->has_frame = 1;
    m->frame = frame;
    // hold counts further frames: a neutral choice lasts 1 to 3 frames in all, a press 2 to 4.
    if (m->hold) {
        m->hold--;
        return m->word;
    }
    uint16_t word;
    // rate is a percentage: 0 never presses, 100 or more presses at each new choice.
    if (mash_draw(m) % 100u >= m->rate) {
        word = 0xFFFF;
        m->hold = mash_draw(m) % 3u;
    } else {
        uint32_t presses = 1 + mash_draw(m) % 3u;
        uint16_t bits = 0;
        for (uint32_t i = 0; i < presses; i++)
            bits |= k_mash_buttons[mash_draw(m) % 12u];
        if (mash_draw(m) % 100u < 8u)
            bits |= k_mash_start;
        m->hold = mash_draw(m) % 3u + 1;
        // Pressed buttons read as 0: bits 0x1008 give the word 0xEFF7.
        word = (uint16_t)~bits;
    }
    if (word != m->word)
        m->edges++;
    m->word = word;
    return word;
}
