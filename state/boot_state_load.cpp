/* boot_state_load.cpp: loading a container in two phases.
** Owns: the staging between the phases and the order sections are applied.
**
**   prepare (phase 1)                          commit (phase 2)
**   header check ── reject line, 0             CPU, RAM, scratchpad, IRQ,
**   walk every section:                        counters, cycles, GPU, VRAM,
**     framing and length bounds                SPU, SPU RAM, CD-ROM, DMA,
**     raw length fits its id (before inflate)  port, MDEC, cache tags,
**     inflate (kept ids into staging,          dirty-RAM bitmap; then the
**       others checked and dropped)            overlay watch is reset
**     the id's size and device check           ── cannot fail
**   ids 1..15 all present
**
** Phase 1 reads the machine but changes none of it (the MDEC check reserves
** the buffers its commit fills), so a refused container leaves the machine
** byte for byte as it was. Phase 1 runs every device's own check, so
** phase 2 applies what phase 1 accepted and cannot meet a refusal. Staging holds at most one payload per id (a
** repeated id keeps its last copy); plain payloads are not copied, they
** point into the container, which must stay unchanged until the commit.
*/
#include "state/boot_state_internal.h"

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
#include "dispatch/kernel_bless.h"
#include "gpu/gpu.h"
#include "gpu/gte.h"

#include <zlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define DIRTY_WORDS_KEPT 16u
#define REQUIRED_IDS_MASK 0xFFFEu /* ids 1..15; 16 is optional */

typedef struct StagedSection {
    const uint8_t *payload; /* into the container, or into owned */
    uint32_t length_bytes;
    uint8_t *owned;         /* inflated bytes, freed with the staging */
} StagedSection;

static struct {
    int ready;
    uint8_t *container;     /* a file's bytes, owned */
    size_t container_bytes;
    StagedSection section[BS_ID_ICACHE + 1];
    uint32_t dirty_words;   /* section 14's word count, at most 16 kept */
    double started_ms, inflate_ms;
} s_staged;

static uint32_t get_u32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint64_t get_u64(const uint8_t *p)
{
    return (uint64_t)get_u32(p) | (uint64_t)get_u32(p + 4) << 32;
}

void boot_state_discard(void)
{
    for (StagedSection &s : s_staged.section)
        free(s.owned);
    free(s_staged.container);
    memset(&s_staged, 0, sizeof s_staged);
}

/* ---- phase 1 ----------------------------------------------------------- */

/* Whether a payload of this length can belong to a kept id: checked on the
** raw length before anything is inflated, and on plain payloads. */
static int length_fits(uint32_t id, uint64_t n)
{
    switch (id) {
    case BS_ID_CPU: return n == BS_CPU_BYTES;
    case BS_ID_RAM: return n == PSX_RAM_SIZE;
    case BS_ID_SCRATCHPAD: return n == PSX_SCRATCHPAD_SIZE;
    case BS_ID_INTERRUPTS: return n == 8 || n == PSX_INTERRUPTS_SECTION_BYTES;
    case BS_ID_TIMERS: return n == PSX_TIMERS_SECTION_BYTES;
    case BS_ID_CYCLES: return n == 8;
    case BS_ID_GPU: return n == gpu_snapshot_bytes();
    case BS_ID_VRAM: return n == BS_VRAM_BYTES;
    case BS_ID_SPU: return n == spu_snapshot_bytes();
    case BS_ID_SPU_RAM: return n == spu_get_ram_bytes();
    case BS_ID_CDROM: return n == cdrom_snapshot_bytes();
    case BS_ID_DMA: return n == dma_snapshot_bytes();
    case BS_ID_SIO: return n == sio_snapshot_bytes() || n + 16 == sio_snapshot_bytes();
    case BS_ID_DIRTY_RAM: return n % 4 == 0;
    case BS_ID_MDEC: return n <= MDEC_SNAPSHOT_MAX_BYTES;
    case BS_ID_ICACHE: return n == PSX_ICACHE_SECTION_BYTES;
    default: return 1;
    }
}

