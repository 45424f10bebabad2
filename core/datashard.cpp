/* datashard.cpp: data shards, memoised guest calls.
** Owns: the recorder (per-byte read-first and written flags, first-read
** values, touched pages, the byte budget, the poison flag, the armed call),
** the in-memory shards in 64 buckets, their ".dss" files, the statistics.
** Leaves to others: where calls begin and end (psx_datashard_enter and
** psx_datashard_ret, called by nothing in this system), the bus hooks that
** feed the recorder (core/memory_init.cpp).
**
** A recording notes, per byte position (RAM 0..0x1FFFFF, scratchpad
** 0x200000..0x2003FF), whether the call read it before writing it (an input,
** with the value it had) and whether it wrote it (an output). When the call
** returns cleanly the inputs, outputs and result registers become a shard; a
** later call with the same key and arguments whose inputs still match memory
** is answered from it. Anything the shard cannot reproduce poisons the
** recording: device I/O, a store made by DMA, a guest thread switch, too
** many touched bytes, or a re-entry of the same call.
*/
#include "core/datashard.h"
#include "core/checksum.h"
#include "core/game_id.h"
#include "core/json_report.h"
#include "core/memory.h"
#include "core/safe_file.h"
#include "dispatch/dirty_ram.h"

#include <filesystem>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <system_error>

#define PAGE_SHIFT 12u
#define PAGE_BYTES (1u << PAGE_SHIFT)
// Rounds up because the scratchpad fills only the first 0x400 bytes of its page: (0x200400 +
// 0xFFF) >> 12 = 0x201, which is 513.
#define PAGE_COUNT ((PSX_DS_POSITIONS + PAGE_BYTES - 1u) >> PAGE_SHIFT) /* 513 */
// Cycles a replay credits between two interrupt checks, at most.
#define CREDIT_CHUNK 2048u
#define MMIO_CEILING 0x1FC00000u
// The 48 bytes are twelve words: magic, key, the cycle count in two halves, four range and byte
// counts, four arguments. With 19 result registers that makes 48 + 76 = 124, so a field added in
// write_shard_file must be added here too.
#define DS_FILE_HEADER_BYTES (48u + 4u * PSX_DS_RESULT_REGS) /* up to the read ranges */

static_assert(PAGE_COUNT == 513, "RAM pages plus the scratchpad's");
static_assert(DS_FILE_HEADER_BYTES == 124, "the read ranges start at offset 124");

// Indexes DsStats.poison, so CAUSE_COUNT has to stay last.
enum { CAUSE_MMIO, CAUSE_DMA, CAUSE_THREAD, CAUSE_BUDGET, CAUSE_STALE, CAUSE_COUNT };

typedef struct DsRange {
    uint32_t position;
    uint32_t length_bytes;
} DsRange;

// One remembered call. It owns its four arrays, which free_shard releases with it. The data arrays
// hold the bytes of their ranges back to back in range order, so neither the ranges nor the data
// can be reordered alone.
typedef struct DsShard {
    struct DsShard *next; /* bucket list, newest first */
    uint32_t key;
    uint32_t args[4];     /* R4-R7 at entry */
    // CRC-32 of read_data. It only goes into the file name; a replay compares the input bytes
    // themselves.
    uint32_t read_crc;
    uint32_t read_range_count, write_range_count;
    uint32_t read_bytes, written_bytes;
    DsRange *read_ranges, *write_ranges;
    uint8_t *read_data, *write_data;
    uint32_t result[PSX_DS_RESULT_REGS];
    uint64_t cycles;
    uint64_t replays;
} DsShard;

typedef struct DsStats {
    uint64_t enters, replays, captures_armed, captures_ok, captures_poisoned, verify_fail, bytes_replayed,
        cyc_credited;
    uint32_t last_key, last_poison_key;
    uint32_t poison[CAUSE_COUNT];
    uint32_t shards;
} DsStats;

// Set from the arming of a call until its matching return, even once the recording is poisoned;
// recording_live adds the poison test.
int g_ds_recording;

