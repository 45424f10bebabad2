/* netplay_digest.cpp: the per-device state digests (netplay_digest.h).
** A device's digest runs the device's own section writer into a scratch
** buffer and takes the CRC of it; "the CRC of several items" below means
** the CRC-32 of their little-endian bytes laid end to end.
** Owns: one scratch buffer per device section, grown to the section's size
** and reused (never shrunk). A missing piece counts as 0 or is left out;
** no digest reports an error.
*/
#include "state/netplay_digest.h"

#include "core/checksum.h"
#include "core/dma.h"
#include "core/icache.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/timers.h"
#include "devices/cdrom_section.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "dispatch/dirty_ram.h"
#include "gpu/gpu.h"
#include "state/section_io.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Reduces the machine state to CRC-32 values that two runs can compare. For a device, section()
// grows that device's static scratch buffer, has the device write its snapshot there and returns
// the bytes for hashing; CPU registers, timing values and memory are hashed without a snapshot.
// Group digests mostly feed the finished CRCs of their members into a new CRC, so the order of
// those calls is part of the result. Bytes returned by section() hold only until the next call for
// the same device.
#define VRAM_BYTES (1024u * 512u * 2u)

typedef struct Scratch {
    uint8_t *bytes;
    // Grows together with bytes and is never lowered, so a smaller section later reuses the larger
    // buffer.
    size_t capacity_bytes;
} Scratch;

// Static storage starts zeroed, so the first use sees capacity 0 and a null pointer, which realloc
// treats as a new allocation.
static Scratch s_cdrom, s_gpu, s_spu, s_mdec, s_dma, s_sio;
// Set once the registers-only notice has been printed, so it appears once per process.
static int s_regs_only_noted;

/* A running CRC over items laid end to end. */
typedef struct Crc {
    // The register before the final inversion; it is not a finished CRC until crc_end has inverted
    // it.
    uint32_t reg;
} Crc;

static Crc crc_begin(void)
{
    // Starting from all ones and inverting at the end is the zlib convention. A run with no bytes
    // therefore ends as 0.
    return Crc{0xFFFFFFFFu};
}

static void crc_bytes(Crc *c, const void *p, size_t n)
{
    c->reg = crc32_update(c->reg, p, n);
}

static void crc_u32(Crc *c, uint32_t v)
{
    // Splitting by shifts gives the same bytes on every host: 0x12345678 is fed as 78 56 34 12.
    const uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    crc_bytes(c, b, 4);
}

static uint32_t crc_end(const Crc *c)
{
    return ~c->reg;
}

/* The device's section in its scratch buffer; null (and length 0) for an
** empty section or a buffer that cannot grow. */
static const uint8_t *section(Scratch *s, size_t size_bytes, void (*write_fn)(uint8_t *), size_t *out_bytes)
{
    *out_bytes = 0;
    if (size_bytes == 0)
        return NULL;
    if (size_bytes > s->capacity_bytes) {
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // allocated; the buffer and its capacity then stay valid for a later call.
        uint8_t *p = (uint8_t *)realloc(s->bytes, size_bytes);
        if (!p)
            return NULL;
        s->bytes = p;
        s->capacity_bytes = size_bytes;
    }
    // The writer is given no length, so size_bytes has to come from the same device's size
    // function and cover everything it writes.
    write_fn(s->bytes);
    *out_bytes = size_bytes;
    return s->bytes;
}

static uint32_t section_crc(Scratch *s, size_t size_bytes, void (*write_fn)(uint8_t *))
{
    size_t n;
    const uint8_t *p = section(s, size_bytes, write_fn, &n);
    // A missing section and a section whose CRC happens to be 0 look the same to the caller.
    return p ? crc32_compute(p, n) : 0;
}

/* ---- core -------------------------------------------------------------- */

static uint32_t cpu_part(const CPUState *cpu)
{
    // Hashes 102 words: 32 general registers, pc, hi and lo, three COP0 registers and 64 GTE
    // registers. A difference in any other COP0 register does not show here.
    Crc c = crc_begin();
    for (int i = 0; i < 32; i++)
        crc_u32(&c, cpu->gpr[i]);
    crc_u32(&c, cpu->pc);
    crc_u32(&c, cpu->hi);
    crc_u32(&c, cpu->lo);
    crc_u32(&c, cpu->cop0[PSX_COP0_SR]);
    crc_u32(&c, cpu->cop0[PSX_COP0_CAUSE]);
    crc_u32(&c, cpu->cop0[PSX_COP0_EPC]);
    for (int i = 0; i < 32; i++)
        crc_u32(&c, cpu->gte_data[i]);
    for (int i = 0; i < 32; i++)
        crc_u32(&c, cpu->gte_ctrl[i]);
    return crc_end(&c);
}