/* The device's own validation of a staged payload (the size was checked):
** every section a device reads in phase 2 has its check here, the same
** decoder its read runs, so phase 2 never meets a payload it refuses. */
static int payload_is_sound(uint32_t id, const uint8_t *p, uint32_t n)
{
    switch (id) {
    case BS_ID_INTERRUPTS: return interrupts_check_section(p, n);
    case BS_ID_TIMERS: return timers_check_section(p, n);
    case BS_ID_GPU: return gpu_snapshot_check(p, n);
    case BS_ID_SPU: return spu_snapshot_check(p, n);
    case BS_ID_CDROM: return cdrom_snapshot_check(p, n);
    case BS_ID_DMA: return dma_snapshot_check(p, n);
    case BS_ID_SIO: return sio_snapshot_check(p, n);
    case BS_ID_MDEC: return mdec_snapshot_check(p, n);
    default: return 1;
    }
}

/* Inflates a zlib stream that must give exactly raw_bytes (trailing input
** after the stream's end is ignored, as uncompress does). The first
** keep_bytes land in dst; the rest pass through a small scratch, so a
** section that is only checked costs no memory of its size. */
static int inflate_exact(const uint8_t *src, size_t src_bytes, uint32_t raw_bytes, uint8_t *dst,
                         uint32_t keep_bytes)
{
    static uint8_t scratch[16384];
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK)
        return 0;
    z.next_in = (Bytef *)src;
    z.avail_in = (uInt)src_bytes;
    uint64_t produced = 0;
    int ret = Z_OK;
    while (ret == Z_OK) {
        uint8_t *out = produced < keep_bytes ? dst + produced : scratch;
        uint64_t room = produced < keep_bytes ? keep_bytes - produced : sizeof scratch;
        z.next_out = out;
        z.avail_out = (uInt)room;
        ret = inflate(&z, Z_NO_FLUSH);
        produced += room - z.avail_out;
        if (produced > raw_bytes)
            ret = Z_DATA_ERROR;
        else if (ret == Z_BUF_ERROR && z.avail_out != 0)
            ret = Z_DATA_ERROR; /* the input ended inside the stream */
        else if (ret == Z_BUF_ERROR)
            ret = Z_OK;
    }
    inflateEnd(&z);
    return ret == Z_STREAM_END && produced == raw_bytes;
}

static int is_kept(uint32_t id)
{
    return id >= BS_ID_CPU && id <= BS_ID_ICACHE;
}

/* One compressed payload: its raw length bounded, then inflated into a new
** buffer (kept ids) or checked and dropped. */
static int inflate_section(uint32_t id, const uint8_t *payload, uint64_t length, StagedSection *out)
{
    if (length < 4)
        return 0;
    uint32_t raw = get_u32(payload);
    if (raw == 0 || raw > BOOT_STATE_MAX_BYTES)
        return 0;
    if (!is_kept(id))
        return inflate_exact(payload + 4, (size_t)length - 4, raw, NULL, 0);
    if (!length_fits(id, raw))
        return 0;
    uint32_t keep = id == BS_ID_DIRTY_RAM && raw > DIRTY_WORDS_KEPT * 4 ? DIRTY_WORDS_KEPT * 4 : raw;
    uint8_t *bytes = (uint8_t *)malloc(keep);
    if (!bytes || !inflate_exact(payload + 4, (size_t)length - 4, raw, bytes, keep)) {
        free(bytes);
        return 0;
    }
    out->owned = bytes;
    out->payload = bytes;
    out->length_bytes = raw;
    return 1;
}

/* Walks the sections after an accepted header; 1 when all are staged. */
static int walk_sections(const uint8_t *data, size_t len, uint32_t count)
{
    size_t pos = BOOT_STATE_HEADER_BYTES;
    uint32_t present = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (len - pos < BOOT_STATE_SECTION_HEADER_BYTES)
            return 0;
        uint32_t id = get_u32(data + pos), flag = get_u32(data + pos + 4);
        uint64_t length = get_u64(data + pos + 8);
        pos += BOOT_STATE_SECTION_HEADER_BYTES;
        if (length > BOOT_STATE_MAX_BYTES || length > len - pos)
            return 0;
        const uint8_t *payload = data + pos;
        pos += (size_t)length;

        StagedSection next = {payload, (uint32_t)length, NULL};
        if (flag == 1) {
            double t0 = boot_state_now_ms();
            int ok = inflate_section(id, payload, length, &next);
            s_staged.inflate_ms += boot_state_now_ms() - t0;
            if (!ok)
                return 0;
        } else if (flag != 0) {
            return 0;
        }
        if (is_kept(id)) {
            if (!length_fits(id, next.length_bytes) || !payload_is_sound(id, next.payload, next.length_bytes)) {
                free(next.owned);
                return 0;
            }
            free(s_staged.section[id].owned);
            s_staged.section[id] = next;
            if (id == BS_ID_DIRTY_RAM)
                s_staged.dirty_words = next.length_bytes / 4;
        }
        if (id <= BS_ID_LAST_KNOWN)
            present |= 1u << id;
    }
    return (present & REQUIRED_IDS_MASK) == REQUIRED_IDS_MASK;
}

