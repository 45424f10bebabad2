/* overlay_commands.cpp: the commands that inspect and steer the native
** overlay loader, the overlay capture and the autocompile front: status and
** counters, candidate and native-call dumps, the shadow comparison, native
** execution and its block list, interrupt suppression, the library-choice
** probe, the fingerprint and capture files, rescans and the code provider.
** Leaves to others: everything they read or set (dispatch/), the RAM dump
** (overlay_dump_command.cpp).
** The loader's JSON dumps are written into this file's buffers and inserted
** as they are; the loader's own texts (cache folder, game id, last message)
** are escaped, as every text a reply carries.
*/
#include <string.h>

#include "core/interrupts.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_output_path.h"
#include "debug/debug_server.h"
#include "debug/reply_text.h"
#include "dispatch/guest_interface.h"
#include "dispatch/overlay_backend.h"
#include "dispatch/overlay_cache.h"
#include "dispatch/overlay_capture.h"
#include "dispatch/overlay_control.h"
#include "dispatch/overlay_library.h"
#include "dispatch/overlay_services.h"
#include "dispatch/overlay_shadow_diff.h"
#include "dispatch/overlay_stats.h"

// Turns each debug request into a few calls on the overlay loader, the capture or the code
// provider, then answers with JSON carrying the request's id. Status handlers collect counters
// through output arguments and print them; dump handlers have the loader write JSON into a static
// buffer and paste it in; switch handlers set a mode and echo it. Modes, lists and counters live
// behind those calls, so the handlers share no state here, and the static buffers are overwritten
// on each use.
#define STATUS_BUFFER_BYTES 4096u
// Sizes the array of checked CRCs and is also the limit handed to the loader, so the two agree.
#define STATUS_CHECKED_MAX 8
#define CACHE_DIR_BYTES 512u
#define GAME_ID_BYTES 64u
#define CANDIDATES_BYTES (64u * 1024u)
#define NATIVE_RING_BYTES (2u * 1024u * 1024u)
#define SHADOW_BYTES (256u * 1024u)
#define SHADOW_DETAIL_BYTES (8u * 1024u)
#define NATIVE_BLOCK_BUFFER_BYTES 1200u
#define COMPILE_STATUS_BYTES 4096u
#define FP_PATH_CAPACITY 512 /* "path" holds at most 511 characters */
#define AUTOCAPTURE_WEDGED_MS 30000u

/* The loader's dumps, one buffer each (the native ring's is the largest). */
static char s_candidates[CANDIDATES_BYTES];
// At 2 MB this is too large for a local variable on a usual thread stack. Being static, it can
// serve one request at a time.
static char s_native_ring[NATIVE_RING_BYTES];
static char s_shadow[SHADOW_BYTES];
static char s_shadow_detail[SHADOW_DETAIL_BYTES];

/* ---- Status --------------------------------------------------------------- */