/* Pending batched cycles are not folded in: a digest never moves time. */
static uint32_t timing_part(void)
{
    Crc c = crc_begin();
    // Low half first, so the two words lie in the same order as the little-endian bytes of the
    // 64-bit count.
    crc_u32(&c, (uint32_t)psx_cycle_count);
    crc_u32(&c, (uint32_t)(psx_cycle_count >> 32));
    crc_u32(&c, i_stat);
    crc_u32(&c, i_mask);
    crc_u32(&c, interrupts_get_cycles_since_vblank());
    for (uint32_t i = 0; i < PSX_ICACHE_WORDS; i++)
        crc_u32(&c, g_psx_icache_tv[i]);
    return crc_end(&c);
}

static uint32_t counters_part(void)
{
    uint8_t buf[PSX_TIMERS_SECTION_BYTES];
    PstWriter w = {buf, buf + sizeof buf, 0};
    // Only the bytes the writer reports are hashed. The rest of the stack buffer is uninitialised
    // and would make the result vary from call to call.
    return timers_save_section(&w) ? crc32_compute(buf, w.size_bytes) : 0;
}

static uint32_t dirty_bitmap_part(void)
{
    uint32_t count = dirty_ram_get_bitmap_word_count();
    if (count == 0)
        return 0;
    Crc c = crc_begin();
    for (uint32_t i = 0; i < count; i++)
        crc_u32(&c, dirty_ram_get_bitmap_word(i));
    return crc_end(&c);
}

void netplay_core_digest_parts(const CPUState *cpu, uint32_t out[NETPLAY_CORE_DIGEST_PARTS])
{
    if (!out)
        return;
    // Clearing before the context test is what lets netplay_core_digest return parts[5] as 0 for a
    // null context without a test of its own.
    memset(out, 0, NETPLAY_CORE_DIGEST_PARTS * sizeof out[0]);
    if (!cpu)
        return;
    const uint8_t *ram = memory_get_ram_ptr();
    out[0] = cpu_part(cpu);
    out[1] = timing_part();
    out[2] = counters_part();
    out[3] = ram ? crc32_compute(ram, PSX_RAM_SIZE) : 0;
    out[4] = dirty_bitmap_part();
    // The combined part hashes the five CRCs above, 20 bytes in all. When it differs between two
    // runs, comparing parts 0 to 4 tells which group diverged.
    Crc c = crc_begin();
    for (int i = 0; i < 5; i++)
        crc_u32(&c, out[i]);
    out[5] = crc_end(&c);
}

uint32_t netplay_core_digest(const CPUState *cpu)
{
    uint32_t parts[NETPLAY_CORE_DIGEST_PARTS];
    netplay_core_digest_parts(cpu, parts);
    return parts[5];
}

/* ---- devices ----------------------------------------------------------- */

static uint32_t cdrom_crc(void)
{
    return section_crc(&s_cdrom, cdrom_snapshot_bytes(), cdrom_snapshot_write);
}

static uint32_t spu_crc(void)
{
    return section_crc(&s_spu, spu_snapshot_bytes(), spu_snapshot_write);
}

static uint32_t mdec_crc(void)
{
    return section_crc(&s_mdec, mdec_snapshot_bytes(), mdec_snapshot_write);
}

static uint32_t dma_crc(void)
{
    return section_crc(&s_dma, dma_snapshot_bytes(), dma_snapshot_write);
}

uint32_t netplay_cdrom_digest(void)
{
    return cdrom_crc();
}

uint32_t netplay_av_digest(void)
{
    Crc c = crc_begin();
    size_t n;
    // The section's own bytes go into the CRC here, not its finished CRC, and VRAM follows in the
    // same run. If either is missing, the other is still hashed.
    const uint8_t *gpu = section(&s_gpu, gpu_snapshot_bytes(), gpu_snapshot_write, &n);
    if (gpu)
        crc_bytes(&c, gpu, n);
    const uint16_t *vram = gpu_get_vram();
    if (vram)
        crc_bytes(&c, vram, VRAM_BYTES);
    return crc_end(&c);
}

uint32_t netplay_spu_regs_digest(void)
{
    return spu_crc();
}

