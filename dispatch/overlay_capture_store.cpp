/* overlay_capture_store.cpp: the capture file on disk.
** Owns: the capture file text, its signature, the commit (content-addressed
** history folder, then the capture file itself) and the durable history
** (addendum log and immutable copies).
** Leaves to others: what is captured and when (overlay_capture.cpp).
** The capture text is built in memory once; the history copy, the capture
** file and the immutable copy are each written from it through the atomic
** writer, so a reader or a killed write never leaves half a capture.
*/
#include "core/game_id.h"
#include "core/safe_file.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/overlay_capture.h"
#include "dispatch/overlay_capture_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <mutex>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define HISTORY_PERSIST_MAX 600u
#define HISTORY_FOLDER_MAX 512u
#define HISTORY_PATH_MAX 2048u
#define SIGNATURE_BASIS 0x14650FB0739D0383ull
#define SIGNATURE_PRIME 0x100000001B3ull

static std::mutex s_commit_mutex;
static uint64_t s_latest_commit_seq;

static struct {
    int enabled;
    char persist_dir[HISTORY_PERSIST_MAX];
    char game_id[PSX_GAME_ID_PATH_CHARS + 1];
    char session_id[64];
    char addendum_path[HISTORY_PATH_MAX];
    uint32_t sequence;
    uint64_t last_signature;
    int written;
} s_hist;

/* ---- Capture file text ------------------------------------------------- */

static const char k_b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

static void write_base64(FILE *f, const uint8_t *bytes, uint32_t length_bytes)
{
    char out[4];
    uint32_t i = 0;
    for (; i + 3 <= length_bytes; i += 3) {
        uint32_t v = (uint32_t)bytes[i] << 16 | (uint32_t)bytes[i + 1] << 8 | bytes[i + 2];
        out[0] = k_b64[v >> 18];
        out[1] = k_b64[(v >> 12) & 63];
        out[2] = k_b64[(v >> 6) & 63];
        out[3] = k_b64[v & 63];
        fwrite(out, 1, 4, f);
    }
    uint32_t rest = length_bytes - i;
    if (rest) {
        uint32_t v = (uint32_t)bytes[i] << 16 | (rest == 2 ? (uint32_t)bytes[i + 1] << 8 : 0);
        out[0] = k_b64[v >> 18];
        out[1] = k_b64[(v >> 12) & 63];
        out[2] = rest == 2 ? k_b64[(v >> 6) & 63] : '=';
        out[3] = '=';
        fwrite(out, 1, 4, f);
    }
}

static int bit_set(const uint32_t *bitmap, uint32_t word_index)
{
    return (bitmap[word_index >> 5] >> (word_index & 31u)) & 1u;
}

static void write_pc_list(FILE *f, const uint32_t *bitmap, uint32_t start, uint32_t end)
{
    int first = 1;
    for (uint32_t a = start; a < end; a += 4) {
        if (!bit_set(bitmap, a >> 2))
            continue;
        fprintf(f, first ? "\"0x%08X\"" : ", \"0x%08X\"", 0x80000000u | a);
        first = 0;
    }
}

static int window_has_evidence(const uint32_t *exec_bitmap, const uint32_t *dispatch_bitmap, uint32_t start,
                               uint32_t end)
{
    for (uint32_t a = start; a < end; a += 4)
        if (bit_set(exec_bitmap, a >> 2) || bit_set(dispatch_bitmap, a >> 2))
            return 1;
    return 0;
}

static int page_set(const uint32_t *page_bitmap, uint32_t page)
{
    return (page_bitmap[page >> 5] >> (page & 31u)) & 1u;
}

