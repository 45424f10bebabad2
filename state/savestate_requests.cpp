/* savestate_requests.cpp: the savestate queue and the safe-point poll that
** carries it out.
** Owns: the queued save and load, the save deferral, the in-memory container
** of the session's protocol, the one-shot result flags and the status the
** debug server reports.
**
** savestate_poll, at an interrupt-check safe point:
**
**   save queued ── first usable resume PC, core calls it safe? ── yes: save,
**       │                                                          thumbnail,
**       │                                                          notify
**       └── no: defer (one line) ── 2,000 ms without one: SAVE FAILED
**   load queued ── prepare (blob first, else the slot file)
**                  ── staged transfer PC usable? ── no: discard, LOAD FAILED
**                  ── commit, resync, frontend hook, notify, resume (no return)
**
** A load is tested whole before anything is applied, so every LOAD FAILED
** leaves the running game exactly as it was.
*/
#include "state/savestate_internal.h"

#include "state/boot_state.h"
#include "state/boot_state_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Request functions and the poll meet only in this shared record: a request checks its arguments,
// writes a slot number or a container copy here and returns, and the machine is untouched until
// savestate_poll finds the entry. A queued save may stay across several polls while it waits for a
// usable PC, whereas a load is taken off the queue by the first poll that reaches it. Results
// travel back through the take functions, the status text and the notify service. Empty slot
// fields hold -1 because 0 is a valid slot.
static struct {
    int save_pending;   /* slot, -1 none */
    int load_pending;   /* slot, -1 none */
    int defer_slot;     /* slot whose save is deferred, -1 none */
    int64_t defer_t0_ms;
    uint32_t last_save_pc;
    int save_failed, load_failed, load_completed;
    uint8_t *blob;      /* a queued container, owned */
    size_t blob_len;
    uint32_t generation;
    int status_pending, last_ok, last_load, last_slot;
} s_req = {-1, -1, -1, 0, 0, 0, 0, 0, NULL, 0, 0, 0, 0, 0, -1};

/* Kept off the stack: the poll can run on a guest fiber's small stack. */
static CPUState s_save_cpu;
static char s_path[SAVESTATE_PATH_MAX_CHARS + 64];

static void say(const char *line)
{
    printf("%s\n", line);
    fflush(stdout);
}

static int slot_in_range(int slot)
{
    return slot >= 0 && slot < SAVESTATE_SLOT_COUNT;
}

/* ---- requests ----------------------------------------------------------- */

static int refused_in_session(void)
{
    // The session test comes before any queueing, so a refused request leaves an earlier queued
    // one as it was. The protocol variants below skip this test.
    const SavestateServices *sv = savestate_services();
    if (!sv->netplay_active())
        return 0;
    say(sv->netplay_is_host() ? "savestate: during netplay use host Shift+F / F (synced path)"
                              : "savestate: netplay guest cannot save/load (host-only)");
    return 1;
}

static int refused_unconfigured(void)
{
    if (savestate_is_configured())
        return 0;
    say("savestate: not configured");
    return 1;
}

// One save can be queued at a time: asking for slot 3 before the poll has handled slot 1 replaces
// it. Clearing defer_slot restarts the waiting time, even when the same slot is asked for again.
static int queue_save(int slot)
{
    if (refused_unconfigured() || !slot_in_range(slot))
        return 0;
    s_req.save_pending = slot;
    s_req.last_slot = slot;
    s_req.save_failed = 0;
    s_req.last_save_pc = 0;
    s_req.defer_slot = -1;
    s_req.status_pending = 1;
    s_req.last_load = 0;
    return 1;
}

// Old load results are cleared here so that a flag nobody took from an earlier load is not read as
// the outcome of this one.
static void mark_load_queued(int slot)
{
    s_req.load_pending = slot;
    s_req.last_slot = slot;
    s_req.load_failed = 0;
    s_req.load_completed = 0;
    s_req.status_pending = 1;
    s_req.last_load = 1;
}

static int queue_load(int slot)
{
    if (refused_unconfigured() || !slot_in_range(slot))
        return 0;
    // Only loads have this condition; load_phase ends by handing the PC to the resume_at service,
    // while a save lets the guest run on.
    if (!savestate_services()->hle_scheduler_enabled()) {
        say("savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load states.");
        return 0;
    }
    mark_load_queued(slot);
    return 1;
}

static void drop_blob(void)
{
    free(s_req.blob);
    s_req.blob = NULL;
    s_req.blob_len = 0;
}

int savestate_request_save(int slot)
{
    return !refused_in_session() && queue_save(slot);
}

int savestate_request_load(int slot)
{
    return !refused_in_session() && queue_load(slot);
}

int savestate_request_save_protocol(int slot)
{
    return queue_save(slot);
}

int savestate_request_load_protocol(int slot)
{
    // load_phase prefers a container to the slot file, so one still queued would be loaded in
    // place of the slot asked for.
    drop_blob();
    return queue_load(slot);
}