static int prepare(const uint8_t *data, size_t len, uint32_t bios_checksum, uint32_t entry_pc)
{
    s_staged.started_ms = boot_state_now_ms();
    char reason[256];
    if (!boot_state_check_buffer(data, len, bios_checksum, entry_pc, reason, sizeof reason)) {
        fprintf(stderr, "boot_state: reject — %s\n", reason[0] ? reason : "unknown");
        return 0;
    }
    BootStateHeader h;
    boot_state_parse_header(data, len, &h);
    if (!walk_sections(data, len, h.section_count))
        return 0;
    s_staged.container_bytes = len;
    s_staged.ready = 1;
    return 1;
}

int boot_state_prepare_buffer(const uint8_t *data, size_t len, uint32_t bios_checksum, uint32_t entry_pc)
{
    boot_state_discard();
    if (prepare(data, len, bios_checksum, entry_pc))
        return 1;
    boot_state_discard();
    return 0;
}

/* A whole regular file into memory, with the reject lines of a load; null
** when there is nothing to load. */
static uint8_t *read_container_file(const char *path, size_t *len)
{
    uint64_t size = 0;
    int fd = path ? safe_file_open_read(path, SAFE_FILE_NO_CAP, 0, &size, NULL, 0) : SAFE_FILE_ERR_MISSING;
    if (fd == SAFE_FILE_ERR_NOT_REGULAR) {
        fprintf(stderr, "boot_state: reject — not a regular file %s\n", path);
        return NULL;
    }
    if (fd < 0) {
        fprintf(stderr, "boot_state: reject — missing %s\n", path ? path : "(null)");
        return NULL;
    }
    uint8_t *bytes = NULL;
    if (size < BOOT_STATE_HEADER_BYTES || size > BOOT_STATE_MAX_BYTES) {
        fprintf(stderr, "boot_state: reject — bad size %ld for %s\n", (long)size, path);
    } else {
        bytes = (uint8_t *)malloc((size_t)size);
        if (bytes && !safe_file_read_exact(fd, bytes, (size_t)size, 0)) {
            free(bytes);
            bytes = NULL;
        }
    }
    close(fd);
    *len = (size_t)size;
    return bytes;
}

int boot_state_prepare_file(const char *path, uint32_t bios_checksum, uint32_t entry_pc)
{
    boot_state_discard();
    size_t len = 0;
    uint8_t *bytes = read_container_file(path, &len);
    if (!bytes)
        return 0;
    s_staged.container = bytes;
    if (prepare(bytes, len, bios_checksum, entry_pc))
        return 1;
    boot_state_discard();
    return 0;
}

uint32_t boot_state_staged_pc(void)
{
    const StagedSection &cpu = s_staged.section[BS_ID_CPU];
    return s_staged.ready ? get_u32(cpu.payload + 32 * 4) : 0;
}

/* ---- phase 2 ----------------------------------------------------------- */

static void apply_cpu(CPUState *cpu, const uint8_t *p)
{
    for (int i = 0; i < 32; i++, p += 4)
        cpu->gpr[i] = get_u32(p);
    cpu->pc = get_u32(p);
    cpu->hi = get_u32(p + 4);
    cpu->lo = get_u32(p + 8);
    p += 12;
    for (int i = 0; i < 32; i++, p += 4)
        cpu->cop0[i] = get_u32(p);
    for (int i = 0; i < 32; i++, p += 4)
        cpu->gte_data[i] = get_u32(p);
    for (int i = 0; i < 32; i++, p += 4)
        cpu->gte_ctrl[i] = get_u32(p);
    gte_canonicalize_cpu_state(cpu);
}

static void apply_dirty_bitmap(const uint8_t *p, uint32_t count)
{
    uint32_t words[DIRTY_WORDS_KEPT];
    if (count > DIRTY_WORDS_KEPT)
        count = DIRTY_WORDS_KEPT;
    for (uint32_t i = 0; i < count; i++)
        words[i] = get_u32(p + 4 * i);
    dirty_ram_set_bitmap_words(words, count);
}

