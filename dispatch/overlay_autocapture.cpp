/* overlay_autocapture.cpp: the periodic whole-RAM overlay capture.
** Owns: the tick's gates, the periodic writer thread and its one job, the
** back-off after futile captures and the pending request to the code
** provider.
** Leaves to others: snapshots, file text and commit (overlay_capture*.cpp),
** the compile run itself (the code provider).
**
** Writer state (s_writer_state):
**   0 idle --tick starts thread--> 1 writing --thread done--> 2 finished
**   2 --next tick joins--> 0, and the job becomes either a provider request
**   (committed) or a job waiting for its retry frame (commit failed).
** While the state is 1 the writer thread owns s_ac.job.
*/
#include "debug/hooks.h"
#include "devices/cdrom.h"
#include "dispatch/capture_thread.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/dirty_ram_dispatch.h"
#include "dispatch/interpreter.h"
#include "dispatch/interp_decoded.h"
#include "dispatch/overlay_capture.h"
#include "dispatch/overlay_capture_internal.h"
#include "dispatch/overlay_loader_status.h"

#include <atomic>
#include <chrono>
#include <string.h>

// On each tick this code decides whether enough dirty-RAM work has piled up to justify a snapshot,
// and takes at most one snapshot at a time through writing, retry and compile request. The tick
// looks at a finished write first, then a failed one, then a pending request, and samples the work
// counters only when none of these is waiting. The job pointer in s_ac is shared with the writer
// thread, and the atomic state says which side may touch it. Paths that take, free or reset the
// job join a started writer first.
#define INTERVAL_FRAMES 120u
#define INTERVAL_MS 2000u
#define SPACING_FRAMES 300u
#define SPACING_MS 5000u
#define MIN_DISPATCH_DELTA 128u
#define MIN_INSNS_DELTA 100000u
#define BACKOFF_DOUBLING_LIMIT 64u /* doubling stops at 128 */

// The values index the names table in overlay_autocapture_gate_name, so both lists must keep the
// same order.
enum {
    GATE_NONE,
    GATE_WRITE_JOIN,
    GATE_WRITE_RETRY,
    GATE_PROVIDER_PENDING,
    GATE_DISABLED,
    GATE_WRITE_BUSY,
    GATE_INTERVAL,
};

// The writer stores 2 only after its commit, so a tick that loads 2 also sees what the commit
// wrote into the job.
static std::atomic<int> s_writer_state;

// The initialiser is positional: its 1 is backoff and its -1 is requested_libraries. A new field
// needs its value at the same place, and overlay_autocapture_reset must restore the same two
// non-zero values.
static struct {
    int enabled;
    CaptureSnapshot *job;
    CaptureThread *thread;
    uint64_t last_check_frame, last_check_ms, sample_ms;
    int sampled;
    uint64_t last_dispatches, last_insns, dispatch_delta, insns_delta;
    uint64_t next_frame, next_ms;
    uint32_t backoff, futile, triggers;
    int provider_pending;
    uint64_t pending_signature, provider_retry_frame;
    uint32_t provider_attempts;
    uint64_t requested_signature;
    int requested_libraries;
    int gate;
    OverlayAutocaptureDeps deps;
} s_ac = {0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, -1, 0, {}};

// Milliseconds since the first call, from a clock that does not jump when the wall time is
// changed.
static uint64_t steady_ms(void)
{
    static const auto origin = std::chrono::steady_clock::now();
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - origin)
        .count();
}

// Each slot in deps is tested on its own, so a caller can replace one dependency and keep the real
// ones for the rest.
static int provider_request(void)
{
    return s_ac.deps.provider_request ? s_ac.deps.provider_request() : autocompile_request();
}

static int provider_busy(void)
{
    return s_ac.deps.provider_busy ? s_ac.deps.provider_busy() : autocompile_busy();
}

static int library_count(void)
{
    return s_ac.deps.library_count ? s_ac.deps.library_count() : overlay_loader_registered_count();
}

static int cdrom_loading(void)
{
    return s_ac.deps.cdrom_loading ? s_ac.deps.cdrom_loading() : cdrom_load_in_progress();
}

static uint64_t now_ms(void)
{
    return s_ac.deps.now_ms ? s_ac.deps.now_ms() : steady_ms();
}

/* Frames before retry number k: 6, 12, ... 60, then 60. */
static uint64_t retry_delay_frames(uint32_t k)
{
    return k <= 10 ? 6ull * k : 60ull;
}

static void writer_main(void *data)
{
    capture_snapshot_commit((CaptureSnapshot *)data, "autocap");
    s_writer_state.store(2);
}