int savestate_request_load_blob_protocol(const uint8_t *data, size_t len)
{
    if (!data || len == 0 || len > SAVESTATE_BLOB_MAX_BYTES)
        return 0;
    if (!savestate_is_configured()) {
        say("savestate: load_blob — not configured");
        return 0;
    }
    if (!savestate_services()->hle_scheduler_enabled()) {
        say("savestate: load_blob requires the HLE scheduler");
        return 0;
    }
    // The copy is made before the old container is dropped, so a failed allocation leaves an
    // earlier queued load intact. The caller keeps ownership of its own buffer.
    uint8_t *copy = (uint8_t *)malloc(len);
    if (!copy) {
        printf("savestate: load_blob malloc(%zu) failed\n", len);
        fflush(stdout);
        return 0;
    }
    memcpy(copy, data, len);
    drop_blob();
    s_req.blob = copy;
    s_req.blob_len = len;
    // Slot 0 only marks the load as pending and appears in messages and status; load_phase
    // recognises a container by the blob pointer.
    mark_load_queued(0);
    return 1;
}

int savestate_pending(void)
{
    return s_req.save_pending >= 0 || s_req.load_pending >= 0;
}

void savestate_status_json(char *buffer, size_t capacity)
{
    if (!buffer || capacity == 0)
        return;
    // Writes bare members without enclosing braces, so the caller must supply them. Before any
    // request, last_op reads "save" and last_slot is -1.
    snprintf(buffer, capacity, "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d",
             s_req.generation, s_req.status_pending, s_req.last_ok, s_req.last_load ? "load" : "save",
             s_req.last_slot);
}

uint32_t savestate_last_save_pc(void)
{
    return s_req.last_save_pc;
}

// Reading clears the flag, so each outcome is reported to one caller once.
static int take(int *flag)
{
    int v = *flag;
    *flag = 0;
    return v;
}

int savestate_take_load_completed(void)
{
    return take(&s_req.load_completed);
}

int savestate_take_load_failed(void)
{
    return take(&s_req.load_failed);
}

int savestate_take_save_failed(void)
{
    return take(&s_req.save_failed);
}

/* ---- save phase --------------------------------------------------------- */

static void finish(int ok)
{
    // The count rises on failure as well as success, which lets a reader of the status tell a new
    // result from the previous one.
    s_req.generation++;
    s_req.status_pending = 0;
    s_req.last_ok = ok;
}

static void print_no_pc(const char *what, int slot, const SavestateResumeCandidates *c, int safe)
{
    printf("savestate: %s slot %d — no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X last=0x%08X "
           "sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
           what, slot, c->hint, c->cpu_pc, c->compiled, c->last, c->sticky, c->ra, safe, (int)c->site);
    fflush(stdout);
}

/* 1 when the poll may go on to a queued load; 0 while the save waits. */
static int save_phase(CPUState *cpu, uint32_t hint)
{
    const SavestateServices *sv = savestate_services();
    const int slot = s_req.save_pending;
    SavestateResumeCandidates c;
    savestate_resume_candidates(cpu, hint, &c);
    const uint32_t pc = savestate_first_usable_pc(&c);
    const int safe = pc ? sv->safe_at(pc) : 0;
    // With hint 0, pump site 0, cpu_pc 0x80000080 and last 0x80012340, the vector is unusable and
    // last is chosen; its low 29 bits 0x00012340 differ from 0x00000080, so the guest does not
    // stand there and the save waits.
    const int runnable = pc && safe && savestate_guest_stands_at(&c, pc);

    if (!runnable) {
        const int64_t now = sv->mono_ms();
        // The first failed attempt starts the clock and prints the one deferral line. With a start
        // at 5000 ms, polls up to 6999 return 0, which also holds back a queued load; the poll at
        // 7000 gives up.
        if (s_req.defer_slot != slot) {
            s_req.defer_slot = slot;
            s_req.defer_t0_ms = now;
            print_no_pc("deferring", slot, &c, safe);
        }
        if (now - s_req.defer_t0_ms < SAVESTATE_DEFER_LIMIT_MS)
            return 0;
        s_req.save_pending = -1;
        s_req.defer_slot = -1;
        s_req.last_save_pc = 0;
        s_req.save_failed = 1;
        finish(0);
        print_no_pc("SAVE FAILED", slot, &c, safe);
        // The first argument of notify is 0 for a save and 1 for a load.
        sv->notify(0, slot, 0);
        return 1;
    }

    s_req.save_pending = -1;
    s_req.defer_slot = -1;
    if (hint == 0 && pc != hint) {
        printf("savestate: slot %d resume_pc was 0 — using fallback pc=0x%08X\n", slot, pc);
        fflush(stdout);
    }
    // The chosen PC goes into a copy, so the running CPU state keeps its own pc.
    s_save_cpu = *cpu;
    s_save_cpu.pc = pc;
    uint32_t checksum = 0, entry_pc = 0;
    savestate_get_integrity(&checksum, &entry_pc);
    // Emptied first so that the closing message cannot show the path of an earlier operation if no
    // path can be built.
    s_path[0] = '\0';
    int ok = savestate_slot_path(slot, s_path, sizeof s_path) &&
             boot_state_save(&s_save_cpu, checksum, entry_pc, s_path);
    if (ok) {
        s_req.last_save_pc = pc;
        s_req.save_failed = 0;
        savestate_capture_thumb(slot);
    } else {
        s_req.last_save_pc = 0;
        s_req.save_failed = 1;
    }
    finish(ok);
    printf("savestate: %s slot %d @ pc=0x%08X -> %s\n", ok ? "SAVED" : "SAVE FAILED", slot, pc, s_path);
    fflush(stdout);
    sv->notify(0, slot, ok);
    return 1;
}

