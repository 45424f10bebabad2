/* boot_state_save.cpp: writing a container: the sinks, the section framing
** with its optional zlib compression, and the sixteen sections in order.
** Owns: bs_write, the section writer, boot_state_save_to and the two
** buffer forms. Leaves to others: the device payloads (each device's size
** and write functions), the VRAM section (boot_state_vram.cpp) and the file
** form (boot_state_file.cpp).
**
** Write order: 1 CPU, 2 RAM, 3 scratchpad, 4 interrupts, 5 root counters,
** 6 cycle count, 7 GPU, 8 VRAM, 9 SPU, 10 SPU RAM, 11 CD-ROM, 12 DMA,
** 13 controller port, 15 MDEC, 16 instruction-cache tags, 14 dirty-RAM bitmap.
*/
#include "state/boot_state_internal.h"

#include "core/cycles.h"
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
#include "dispatch/overlay_manifest.h"
#include "gpu/gpu.h"
#include "state/section_io.h"

#include <zlib.h>

#include <stdlib.h>
#include <string.h>

// Capacity asked for first when a sink has none yet, either because it started empty or because
// its first allocation failed.
#define FIRST_GROWTH_BYTES (256u * 1024u)
// Keeps the doubling in grow from wrapping: a capacity that passed the test is below 2^62, so
// twice that still fits a 64-bit size.
#define GROWTH_LIMIT_BYTES (1ull << 62)
// Starting sizes only. A container that outgrows them makes grow double the buffer, so a low value
// costs extra copies and not correctness.
#define BUFFER_FIRST_BYTES (2u * 1024u * 1024u)
#define RAW_FIRST_BYTES (5u * 1024u * 1024u)

/* ---- sinks ------------------------------------------------------------- */

static int grow(bs_sink *sink, size_t need)
{
    size_t cap = sink->capacity_bytes;
    // Doubles until the need fits. From 0 with a need of 300000 bytes, the capacity goes to 262144
    // and then 524288.
    while (cap < need) {
        cap = cap == 0 ? FIRST_GROWTH_BYTES : cap * 2;
        if (cap >= GROWTH_LIMIT_BYTES)
            return 0;
    }
    // The result goes to a local first: when realloc fails the old block is still valid and still
    // owned by the sink, so the caller can free it.
    uint8_t *p = (uint8_t *)realloc(sink->data, cap);
    if (!p)
        return 0;
    sink->data = p;
    sink->capacity_bytes = cap;
    return 1;
}

// Appends to the open file when the sink has one, else to the growing memory buffer. 1 on success,
// 0 on failure; a failed memory append leaves used_bytes as it was.
int bs_write(bs_sink *sink, const void *bytes, size_t length_bytes)
{
    if (!sink)
        return 0;
    // Tested before the null check, so an empty section may come with a null payload, as SPU RAM
    // of size 0 can.
    if (length_bytes == 0)
        return 1;
    if (!bytes)
        return 0;
    if (sink->file) {
        safe_file_write(sink->file, bytes, length_bytes);
        return sink->file->error == 0;
    }
    // Without this the sum could wrap to a small need, pass the capacity test and let the memcpy
    // run past the buffer.
    if (length_bytes > SIZE_MAX - sink->used_bytes)
        return 0;
    size_t need = sink->used_bytes + length_bytes;
    if (need > sink->capacity_bytes && !grow(sink, need))
        return 0;
    memcpy(sink->data + sink->used_bytes, bytes, length_bytes);
    sink->used_bytes = need;
    return 1;
}

/* ---- sections ---------------------------------------------------------- */

static void put_u32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// Little-endian layout: id at byte 0, flag at 4 (0 plain, 1 compressed), 64-bit length at 8. The
// length counts the payload as stored, and the loader steps over it to reach the next section.
static int write_section_header(bs_sink *sink, uint32_t id, uint32_t flag, uint64_t length_bytes)
{
    uint8_t h[BOOT_STATE_SECTION_HEADER_BYTES];
    put_u32(h, id);
    put_u32(h + 4, flag);
    put_u32(h + 8, (uint32_t)length_bytes);
    put_u32(h + 12, (uint32_t)(length_bytes >> 32));
    return bs_write(sink, h, sizeof h);
}