void handle_overlay_loader_status(int id, const char *line)
{
    (void)line;
    // The counts start at zero, so one the loader leaves alone prints as 0. The checked array has
    // no preset, which is why only its first checked_count entries are read.
    int active = 0, registered = 0, regions_checked = 0, checked_count = 0, file_found = 0;
    uint32_t last_crc = 0, checked[STATUS_CHECKED_MAX];
    char cache_dir[CACHE_DIR_BYTES], game_id[GAME_ID_BYTES];
    overlay_loader_get_status(&active, &registered, &regions_checked, cache_dir, sizeof cache_dir, game_id,
                              sizeof game_id, checked, STATUS_CHECKED_MAX, &checked_count, &last_crc, &file_found);
    // One buffer per text, because all three are arguments of the same append; a shared buffer
    // would show the last text three times.
    char cache_dir_text[JSON_ESCAPE_BYTES], game_id_text[JSON_ESCAPE_BYTES], msg_text[JSON_ESCAPE_BYTES];
    json_escape_string(cache_dir, cache_dir_text);
    json_escape_string(game_id, game_id_text);
    json_escape_string(overlay_loader_last_msg(), msg_text);

    // The JSON object stays open across all the appends that follow. Each later group must
    // therefore begin with a comma, and only the last append may write the closing brace.
    ReplyText t;
    if (!reply_text_begin(&t, STATUS_BUFFER_BYTES, id))
        return;
    reply_text_appendf(&t,
                       "{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"regions_checked\":%d,"
                       "\"last_crc\":\"0x%08X\",\"file_found\":%d,\"cache_dir\":\"%s\",\"game_id\":\"%s\","
                       "\"last_msg\":\"%s\"",
                       id, active, registered, regions_checked, last_crc, file_found, cache_dir_text, game_id_text,
                       msg_text);
    // The checked key is left out when no region was checked, so a client must accept its absence.
    // The list's length comes from checked_count, which has room for 8 and so may be lower than
    // regions_checked.
    if (regions_checked > 0) {
        reply_text_appendf(&t, ",\"checked\":[");
        for (int i = 0; i < checked_count; i++)
            reply_text_appendf(&t, "%s\"0x%08X\"", i ? "," : "", checked[i]);
        reply_text_appendf(&t, "]");
    }

    uint32_t loads = 0, invalidations = 0, unregistered = 0, write_pc = 0, write_addr = 0, write_size = 0;
    uint32_t regions = 0, revalidations = 0;
    uint64_t native = 0, interp = 0, stale = 0;
    // The output order differs from the print order: regions is next to last here but is printed
    // first. Match the arguments by name when adding a counter.
    overlay_loader_get_counters(&loads, &invalidations, &unregistered, &native, &interp, &stale, &write_pc,
                                &write_addr, &write_size, &regions, &revalidations);
    reply_text_appendf(&t,
                       ",\"regions\":%u,\"loads\":%u,\"invalidations\":%u,\"revalidations\":%u,"
                       "\"unregistered_funcs\":%u,\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,"
                       "\"stale_blocked\":%llu,\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\","
                       "\"last_write_size\":%u",
                       regions, loads, invalidations, revalidations, unregistered, (unsigned long long)native,
                       (unsigned long long)interp, (unsigned long long)stale, write_pc, write_addr, write_size);

    int r0_valid = 0, fn_lo = 0, fn_hi = 0;
    uint32_t selfmod = 0, crc_live = 0, reval_crc = 0;
    uint64_t attempts = 0, misses = 0;
    // The selfmod output is sent as r0_writes_since_invalid. The figures from gen_fastpath to
    // pair_aliases come from separate calls made while the arguments are evaluated, in an order
    // C++ leaves open, so none of them may depend on another.
    overlay_loader_get_reload_debug(&r0_valid, &selfmod, &fn_lo, &fn_hi, &crc_live, &attempts, &misses, &reval_crc);
    reply_text_appendf(&t,
                       ",\"r0_valid\":%d,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":%d,\"r0_fn_hi\":%d,"
                       "\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%llu,\"reval_crc_miss\":%llu,"
                       "\"last_reval_crc\":\"0x%08X\",\"gen_fastpath\":%llu,\"range_links\":%d,"
                       "\"range_index_overflow\":%d,\"lazy_manifests\":%d,\"lazy_manifest_overflow\":%d,"
                       "\"candidate_overflow\":%llu,\"pair_aliases\":%u",
                       r0_valid, selfmod, fn_lo, fn_hi, crc_live, (unsigned long long)attempts,
                       (unsigned long long)misses, reval_crc, (unsigned long long)overlay_loader_gen_fastpath(),
                       overlay_loader_range_link_count(), overlay_loader_range_index_overflow(),
                       overlay_loader_lazy_manifest_count(), overlay_loader_lazy_manifest_overflow(),
                       (unsigned long long)overlay_loader_candidate_overflow(), overlay_loader_pair_aliases());

    uint64_t defer = 0, need = 0, skip_none = 0, skip_sr = 0, skip_cooldown = 0, skip_nested = 0;
    // These six counters come from the interrupt delivery code, not from the loader, and their
    // append closes the object.
    psx_interrupt_delivery_diag(&defer, &need, &skip_none, &skip_sr, &skip_cooldown, &skip_nested);
    /* Two counters of images warmed ahead of need: nothing warms one here. */
    reply_text_appendf(&t,
                       ",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,"
                       "\"irq_skip_sr\":%llu,\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu,"
                       "\"image_warm_loaded\":0,\"image_warm_pending\":0}\n",
                       (unsigned long long)defer, (unsigned long long)need, (unsigned long long)skip_none,
                       (unsigned long long)skip_sr, (unsigned long long)skip_cooldown,
                       (unsigned long long)skip_nested);
    reply_text_send(&t, id);
}

