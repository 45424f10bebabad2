/* overlay_capture.cpp: when overlay evidence is captured.
** Owns: the capture switches, the DMA block list, snapshots of RAM and the
** evidence bitmaps, the preserve writer thread and its queue, and the final
** capture at shutdown.
** Leaves to others: the file text and commit (overlay_capture_store.cpp), the
** periodic capture (overlay_autocapture.cpp), the evidence itself
** (interpreter.cpp, dirty_ram_dispatch.cpp).
** A DMA that overwrites executed code ends an evidence epoch: the old code is
** copied here on the emulation thread, written on the writer thread, and its
** bits are cleared so the incoming code starts with none.
**
** Preserve queue (guarded by s_sync->mutex):
**   1. at most OVERLAY_CAPTURE_PRESERVE_QUEUE_MAX snapshots wait; queueing
**      into a full queue frees the oldest with an error line, so a disk that
**      refuses every write never grows memory without limit;
**   2. the snapshot being written is owned by the writer, outside the queue.
*/
#include "core/checksum.h"
#include "core/memory.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/dma_dirty_hooks.h"
#include "dispatch/fntrace.h"
#include "dispatch/interp_decoded.h"
#include "dispatch/overlay_capture.h"
#include "dispatch/overlay_capture_internal.h"
#include "dispatch/overlay_loader_status.h"
#include "dispatch/capture_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define DEFAULT_CAPTURE_PATH "overlay_captures.json"
// Failed writes a snapshot may have in total before it is dropped, applied only while the writer
// drains for shutdown; without a stop request it is requeued however often it fails.
#define WRITER_SHUTDOWN_RETRIES 5u

typedef struct DmaBlock {
    uint32_t address; /* as the DMA channel reported it */
    // Never 0: overlay_capture_on_dma turns empty transfers away before it stores a block.
    uint32_t length_bytes;
    // Heap copy owned by the block, freed when a newer transfer at the same address replaces it or
    // at reset.
    uint8_t *bytes;
    uint32_t flag;
} DmaBlock;

// Empty until a path is accepted; capture_path_get then answers with the default name, so readers
// never see an empty path.
static char s_capture_path[OVERLAY_CAPTURE_PATH_LIMIT_BYTES];
static int s_enabled;
// Set by the first DMA that overlay_capture_on_dma accepts after the game has started, cleared
// only by reset. Until then before_dma and write_json do nothing.
static int s_active;
static DmaBlock s_blocks[OVERLAY_CAPTURE_MAX_BLOCKS];
// Blocks fill the table from the front and none is removed singly, so entries 0 to s_block_count -
// 1 are the valid ones.
static uint32_t s_block_count;
static std::atomic<uint32_t> s_snapshot_seq;

/* Never destroyed: a writer still waiting when the process exits must not
** find its mutex and condition gone. */
struct PreserveSync {
    std::mutex mutex;
    std::condition_variable wake;
};
static PreserveSync *const s_sync = new PreserveSync;

static struct {
    CaptureSnapshot *head, *tail;
    uint32_t queued;
    // 1 while the writer has a popped snapshot in hand, so that overlay_capture_preserve_pending
    // still counts it.
    int writing;  /* (2) */
    int stop;     /* drain, then end */
    int discard;  /* end now, dropping the queue */
    CaptureThread *thread;
} s_pw;

const char *capture_path_get(void)
{
    return s_capture_path[0] ? s_capture_path : DEFAULT_CAPTURE_PATH;
}

uint32_t capture_next_sequence(void)
{
    // fetch_add returns the old value, so the first number after start or reset is 1.
    return s_snapshot_seq.fetch_add(1) + 1;
}

/* ---- Evidence and snapshots ------------------------------------------------ */

static int page_has_executed_word(const uint32_t *exec_bitmap, uint32_t page)
{
    // The bitmap has one bit per 4-byte RAM word, so 32 bitmap words cover 32 * 32 * 4 = 4096
    // bytes, one page.
    for (uint32_t w = page * 32u; w < page * 32u + 32u; w++)
        if (exec_bitmap[w])
            return 1;
    return 0;
}