/* The compressed form whenever compression works, even when it is not
** smaller; a failed allocation or compress2 falls back to the plain form. */
static int write_compressed(bs_sink *sink, uint32_t id, const void *payload, size_t length_bytes)
{
    // The worst-case size for this input, so compress2 cannot run out of room; the 4 extra bytes
    // hold the raw length ahead of the stream.
    uLongf bound = compressBound((uLong)length_bytes);
    uint8_t *packed = (uint8_t *)malloc((size_t)bound + 4);
    if (!packed)
        return -1;
    // The loader bounds this raw length before it inflates anything. The cast loses nothing
    // because the caller admits at most UINT32_MAX bytes.
    put_u32(packed, (uint32_t)length_bytes);
    // In and out: compress2 reads the room available here and leaves the stream's real size.
    uLongf stream_bytes = bound;
    if (compress2(packed + 4, &stream_bytes, (const Bytef *)payload, (uLong)length_bytes, 1) != Z_OK) {
        free(packed);
        return -1;
    }
    // The stored length includes the raw-length prefix: a 1000-byte stream is framed as 1004.
    int ok = write_section_header(sink, id, 1, (uint64_t)stream_bytes + 4) &&
             bs_write(sink, packed, (size_t)stream_bytes + 4);
    free(packed);
    return ok;
}

int boot_state_write_section(bs_sink *sink, uint32_t id, const void *payload, size_t length_bytes)
{
    if (!sink->raw && length_bytes >= BOOT_STATE_COMPRESS_MIN_BYTES && length_bytes <= UINT32_MAX) {
        // A negative result means nothing has reached the sink, so the plain form can still
        // follow. A 0 means the sink itself failed, perhaps after the header, and must not be
        // followed by a second copy.
        int r = write_compressed(sink, id, payload, length_bytes);
        if (r >= 0)
            return r;
    }
    return write_section_header(sink, id, 0, length_bytes) && bs_write(sink, payload, length_bytes);
}

/* A device section through its size and write functions. */
static int write_device_section(bs_sink *sink, uint32_t id, size_t length_bytes, void (*write_fn)(uint8_t *))
{
    // malloc(0) may return null, which would read as a failed allocation, so an empty section asks
    // for one byte.
    uint8_t *buf = (uint8_t *)malloc(length_bytes ? length_bytes : 1);
    if (!buf)
        return 0;
    write_fn(buf);
    int ok = boot_state_write_section(sink, id, buf, length_bytes);
    free(buf);
    return ok;
}

/* A section filled by one of the core's field writers. */
static int write_fields_section(bs_sink *sink, uint32_t id, int (*fields)(PstWriter *))
{
    // A first pass without a buffer, run only to learn the section's size; the second pass stores
    // the fields.
    PstWriter sizing = {NULL, NULL, 0};
    fields(&sizing);
    uint8_t buf[64];
    // A section that outgrows the stack buffer fails the save instead of overrunning it.
    if (sizing.size_bytes > sizeof buf)
        return 0;
    PstWriter w = {buf, buf + sizing.size_bytes, 0};
    return fields(&w) && boot_state_write_section(sink, id, buf, w.size_bytes);
}

// Stores 131 words in the order apply_cpu reads them: 32 general registers, pc, hi, lo, then 32
// each of cop0, GTE data and GTE control. boot_state_staged_pc also relies on pc being word 32, at
// byte 128.
static int write_cpu(bs_sink *sink, const CPUState *cpu)
{
    uint8_t buf[BS_CPU_BYTES];
    PstWriter w = {buf, buf + sizeof buf, 0};
    int ok = 1;
    for (int i = 0; i < 32; i++)
        ok &= pst_w_u32(&w, cpu->gpr[i]);
    ok &= pst_w_u32(&w, cpu->pc) & pst_w_u32(&w, cpu->hi) & pst_w_u32(&w, cpu->lo);
    for (int i = 0; i < 32; i++)
        ok &= pst_w_u32(&w, cpu->cop0[i]);
    for (int i = 0; i < 32; i++)
        ok &= pst_w_u32(&w, cpu->gte_data[i]);
    for (int i = 0; i < 32; i++)
        ok &= pst_w_u32(&w, cpu->gte_ctrl[i]);
    return ok && boot_state_write_section(sink, BS_ID_CPU, buf, sizeof buf);
}

static int write_cycles(bs_sink *sink)
{
    /* Pending guest time is folded in exactly as the core's batch flush
    ** does, so the saved count and the devices agree. */
    psx_cyc_batch_flush();
    uint8_t buf[8];
    PstWriter w = {buf, buf + sizeof buf, 0};
    return pst_w_u64(&w, psx_cycle_count) && boot_state_write_section(sink, BS_ID_CYCLES, buf, sizeof buf);
}

// Writes every bitmap word the core reports, though a load keeps only the first 16. The buffer is
// sized from the same count, so the loop fills it exactly.
static int write_dirty_bitmap(bs_sink *sink)
{
    uint32_t count = dirty_ram_get_bitmap_word_count();
    uint8_t *buf = (uint8_t *)malloc(count ? count * 4u : 1u);
    if (!buf)
        return 0;
    PstWriter w = {buf, buf + count * 4u, 0};
    for (uint32_t i = 0; i < count; i++)
        pst_w_u32(&w, dirty_ram_get_bitmap_word(i));
    int ok = boot_state_write_section(sink, BS_ID_DIRTY_RAM, buf, count * 4u);
    free(buf);
    return ok;
}