static int s_enabled;
// Empty means that shards are kept in memory only.
static char s_folder[4096];

/* Recorder. */
static uint8_t *s_read_first, *s_written, *s_first_value; /* PSX_DS_POSITIONS each */
// Touched pages in order of first touch, not of address. Each page is listed once, so the array
// cannot overflow.
static uint16_t s_pages[PAGE_COUNT];
static uint32_t s_page_count;
static uint8_t s_page_touched[PAGE_COUNT];
// Counts flags set, not distinct bytes: a byte first read and later written counts twice.
static uint32_t s_touched_bytes;
static int s_poisoned;
static CPUState *s_armed_cpu;
// Taken at entry. The stack pointer and return address identify the matching return, and the
// arguments are copied because the call may overwrite R4-R7 before the shard is built.
static uint32_t s_armed_key, s_armed_sp, s_armed_ra, s_armed_args[4];
static uint64_t s_armed_cycle;

static DsShard *s_buckets[PSX_DS_BUCKETS];
static uint32_t s_loaded_keys[PSX_DS_LOADED_KEYS];
static uint32_t s_loaded_key_count;
static DsStats s_st;

/* ---- Set-up ------------------------------------------------------------- */

void ds_init(const char *cache_root, const char *game_id)
{
    if (!cache_root || !game_id || !cache_root[0])
        return;
    char id[PSX_GAME_ID_PATH_CHARS + 1];
    psx_game_id_path_component(game_id, id);
    int n = snprintf(s_folder, sizeof s_folder, "%s/%s/datashards", cache_root, id);
    // snprintf returns the length without the terminator, so a result equal to the buffer size has
    // already been cut.
    if (n < 0 || (size_t)n >= sizeof s_folder)
        s_folder[0] = '\0'; /* too long: write nothing rather than a cut path */
}

const char *ds_shard_folder(void)
{
    return s_folder;
}

// Only psx_datashard_enter tests the flag. Switching it off stops replays and new recordings,
// while a recording under way still ends in psx_datashard_ret.
void ds_set_enabled(int flag)
{
    s_enabled = flag != 0;
}

// Also takes a half-built shard: build_shard starts from zeroed memory, and free accepts the null
// pointers of arrays not yet made.
static void free_shard(DsShard *s)
{
    free(s->read_ranges);
    free(s->write_ranges);
    free(s->read_data);
    free(s->write_data);
    free(s);
}

// Clears the flags of the touched pages only, which spares wiping both 2 MiB arrays for each call.
// This holds as long as every flag is set together with a touch of its page. s_first_value needs
// no clearing, since it is read only where s_read_first is set.
static void recorder_reset(void)
{
    for (uint32_t i = 0; i < s_page_count; i++) {
        uint32_t base = (uint32_t)s_pages[i] << PAGE_SHIFT;
        // The last page is short: base 0x200000 leaves 0x400 bytes, and a full 4096 would run past
        // the arrays.
        uint32_t len = base + PAGE_BYTES > PSX_DS_POSITIONS ? PSX_DS_POSITIONS - base : PAGE_BYTES;
        memset(s_read_first + base, 0, len);
        memset(s_written + base, 0, len);
        s_page_touched[s_pages[i]] = 0;
    }
    s_page_count = 0;
    s_touched_bytes = 0;
    s_poisoned = 0;
}

// Drops the shards in memory, the recording and the statistics, and leaves shards switched off.
// The recorder arrays stay allocated for the next use, and files already written stay on disk.
void ds_reset(void)
{
    if (s_read_first)
        recorder_reset();
    g_ds_recording = 0;
    s_enabled = 0;
    s_folder[0] = '\0';
    s_armed_cpu = NULL;
    for (uint32_t b = 0; b < PSX_DS_BUCKETS; b++) {
        while (s_buckets[b]) {
            DsShard *s = s_buckets[b];
            s_buckets[b] = s->next;
            free_shard(s);
        }
    }
    s_loaded_key_count = 0;
    memset(&s_st, 0, sizeof s_st);
}