static int writer_start(void)
{
    // The state must be 1 before the thread exists. A quick writer could store 2 before the create
    // call returns, and a later store of 1 would hide that the job is done.
    s_writer_state.store(1);
    s_ac.thread = capture_thread_create(writer_main, "overlay-capture-write", s_ac.job);
    if (s_ac.thread)
        return 1;
    s_writer_state.store(0);
    return 0;
}

// Blocks until the writer returns: briefly from state 2, but for the rest of the write from state
// 1. Only after it may the caller touch s_ac.job again.
static void writer_join(void)
{
    capture_thread_wait(s_ac.thread);
    s_ac.thread = nullptr;
    s_writer_state.store(0);
}

// Waiting for the retry frame or a busy provider costs nothing: the request stays pending and no
// attempt is counted.
static void provider_try(uint64_t frame, uint64_t ms)
{
    if (frame < s_ac.provider_retry_frame || provider_busy())
        return;
    int libraries = library_count();
    // The same signature with an unchanged library count means the last accepted request added no
    // library for this capture, so asking again is counted as futile.
    if (s_ac.pending_signature == s_ac.requested_signature && libraries == s_ac.requested_libraries) {
        s_ac.futile++;
        // The first futile capture raises backoff from 1 to 2, so the next waits 600 frames or
        // 10000 ms. At 128 the test fails, which leaves the longest wait at 38400 frames or 640000
        // ms.
        if (s_ac.backoff <= BACKOFF_DOUBLING_LIMIT)
            s_ac.backoff *= 2;
        s_ac.next_frame = frame + (uint64_t)SPACING_FRAMES * s_ac.backoff;
        s_ac.next_ms = ms + (uint64_t)SPACING_MS * s_ac.backoff;
        s_ac.provider_pending = 0;
        return;
    }
    if (provider_request()) {
        s_ac.triggers++;
        s_ac.backoff = 1;
        s_ac.requested_signature = s_ac.pending_signature;
        s_ac.requested_libraries = libraries;
        s_ac.provider_pending = 0;
        return;
    }
    s_ac.provider_attempts++;
    s_ac.provider_retry_frame = frame + retry_delay_frames(s_ac.provider_attempts);
}

static void start_periodic_capture(uint64_t frame, uint64_t ms)
{
    // The spacing is set before anything can fail, so a failed snapshot or thread start also waits
    // before the next try.
    s_ac.next_frame = frame + SPACING_FRAMES;
    s_ac.next_ms = ms + SPACING_MS;
    // The tick gets here only in state 0 with no job, so this assignment drops no earlier
    // snapshot.
    s_ac.job = capture_snapshot_make(0, CAPTURE_RAM_BYTES);
    if (!s_ac.job)
        return;
    if (!writer_start()) {
        capture_snapshot_free(s_ac.job);
        s_ac.job = nullptr;
        return;
    }
    // The marks are wiped only once the writer has started. After either failure above they stay,
    // and the next capture still finds them.
    memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    dirty_ram_exec_pages_clear_all();
    interp_decoded_note_all_marks_wiped();
}

void overlay_autocapture_tick(void)
{
    uint64_t frame = s_frame_count, ms = now_ms();
    int state = s_writer_state.load();
    if (state == 2) {
        s_ac.gate = GATE_WRITE_JOIN;
        writer_join();
        CaptureSnapshot *job = s_ac.job;
        // A non-zero signature marks a committed job. With zero the job is kept and written again
        // later, from the same snapshot.
        if (job->signature) {
            s_ac.provider_pending = 1;
            s_ac.pending_signature = job->signature;
            s_ac.provider_retry_frame = frame;
            s_ac.provider_attempts = 0;
            capture_snapshot_free(job);
            s_ac.job = nullptr;
            provider_try(frame, ms);
        } else {
            job->retries++;
            job->retry_frame = frame + retry_delay_frames(job->retries);
        }
        return;
    }
    if (s_ac.job && state == 0) {
        s_ac.gate = GATE_WRITE_RETRY;
        if (frame >= s_ac.job->retry_frame && !writer_start()) {
            s_ac.job->retries++;
            s_ac.job->retry_frame = frame + retry_delay_frames(s_ac.job->retries);
        }
        return;
    }
    if (s_ac.provider_pending) {
        s_ac.gate = GATE_PROVIDER_PENDING;
        provider_try(frame, ms);
        return;
    }
    // This gate stands after the join, retry and provider steps, so switching capture off stops
    // new snapshots but lets one already taken finish.
    if (!s_ac.enabled || !overlay_capture_is_active()) {
        s_ac.gate = GATE_DISABLED;
        return;
    }
    if (state == 1) {
        s_ac.gate = GATE_WRITE_BUSY;
        return;
    }
    // Both limits must be unmet to skip, so a check is due after 120 frames or 2000 ms, whichever
    // comes first.
    if (frame - s_ac.last_check_frame < INTERVAL_FRAMES && ms - s_ac.last_check_ms < INTERVAL_MS) {
        s_ac.gate = GATE_INTERVAL;
        return;
    }
    // The deltas cover the time since the last check, not the last capture: the baselines move on
    // even when a later gate refuses.
    s_ac.dispatch_delta = g_dirty_window_dispatches - s_ac.last_dispatches;
    s_ac.insns_delta = g_dirty_ram_insns_run - s_ac.last_insns;
    s_ac.last_dispatches = g_dirty_window_dispatches;
    s_ac.last_insns = g_dirty_ram_insns_run;
    s_ac.last_check_frame = frame;
    s_ac.last_check_ms = ms;
    s_ac.sample_ms = ms;
    s_ac.sampled = 1;
    s_ac.gate = GATE_NONE;
    // Either threshold is enough: 128 dispatches with few instructions pass, and so do 100000
    // instructions in a few dispatches.
    if (s_ac.dispatch_delta < MIN_DISPATCH_DELTA && s_ac.insns_delta < MIN_INSNS_DELTA)
        return;
    if (cdrom_loading() || provider_busy())
        return;
    if (frame < s_ac.next_frame && ms < s_ac.next_ms)
        return;
    start_periodic_capture(frame, ms);
}