// Marks the pages with executed code in [lo, hi), widened by one page on each side. For lo 0x10000
// and hi 0x11000 the range is page 16, so pages 15 to 17 are tested.
static void executed_pages_from(const uint32_t *exec_bitmap, uint32_t lo, uint32_t hi,
                                uint32_t page_bitmap[PSX_PAGE_BITMAP_WORDS])
{
    memset(page_bitmap, 0, PSX_PAGE_BITMAP_WORDS * sizeof(uint32_t));
    // An empty range must leave here with a clear bitmap: with hi at 0, hi - 1 below would wrap to
    // the highest address.
    if (lo >= hi)
        return;
    uint32_t first = lo / CAPTURE_PAGE_BYTES, last = (hi - 1) / CAPTURE_PAGE_BYTES;
    if (first > 0)
        first--;
    if (last < CAPTURE_PAGES - 1)
        last++;
    for (uint32_t page = first; page <= last && page < CAPTURE_PAGES; page++)
        if (page_has_executed_word(exec_bitmap, page))
            page_bitmap[page >> 5] |= 1u << (page & 31u);
}

void capture_executed_pages(uint32_t lo, uint32_t hi, uint32_t page_bitmap[PSX_PAGE_BITMAP_WORDS])
{
    executed_pages_from(g_dirty_ram_exec_pc_bitmap, lo, hi, page_bitmap);
}

CaptureSnapshot *capture_snapshot_make(uint32_t lo, uint32_t hi)
{
    // Zeroed so that a failed allocation below can go through capture_snapshot_free, which then
    // frees null pointers harmlessly.
    CaptureSnapshot *s = (CaptureSnapshot *)calloc(1, sizeof *s);
    if (!s)
        return nullptr;
    s->ram = (uint8_t *)malloc(CAPTURE_RAM_BYTES);
    s->dispatch_bitmap = (uint32_t *)malloc(sizeof g_dirty_ram_dispatch_pc_bitmap);
    s->exec_bitmap = (uint32_t *)malloc(sizeof g_dirty_ram_exec_pc_bitmap);
    if (!s->ram || !s->dispatch_bitmap || !s->exec_bitmap) {
        capture_snapshot_free(s);
        return nullptr;
    }
    memcpy(s->ram, memory_get_ram_ptr(), CAPTURE_RAM_BYTES);
    memcpy(s->dispatch_bitmap, g_dirty_ram_dispatch_pc_bitmap, sizeof g_dirty_ram_dispatch_pc_bitmap);
    memcpy(s->exec_bitmap, g_dirty_ram_exec_pc_bitmap, sizeof g_dirty_ram_exec_pc_bitmap);
    // Reads the copied bitmap, not the live one, so the page list agrees with the evidence stored
    // beside it.
    executed_pages_from(s->exec_bitmap, lo, hi, s->page_bitmap);
    s->page_words = PSX_PAGE_BITMAP_WORDS;
    // Taken last, so a failed allocation uses up no sequence number.
    s->sequence = capture_next_sequence();
    return s;
}

void capture_snapshot_free(CaptureSnapshot *snapshot)
{
    if (!snapshot)
        return;
    free(snapshot->ram);
    free(snapshot->dispatch_bitmap);
    free(snapshot->exec_bitmap);
    free(snapshot);
}

// The signature returned is also the success flag: the writer takes 0 as a failed write and keeps
// the snapshot for another try.
uint64_t capture_snapshot_commit(CaptureSnapshot *s, const char *reason)
{
    s->signature =
        capture_write_and_commit(s->page_bitmap, s->exec_bitmap, s->dispatch_bitmap, s->ram, reason, s->sequence);
    return s->signature;
}

/* ---- Preserve writer ------------------------------------------------------- */

static void queue_push_locked(CaptureSnapshot *s)
{
    if (s_pw.queued >= OVERLAY_CAPTURE_PRESERVE_QUEUE_MAX) { /* keeps (1) */
        CaptureSnapshot *oldest = s_pw.head;
        s_pw.head = oldest->next;
        if (!s_pw.head)
            s_pw.tail = nullptr;
        s_pw.queued--;
        fprintf(stderr, "korvane: ERROR: overlay preserve queue full; dropped outgoing snapshot %u\n",
                oldest->sequence);
        capture_snapshot_free(oldest);
    }
    s->next = nullptr;
    if (s_pw.tail)
        s_pw.tail->next = s;
    else
        s_pw.head = s;
    s_pw.tail = s;
    s_pw.queued++;
}

static CaptureSnapshot *queue_pop_locked(void)
{
    CaptureSnapshot *s = s_pw.head;
    if (s) {
        s_pw.head = s->next;
        if (!s_pw.head)
            s_pw.tail = nullptr;
        s->next = nullptr;
        s_pw.queued--;
    }
    return s;
}