// Writes the members without enclosing braces, for the caller to place inside an object.
int ds_stats_json(char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    int needed = snprintf(buffer, size,
                    "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
                    "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,\"bytes_replayed\":%llu,"
                    "\"cyc_credited\":%llu,\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\","
                    "\"poison_mmio\":%u,\"poison_dma\":%u,\"poison_thread\":%u,\"poison_budget\":%u,"
                    "\"poison_stale\":%u",
                    s_enabled, (unsigned long long)s_st.enters, (unsigned long long)s_st.replays,
                    (unsigned long long)s_st.captures_armed, (unsigned long long)s_st.captures_ok,
                    (unsigned long long)s_st.captures_poisoned, (unsigned long long)s_st.verify_fail, s_st.shards,
                    (unsigned long long)s_st.bytes_replayed, (unsigned long long)s_st.cyc_credited, g_ds_recording,
                    s_st.last_key, s_st.last_poison_key, s_st.poison[CAUSE_MMIO], s_st.poison[CAUSE_DMA],
                    s_st.poison[CAUSE_THREAD], s_st.poison[CAUSE_BUDGET], s_st.poison[CAUSE_STALE]);
    return json_report_length(needed, size);
}

uint32_t ds_shard_count_for_key(uint32_t key)
{
    uint32_t n = 0;
    // The same bucket choice as in psx_datashard_enter and psx_datashard_ret; the three must
    // agree. The low two bits are dropped and the mask needs a power of two: with 64 buckets, key
    // 0x80010104 shifts to 0x20004041 and lands in bucket 1.
    for (DsShard *s = s_buckets[(key >> 2) & (PSX_DS_BUCKETS - 1u)]; s; s = s->next)
        n += s->key == key;
    return n;
}

/* ---- Recorder hooks ----------------------------------------------------- */

static void poison(int cause)
{
    // The first cause wins, so a recording is counted under one cause however many follow.
    if (s_poisoned)
        return;
    s_poisoned = 1;
    s_st.captures_poisoned++;
    s_st.poison[cause]++;
    s_st.last_poison_key = s_armed_key;
}

static int recording_live(void)
{
    return g_ds_recording && !s_poisoned;
}

/* Byte position of a guest address, or -1 for I/O (poisons) and -2 for
** addresses the recorder ignores (BIOS ROM, cache control). */
static int32_t position_of(uint32_t address)
{
    // Dropping the top three bits folds the cached and uncached views of an address together:
    // 0x80001234 and 0xA0001234 both give 0x1234.
    uint32_t p = address & 0x1FFFFFFFu;
    // RAM repeats every 2 MiB through the first 8 MiB, so 0x00201234 is position 0x1234 as well.
    if (p < 0x00800000u)
        return (int32_t)(p & 0x1FFFFFu);
    if (p >= 0x1F800000u && p < 0x1F800400u)
        return (int32_t)(PSX_DS_SCRATCH_BASE + (p - 0x1F800000u));
    return p < MMIO_CEILING ? -1 : -2;
}

// Reads host memory directly, so looking at a byte leaves no note in the recorder.
static uint8_t current_byte(uint32_t pos)
{
    if (pos >= PSX_DS_SCRATCH_BASE)
        return memory_get_scratchpad_ptr()[pos - PSX_DS_SCRATCH_BASE];
    return memory_get_ram_ptr()[pos];
}

static void touch(uint32_t pos)
{
    uint32_t page = pos >> PAGE_SHIFT;
    if (!s_page_touched[page]) {
        s_page_touched[page] = 1;
        s_pages[s_page_count++] = (uint16_t)page;
    }
    // Exactly PSX_DS_BYTE_BUDGET flags still pass; the next one poisons.
    if (++s_touched_bytes > PSX_DS_BYTE_BUDGET)
        poison(CAUSE_BUDGET);
}

