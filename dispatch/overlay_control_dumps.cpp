/* overlay_control_dumps.cpp: the native overlay loader's status and JSON
** dumps for the debug server: the native call ring, the candidates, the lazy
** manifests at an address, the fingerprint log file and the status record.
** Each dump writes into a caller buffer and stops listing records once the
** buffer nears its end (a reserve per dump), so the text always closes.
*/
#include "dispatch/overlay_control.h"

#include "core/safe_file.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/interp_overlay_hooks.h"
#include "dispatch/overlay_cache.h"
#include "dispatch/overlay_dispatch_internal.h"
#include "dispatch/overlay_fp_log.h"
#include "dispatch/overlay_library.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Formats what the dispatcher and the loader tables hold, without validating a candidate or
// changing its state. A JSON dump sets up an Out through start, appends with put and asks room
// before each record, so that listing stops early and the closing brackets still have space.
// Stored CRCs appear beside live ones recomputed from guest RAM during the dump, which shows at
// once whether the bytes still match. The fingerprint log goes out record by record through a
// stack buffer, and the status call fills plain out pointers.
#define PHYS_MASK 0x1FFFFFFFu
// A register word takes 13 characters with its quotes and comma, so two lists of 34 take about 884
// bytes; the other fields add roughly 150 more, which fits.
#define FP_RECORD_TEXT_BYTES 1536u

typedef struct Out {
    char *buf;
    // After a successful start, len stays at or below size - 1 and buf[len] is the terminator.
    size_t size, len;
} Out;