static void preserve_writer_main(void *)
{
    std::unique_lock<std::mutex> lock(s_sync->mutex);
    for (;;) {
        // A stop request wakes the writer but does not end it while snapshots wait: the test below
        // leaves only on discard or an empty queue, which is how the queue gets drained.
        s_sync->wake.wait(lock, [] { return s_pw.head || s_pw.stop || s_pw.discard; });
        if (s_pw.discard || !s_pw.head)
            break;
        CaptureSnapshot *s = queue_pop_locked();
        s_pw.writing = 1;
        // The write runs without the mutex, so the emulation thread can queue further snapshots
        // meanwhile instead of waiting for the disk.
        lock.unlock();
        uint64_t signature = capture_snapshot_commit(s, "preserve-outgoing");
        lock.lock();
        s_pw.writing = 0;
        if (signature) {
            capture_snapshot_free(s);
            continue;
        }
        s->retries++;
        // Retries from before the stop request count as well, so a snapshot that had already
        // failed five times is dropped at its next failure.
        if (s_pw.stop && s->retries >= WRITER_SHUTDOWN_RETRIES) {
            fprintf(stderr,
                    "korvane: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n");
            capture_snapshot_free(s);
            continue;
        }
        queue_push_locked(s);
        // Pauses are 100, 200 and 300 ms after the first three failures, then 1000 ms. Only
        // discard cuts a pause short; a new snapshot or a stop request waits it out, so a failing
        // disk is not hammered.
        auto pause = std::chrono::milliseconds(s->retries >= 4 ? 1000 : 100 * s->retries);
        s_sync->wake.wait_for(lock, pause, [] { return s_pw.discard != 0; });
    }
    while (CaptureSnapshot *s = queue_pop_locked())
        capture_snapshot_free(s);
}

// Safe to call repeatedly: an existing thread is kept. Returns 0 when the thread could not be
// created, and callers then write synchronously or give up the snapshot.
static int preserve_writer_start(void)
{
    std::lock_guard<std::mutex> lock(s_sync->mutex);
    if (!s_pw.thread) {
        s_pw.stop = s_pw.discard = 0;
        s_pw.thread = capture_thread_create(preserve_writer_main, "overlay-preserve-write", nullptr);
    }
    return s_pw.thread != nullptr;
}

/* Ends the writer: drain the queue first, or drop it. */
static void preserve_writer_end(int drop_queue)
{
    CaptureThread *thread;
    {
        std::lock_guard<std::mutex> lock(s_sync->mutex);
        thread = s_pw.thread;
        // With the handle gone, capture_preserve_enqueue refuses new snapshots from here on, so
        // the drain has an end.
        s_pw.thread = nullptr;
        if (drop_queue)
            s_pw.discard = 1;
        else
            s_pw.stop = 1;
    }
    s_sync->wake.notify_all();
    capture_thread_wait(thread);
    std::lock_guard<std::mutex> lock(s_sync->mutex);
    while (CaptureSnapshot *s = queue_pop_locked())
        capture_snapshot_free(s);
    // Cleared only after the wait: if the flags were reset earlier, the writer could miss the
    // request and go back to sleep. Clearing them lets a later preserve_writer_start begin afresh.
    s_pw.stop = s_pw.discard = 0;
}

// On 1 the queue owns the snapshot; on 0 the caller still does and must free it.
int capture_preserve_enqueue(CaptureSnapshot *snapshot)
{
    {
        std::lock_guard<std::mutex> lock(s_sync->mutex);
        if (!s_pw.thread || s_pw.stop || s_pw.discard)
            return 0;
        queue_push_locked(snapshot);
    }
    s_sync->wake.notify_one();
    return 1;
}

uint32_t overlay_capture_preserve_pending(void)
{
    std::lock_guard<std::mutex> lock(s_sync->mutex);
    return s_pw.queued + (uint32_t)s_pw.writing;
}

/* ---- Set-up ------------------------------------------------------------------ */

int overlay_capture_set_path(const char *path)
{
    if (!path || !*path)
        path = DEFAULT_CAPTURE_PATH;
    size_t n = strlen(path);
    // The limit includes the terminator. A path that is too long leaves the previous one in force.
    if (n >= OVERLAY_CAPTURE_PATH_LIMIT_BYTES) {
        fprintf(stderr, "korvane: overlay capture path is too long (%zu bytes)\n", n);
        return 0;
    }
    memcpy(s_capture_path, path, n + 1);
    preserve_writer_start();
    return 1;
}