/* The positions of an access, or 0 when the access poisoned or is ignored. */
static int access_positions(uint32_t address, uint32_t width, uint32_t *first)
{
    int32_t pos = position_of(address);
    if (pos == -1) {
        poison(CAUSE_MMIO);
        return 0;
    }
    if (pos < 0)
        return 0;
    *first = (uint32_t)pos;
    return 1;
}

// Marks as inputs those bytes the call has not written itself. After a byte store to address 1, a
// word read at address 0 makes bytes 0, 2 and 3 inputs, while byte 1 is the call's own output. The
// value is taken at the first read, before a later store can replace it.
void ds_note_read(uint32_t address, uint32_t width)
{
    uint32_t first;
    if (!recording_live() || !access_positions(address, width, &first))
        return;
    // The loop also ends when touch runs over the budget halfway through an access.
    for (uint32_t i = 0; i < width && !s_poisoned; i++) {
        uint32_t pos = first + i;
        // The range test covers an access whose last bytes reach past the end of the scratchpad.
        if (pos >= PSX_DS_POSITIONS || s_written[pos] || s_read_first[pos])
            continue;
        s_read_first[pos] = 1;
        s_first_value[pos] = current_byte(pos);
        touch(pos);
    }
}

void ds_note_write(uint32_t address, uint32_t width)
{
    uint32_t first;
    if (!recording_live() || !access_positions(address, width, &first))
        return;
    for (uint32_t i = 0; i < width && !s_poisoned; i++) {
        uint32_t pos = first + i;
        if (pos >= PSX_DS_POSITIONS || s_written[pos])
            continue;
        // A byte read earlier keeps its read-first flag, so it can be both an input and an output.
        // No value is stored here: build_shard takes the final one from memory at the return.
        s_written[pos] = 1;
        touch(pos);
    }
}

void ds_note_dma_write(void)
{
    if (recording_live())
        poison(CAUSE_DMA);
}

void ds_note_thread_switch(void)
{
    if (recording_live())
        poison(CAUSE_THREAD);
}

void ds_note_mmio(void)
{
    if (recording_live())
        poison(CAUSE_MMIO);
}

/* ---- Replay ------------------------------------------------------------- */

static int read_ranges_match(const DsShard *s)
{
    // Runs on across range boundaries, as the data has no separators. A shard without inputs
    // matches at once.
    const uint8_t *data = s->read_data;
    for (uint32_t r = 0; r < s->read_range_count; r++) {
        const DsRange *range = &s->read_ranges[r];
        for (uint32_t i = 0; i < range->length_bytes; i++)
            if (current_byte(range->position + i) != *data++)
                return 0;
    }
    return 1;
}

// Undoes the register order build_shard stores: R1-R15, R24, R25, HI, LO, 19 in all. Change both
// together. R16-R23 and R26-R31 are left as the caller has them, so the stack pointer and return
// address stay valid.
static void load_result(CPUState *cpu, const uint32_t *result)
{
    for (uint32_t r = 1; r <= 15; r++)
        cpu->gpr[r] = result[r - 1];
    cpu->gpr[24] = result[15];
    cpu->gpr[25] = result[16];
    cpu->hi = result[17];
    cpu->lo = result[18];
}