static int write_header(bs_sink *sink, uint32_t bios_checksum, uint32_t entry_pc)
{
    // The section count here tells the loader how many sections to walk, so it must change
    // together with the sections boot_state_save_to writes.
    const uint32_t words[9] = {BOOT_STATE_MAGIC,      BOOT_STATE_VERSION,      bios_checksum,
                               entry_pc,              OVERLAY_CODEGEN_HASH,    OVERLAY_ABI_VERSION,
                               OVERLAY_CODEGEN_VERSION, BOOT_STATE_SECTION_COUNT, 0};
    uint8_t h[BOOT_STATE_HEADER_BYTES];
    for (int i = 0; i < 9; i++)
        put_u32(h + 4 * i, words[i]);
    return bs_write(sink, h, sizeof h);
}

// Stops at the first failure and returns 0, leaving a partial container in the sink for the caller
// to discard.
int boot_state_save_to(bs_sink *sink, CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc)
{
    if (!sink || !cpu)
        return 0;
    const uint8_t *ram = memory_get_ram_ptr();
    const uint8_t *scratchpad = memory_get_scratchpad_ptr();
    const uint8_t *spu_ram = spu_get_ram_ptr();
    uint8_t icache[PSX_ICACHE_SECTION_BYTES];
    if (!ram || !scratchpad || (!spu_ram && spu_get_ram_bytes() != 0))
        return 0;
    /* The devices are brought to the count the container holds, so a load
    ** resumes them where this run has them, not where they were last served. */
    psx_devices_mmio_sync();
    // The || chain fixes the write order and skips everything after a failure. The loader stages
    // sections by id, so its own apply order does not depend on this one.
    if (!write_header(sink, bios_checksum, entry_pc) || !write_cpu(sink, cpu) ||
        !boot_state_write_section(sink, BS_ID_RAM, ram, PSX_RAM_SIZE) ||
        !boot_state_write_section(sink, BS_ID_SCRATCHPAD, scratchpad, PSX_SCRATCHPAD_SIZE) ||
        !write_fields_section(sink, BS_ID_INTERRUPTS, interrupts_save_section) ||
        !write_fields_section(sink, BS_ID_TIMERS, timers_save_section) || !write_cycles(sink) ||
        !write_device_section(sink, BS_ID_GPU, gpu_snapshot_bytes(), gpu_snapshot_write) ||
        !boot_state_write_vram(sink) ||
        !write_device_section(sink, BS_ID_SPU, spu_snapshot_bytes(), spu_snapshot_write) ||
        !boot_state_write_section(sink, BS_ID_SPU_RAM, spu_ram, spu_get_ram_bytes()) ||
        !write_device_section(sink, BS_ID_CDROM, cdrom_snapshot_bytes(), cdrom_snapshot_write) ||
        !write_device_section(sink, BS_ID_DMA, dma_snapshot_bytes(), dma_snapshot_write) ||
        !write_device_section(sink, BS_ID_SIO, sio_snapshot_bytes(), sio_snapshot_write) ||
        !write_device_section(sink, BS_ID_MDEC, mdec_snapshot_bytes(), mdec_snapshot_write))
        return 0;
    psx_icache_section_write(icache);
    return boot_state_write_section(sink, BS_ID_ICACHE, icache, sizeof icache) && write_dirty_bitmap(sink);
}

// On success the caller owns the buffer and releases it with free; on failure the outputs stay
// null and 0.
static int save_to_buffer(CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc, int raw, size_t first_bytes,
                          uint8_t **out_data, size_t *out_len)
{
    if (!out_data || !out_len)
        return 0;
    *out_data = NULL;
    *out_len = 0;
    bs_sink sink = {NULL, (uint8_t *)malloc(first_bytes), 0, first_bytes, raw};
    // A failed first allocation is not final: with capacity 0 the first write goes through grow,
    // where realloc on null allocates afresh.
    if (!sink.data)
        sink.capacity_bytes = 0;
    if (!boot_state_save_to(&sink, cpu, bios_checksum, entry_pc)) {
        free(sink.data);
        return 0;
    }
    *out_data = sink.data;
    *out_len = sink.used_bytes;
    return 1;
}

int boot_state_save_buffer(CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t **out_data,
                           size_t *out_len)
{
    return save_to_buffer(cpu, bios_checksum, entry_pc, 0, BUFFER_FIRST_BYTES, out_data, out_len);
}

// Raw sections stay plain. While VRAM dirty tracking is on, this save also refreshes the mirror
// and clears the dirty-row mask, so it changes what the next raw save copies.
int boot_state_save_buffer_raw(CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t **out_data,
                               size_t *out_len)
{
    return save_to_buffer(cpu, bios_checksum, entry_pc, 1, RAW_FIRST_BYTES, out_data, out_len);
}