/* ---- load phase --------------------------------------------------------- */

static void load_failed(int slot)
{
    const SavestateServices *sv = savestate_services();
    s_req.load_failed = 1;
    sv->notify(1, slot, 0);
    finish(0);
}

static void load_phase(CPUState *cpu)
{
    const SavestateServices *sv = savestate_services();
    const int slot = s_req.load_pending;
    // Taken off the queue before any work, so a failed load is not retried at the next poll and a
    // successful one, which does not return, is not repeated.
    s_req.load_pending = -1;
    const double start_ms = boot_state_now_ms();
    const int from_blob = s_req.blob != NULL;
    const char *suffix = from_blob ? " [blob]" : "";
    uint32_t checksum = 0, entry_pc = 0;
    savestate_get_integrity(&checksum, &entry_pc);

    int staged = 0;
    if (from_blob) {
        staged = cpu && boot_state_prepare_buffer(s_req.blob, s_req.blob_len, checksum, entry_pc);
        if (!staged) {
            printf("savestate: LOAD FAILED blob (%zu bytes, entry=%08X)\n", s_req.blob_len, entry_pc);
            // Dropped after the message, since drop_blob zeroes the length printed there.
            drop_blob();
        }
    } else if (savestate_slot_path(slot, s_path, sizeof s_path)) {
        staged = cpu && boot_state_prepare_file(s_path, checksum, entry_pc);
        if (!staged)
            printf("savestate: LOAD FAILED slot %d %s\n", slot, s_path);
    } else {
        printf("savestate: LOAD FAILED slot %d (no path)\n", slot);
    }
    fflush(stdout);
    if (!staged) {
        load_failed(slot);
        return;
    }
    const uint32_t resume_pc = boot_state_staged_pc();
    // The staged PC is tested while discarding is still possible; after the commit there would be
    // no way back to the running game.
    if (!savestate_resume_pc_usable(resume_pc)) {
        boot_state_discard();
        drop_blob();
        printf("savestate: LOAD FAILED slot %d — resume pc=0x%08X (null/undispatchable)%s\n", slot, resume_pc,
               suffix);
        fflush(stdout);
        load_failed(slot);
        return;
    }

    const int committed = boot_state_commit(cpu);
    // Freed on both outcomes, or the next slot load would find the pointer set and take this
    // container again.
    drop_blob();
    if (!committed) {
        printf("savestate: LOAD FAILED slot %d — a section was refused after its check%s\n", slot, suffix);
        fflush(stdout);
        load_failed(slot);
        return;
    }
    const double restored_ms = boot_state_now_ms();
    savestate_resync_after_load(cpu);
    s_req.load_completed = 1;
    // The status is finished before the frontend hook and notify, so both run with the result
    // already recorded.
    finish(1);
    sv->frontend_loaded();
    const double end_ms = boot_state_now_ms();
    // Starting at 100.0, restored at 112.5 and ending at 115.0 prints boot 12.5, frontend 2.5 and
    // total 15.0; the frontend share includes the resynchronisation.
    printf("savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n", slot,
           cpu->pc, restored_ms - start_ms, end_ms - restored_ms, end_ms - start_ms, suffix);
    fflush(stdout);
    sv->notify(1, slot, 1);
    // Must stay last: the real service does not return, so anything placed after it would not run.
    sv->resume_at(cpu->pc);
}

void savestate_poll(CPUState *cpu, uint32_t hint)
{
    if (!cpu)
        return;
    // Saves go first, so with both queued for one slot the load reads the file just written. A
    // null cpu leaves the queue untouched.
    if (s_req.save_pending >= 0 && !save_phase(cpu, hint))
        return;
    if (s_req.load_pending >= 0)
        load_phase(cpu);
}

void savestate_requests_reset(void)
{
    drop_blob();
    s_req.save_pending = s_req.load_pending = s_req.defer_slot = -1;
    s_req.defer_t0_ms = 0;
    s_req.last_save_pc = 0;
    s_req.save_failed = s_req.load_failed = s_req.load_completed = 0;
    s_req.generation = 0;
    s_req.status_pending = s_req.last_ok = s_req.last_load = 0;
    s_req.last_slot = -1;
}

void savestate_reset(void)
{
    savestate_requests_reset();
    savestate_slots_reset();
}