// Puts the recorded call's effects in place: memory first, then registers, then time. An interrupt
// taken while the cycles are credited therefore sees the call as finished.
static void replay(CPUState *cpu, DsShard *s)
{
    s_st.replays++;
    s->replays++;
    const uint8_t *data = s->write_data;
    for (uint32_t r = 0; r < s->write_range_count; r++) {
        const DsRange *range = &s->write_ranges[r];
        int is_ram = range->position < PSX_DS_SCRATCH_BASE;
        for (uint32_t i = 0; i < range->length_bytes; i++) {
            uint32_t pos = range->position + i;
            // A RAM position 0x1234 becomes 0x80001234, and scratchpad position 0x200010 becomes
            // 0x1F800010.
            uint32_t address = is_ram ? 0x80000000u | pos : 0x1F800000u + (pos - PSX_DS_SCRATCH_BASE);
            psx_write_byte(address, *data++);
        }
        if (is_ram)
            dirty_ram_mark_executable_range(range->position, range->length_bytes);
    }
    load_result(cpu, s->result);
    s_st.bytes_replayed += s->written_bytes;
    // Kept in a local so that the final pc does not depend on what the interrupt checks do to R31.
    uint32_t ra = cpu->gpr[31];
    // Credited in pieces so that interrupts are checked along the way rather than once at the end:
    // 5000 cycles go as 2048, 2048 and 904.
    for (uint64_t left = s->cycles; left > 0;) {
        uint32_t chunk = left > CREDIT_CHUNK ? CREDIT_CHUNK : (uint32_t)left;
        psx_advance_cycles(chunk);
        psx_check_interrupts_at(cpu, ra);
        left -= chunk;
    }
    s_st.cyc_credited += s->cycles;
    cpu->pc = ra;
}

static void remember_key(uint32_t key)
{
    // Each key is kept once; when the table is full, further keys are dropped.
    for (uint32_t i = 0; i < s_loaded_key_count; i++)
        if (s_loaded_keys[i] == key)
            return;
    if (s_loaded_key_count < PSX_DS_LOADED_KEYS)
        s_loaded_keys[s_loaded_key_count++] = key;
}

// All three arrays or none, so testing s_read_first alone tells whether the recorder exists.
// calloc matters here: recorder_reset clears only touched pages and relies on the rest being zero
// from the start.
static int recorder_allocate(void)
{
    if (s_read_first)
        return 1;
    s_read_first = (uint8_t *)calloc(PSX_DS_POSITIONS, 1);
    s_written = (uint8_t *)calloc(PSX_DS_POSITIONS, 1);
    s_first_value = (uint8_t *)calloc(PSX_DS_POSITIONS, 1);
    if (s_read_first && s_written && s_first_value)
        return 1;
    free(s_read_first);
    free(s_written);
    free(s_first_value);
    s_read_first = s_written = s_first_value = NULL;
    return 0;
}

// Returns 1 when a shard has answered the call, with results loaded and pc at the return address,
// so the body must not run. Returns 0 when the body has to run, whether or not it is being
// recorded.
int psx_datashard_enter(CPUState *cpu, uint32_t key)
{
    if (!s_enabled)
        return 0;
    s_st.enters++;
    s_st.last_key = key;
    if (g_ds_recording) {
        // What the inner call reads and writes belongs to the outer recording, so it is neither
        // looked up nor recorded by itself.
        if (key != s_armed_key && cpu == s_armed_cpu)
            return 0; /* a nested call inside the recorded one */
        // The same key again, or another CPU state, means the armed call did not return as
        // expected. Poisoning it first also keeps the stores of a replay below out of the old
        // recording.
        poison(CAUSE_STALE);
    }
    remember_key(key);

    // Several shards may share key and arguments and differ in their inputs, so a mismatch goes on
    // to the next one. verify_fail thus counts shards rejected, not calls.
    for (DsShard *s = s_buckets[(key >> 2) & (PSX_DS_BUCKETS - 1u)]; s; s = s->next) {
        if (s->key != key || memcmp(s->args, &cpu->gpr[4], sizeof s->args) != 0)
            continue;
        if (!read_ranges_match(s)) {
            s_st.verify_fail++;
            continue;
        }
        replay(cpu, s);
        return 1;
    }

    if (!recorder_allocate())
        return 0;
    recorder_reset();
    s_armed_cpu = cpu;
    s_armed_key = key;
    s_armed_sp = cpu->gpr[29];
    s_armed_ra = cpu->gpr[31];
    memcpy(s_armed_args, &cpu->gpr[4], sizeof s_armed_args);
    // The open batch holds cycles charged but not yet added to the count. build_shard uses the
    // same sum: entry at 1000 + 40 and return at 1500 + 10 give 470 cycles.
    s_armed_cycle = psx_cycle_count + g_psx_cyc_batch;
    s_st.captures_armed++;
    // Set last, once the flags are clear and the armed call is complete.
    g_ds_recording = 1;
    return 0;
}