/* One window object per run of set pages inside [first, last); the three
** stretches keep low RAM, the game's own text and the overlay region apart. */
static void write_stretch(FILE *f, int *windows, uint32_t first, uint32_t last, const uint32_t *page_bitmap,
                          const uint32_t *exec_bitmap, const uint32_t *dispatch_bitmap, const uint8_t *ram)
{
    uint32_t page = first;
    while (page < last) {
        if (!page_set(page_bitmap, page)) {
            page++;
            continue;
        }
        uint32_t run_end = page;
        while (run_end < last && page_set(page_bitmap, run_end))
            run_end++;
        uint32_t start = page * CAPTURE_PAGE_BYTES;
        uint32_t end = run_end * CAPTURE_PAGE_BYTES;
        uint32_t guard = end <= 0x1FFFFCu ? 4u : 0u;
        uint32_t stop = end + guard;
        page = run_end;
        if (!window_has_evidence(exec_bitmap, dispatch_bitmap, start, stop))
            continue;
        if (*windows)
            fputs(",\n", f);
        (*windows)++;
        fputs("  {\n", f);
        fputs("    \"schema\": \"korvane overlay capture v2\",\n", f);
        fprintf(f, "    \"load_addr\": \"0x%08X\",\n", 0x80000000u | start);
        fprintf(f, "    \"size\": %u,\n", stop - start);
        fprintf(f, "    \"guard_bytes\": %u,\n", guard);
        fputs("    \"bytes_b64\": \"", f);
        write_base64(f, ram + start, stop - start);
        fputs("\",\n", f);
        fputs("    \"executed_pcs\": [", f);
        write_pc_list(f, exec_bitmap, start, stop);
        fputs("],\n", f);
        fputs("    \"dispatch_entry_pcs\": [", f);
        write_pc_list(f, dispatch_bitmap, start, stop);
        fputs("],\n", f);
        fputs("    \"function_entry_pcs\": [],\n", f);
        fputs("    \"seeds\": [", f);
        write_pc_list(f, dispatch_bitmap, start, stop);
        fputs("]\n", f);
        fputs("  }", f);
    }
}

static int finish_file(FILE *f)
{
    int ok = !ferror(f) && fflush(f) == 0 && fsync(fileno(f)) == 0;
    if (fclose(f) != 0)
        ok = 0;
    return ok;
}

/* The capture text in a malloc'd buffer (free() it); 0 when out of memory. */
static int capture_render_text(const uint32_t page_bitmap[PSX_PAGE_BITMAP_WORDS], const uint32_t *exec_bitmap,
                               const uint32_t *dispatch_bitmap, const uint8_t *ram, char **text,
                               size_t *length_bytes)
{
    char *buffer = nullptr;
    size_t length = 0;
    FILE *f = open_memstream(&buffer, &length);
    if (!f)
        return 0;
    uint32_t floor_page = g_overlay_region_floor / CAPTURE_PAGE_BYTES;
    if (floor_page < 16)
        floor_page = 16;
    if (floor_page > CAPTURE_PAGES)
        floor_page = CAPTURE_PAGES;
    int windows = 0;
    fputs("[\n", f);
    write_stretch(f, &windows, 0, 16, page_bitmap, exec_bitmap, dispatch_bitmap, ram);
    write_stretch(f, &windows, 16, floor_page, page_bitmap, exec_bitmap, dispatch_bitmap, ram);
    write_stretch(f, &windows, floor_page, CAPTURE_PAGES, page_bitmap, exec_bitmap, dispatch_bitmap, ram);
    fputs("\n]\n", f);
    int ok = !ferror(f);
    if (fclose(f) != 0)
        ok = 0;
    if (!ok) {
        free(buffer);
        return 0;
    }
    *text = buffer;
    *length_bytes = length;
    return 1;
}

/* ---- Signature and file helpers ------------------------------------------ */

/* A file of the store read back, through the one safe open: a FIFO or a
** device in the store's folders is never waited on. */
static FILE *open_stored_file(const char *path)
{
    int fd = safe_file_open_read(path, SAFE_FILE_NO_CAP, 0, NULL, NULL, 0);
    if (fd < 0)
        return NULL;
    FILE *f = fdopen(fd, "rb");
    if (!f)
        close(fd);
    return f;
}

static uint64_t signature_add(uint64_t h, const unsigned char *bytes, size_t length_bytes)
{
    for (size_t i = 0; i < length_bytes; i++) {
        h ^= bytes[i];
        h *= SIGNATURE_PRIME;
    }
    return h;
}

uint64_t capture_file_signature(const char *path)
{
    FILE *f = open_stored_file(path);
    if (!f)
        return 0;
    uint64_t h = SIGNATURE_BASIS;
    unsigned char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        h = signature_add(h, buffer, n);
    int failed = ferror(f);
    fclose(f);
    return failed ? 0 : h;
}

/* Whether the stored file holds exactly these bytes (a longer one is
** refused by the cap before it is read). */
static int stored_file_holds(const char *path, const char *text, size_t length_bytes)
{
    uint8_t *bytes = nullptr;
    size_t length = 0;
    if (safe_file_read_all(path, length_bytes, 0, &bytes, &length, nullptr, 0) != 0)
        return 0;
    int equal = length == length_bytes && memcmp(bytes, text, length) == 0;
    free(bytes);
    return equal;
}

/* ---- Commit ---------------------------------------------------------------- */