static void put(Out *o, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void put(Out *o, const char *format, ...)
{
    if (o->len + 1 >= o->size)
        return;
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(o->buf + o->len, o->size - o->len, format, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, not what it wrote, so len is clamped. With size 16
    // and len 10, a 9-character text would give 19; len becomes 15 and later calls to put do
    // nothing.
    if (n > 0)
        o->len = o->len + (size_t)n < o->size ? o->len + (size_t)n : o->size - 1;
}

static int room(const Out *o, size_t reserve)
{
    // The subtraction cannot wrap, because put keeps len below size.
    return o->size - o->len > reserve;
}

static int start(Out *o, char *buf, size_t size)
{
    *o = {buf, size, 0};
    // On a null or empty buffer nothing is written and the dumps return 0.
    if (!buf || size == 0)
        return 0;
    buf[0] = '\0';
    return 1;
}

int overlay_loader_dump_native_ring(char *buf, size_t size)
{
    Out o;
    if (!start(&o, buf, size))
        return 0;
    const OverlayDispatchStats *st = overlay_dispatch_stats();
    put(&o, "{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\",\"recent\":[",
        overlay_loader_get_native_exec(), (unsigned long long)st->calls_total, (unsigned long long)st->would_run,
        overlay_loader_native_inprogress());
    uint64_t newest = overlay_native_ring_count();
    int first = 1;
    for (uint64_t i = 0; i < OVERLAY_NATIVE_RING_RECORDS && i < newest && room(&o, 140); i++) {
        // Walks from the newest call backwards. overlay_run_native stores call number seq in slot
        // seq - 1, so after 5 calls the first record read is slot 4.
        const OverlayNativeRecord *r = overlay_native_ring_record((uint32_t)(newest - 1 - i));
        // Call numbers start at 1, so a zero seq marks a slot that was not filled.
        if (r->seq == 0)
            break;
        put(&o, "%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%d}",
            first ? "" : ",", r->address, r->crc, r->frame, (unsigned long long)r->seq, r->returned);
        first = 0;
    }
    put(&o, "]}");
    return (int)o.len;
}

static void candidate_record(Out *o, int ci, int with_index, int first)
{
    const OverlayCandidate *c = overlay_candidate(ci);
    // The CRC is taken directly instead of through overlay_candidate_validate, so looking at a
    // candidate leaves its state, val_gen and the counters alone. Equal val_gen and gen mean that
    // the stored verdict still holds; match compares the CRC only, while validation also tests the
    // delay slots.
    uint32_t live = overlay_candidate_live_crc(c);
    uint32_t gen = 0;
    for (int r = 0; r < c->nranges; r++)
        gen += overlay_watch_pagegen_sum(c->range_start[r], c->range_length[r]);
    put(o, "%s{", first ? "" : ",");
    if (with_index)
        put(o, "\"index\":%d,", ci);
    put(o,
        "\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,"
        "\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u",
        c->addr, c->state, c->nranges, c->crc, live, live == c->crc, (uint32_t)c->val_gen, gen, c->dll,
        c->diff_passes);
    if (with_index)
        put(o, ",\"device_touch\":%u", c->device_touch);
    put(o, "}");
}

int overlay_loader_dump_candidates(char *buf, size_t size)
{
    Out o;
    if (!start(&o, buf, size))
        return 0;
    put(&o, "[");
    for (int ci = 0; ci < overlay_candidate_count() && room(&o, 160); ci++)
        candidate_record(&o, ci, 0, ci == 0);
    put(&o, "]");
    return (int)o.len;
}

int overlay_loader_dump_candidates_at(uint32_t address, char *buf, size_t size)
{
    Out o;
    if (!start(&o, buf, size))
        return 0;
    uint32_t p = address & PHYS_MASK;
    put(&o, "[");
    int first = 1;
    for (int ci = 0; ci < overlay_candidate_count() && room(&o, 180); ci++) {
        // Only candidates that start at the address are listed, not those that merely contain it.
        // Candidate addresses are physical, so 0x80012340 is looked up as 0x00012340.
        if (overlay_candidate(ci)->addr != p)
            continue;
        candidate_record(&o, ci, 1, first);
        first = 0;
    }
    put(&o, "]");
    return (int)o.len;
}

static int lazy_contains(const OverlayManifestFunction *fn, uint32_t p)
{
    for (int r = 0; r < fn->range_count; r++) {
        uint32_t s = fn->range_start[r] & PHYS_MASK;
        // Comparing the offset avoids an overflow in start + length. A range at 0x10000 of length
        // 0x20 holds 0x1001C but not 0x10020.
        if (p >= s && p - s < fn->range_length[r])
            return 1;
    }
    return 0;
}

int overlay_loader_dump_lazy_at(uint32_t address, char *buf, size_t size)
{
    Out o;
    if (!start(&o, buf, size))
        return 0;
    uint32_t p = address & PHYS_MASK;
    put(&o, "{\"recovered_region\":\"0x%08X\",\"entries\":[", overlay_recover_region(p));
    int first = 1;
    for (int li = overlay_lazy_bucket_head(p); li >= 0 && room(&o, 320); li = overlay_lazy_manifest(li)->next_same_entry) {
        const OverlayLazyManifest *m = overlay_lazy_manifest(li);
        // A bucket chain can hold other entries too, so the entry itself is compared.
        if ((m->function.entry & PHYS_MASK) != p)
            continue;
        // The file may be missing, in which case its fields print as zero and an empty name. The
        // "ci" field below carries this file index, not a candidate index.
        const OverlayCacheFile *f = overlay_cache_file(m->file);
        const char *name = f ? strrchr(f->path, '/') : nullptr;
        name = name ? name + 1 : (f ? f->path : "");
        uint32_t live = overlay_manifest_ram_crc(&m->function);
        put(&o,
            "%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"file\":\"%s\",\"funcs\":%d,\"indexed\":%d,\"loaded\":%d,"
            "\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"contains\":%d}",
            first ? "" : ",", li, m->file, f ? f->region : 0u, name, f ? f->functions : 0, f ? f->indexed : 0,
            f ? overlay_library_is_loaded(f->path) : 0, m->function.crc, live, live == m->function.crc,
            lazy_contains(&m->function, p));
        first = 0;
    }
    put(&o, "]}");
    return (int)o.len;
}

/* One fingerprint record as text: 34 words in and out, about 1 KiB. */
static int fp_record_text(char *buf, size_t size, const OverlayFpRecord *r, int first)
{
    Out o;
    start(&o, buf, size);
    put(&o, "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\",\"native\":%d,"
            "\"in_regs\":[",
        first ? "" : ",", (unsigned long long)r->seq, (unsigned long long)r->cycle, r->address, r->crc_in, r->crc_out,
        r->native);
    for (uint32_t i = 0; i < OVERLAY_FP_REGS; i++)
        put(&o, "%s\"0x%08X\"", i ? "," : "", r->regs_in[i]);
    put(&o, "],\"out_regs\":[");
    for (uint32_t i = 0; i < OVERLAY_FP_REGS; i++)
        put(&o, "%s\"0x%08X\"", i ? "," : "", r->regs_out[i]);
    put(&o, "]}");
    return (int)o.len;
}

/* Written whole through the atomic writer: a file that cannot be created or
** written is not left behind, and the count is -1. */
int overlay_loader_write_fp_file(const char *path)
{
    if (!path || !*path)
        return -1;
    SafeFileWriter w;
    if (safe_file_begin(&w, path, 0) != 0)
        return -1;
    uint64_t end = overlay_fp_log_count();
    // Once more records were logged than the log keeps, only the newest OVERLAY_FP_LOG_RECORDS are
    // asked for.
    uint64_t begin = end > OVERLAY_FP_LOG_RECORDS ? end - OVERLAY_FP_LOG_RECORDS : 0;
    int written = 0;
    safe_file_write(&w, "[", 1);
    for (uint64_t seq = begin; seq < end; seq++) {
        const OverlayFpRecord *r = overlay_fp_log_record(seq);
        if (!r)
            continue;
        char text[FP_RECORD_TEXT_BYTES];
        // The comma depends on records written, not on seq, so a skipped record at the beginning
        // leaves no stray comma.
        const int n = fp_record_text(text, sizeof text, r, written == 0);
        safe_file_write(&w, text, (size_t)n);
        written++;
    }
    safe_file_write(&w, "]\n", 2);
    // The commit decides the result: the count is returned only when it succeeds.
    return safe_file_commit(&w) == 0 ? written : -1;
}

void overlay_loader_get_status(int *active, int *valid, int *regions_checked, char *root, size_t root_capacity,
                               char *game_id, size_t game_id_capacity, uint32_t *regions, int region_capacity,
                               int *regions_copied, uint32_t *last_crc, int *file_found)
{
    if (active)
        *active = overlay_loader_is_active();
    if (valid)
        *valid = overlay_loader_registered_count();
    int checked = overlay_checked_region_count();
    if (regions_checked)
        *regions_checked = checked;
    if (root && root_capacity > 0)
        snprintf(root, root_capacity, "%s", overlay_cache_root());
    if (game_id && game_id_capacity > 0)
        snprintf(game_id, game_id_capacity, "%s", overlay_cache_game_id());
    int copied = 0;
    // A null array copies nothing. With 5 regions checked and room for 3, regions_checked reports
    // 5 and regions_copied 3, so a caller can tell that the list was cut.
    for (; regions && copied < region_capacity && copied < checked; copied++)
        regions[copied] = overlay_checked_region(copied);
    if (regions_copied)
        *regions_copied = copied;
    // This is the CRC most recently recomputed by a validation, whichever candidate that was for.
    if (last_crc)
        *last_crc = g_overlay_last_crc;
    if (file_found)
        *file_found = overlay_cache_file_found();
}

int overlay_loader_range_index_overflow(void)
{
    return overlay_candidate_range_overflow();
}
