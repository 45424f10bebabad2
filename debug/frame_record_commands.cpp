/* frame_record_commands.cpp: the commands of the per-frame access record
** (arm it for one host frame, list its entries, list its register reads),
** of the frame-fingerprint ring, and the OpenGL renderer's frame timing.
*/
#include <stdint.h>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/frame_access_record.h"
#include "debug/frame_recorder.h"
#include "debug/hooks.h"
#include "debug/reply_text.h"
#include "renderers/gl_diag.h"

// Serves three separate sources as JSON: the access record, the fingerprint ring and the
// renderer's timing averages. Arming a frame empties the access record, so a client must dump one
// frame's entries before arming the next. The list handlers share one pattern: clamp the count,
// fetch a pointer to the entries and their total, size the buffer from the count, then filter and
// append until count entries are written. The timing handler keeps no list and sends a single
// formatted reply.
#define ACCESS_DUMP_DEFAULT_COUNT 1500
#define ACCESS_DUMP_MAX_COUNT 4000
// The entry sizes are multiplied by the requested count to size the reply, so a longer entry
// format needs a larger value here.
#define ACCESS_DUMP_ENTRY_BYTES 160
#define ACCESS_READS_ENTRY_BYTES 112
#define ACCESS_DUMP_HEAD_BYTES 512
#define FINGERPRINT_DEFAULT_COUNT 1024
#define FINGERPRINT_ENTRY_BYTES 224

typedef unsigned long long ull;

// A request with no frame field passes -1, which disarms the record and still empties it. The
// armed frame is read back for the reply, so a negative request shows as -1.
void handle_record_frame(int id, const char *line)
{
    frame_access_record_arm(json_get_int(line, "frame", -1));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id,
                          (long long)frame_access_record_frame(), (ull)s_frame_count);
}

