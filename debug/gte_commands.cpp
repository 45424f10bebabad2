/* gte_commands.cpp: the geometry commands: the geometry and texture
** correction switches with their counters, the PGXP switches, the GTE
** registers and diagnostic rings, and the Vulkan renderer's frame timings.
** Only pgxp changes anything. The GTE keeps no rings in this system, so
** their dumps answer totals of 0 and empty lists in their fixed envelopes.
*/
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/hooks.h"
#include "gpu/gpu.h"
#include "gpu/gte_extras.h"
#include "gpu/pgxp.h"
#include "renderers/vk_renderer.h"

// These per-record sizes turn a requested count into the size of a dump's text buffer. A longer
// record format needs a larger figure here, or fewer records will fit.
#define GTE_DUMP_BYTES_PER_RECORD 720u
#define GTE_INTPL_BYTES_PER_RECORD 420u
#define GTE_FSTAT_BYTES_PER_FRAME 96u
#define VK_PERF_TEXT_BYTES 49152

void handle_geom_correction(int id, const char *line)
{
    (void)line;
    uint32_t lookups = 0, hits = 0, miss_unrecorded = 0, miss_ambiguous = 0;
    gte_geometry_correction_stats(&lookups, &hits, &miss_unrecorded, &miss_ambiguous);
    uint64_t attempts = 0, armed = 0, no_correction = 0, no_source = 0, no_depth = 0;
    gpu_texture_correction_stats(&attempts, &armed, &no_correction, &no_source, &no_depth);
    PGXPStats p;
    // Any counter that pgxp_get_stats leaves unwritten is reported as 0 instead of stack contents.
    memset(&p, 0, sizeof p);
    pgxp_get_stats(&p);
    // Two different "lookups" are sent: the outer one belongs to the GTE's vertex correction, the
    // one inside "pgxp" to the PGXP counters.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"geometry_vertex_hits\":%u,\"perspective_triangles\":%llu,"
        "\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,\"no_correction\":%llu,\"no_source\":%llu,\"no_depth\":%llu},"
        "\"lookups\":%u,\"miss_unrecorded\":%u,\"miss_ambiguous\":%u,\"pgxp\":{\"enabled\":%d,\"cpu_mode\":%d,"
        "\"tolerance\":%.3f,\"lookups\":%llu,\"dataflow_hit\":%llu,\"fallback_hit\":%llu,\"native\":%llu,"
        "\"value_mismatch\":%llu,\"trunc_reject\":%llu,\"tolerance_reject\":%llu,\"w_valid\":%llu,\"produced\":%llu,"
        "\"swc2_stores\":%llu}}",
        id, gte_geometry_correction_enabled(), hits, (unsigned long long)gpu_texture_correction_hits(),
        (unsigned long long)attempts, (unsigned long long)armed, (unsigned long long)no_correction,
        (unsigned long long)no_source, (unsigned long long)no_depth, lookups, miss_unrecorded, miss_ambiguous,
        pgxp_enabled(), pgxp_cpu_mode(), (double)pgxp_tolerance(), (unsigned long long)p.lookups,
        (unsigned long long)p.dataflow_hit, (unsigned long long)p.fallback_hit, (unsigned long long)p.native,
        (unsigned long long)p.value_mismatch, (unsigned long long)p.trunc_reject,
        (unsigned long long)p.tolerance_reject, (unsigned long long)p.w_valid, (unsigned long long)p.produced,
        (unsigned long long)p.swc2_stores);
}

/* The "tolerance" value: quoted or not, a number starting with a digit,
** "-" or "."; 1 and the value when there is one. */
static int read_tolerance(const char *line, float *out)
{
    const char *p = json_find_key(line, "tolerance");
    if (!p)
        return 0;
    // Skips whatever separates the key from its value, so 0.5 and "0.5" both leave p on the first
    // digit; strtod then stops by itself at a closing quote or comma.
    while (*p == ' ' || *p == '"' || *p == ':')
        p++;
    // Anything else, such as null or a word, counts as no value, and the caller then keeps the
    // current tolerance.
    if (!isdigit((unsigned char)*p) && *p != '-' && *p != '.')
        return 0;
    *out = (float)strtod(p, NULL);
    return 1;
}

void handle_pgxp(int id, const char *line)
{
    // -1 stands for an absent key, so each switch changes only when its key is given, and any
    // negative value also leaves it alone. A request with no keys is therefore a plain query.
    const int geometry = json_get_int(line, "geometry", -1);
    const int texture = json_get_int(line, "texture", -1);
    const int cpu_mode = json_get_int(line, "cpu_mode", -1);
    if (geometry >= 0) {
        // Geometry is set before texture so that the texture call sees the new geometry state. For
        // "geometry":1 alone, the texture switch is set again to the value it already had; if
        // "texture" is given too, that value is used instead.
        gte_geometry_correction_set(geometry != 0);
        /* Applying the texture switch again lets PGXP tracking follow the new geometry switch. */
        gpu_texture_correction_set(texture >= 0 ? texture != 0 : gpu_texture_correction_enabled());
    } else if (texture >= 0) {
        gpu_texture_correction_set(texture != 0);
    }
    if (cpu_mode >= 0)
        pgxp_set_cpu_mode(cpu_mode != 0);
    float tolerance = 0.0f;
    if (read_tolerance(line, &tolerance))
        pgxp_set_tolerance(tolerance);
    // The values are read back after the changes rather than echoed, so the reply shows what took
    // effect.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"suppress\":%d,"
                          "\"active\":%d}",
                          id, pgxp_enabled(), pgxp_cpu_mode(), (double)pgxp_tolerance(), pgxp_test_suppress_depth(),
                          pgxp_test_active());
}