static int spu_regs_only(void)
{
    const char *v = getenv("PSX_RB_SPU_DIG_REGS_ONLY");
    // The variable is read on each call and only the exact text "1" counts. Runs being compared
    // need the same setting, because it changes which bytes are hashed.
    if (!v || strcmp(v, "1") != 0)
        return 0;
    if (!s_regs_only_noted) {
        s_regs_only_noted = 1;
        fprintf(stderr, "korvane: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — skip SPU RAM in spu/aux)\n");
    }
    return 1;
}

uint32_t netplay_spu_digest(void)
{
    Crc c = crc_begin();
    // The section goes in as its four-byte CRC. Even without SPU RAM the result is a CRC of a CRC,
    // so it is not comparable with netplay_spu_regs_digest.
    crc_u32(&c, spu_crc());
    const uint8_t *ram = spu_get_ram_ptr();
    if (!spu_regs_only() && ram)
        crc_bytes(&c, ram, spu_get_ram_bytes());
    return crc_end(&c);
}

uint32_t netplay_mdec_digest(void)
{
    return mdec_crc();
}

uint32_t netplay_aux_digest(void)
{
    Crc c = crc_begin();
    // The registers-only setting reaches this digest, and the baseline digest built on it, through
    // this call.
    crc_u32(&c, netplay_spu_digest());
    crc_u32(&c, mdec_crc());
    return crc_end(&c);
}

uint32_t netplay_spad_digest(void)
{
    const uint8_t *spad = memory_get_scratchpad_ptr();
    return spad ? crc32_compute(spad, PSX_SCRATCHPAD_SIZE) : 0;
}

uint32_t netplay_dma_digest(void)
{
    return dma_crc();
}

uint32_t netplay_sio_digest(void)
{
    uint32_t ends[SIO_SECTION_PARTS];
    // Each entry is the offset just past its part, so ends[3] is also the combined length of the
    // first four parts.
    sio_snapshot_section_ends(ends);
    size_t n;
    const uint8_t *p = section(&s_sio, sio_snapshot_bytes(), sio_snapshot_write, &n);
    if (!p)
        return 0;
    /* The pending-interrupt and rumble part is host-driven (rumble follows
    ** the player's pad), so the comparable digest leaves it out. */
    if (n == ends[SIO_SECTION_PARTS - 1] && n >= ends[3])
        return crc32_compute(p, ends[3]);
    // Reached when the part ends do not agree with the section size; the whole section is then
    // hashed, the host-driven part included.
    return crc32_compute(p, n);
}

void netplay_sio_digest_parts(uint32_t out[NETPLAY_SIO_DIGEST_PARTS])
{
    if (!out)
        return;
    memset(out, 0, NETPLAY_SIO_DIGEST_PARTS * sizeof out[0]);
    uint32_t ends[SIO_SECTION_PARTS];
    sio_snapshot_section_ends(ends);
    size_t n;
    const uint8_t *p = section(&s_sio, sio_snapshot_bytes(), sio_snapshot_write, &n);
    // With another size the offsets cannot be trusted to lie inside the buffer, so the outputs
    // stay at the zeros set above.
    if (!p || n != ends[SIO_SECTION_PARTS - 1])
        return;
    // Ends must strictly rise. Otherwise the unsigned subtraction below could wrap to a huge
    // length; together with the size check this keeps each part inside the section.
    for (uint32_t k = 1; k < SIO_SECTION_PARTS; k++)
        if (ends[k] <= ends[k - 1])
            return;
    uint32_t start = 0;
    // With ends of 10 and 30, part 0 covers bytes 0 to 9 and part 1 covers bytes 10 to 29.
    for (uint32_t k = 0; k < NETPLAY_SIO_DIGEST_PARTS; k++) {
        out[k] = crc32_compute(p + start, ends[k] - start);
        start = ends[k];
    }
}

uint32_t netplay_baseline_ext_digest(void)
{
    Crc c = crc_begin();
    // Each member adds exactly four bytes, 20 in all, and a missing one adds a zero word, so the
    // others keep their positions. CPU, main RAM and GPU state are not covered.
    crc_u32(&c, netplay_aux_digest());
    crc_u32(&c, cdrom_crc());
    crc_u32(&c, netplay_spad_digest());
    crc_u32(&c, dma_crc());
    crc_u32(&c, netplay_sio_digest());
    return crc_end(&c);
}

uint32_t netplay_master_digest(const CPUState *cpu)
{
    if (!cpu)
        return 0;
    // Covers just the core and the CD-ROM. A divergence confined to another device, such as the
    // SPU, shows only in that device's digest or in the baseline digest.
    Crc c = crc_begin();
    crc_u32(&c, netplay_core_digest(cpu));
    crc_u32(&c, cdrom_crc());
    return crc_end(&c);
}