static const char *access_kind_name(uint8_t kind)
{
    // Indexed by the FRAME_ACCESS_* values, so the order must match that enum; a new kind needs
    // its name added at the same position. A kind of 5 gives "?".
    static const char *const k_names[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
    return kind < sizeof k_names / sizeof k_names[0] ? k_names[kind] : "?";
}

/* A reply buffer of count x entry_bytes + 512; "oom" answered when it fails. */
static int access_reply_begin(ReplyText *t, int count, int entry_bytes, int id)
{
    // The factors are widened before the multiplication. A count of 1500 at 160 bytes gives
    // 240,512 bytes. On 0 the error has already been answered, so callers just return.
    if (reply_text_open(t, (size_t)count * (size_t)entry_bytes + ACCESS_DUMP_HEAD_BYTES))
        return 1;
    debug_reply_error(id, "oom");
    return 0;
}

// Here offset is an index into the whole record, applied before the kind filter, while count
// limits the entries that pass it. To fetch the next page, a client continues from the last "i"
// plus 1. An offset at or past total gives an empty list.
void handle_record_frame_dump(int id, const char *line)
{
    int offset = json_get_int(line, "offset", 0);
    if (offset < 0)
        offset = 0;
    const int count =
        json_get_int_clamped(line, "count", ACCESS_DUMP_DEFAULT_COUNT, 1, ACCESS_DUMP_MAX_COUNT);
    // A negative kind lists everything. Other values are compared as ints, so a number outside the
    // enum is not an error but matches no entry of a known kind.
    const int kind = json_get_int(line, "kind", -1);
    uint32_t total = 0, overflow = 0;
    const FrameAccessEntry *e = frame_access_record_entries(&total, &overflow);
    ReplyText t;
    if (!access_reply_begin(&t, count, ACCESS_DUMP_ENTRY_BYTES, id))
        return;
    reply_text_appendf(&t,
                       "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%d,\"entries\":[",
                       id, (long long)frame_access_record_frame(), total, overflow, offset);
    int written = 0;
    for (uint32_t i = (uint32_t)offset; i < total && written < count; i++) {
        if (kind >= 0 && e[i].kind != kind)
            continue;
        // The comma depends on written, not on i, because filtered entries leave gaps in the
        // index.
        reply_text_appendf(&t,
                           "%s{\"i\":%u,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\","
                           "\"ra\":\"0x%08X\",\"cyc\":%llu}",
                           written ? "," : "", i, access_kind_name(e[i].kind), e[i].addr, e[i].val, e[i].pc, e[i].ra,
                           (ull)e[i].cyc);
        written++;
    }
    reply_text_appendf(&t, "]}\n");
    reply_text_send(&t, id);
}

// Unlike handle_record_frame_dump, offset counts matching register reads, not record positions. If
// entries 1 and 3 are register reads, offset 1 skips entry 1 and starts at 3, where the other dump
// would start at 1. The total sent still counts entries of all kinds.
void handle_record_reads_dump(int id, const char *line)
{
    int offset = json_get_int(line, "offset", 0);
    if (offset < 0)
        offset = 0;
    const int count =
        json_get_int_clamped(line, "count", ACCESS_DUMP_DEFAULT_COUNT, 1, ACCESS_DUMP_MAX_COUNT);
    uint32_t total = 0;
    const FrameAccessEntry *e = frame_access_record_entries(&total, NULL);
    ReplyText t;
    if (!access_reply_begin(&t, count, ACCESS_READS_ENTRY_BYTES, id))
        return;
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,\"entries\":[", id,
                       (long long)frame_access_record_frame(), total, offset);
    int skipped = 0, written = 0;
    // Starts from 0 on each request, since the reads to skip can be found only by walking the
    // record.
    for (uint32_t i = 0; i < total && written < count; i++) {
        if (e[i].kind != FRAME_ACCESS_MMIO_READ)
            continue;
        if (skipped < offset) {
            skipped++;
            continue;
        }
        reply_text_appendf(&t, "%s{\"i\":%u,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                           written ? "," : "", i, e[i].addr, e[i].val, e[i].pc);
        written++;
    }
    reply_text_appendf(&t, "]}\n");
    reply_text_send(&t, id);
}

/* Map of frame_fingerprint's filter (entries oldest first):
**   frame_lo >= 0             frame >= frame_lo, and <= frame_hi when frame_hi >= 0
**   only frame_hi >= 0        frame <= frame_hi
**   neither                   every entry
** At most count entries in each case. */
void handle_frame_fingerprint(int id, const char *line)
{
    const int count =
        json_get_int_clamped(line, "count", FINGERPRINT_DEFAULT_COUNT, 1, (int)FRAME_FINGERPRINT_RECORDS);
    const int frame_lo = json_get_int(line, "frame_lo", -1);
    const int frame_hi = json_get_int(line, "frame_hi", -1);
    uint32_t head = 0;
    uint64_t total = 0;
    const FrameFingerprint *ring = frame_fingerprint_ring(&head, &total);
    const uint32_t available = total < FRAME_FINGERPRINT_RECORDS ? (uint32_t)total : FRAME_FINGERPRINT_RECORDS;
    // Until the ring has filled, the oldest entry is in slot 0; after that it is at head, the slot
    // taken as the start of the walk.
    const uint32_t first = total < FRAME_FINGERPRINT_RECORDS ? 0 : head;
    ReplyText t;
    if (!access_reply_begin(&t, count, FINGERPRINT_ENTRY_BYTES, id))
        return;
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, (ull)total,
                       available);
    int written = 0;
    // The walk stops after count matches from the oldest end, so when more match, the newest are
    // left out; a client raises frame_lo to reach them.
    for (uint32_t i = 0; i < available && written < count; i++) {
        // The mask wraps the index and works only while FRAME_FINGERPRINT_RECORDS is a power of
        // two. In a ring of 8 with first at 3, i = 6 gives 9 & 7 = slot 1.
        const FrameFingerprint *e = &ring[(first + i) & (FRAME_FINGERPRINT_RECORDS - 1u)];
        // The sign test comes first because a bound of -1 cast to unsigned would become the
        // largest value and reject nearly every frame.
        if (frame_lo >= 0 && e->frame < (uint32_t)frame_lo)
            continue;
        if (frame_hi >= 0 && e->frame > (uint32_t)frame_hi)
            continue;
        reply_text_appendf(&t,
                           "%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,\"mmio\":\"0x%016llx\","
                           "\"mc\":%llu,\"sp\":\"0x%016llx\",\"sc\":%llu,\"cyc\":%llu}",
                           written ? "," : "", e->frame, (ull)e->wr, (ull)e->pc, (ull)e->wc, (ull)e->mmio, (ull)e->mc,
                           (ull)e->sp, (ull)e->sc, (ull)e->cyc);
        written++;
    }
    reply_text_appendf(&t, "]}\n");
    reply_text_send(&t, id);
}