void handle_gte_state(int id, const char *line)
{
    (void)line;
    // The register reads below need a CPU context, and none may be registered yet.
    CPUState *cpu = debug_cpu_ptr;
    if (!cpu) {
        debug_reply_error(id, "no cpu");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gte_exec\":%u,\"gte_ctrl\":[", id, gte_get_exec_count());
    // The position in each array is the register number, so all 32 are sent, zeros included.
    for (uint32_t r = 0; r < 32; r++)
        debug_server_send_fmt("%s\"0x%08X\"", r ? "," : "", gte_read_ctrl(cpu, r));
    debug_server_send_line("],\"gte_data\":[");
    for (uint32_t r = 0; r < 32; r++)
        debug_server_send_fmt("%s\"0x%08X\"", r ? "," : "", gte_read_data(cpu, r));
    debug_server_send_line("]}");
}

// The signature shared by the ring dumps, which lets gte_dump_text do the allocation and error
// answer for all four commands.
typedef int (*GteDumpFn)(char *buffer, size_t size);

/* The dump's text in a buffer of `bytes`: null after answering "oom". */
static char *gte_dump_text(int id, GteDumpFn dump, size_t bytes, int *emitted)
{
    // The caller owns the returned text and must free it. The dump has to terminate the text even
    // when it has no records, because the callers print it with %s.
    char *text = (char *)malloc(bytes);
    if (!text) {
        debug_reply_error(id, "oom");
        return NULL;
    }
    *emitted = dump(text, bytes);
    return text;
}

void handle_gte_ring_dump(int id, const char *line)
{
    // The count reaches the dump only as a buffer size: 64 records give 64 * 720 + 256 = 46336
    // bytes.
    const int count = json_get_int_clamped(line, "count", 64, 1, 512);
    int emitted = 0;
    char *text = gte_dump_text(id, gte_rtp_ring_dump_json, (size_t)count * GTE_DUMP_BYTES_PER_RECORD + 256, &emitted);
    if (!text)
        return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"emitted\":%d,\"entries\":[%s]}", id,
                          gte_rtp_ring_total(), emitted, text);
    free(text);
}

void handle_gte_intpl_dump(int id, const char *line)
{
    const int count = json_get_int_clamped(line, "count", 64, 1, 512);
    const int offset = json_get_int(line, "offset", 0);
    int emitted = 0;
    char *text =
        gte_dump_text(id, gte_intpl_ring_dump_json, (size_t)count * GTE_INTPL_BYTES_PER_RECORD + 256, &emitted);
    if (!text)
        return;
    // A negative offset is reported as 0.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"emitted\":%d,\"offset\":%d,\"entries\":[%s]}", id,
                          gte_intpl_ring_total(), emitted, offset > 0 ? offset : 0, text);
    free(text);
}

void handle_gte_latch_dump(int id, const char *line)
{
    // The limit is half that of the other rings, so the buffer stays within 256 * 720 + 256 =
    // 184576 bytes.
    const int count = json_get_int_clamped(line, "count", 64, 1, 256);
    int emitted = 0;
    char *text = gte_dump_text(id, gte_latch_dump_json, (size_t)count * GTE_DUMP_BYTES_PER_RECORD + 256, &emitted);
    if (!text)
        return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"latch_total\":%u,\"emitted\":%d,\"entries\":[%s]}", id,
                          gte_latch_total(), emitted, text);
    free(text);
}

void handle_gte_frame_stats(int id, const char *line)
{
    // Here the unit is a frame, not a record: the default of 120 reserves 120 * 96 + 256 = 11776
    // bytes.
    const int frames = json_get_int_clamped(line, "frames", 120, 1, 512);
    int emitted = 0;
    char *text = gte_dump_text(id, gte_fstat_dump_json, (size_t)frames * GTE_FSTAT_BYTES_PER_FRAME + 256, &emitted);
    if (!text)
        return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"emitted\":%d,\"frames\":[%s]}", id, emitted, text);
    free(text);
}

void handle_vk_perf(int id, const char *line)
{
    const int count = json_get_int(line, "count", 60);
    char *text = (char *)malloc(VK_PERF_TEXT_BYTES);
    if (!text) {
        debug_reply_error(id, "alloc failed");
        return;
    }
    // When the renderer has nothing to report, an empty array takes the place of its text, so that
    // "vk_perf" still has a value and the reply remains valid JSON.
    if (vk_perf_json(text, VK_PERF_TEXT_BYTES, count) <= 0)
        snprintf(text, VK_PERF_TEXT_BYTES, "[]");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":%s}", id, text);
    free(text);
}