/* Step 2: the content-addressed store; the stored name goes to stored_path.
** A stored file is never replaced: a name taken by other bytes moves the
** capture on to the next suffix. */
static int store_in_history(const char *text, size_t length_bytes, uint64_t signature, char *stored_path,
                            size_t capacity)
{
    char folder[HISTORY_PATH_MAX];
    if ((size_t)snprintf(folder, sizeof folder, "%s.d", capture_path_get()) >= sizeof folder)
        return 0;
    if (mkdir(folder, 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "korvane: ERROR: additive capture history write failed: %s\n", folder);
        return 0;
    }
    for (uint32_t suffix = 0;; suffix++) {
        int n = suffix == 0 ? snprintf(stored_path, capacity, "%s/%016llX.json", folder, (unsigned long long)signature)
                            : snprintf(stored_path, capacity, "%s/%016llX-%u.json", folder,
                                       (unsigned long long)signature, suffix);
        if (n < 0 || (size_t)n >= capacity)
            return 0;
        struct stat st;
        if (stat(stored_path, &st) == 0) {
            if (stored_file_holds(stored_path, text, length_bytes))
                return 1;
            continue;
        }
        int err = safe_file_write_atomic(stored_path, text, length_bytes, SAFE_FILE_CREATE_ONLY);
        if (err == EEXIST) { /* another writer took the name meanwhile */
            if (stored_file_holds(stored_path, text, length_bytes))
                return 1;
            continue;
        }
        if (err != 0) {
            fprintf(stderr, "korvane: ERROR: additive capture history write failed: %s\n", stored_path);
            return 0;
        }
        return 1;
    }
}

/* JSON string body: controls as \u%04X, quote and backslash escaped. */
static void write_json_string(FILE *f, const char *text)
{
    fputc('"', f);
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        if (*p < 0x20)
            fprintf(f, "\\u%04X", *p);
        else if (*p == '"' || *p == '\\')
            fprintf(f, "\\%c", *p);
        else
            fputc(*p, f);
    }
    fputc('"', f);
}

/* The stored capture with whitespace outside string literals removed. */
static int write_compact_copy(FILE *out, const char *path)
{
    FILE *in = open_stored_file(path);
    if (!in)
        return 0;
    int in_string = 0, escaped = 0, c;
    while ((c = fgetc(in)) != EOF) {
        if (in_string) {
            fputc(c, out);
            if (escaped)
                escaped = 0;
            else if (c == '\\')
                escaped = 1;
            else if (c == '"')
                in_string = 0;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            continue;
        } else {
            if (c == '"')
                in_string = 1;
            fputc(c, out);
        }
    }
    int ok = !ferror(in);
    fclose(in);
    return ok;
}

static void append_history_line(const char *stored_path, const char *reason, uint64_t signature,
                                 const char *snapshot_path)
{
    /* Never through a link, never blocking on a FIFO put at the log's name. */
    int fd = safe_file_open_write(s_hist.addendum_path, SAFE_FILE_APPEND, NULL, 0);
    FILE *f = fd >= 0 ? fdopen(fd, "a+b") : NULL;
    if (!f) {
        if (fd >= 0)
            close(fd);
        fprintf(stderr, "korvane: failed to append overlay capture history %s\n", s_hist.addendum_path);
        return;
    }
    int ok = 1;
    if (fseek(f, -1, SEEK_END) == 0) {
        int last = fgetc(f);
        if (last != '\n' && last != EOF)
            ok = fputc('\n', f) != EOF;
    }
    fseek(f, 0, SEEK_END);
    fprintf(f, "{\"schema\":\"korvane overlay capture addendum %s\",\"game\":\"%s\",\"session\":\"%s\","
               "\"sequence\":%u,\"reason\":\"%s\",\"fnv64\":\"%016llX\",",
            snapshot_path ? "v2" : "v1", s_hist.game_id, s_hist.session_id, s_hist.sequence, reason,
            (unsigned long long)signature);
    if (snapshot_path) {
        fputs("\"snapshot\":", f);
        write_json_string(f, snapshot_path);
    } else {
        fputs("\"captures\":", f);
        if (!write_compact_copy(f, stored_path))
            ok = 0;
    }
    fputs("}\n", f);
    if (!finish_file(f))
        ok = 0;
    if (!ok) {
        fprintf(stderr, "korvane: failed to append overlay capture history %s\n", s_hist.addendum_path);
        return;
    }
    s_hist.last_signature = signature;
    s_hist.written = 1;
}