/* ---- The OpenGL renderer's frame timing ---------------------------------------------- */

static double per_unit(double part_ms, double units)
{
    return units > 0 ? 1000.0 * part_ms / units : 0.0;
}

void handle_frame_perf(int id, const char *line)
{
    GlPerfAggregate all, wide, narrow;
    // The first argument selects the frames: -1 for all of them, 1 for the wide ones and 0 for the
    // 4:3 ones. With no samples at all the handler answers an error and stops here.
    if (gl_renderer_perf_aggregate(-1, &all) <= 0) {
        debug_reply_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
        return;
    }
    gl_renderer_perf_aggregate(1, &wide);
    gl_renderer_perf_aggregate(0, &narrow);
    double tex_frac = 0;
    gl_renderer_perf_prim_split(&tex_frac);
    uint64_t b[8] = {0};
    gl_renderer_batch_diag(b);
    // The wide scene time less its mirror part: 3.0 ms with 1.2 ms of mirroring leaves 1.8. The
    // reply sends 0 if the difference comes out negative.
    const double canon = wide.scene_gpu_ms_avg - wide.mirror_gpu_ms_avg;
    // Arguments are matched to the format by position alone, in the order general fields, all,
    // wide, 4:3, so a new field must be inserted at the same place in both. The per-primitive and
    // per-pass costs are computed from the averages, not averaged frame by frame.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"samples\":%d,\"wide_frames\":%d,\"frames_4_3\":%d,\"tex_frac\":%.3f,"
        "\"ws_ablate\":%d,\"batch_diag\":[%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu],"
        "\"all\":{\"total_ms_avg\":%.3f,\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"present_wall_ms_avg\":%.3f,"
        "\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"present_gpu_ms_max\":%.3f,"
        "\"prims_avg\":%.0f},"
        "\"wide_16_9\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
        "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
        "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,\"canon_gpu_ms_avg\":%.3f,\"mirror_passes_avg\":%.1f,"
        "\"mirror_pass_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,\"cpu_wide_ms_avg\":%.3f,\"batches_avg\":%.1f,"
        "\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f},"
        "\"a4_3\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
        "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
        "\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}}",
        id, all.samples, all.wide_frames, all.frames_4_3, tex_frac, gl_renderer_get_ws_ablate(), (ull)b[0], (ull)b[1],
        (ull)b[2], (ull)b[3], (ull)b[4], (ull)b[5], (ull)b[6], (ull)b[7], all.total_ms_avg, all.total_ms_max,
        all.emu_cpu_ms_avg, all.present_wall_ms_avg, all.scene_gpu_ms_avg, all.scene_gpu_ms_max,
        all.present_gpu_ms_avg, all.present_gpu_ms_max, all.prims_avg, wide.samples, wide.total_ms_avg,
        wide.emu_cpu_ms_avg, wide.scene_gpu_ms_avg, wide.scene_gpu_ms_max, wide.present_gpu_ms_avg, wide.prims_avg,
        per_unit(wide.scene_gpu_ms_avg, wide.prims_avg), wide.mirror_gpu_ms_avg, wide.mirror_gpu_ms_max,
        canon > 0 ? canon : 0.0, wide.mirror_passes_avg, per_unit(wide.mirror_gpu_ms_avg, wide.mirror_passes_avg),
        wide.cpu_flush_ms_avg, wide.cpu_wide_ms_avg, wide.batches_avg, wide.wide_sets_avg, wide.fbo_creates_avg,
        narrow.samples, narrow.total_ms_avg, narrow.emu_cpu_ms_avg, narrow.scene_gpu_ms_avg, narrow.scene_gpu_ms_max,
        narrow.present_gpu_ms_avg, narrow.prims_avg, per_unit(narrow.scene_gpu_ms_avg, narrow.prims_avg),
        narrow.cpu_flush_ms_avg, narrow.batches_avg);
}