/* ---- Loader dumps --------------------------------------------------------- */

void handle_overlay_candidates(int id, const char *line)
{
    // The keys select one of three dumps into the same buffer: no pc gives the full list, pc alone
    // the candidates at that address, and pc with a nonzero lazy the lazy dump there. A lazy key
    // without pc has no effect.
    uint32_t pc = 0;
    if (!json_get_hex(line, "pc", &pc))
        overlay_loader_dump_candidates(s_candidates, sizeof s_candidates);
    else if (json_get_int(line, "lazy", 0) != 0)
        overlay_loader_dump_lazy_at(pc, s_candidates, sizeof s_candidates);
    else
        overlay_loader_dump_candidates_at(pc, s_candidates, sizeof s_candidates);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"candidates\":%s}\n", id, s_candidates);
}

void handle_overlay_native_ring(int id, const char *line)
{
    (void)line;
    overlay_loader_dump_native_ring(s_native_ring, sizeof s_native_ring);
    // The ring goes in without quotes, so the loader must leave one complete, zero-terminated JSON
    // value in the buffer. The other dump replies rest on the same rule.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ring\":%s}", id, s_native_ring);
}

void handle_overlay_shadow_dump(int id, const char *line)
{
    (void)line;
    overlay_loader_dump_shadow(s_shadow, sizeof s_shadow);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"shadow\":%s}\n", id, s_shadow);
}

void handle_overlay_shadow_detail(int id, const char *line)
{
    (void)line;
    overlay_loader_dump_shadow_detail(s_shadow_detail, sizeof s_shadow_detail);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"detail\":%s}\n", id, s_shadow_detail);
}

/* ---- Switches ------------------------------------------------------------- */

void handle_overlay_irq_suppress_on(int id, const char *line)
{
    (void)line;
    // The second argument is the rate limit; 0 is passed here, while handle_overlay_irq_ratelimit
    // passes 1 or more.
    overlay_loader_set_irq_suppress(1, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}\n", id);
}

void handle_overlay_irq_suppress_off(int id, const char *line)
{
    (void)line;
    uint64_t suppressed = 0;
    // The count is read before suppression is switched off, so the reply holds it even if the
    // switch clears it. The NULLs stand for outputs not wanted here.
    overlay_loader_get_irq_suppress(NULL, NULL, &suppressed);
    overlay_loader_set_irq_suppress(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}\n", id,
                          (unsigned long long)suppressed);
}

void handle_overlay_irq_ratelimit(int id, const char *line)
{
    // A missing n means 1, and zero or less is raised to 1. Without that, the unsigned cast would
    // turn -1 into 4294967295, and 0 would be the same value the plain on switch passes.
    int n = json_get_int(line, "n", 1);
    if (n <= 0)
        n = 1;
    overlay_loader_set_irq_suppress(1, (uint32_t)n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}\n", id, n);
}