const char *overlay_capture_path(void)
{
    return capture_path_get();
}

static void set_path_in_folder(const char *folder)
{
    // Larger than the limit on purpose: a folder too long for it is cut by snprintf at a length
    // that is still over the limit, so overlay_capture_set_path rejects it instead of using a
    // truncated name.
    char path[OVERLAY_CAPTURE_PATH_LIMIT_BYTES + 32];
    snprintf(path, sizeof path, "%s/overlay_captures.json", folder ? folder : ".");
    overlay_capture_set_path(path);
}

void overlay_capture_init(const char *folder)
{
    set_path_in_folder(folder);
}

void overlay_capture_set_out_dir(const char *folder)
{
    set_path_in_folder(folder);
}

void overlay_capture_set_enabled(int enabled)
{
    s_enabled = enabled != 0;
}

int overlay_capture_enabled(void)
{
    return s_enabled;
}

int overlay_capture_is_active(void)
{
    return s_active;
}

/* ---- DMA hooks ----------------------------------------------------------------- */

static int range_has_executed_word(uint32_t lo, uint32_t hi)
{
    for (uint32_t a = lo; a < hi; a += 4)
        if ((g_dirty_ram_exec_pc_bitmap[a >> 7] >> ((a >> 2) & 31u)) & 1u)
            return 1;
    return 0;
}

static void clear_word_bits(uint32_t *bitmap, uint32_t lo, uint32_t hi)
{
    for (uint32_t a = lo; a < hi; a += 4)
        bitmap[a >> 7] &= ~(1u << ((a >> 2) & 31u));
}

// Saves the evidence of [lo, hi) before the caller clears it: through the queue if possible, else
// by writing from live RAM and bitmaps on this thread. It reports no failure to the caller, which
// clears the bits in either case.
static void preserve_outgoing(uint32_t lo, uint32_t hi)
{
    CaptureSnapshot *s = preserve_writer_start() ? capture_snapshot_make(lo, hi) : nullptr;
    if (s && capture_preserve_enqueue(s))
        return;
    // Reached with null when no snapshot was made, or with one the queue refused and that is still
    // owned here.
    capture_snapshot_free(s);
    uint32_t pages[PSX_PAGE_BITMAP_WORDS];
    capture_executed_pages(lo, hi, pages);
    if (!capture_write_and_commit(pages, g_dirty_ram_exec_pc_bitmap, g_dirty_ram_dispatch_pc_bitmap,
                                  memory_get_ram_ptr(), "preserve-sync-fallback", capture_next_sequence()))
        fprintf(stderr, "korvane: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
}

// Must run while RAM still holds the old code, since the snapshot copies RAM as it stands.
void overlay_capture_before_dma(uint32_t address, uint32_t length_bytes)
{
    if (!s_enabled || !s_active || length_bytes == 0)
        return;
    // The range grows to whole pages because page marks are cleared below. Address 0x80012340 with
    // length 0x1000 gives lo 0x12000, end 0x13340, last page 0x13 and hi 0x14000.
    uint32_t lo = address & 0x1FF000u;
    uint64_t end = (uint64_t)(address & 0x1FFFFFu) + length_bytes;
    uint32_t last_page, hi;
    if (end <= CAPTURE_RAM_BYTES) {
        last_page = (uint32_t)((end - 1) / CAPTURE_PAGE_BYTES);
        hi = (last_page + 1) * CAPTURE_PAGE_BYTES;
    } else {
        // A transfer running past the end of RAM is cut there, not wrapped to address 0.
        last_page = CAPTURE_PAGES - 1;
        hi = CAPTURE_RAM_BYTES;
    }
    if (!range_has_executed_word(lo, hi))
        return;
    // Has to come before the clearing: both the snapshot and the fallback read the live bitmaps.
    preserve_outgoing(lo, hi);
    clear_word_bits(g_dirty_ram_exec_pc_bitmap, lo, hi);
    clear_word_bits(g_dirty_ram_dispatch_pc_bitmap, lo, hi);
    // Masking with 511 drops the segment bits of the address, matching last_page, which was
    // derived from a masked address.
    for (uint32_t page = (address / CAPTURE_PAGE_BYTES) & 511u; page <= last_page; page++) {
        dirty_ram_exec_page_clear(page);
        interp_decoded_note_marks_wiped(page);
    }
}

void overlay_capture_on_dma(uint32_t address, uint32_t length_bytes, const uint8_t *bytes)
{
    if (!s_enabled || length_bytes == 0 || !bytes)
        return;
    if (!s_active) {
        if (!fntrace_is_game_started())
            return;
        s_active = 1;
    }
    DmaBlock *block = nullptr;
    // Matching is on the address as reported, unmasked, so two aliases of one RAM location are
    // separate blocks.
    for (uint32_t i = 0; i < s_block_count; i++)
        if (s_blocks[i].address == address) {
            block = &s_blocks[i];
            break;
        }
    // Repeating an identical transfer changes nothing, and skips the loader's cache check as well.
    if (block && block->length_bytes == length_bytes && memcmp(block->bytes, bytes, length_bytes) == 0)
        return;
    // A full table turns away new addresses only; known blocks are still updated.
    if (!block && s_block_count >= OVERLAY_CAPTURE_MAX_BLOCKS)
        return;
    // Allocated before the old bytes are freed, so running out of memory leaves the previous block
    // intact.
    uint8_t *copy = (uint8_t *)malloc(length_bytes);
    if (!copy)
        return;
    memcpy(copy, bytes, length_bytes);
    if (block) {
        free(block->bytes);
    } else {
        block = &s_blocks[s_block_count++];
        block->address = address;
    }
    block->bytes = copy;
    block->length_bytes = length_bytes;
    block->flag = 0;
    overlay_loader_check_cache(address, length_bytes);
}

int overlay_capture_count(void)
{
    return (int)s_block_count;
}

// Rebuilds the region from the recorded blocks, not from live RAM. Gaps count as zero bytes, and
// where blocks overlap the one later in the table wins. Also returns 0 when the buffer cannot be
// allocated.
uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size_bytes)
{
    // At least one byte is requested, so null can only mean failure even for size 0.
    uint8_t *buffer = (uint8_t *)calloc(size_bytes ? size_bytes : 1, 1);
    if (!buffer)
        return 0;
    // 64 bits wide, so a region ending at the top of the address space does not wrap.
    uint64_t end = (uint64_t)address + size_bytes;
    for (uint32_t i = 0; i < s_block_count; i++) {
        const DmaBlock *b = &s_blocks[i];
        if (b->address < address || b->address >= end)
            continue;
        uint32_t offset = b->address - address;
        // Clips a block that runs over the region's end: with size 0x1000, a block of 0x200 bytes
        // at offset 0xF00 contributes 0x100.
        uint32_t n = b->length_bytes < size_bytes - offset ? b->length_bytes : size_bytes - offset;
        memcpy(buffer + offset, b->bytes, n);
    }
    uint32_t crc = crc32_compute(buffer, size_bytes);
    free(buffer);
    return crc;
}