/* Step 5; runs outside the commit mutex, on one writer at a time. */
static void record_history(const char *stored_path, const char *text, size_t length_bytes, const char *reason,
                           uint64_t signature)
{
    static std::mutex history_mutex;
    std::lock_guard<std::mutex> lock(history_mutex);
    if (!s_hist.enabled || (s_hist.written && signature == s_hist.last_signature))
        return;
    s_hist.sequence++;
    if (!s_hist.persist_dir[0]) {
        append_history_line(stored_path, reason, signature, nullptr);
        return;
    }
    char copy[HISTORY_PATH_MAX + 128];
    snprintf(copy, sizeof copy, "%s/%s_%s_%04u_%016llX.json", s_hist.persist_dir, s_hist.game_id,
             s_hist.session_id, s_hist.sequence, (unsigned long long)signature);
    if (safe_file_write_atomic(copy, text, length_bytes, 0) == 0) {
        append_history_line(stored_path, reason, signature, copy);
        return;
    }
    fprintf(stderr, "korvane: failed to persist overlay capture snapshot %s\n", copy);
    append_history_line(stored_path, reason, signature, nullptr);
    s_hist.written = 0; /* a fallback line does not count as the copy */
}

/* Every write of the capture file and of a history name runs under the
** commit mutex: the atomic writer clears temporaries of its target that a
** killed write left, and must not take one another thread is filling. */
uint64_t capture_write_and_commit(const uint32_t page_bitmap[PSX_PAGE_BITMAP_WORDS], const uint32_t *exec_bitmap,
                                  const uint32_t *dispatch_bitmap, const uint8_t *ram, const char *reason,
                                  uint32_t sequence)
{
    char *text = nullptr;
    size_t length = 0;
    if (!capture_render_text(page_bitmap, exec_bitmap, dispatch_bitmap, ram, &text, &length))
        return 0;
    uint64_t signature = signature_add(SIGNATURE_BASIS, (const unsigned char *)text, length);
    char stored[HISTORY_PATH_MAX + 64];
    int stored_ok;
    {
        std::lock_guard<std::mutex> lock(s_commit_mutex);
        stored_ok = store_in_history(text, length, signature, stored, sizeof stored);
        if (sequence < s_latest_commit_seq) {
            /* a newer capture is already installed */
        } else if (safe_file_write_atomic(capture_path_get(), text, length, 0) == 0) {
            s_latest_commit_seq = sequence;
        } else {
            fprintf(stderr, "korvane: ERROR: latest capture write failed: %s\n", capture_path_get());
        }
    }
    if (stored_ok)
        record_history(stored, text, length, reason, signature);
    free(text);
    return stored_ok ? signature : 0;
}

/* ---- History set-up ------------------------------------------------------- */

static void copy_cut(char *dst, size_t capacity, const char *src)
{
    size_t n = strlen(src);
    if (n >= capacity)
        n = capacity - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

void overlay_capture_configure_history(int history_on, const char *persist_dir, const char *game_id)
{
    memset(&s_hist, 0, sizeof s_hist);
    s_hist.enabled = history_on != 0;
    copy_cut(s_hist.persist_dir, sizeof s_hist.persist_dir, persist_dir ? persist_dir : "");
    psx_game_id_path_component(game_id, s_hist.game_id);

    const char *path = capture_path_get();
    const char *slash = strrchr(path, '/');
    char folder[HISTORY_FOLDER_MAX];
    if (slash)
        copy_cut(folder, (size_t)(slash - path) + 1 < sizeof folder ? (size_t)(slash - path) + 1 : sizeof folder,
                 path);
    else
        strcpy(folder, ".");
    snprintf(s_hist.addendum_path, sizeof s_hist.addendum_path, "%s/overlay_captures.addendum.jsonl", folder);

    time_t now = time(nullptr);
    struct tm utc;
    char stamp[32] = "";
    if (gmtime_r(&now, &utc))
        strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    snprintf(s_hist.session_id, sizeof s_hist.session_id, "%s-p%d", stamp, (int)getpid());

    if (s_hist.enabled)
        printf("korvane: durable overlay capture history enabled (%s%s%s)\n", s_hist.addendum_path,
                s_hist.persist_dir[0] ? "; immutable dir=" : "", s_hist.persist_dir);
}

void capture_store_reset(void)
{
    std::lock_guard<std::mutex> lock(s_commit_mutex);
    s_latest_commit_seq = 0;
    memset(&s_hist, 0, sizeof s_hist);
}