void handle_overlay_native_event_granularity(int id, const char *line)
{
    char mode[32];
    // The mode is required: without it the current setting stays as it is and the error is the
    // answer.
    if (!json_get_str(line, "mode", mode, sizeof mode)) {
        debug_reply_error(id, "missing mode (conservative|normal)");
        return;
    }
    // The match is exact and case-sensitive, so "Conservative" or a misspelling selects normal
    // without an error. The reply names the setting now in force, which lets a client notice.
    g_event_step_conservative = strcmp(mode, "conservative") == 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}\n", id,
                          g_event_step_conservative ? "conservative" : "normal");
}

void handle_overlay_diff_on(int id, const char *line)
{
    (void)line;
    // Diff mode and native execution are set by separate calls; switching one here does not touch
    // the other.
    overlay_loader_set_diff_mode(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":1}\n", id);
}

void handle_overlay_diff_off(int id, const char *line)
{
    (void)line;
    overlay_loader_set_diff_mode(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":0}\n", id);
}

void handle_overlay_native_on(int id, const char *line)
{
    (void)line;
    overlay_loader_set_native_exec(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":1}\n", id);
}

void handle_overlay_native_off(int id, const char *line)
{
    (void)line;
    overlay_loader_set_native_exec(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":0}\n", id);
}

void handle_overlay_native_block(int id, const char *line)
{
    // Clearing comes before adding, so one request with both keys replaces the list with a single
    // address; the reverse order would drop the address just added. A request with neither key
    // only lists.
    if (json_get_int(line, "clear", 0) != 0)
        overlay_loader_native_block_clear();
    uint32_t addr;
    if (json_get_hex(line, "addr", &addr))
        overlay_loader_native_block_add(addr); /* a full list refuses it: the list shows what is held */
    uint32_t blocked[OVERLAY_NATIVE_BLOCK_MAX];
    int count = overlay_loader_native_block_list(blocked, (int)OVERLAY_NATIVE_BLOCK_MAX);
    // The returned count is cut to the array's size before it bounds the loop, so a larger total
    // cannot cause a read past blocked. The reply's count is the uncut figure.
    const int listed = count < (int)OVERLAY_NATIVE_BLOCK_MAX ? count : (int)OVERLAY_NATIVE_BLOCK_MAX;
    ReplyText t;
    if (!reply_text_begin(&t, NATIVE_BLOCK_BUFFER_BYTES, id))
        return;
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":[", id, count,
                       (unsigned long long)overlay_loader_native_block_hits());
    for (int i = 0; i < listed; i++)
        reply_text_appendf(&t, "%s\"0x%08X\"", i ? "," : "", blocked[i]);
    reply_text_appendf(&t, "]}\n");
    reply_text_send(&t, id);
}

void handle_overlay_cps_probe(int id, const char *line)
{
    uint32_t addr;
    // The probe is moved only when an address is given; a request without one just reads the
    // results for the address already set.
    if (json_get_hex(line, "addr", &addr))
        overlay_loader_cps_probe_set(addr);
    uint32_t pc = 0, seen = 0, chosen = 0;
    int ci = 0, ranges = 0, matched = 0, outcome = 0, in_range = 0;
    overlay_loader_cps_probe_get(&pc, &seen, &chosen, &ci, &ranges, &matched, &outcome, &in_range);
    // The order differs from the getter's: in_range is its last output but prints before matched.
    // The cast on seen is needed because a 32-bit value is passed to %llu.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%llu,\"chosen_addr\":\"0x%08X\","
                          "\"ci\":%d,\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}\n",
                          id, pc, (unsigned long long)seen, chosen, ci, ranges, in_range, matched, outcome);
}