/* ---- Capture now and shutdown ------------------------------------------------ */

void overlay_capture_write_json(void)
{
    if (!s_active)
        return;
    uint32_t pages[PSX_PAGE_BITMAP_WORDS] = {0};
    // Covers all of RAM and marks only pages with executed words, without adding neighbours. The
    // evidence bits stay set, so a later capture sees them again.
    for (uint32_t page = 0; page < CAPTURE_PAGES; page++)
        if (page_has_executed_word(g_dirty_ram_exec_pc_bitmap, page))
            pages[page >> 5] |= 1u << (page & 31u);
    capture_write_and_commit(pages, g_dirty_ram_exec_pc_bitmap, g_dirty_ram_dispatch_pc_bitmap,
                             memory_get_ram_ptr(), "shutdown-or-manual", capture_next_sequence());
}

void overlay_capture_wait_pending(void)
{
    // The periodic job goes through the preserve queue so that it gets the same shutdown retries.
    // It must be queued before preserve_writer_end, after which no writer is left to take it.
    CaptureSnapshot *job = autocapture_take_job();
    if (job && !(preserve_writer_start() && capture_preserve_enqueue(job))) {
        fprintf(stderr, "korvane: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n");
        capture_snapshot_free(job);
    }
    preserve_writer_end(0);
}

void overlay_capture_reset(void)
{
    // First, because the writer may be in the middle of a commit; waiting for it keeps that commit
    // from overlapping the path and store resets below.
    preserve_writer_end(1);
    for (uint32_t i = 0; i < s_block_count; i++)
        free(s_blocks[i].bytes);
    memset(s_blocks, 0, sizeof s_blocks);
    s_block_count = 0;
    s_capture_path[0] = '\0';
    s_enabled = s_active = 0;
    s_snapshot_seq = 0;
    capture_store_reset();
}