void overlay_autocapture_set_enabled(int enabled)
{
    s_ac.enabled = enabled != 0;
}

int overlay_autocapture_enabled(void)
{
    return s_ac.enabled;
}

void overlay_autocapture_shutdown(void)
{
    if (s_writer_state.load() == 0)
        return;
    writer_join();
    capture_snapshot_free(s_ac.job);
    s_ac.job = nullptr;
}

// Hands the caller a job that was not committed, and with it the duty to free it. A committed job
// is freed here and gives null.
CaptureSnapshot *autocapture_take_job(void)
{
    if (s_writer_state.load() != 0)
        writer_join();
    CaptureSnapshot *job = s_ac.job;
    s_ac.job = nullptr;
    if (job && job->signature) {
        capture_snapshot_free(job);
        job = nullptr;
    }
    return job;
}

/* ---- Status ------------------------------------------------------------------- */

void overlay_autocapture_get_status(int *enabled, uint32_t *triggers, uint64_t *last_dispatch_delta)
{
    if (enabled)
        *enabled = s_ac.enabled;
    if (triggers)
        *triggers = s_ac.triggers;
    if (last_dispatch_delta)
        *last_dispatch_delta = s_ac.dispatch_delta;
}

uint64_t overlay_autocapture_last_insns_delta(void)
{
    return s_ac.insns_delta;
}

void overlay_autocapture_get_futility(uint32_t *backoff, uint32_t *futile)
{
    if (backoff)
        *backoff = s_ac.backoff;
    if (futile)
        *futile = s_ac.futile;
}

const char *overlay_autocapture_gate_name(void)
{
    static const char *const names[] = {"none",     "write-join", "write-retry", "provider-pending",
                                        "disabled", "write-busy", "interval"};
    return s_ac.gate >= 0 && s_ac.gate < (int)(sizeof names / sizeof names[0]) ? names[s_ac.gate] : "none";
}

uint64_t overlay_autocapture_ms_since_sample(void)
{
    return s_ac.sampled ? now_ms() - s_ac.sample_ms : 0;
}

void overlay_autocapture_get_gates(int *active, int *writer_state, int *job_present, uint32_t *job_retries,
                                   int *provider_pending, uint32_t *provider_attempts)
{
    if (active)
        *active = overlay_capture_is_active();
    if (writer_state)
        *writer_state = s_writer_state.load();
    if (job_present)
        *job_present = s_ac.job != nullptr;
    // The retry count is read only in state 0, because until the join the job belongs to the
    // writer.
    if (job_retries)
        *job_retries = s_ac.job && s_writer_state.load() == 0 ? s_ac.job->retries : 0;
    if (provider_pending)
        *provider_pending = s_ac.provider_pending;
    if (provider_attempts)
        *provider_attempts = s_ac.provider_attempts;
}

void overlay_autocapture_set_deps(const OverlayAutocaptureDeps *deps)
{
    if (deps)
        s_ac.deps = *deps;
    else
        memset(&s_ac.deps, 0, sizeof s_ac.deps);
}

// The memset also clears deps, so replacements must be set again after a reset.
void overlay_autocapture_reset(void)
{
    if (s_writer_state.load() != 0)
        writer_join();
    capture_snapshot_free(s_ac.job);
    memset(&s_ac, 0, sizeof s_ac);
    s_ac.backoff = 1;
    s_ac.requested_libraries = -1;
}