/* ---- Building a shard --------------------------------------------------- */

/* Maximal runs of flagged positions over the touched pages in list order; a
** run continues into the next listed page only when that page follows. */
static uint32_t collect_ranges(const uint8_t *flags, DsRange *out, uint32_t *total_bytes)
{
    // build_shard calls this twice, first with a null out to learn how many ranges to allocate,
    // then to fill them. Flags and page list must not change in between. List order can split a
    // run: bytes 0x4FFF and 0x5000 form one range if page 4 was touched before page 5, and two if
    // after.
    uint32_t n = 0;
    uint32_t run_end = 0; /* position after the open run; 0 = none (position 0 never follows one) */
    *total_bytes = 0;
    for (uint32_t i = 0; i < s_page_count; i++) {
        uint32_t base = (uint32_t)s_pages[i] << PAGE_SHIFT;
        uint32_t end = base + PAGE_BYTES > PSX_DS_POSITIONS ? PSX_DS_POSITIONS : base + PAGE_BYTES;
        for (uint32_t pos = base; pos < end; pos++) {
            if (!flags[pos])
                continue;
            // The count test matters for a first flagged byte at position 0: run_end is 0 as well,
            // and without the test the code would extend a range that does not exist.
            if (n > 0 && run_end == pos) {
                if (out)
                    out[n - 1].length_bytes++;
            } else {
                if (out) {
                    out[n].position = pos;
                    out[n].length_bytes = 1;
                }
                n++;
            }
            run_end = pos + 1;
            (*total_bytes)++;
        }
    }
    return n;
}

static uint8_t *gather(const DsRange *ranges, uint32_t count, uint32_t total, const uint8_t *source_values)
{
    // At least one byte is requested, so a null result means failure and not an empty set.
    uint8_t *data = (uint8_t *)malloc(total ? total : 1);
    if (!data)
        return NULL;
    uint8_t *p = data;
    for (uint32_t r = 0; r < count; r++)
        for (uint32_t i = 0; i < ranges[r].length_bytes; i++) {
            uint32_t pos = ranges[r].position + i;
            *p++ = source_values ? source_values[pos] : current_byte(pos);
        }
    return data;
}

static uint8_t *put_u32(uint8_t *p, uint32_t v)
{
    // Low byte first whatever the host's order: 0x12345678 is stored as 78 56 34 12.
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
    return p + 4;
}

// All position and length pairs come first, then the bytes of all ranges together. Returns the
// place after them.
static uint8_t *put_ranges(uint8_t *p, const DsRange *ranges, uint32_t count, const uint8_t *data, uint32_t bytes)
{
    for (uint32_t r = 0; r < count; r++) {
        p = put_u32(p, ranges[r].position);
        p = put_u32(p, ranges[r].length_bytes);
    }
    if (bytes)
        memcpy(p, data, bytes);
    return p + bytes;
}