void handle_overlay_rescan(int id, const char *line)
{
    (void)line;
    overlay_loader_rescan();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

/* ---- Files ---------------------------------------------------------------- */

void handle_overlay_fp_dump(int id, const char *line)
{
    char path[DEBUG_OUTPUT_PATH_BYTES];
    // A refused path ends the command before the loader is asked to write.
    if (!debug_output_path_from_request(id, line, "path", "overlay_fp.json", FP_PATH_CAPACITY, path))
        return;
    const int entries = overlay_loader_write_fp_file(path);
    // Only a negative result means failure; a file with 0 entries is reported as a success.
    if (entries < 0) {
        debug_reply_error(id, "fingerprint file could not be written");
        return;
    }
    char file[JSON_ESCAPE_BYTES];
    // A path may contain backslashes, which JSON reads as the start of an escape. The writer above
    // gets the raw path and the reply gets the escaped copy.
    json_escape_string(path, file);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, file, entries);
}

void handle_overlay_capture_dump(int id, const char *line)
{
    (void)line;
    overlay_capture_write_json();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%d}\n", id, overlay_capture_count());
}

/* ---- Autocapture and autocompile ------------------------------------------ */

void handle_autocompile_status(int id, const char *line)
{
    (void)line;
    int enabled = 0, capture_active = 0, write_state = 0, job_pending = 0, provider_pending = 0;
    uint32_t triggers = 0, backoff = 0, futile = 0, job_attempts = 0, provider_attempts = 0;
    uint64_t last_pressure = 0;
    overlay_autocapture_get_status(&enabled, &triggers, &last_pressure);
    overlay_autocapture_get_futility(&backoff, &futile);
    overlay_autocapture_get_gates(&capture_active, &write_state, &job_pending, &job_attempts, &provider_pending,
                                  &provider_attempts);
    const uint64_t since_ms = overlay_autocapture_ms_since_sample();
    // True when autocapture is enabled and over 30 seconds have passed since its last sample:
    // 30000 ms gives 0, 30001 gives 1. While it is disabled the result is 0 however long the gap
    // is. Using the stored since_ms keeps this flag consistent with the ms_since_sample value in
    // the same reply.
    const int wedged = enabled && since_ms > AUTOCAPTURE_WEDGED_MS;
    // Static, so these 4 KB stay off the stack of whichever thread or fiber runs the command.
    static char compile[COMPILE_STATUS_BYTES];
    // The text is pasted unquoted after the compile key, so a failed or empty result must become
    // an empty object; a blank there would make the whole reply invalid JSON.
    if (autocompile_status_json(compile, sizeof compile) <= 0)
        strcpy(compile, "{}");
    // Two names change on the way out: futile prints as futile_skips and backoff as backoff_mult.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,"
                          "\"backoff_mult\":%u,\"last_pressure\":%llu,\"last_insns_pressure\":%llu,"
                          "\"autocapture\":{\"wedged\":%d,\"gate\":\"%s\",\"ms_since_sample\":%llu,"
                          "\"capture_active\":%d,\"write_state\":%d,\"write_job_pending\":%d,"
                          "\"write_job_attempts\":%u,\"provider_pending\":%d,\"provider_attempts\":%u},"
                          "\"compile\":%s}\n",
                          id, enabled, triggers, futile, backoff, (unsigned long long)last_pressure,
                          (unsigned long long)overlay_autocapture_last_insns_delta(), wedged,
                          overlay_autocapture_gate_name(), (unsigned long long)since_ms, capture_active, write_state,
                          job_pending, job_attempts, provider_pending, provider_attempts, compile);
}

/* Asks the active code provider for a run through its request operation and
** nothing else: whether and how a compile starts is the provider's own
** business (this system's "gcc" provider starts none). */
void handle_autocompile_run(int id, const char *line)
{
    (void)line;
    const CodeProvider *provider = code_provider_active();
    // With no active provider, or one whose request pointer is null, nothing is called and started
    // is 0. The reply is still ok, so a client must look at started to learn the outcome.
    const int started = provider && provider->request ? provider->request() : 0;
    char name[JSON_ESCAPE_BYTES];
    // The name is read only when a provider exists; otherwise backend is an empty text.
    json_escape_string(provider ? provider->name : "", name);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}\n", id, started, name);
}