/* A device read that refuses bytes its check accepted in phase 1: this
** module's mistake, reported as a failed load rather than asserted, so no
** file can stop the process. The sections before it stay applied. */
static int refused_after_check(uint32_t id)
{
    fprintf(stderr, "boot_state: reject — section %u refused after its check\n", (unsigned)id);
    boot_state_discard();
    return 0;
}

int boot_state_commit(CPUState *cpu)
{
    if (!s_staged.ready || !cpu)
        return 0;
    const StagedSection *s = s_staged.section;
    double t = boot_state_now_ms();
    double ram_ms = 0, vram_ms = 0, spuram_ms = 0;

    apply_cpu(cpu, s[BS_ID_CPU].payload);
    double t0 = boot_state_now_ms();
    memcpy(memory_get_ram_ptr(), s[BS_ID_RAM].payload, PSX_RAM_SIZE);
    psx_kernel_bless_note_range(0, PSX_RAM_SIZE);
    ram_ms = boot_state_now_ms() - t0;
    memcpy(memory_get_scratchpad_ptr(), s[BS_ID_SCRATCHPAD].payload, PSX_SCRATCHPAD_SIZE);
    if (!interrupts_load_section(s[BS_ID_INTERRUPTS].payload, s[BS_ID_INTERRUPTS].length_bytes))
        return refused_after_check(BS_ID_INTERRUPTS);
    if (!timers_load_section(s[BS_ID_TIMERS].payload, s[BS_ID_TIMERS].length_bytes))
        return refused_after_check(BS_ID_TIMERS);
    psx_cycle_count = get_u64(s[BS_ID_CYCLES].payload);
    if (!gpu_snapshot_read(s[BS_ID_GPU].payload, s[BS_ID_GPU].length_bytes))
        return refused_after_check(BS_ID_GPU);
    t0 = boot_state_now_ms();
    boot_state_apply_vram(s[BS_ID_VRAM].payload);
    vram_ms = boot_state_now_ms() - t0;
    if (!spu_snapshot_read(s[BS_ID_SPU].payload, s[BS_ID_SPU].length_bytes))
        return refused_after_check(BS_ID_SPU);
    t0 = boot_state_now_ms();
    memcpy(spu_get_ram_ptr(), s[BS_ID_SPU_RAM].payload, s[BS_ID_SPU_RAM].length_bytes);
    spuram_ms = boot_state_now_ms() - t0;
    if (!cdrom_snapshot_read(s[BS_ID_CDROM].payload, s[BS_ID_CDROM].length_bytes))
        return refused_after_check(BS_ID_CDROM);
    if (!dma_snapshot_read(s[BS_ID_DMA].payload, s[BS_ID_DMA].length_bytes))
        return refused_after_check(BS_ID_DMA);
    if (!sio_snapshot_read(s[BS_ID_SIO].payload, s[BS_ID_SIO].length_bytes))
        return refused_after_check(BS_ID_SIO);
    if (!mdec_snapshot_read(s[BS_ID_MDEC].payload, s[BS_ID_MDEC].length_bytes))
        return refused_after_check(BS_ID_MDEC);
    if (s[BS_ID_ICACHE].payload && !psx_icache_section_read(s[BS_ID_ICACHE].payload, s[BS_ID_ICACHE].length_bytes))
        return refused_after_check(BS_ID_ICACHE);
    apply_dirty_bitmap(s[BS_ID_DIRTY_RAM].payload, s_staged.dirty_words);
    overlay_watch_invalidate_after_ram_restore();

    double end = boot_state_now_ms();
    double other_ms = end - t - ram_ms - vram_ms - spuram_ms;
    printf("savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
           "apply_other=%.1f total=%.1f ms (file=%zu)\n",
           s_staged.inflate_ms, ram_ms, vram_ms, spuram_ms, other_ms, end - s_staged.started_ms,
           s_staged.container_bytes);
    fflush(stdout);
    boot_state_discard();
    return 1;
}

int boot_state_load_buffer(const uint8_t *data, size_t len, uint32_t bios_checksum, uint32_t entry_pc,
                           CPUState *cpu)
{
    if (!cpu)
        return 0;
    return boot_state_prepare_buffer(data, len, bios_checksum, entry_pc) && boot_state_commit(cpu);
}

int boot_state_load(const char *path, uint32_t bios_checksum, uint32_t entry_pc, CPUState *cpu)
{
    if (!cpu)
        return 0;
    return boot_state_prepare_file(path, bios_checksum, entry_pc) && boot_state_commit(cpu);
}