/* A file that cannot be made is skipped: the shard stays in memory. The
** file appears whole or not at all. */
static void write_shard_file(const DsShard *s)
{
    if (!s_folder[0])
        return;
    // The error code form keeps a failed directory from throwing.
    std::error_code ec;
    std::filesystem::create_directories(s_folder, ec);
    // Large enough for the longest folder: 4095 characters plus 22 for the slash, both numbers and
    // the extension, and the terminator.
    char path[4200];
    snprintf(path, sizeof path, "%s/%08X_%08X.dss", s_folder, s->key, s->read_crc);
    // Must equal what the puts below write, as they check no bounds. Two read ranges of 12 bytes
    // in all and one write range of 4 give 124 + 24 + 16 = 164.
    size_t length_bytes = DS_FILE_HEADER_BYTES + 8u * ((size_t)s->read_range_count + s->write_range_count) +
                          s->read_bytes + s->written_bytes;
    uint8_t *file = (uint8_t *)malloc(length_bytes);
    if (!file)
        return;
    uint8_t *p = file;
    p = put_u32(p, PSX_DS_FILE_MAGIC);
    p = put_u32(p, s->key);
    p = put_u32(p, (uint32_t)s->cycles);
    p = put_u32(p, (uint32_t)(s->cycles >> 32));
    p = put_u32(p, s->read_range_count);
    p = put_u32(p, s->write_range_count);
    p = put_u32(p, s->read_bytes);
    p = put_u32(p, s->written_bytes);
    for (int i = 0; i < 4; i++)
        p = put_u32(p, s->args[i]);
    for (uint32_t i = 0; i < PSX_DS_RESULT_REGS; i++)
        p = put_u32(p, s->result[i]);
    p = put_ranges(p, s->read_ranges, s->read_range_count, s->read_data, s->read_bytes);
    put_ranges(p, s->write_ranges, s->write_range_count, s->write_data, s->written_bytes);
    safe_file_write_atomic(path, file, length_bytes, 0);
    free(file);
}

// Must run at the return, before recorder_reset: outputs and result registers are taken as they
// stand now. Returns null when memory runs out, and the call then simply goes unremembered.
static DsShard *build_shard(CPUState *cpu)
{
    DsShard *s = (DsShard *)calloc(1, sizeof *s);
    if (!s)
        return NULL;
    uint32_t nr = collect_ranges(s_read_first, NULL, &s->read_bytes);
    uint32_t nw = collect_ranges(s_written, NULL, &s->written_bytes);
    s->read_ranges = (DsRange *)calloc(nr ? nr : 1, sizeof(DsRange));
    s->write_ranges = (DsRange *)calloc(nw ? nw : 1, sizeof(DsRange));
    if (!s->read_ranges || !s->write_ranges) {
        free_shard(s);
        return NULL;
    }
    s->read_range_count = collect_ranges(s_read_first, s->read_ranges, &s->read_bytes);
    s->write_range_count = collect_ranges(s_written, s->write_ranges, &s->written_bytes);
    // Inputs come from the values saved at first read, because the call may have overwritten them
    // since; outputs come from memory.
    s->read_data = gather(s->read_ranges, s->read_range_count, s->read_bytes, s_first_value);
    s->write_data = gather(s->write_ranges, s->write_range_count, s->written_bytes, NULL);
    if (!s->read_data || !s->write_data) {
        free_shard(s);
        return NULL;
    }
    s->key = s_armed_key;
    memcpy(s->args, s_armed_args, sizeof s->args);
    s->read_crc = crc32_compute(s->read_data, s->read_bytes);
    for (uint32_t r = 1; r <= 15; r++)
        s->result[r - 1] = cpu->gpr[r];
    s->result[15] = cpu->gpr[24];
    s->result[16] = cpu->gpr[25];
    s->result[17] = cpu->hi;
    s->result[18] = cpu->lo;
    s->cycles = psx_cycle_count + g_psx_cyc_batch - s_armed_cycle;
    return s;
}

void psx_datashard_ret(CPUState *cpu)
{
    // Returns of nested calls come through here too. They differ in stack pointer or return
    // address and leave the recording armed.
    if (!g_ds_recording || cpu != s_armed_cpu || cpu->gpr[29] != s_armed_sp || cpu->gpr[31] != s_armed_ra)
        return;
    g_ds_recording = 0;
    if (!s_poisoned) {
        DsShard *s = build_shard(cpu);
        if (s) {
            s_st.captures_ok++;
            s_st.shards++;
            uint32_t b = (s->key >> 2) & (PSX_DS_BUCKETS - 1u);
            // Newest first, so the lookup tries the latest recording before older ones. From here
            // the bucket owns the shard.
            s->next = s_buckets[b];
            s_buckets[b] = s;
            write_shard_file(s);
        }
    }
    recorder_reset();
}
