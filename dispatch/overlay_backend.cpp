/* overlay_backend.cpp: which compiler tier the runtime asks for, the
** autocompile settings the start-up worker hands over, the PATH probe for a C
** compiler, and the one code provider through which a compile run would be
** started and polled. No compile run is ever started here: the request
** answers 0 and the provider stays idle. The command is kept as an argument
** vector: a build that adds a compile run starts it with posix_spawn, never
** through a shell.
*/
#include "dispatch/overlay_backend.h"

#include "core/safe_file.h"
#include "dispatch/overlay_control.h"
#include "dispatch/overlay_loader_status.h"
#include "dispatch/overlay_services.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// This code turns a backend name into a compiler tier, keeps the compile command as separate
// strings, searches PATH for a compiler and reports the run state as JSON. Everything lives in one
// static struct, so the calls depend on order: code_provider_init settles the tier, and
// autocompile_configure must succeed before the provider counts as configured. Callers reach the
// run functions through the CodeProvider table. The poll function takes a finished run back to
// idle, asks the loader to rescan and sets the retry delay.
#define BACKEND_AUTO 0
#define BACKEND_GCC 1
#define BACKEND_TCC 3
#define BACKEND_AUTO_NO_GCC 4
#define PATH_ENTRY_LIMIT_CHARS 479u
#define RETRY_CAP_MS 300000ull

static struct {
    int active_backend;
    int toolchain_known; /* toolchain_answer is kept once set */
    int toolchain_answer;
    char command[AUTOCOMPILE_COMMAND_MAX_BYTES]; /* the arguments, each NUL-terminated */
    int command_argc;
    char working_dir[512];
    char cache_dir[512];
    char capture_path[512];
    int state; /* 0 idle, 1 running, 2 done */
    uint32_t runs, fails, rescans, consecutive_fails;
    uint64_t retry_ms;
    char degraded_reason[256];
    uint32_t shard_fail_total;
    int shard_result_seen;
    int provider_ready;
} s_ac;

// A null source becomes an empty string, and a long one is cut but still terminated.
static void copy_cut(char *dst, size_t capacity, const char *src)
{
    snprintf(dst, capacity, "%s", src ? src : "");
}

/* ---- Backend ----------------------------------------------------------- */

const char *overlay_backend_name(int backend)
{
    switch (backend) {
    case BACKEND_TCC:
        return "tcc";
    case BACKEND_AUTO_NO_GCC:
        return "auto-no-gcc";
    case BACKEND_GCC:
        return "gcc";
    default:
        return "auto";
    }
}

// Returns -1 for an unknown or null name, which lets the caller tell no choice from a real one.
// The name "auto" is known only when allow_auto is set.
static int backend_named(const char *name, int allow_auto)
{
    if (!name)
        return -1;
    if (strcmp(name, "gcc") == 0)
        return BACKEND_GCC;
    if (strcmp(name, "tcc") == 0)
        return BACKEND_TCC;
    if (strcmp(name, "auto-no-gcc") == 0)
        return BACKEND_AUTO_NO_GCC;
    if (allow_auto && strcmp(name, "auto") == 0)
        return BACKEND_AUTO;
    return -1;
}

// The environment variable beats the requested name: a request for "tcc" with "gcc" in the
// environment gives the gcc tier. An unknown value there is ignored, while "auto" cancels the
// request.
int overlay_backend_resolve(const char *requested, int gcc_available)
{
    int choice = backend_named(requested, 0);
    if (choice < 0)
        choice = BACKEND_AUTO;
    const char *env = getenv("PSX_OVERLAY_BACKEND");
    if (env && *env) {
        int forced = backend_named(env, 1);
        if (forced >= 0)
            choice = forced;
    }
    int tier;
    // gcc_available counts only for the automatic choice; a forced gcc is taken even when no
    // compiler was found.
    if (choice == BACKEND_GCC)
        tier = OVERLAY_TIER_GCC;
    else if (choice == BACKEND_TCC || choice == BACKEND_AUTO_NO_GCC)
        tier = OVERLAY_TIER_TCC;
    else
        tier = gcc_available ? OVERLAY_TIER_GCC : OVERLAY_TIER_TCC;
    s_ac.active_backend = tier;
    return tier;
}

int overlay_backend_active(void)
{
    return s_ac.active_backend;
}

/* ---- Settings and the toolchain probe ----------------------------------- */

int autocompile_configure(const char *const *argv, int argc, const char *working_dir)
{
    // Clearing first means that a refused command leaves the provider unconfigured instead of
    // keeping the old one. The working folder is stored even when the command is refused.
    s_ac.command_argc = 0;
    s_ac.command[0] = '\0';
    copy_cut(s_ac.working_dir, sizeof s_ac.working_dir, working_dir);
    if (!argv || argc < 1 || argc > AUTOCOMPILE_COMMAND_MAX_ARGS)
        return 0;
    size_t used = 0;
    // The first pass only measures, so the copy below cannot overflow or stop half way. For
    // example, "cc" and "-c" need 3 + 3 = 6 bytes with their terminators. As used never exceeds
    // the buffer size, the subtraction cannot wrap.
    for (int i = 0; i < argc; i++) {
        size_t n = argv[i] ? strlen(argv[i]) + 1 : 0;
        if (n == 0 || n > sizeof s_ac.command - used)
            return 0;
        used += n;
    }
    used = 0;
    for (int i = 0; i < argc; i++) {
        size_t n = strlen(argv[i]) + 1;
        memcpy(s_ac.command + used, argv[i], n);
        used += n;
    }
    s_ac.command_argc = argc;
    return 1;
}

int autocompile_command_argc(void)
{
    return s_ac.command_argc;
}

// Steps over index terminators to reach the argument. The pointer leads into the stored command,
// so the next configure or reset changes the text behind it.
const char *autocompile_command_arg(int index)
{
    if (index < 0 || index >= s_ac.command_argc)
        return nullptr;
    const char *a = s_ac.command;
    for (int i = 0; i < index; i++)
        a += strlen(a) + 1;
    return a;
}

void autocompile_set_cache_paths(const char *cache_dir, const char *capture_path)
{
    copy_cut(s_ac.cache_dir, sizeof s_ac.cache_dir, cache_dir);
    copy_cut(s_ac.capture_path, sizeof s_ac.capture_path, capture_path);
}

const char *autocompile_working_dir(void)
{
    return s_ac.working_dir;
}

/* A readable regular file: the one safe open never waits on a FIFO. */
static int readable(const char *path)
{
    int fd = safe_file_open_read(path, SAFE_FILE_NO_CAP, 0, NULL, NULL, 0);
    if (fd < 0)
        return 0;
    close(fd);
    return 1;
}

int autocompile_probe_path(const char *path)
{
    static const char *const names[] = {"gcc", "cc", "clang"};
    if (!path)
        return 0;
    const char *p = path;
    for (;;) {
        const char *end = strchr(p, ':');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        // An empty entry, as between the colons of "/usr/bin::/bin", is skipped and not taken as
        // the current folder. An entry over 479 characters is skipped whole, since a cut path
        // would name another folder.
        if (len > 0 && len <= PATH_ENTRY_LIMIT_CHARS) {
            for (size_t i = 0; i < sizeof names / sizeof names[0]; i++) {
                // The longest case is 479 characters plus a slash, "clang" and the terminator: 486
                // bytes of the 495 here.
                char file[PATH_ENTRY_LIMIT_CHARS + 16];
                snprintf(file, sizeof file, "%.*s/%s", (int)len, p, names[i]);
                if (readable(file))
                    return 1;
            }
        }
        // The end of the list is tested only after the entry was tried, so the last one, which has
        // no colon behind it, is searched too.
        if (!end)
            return 0;
        p = end + 1;
    }
}

// The answer, even a negative one, is kept after the first call; a later change of PATH is not
// seen until overlay_backend_reset.
int autocompile_toolchain_available(void)
{
    if (!s_ac.toolchain_known) {
        s_ac.toolchain_answer = autocompile_probe_path(getenv("PATH"));
        s_ac.toolchain_known = 1;
    }
    return s_ac.toolchain_answer;
}

/* ---- Run state --------------------------------------------------------- */

static int ac_configured(void)
{
    return s_ac.command_argc > 0;
}

int autocompile_request(void)
{
    return 0;
}

static int ac_busy(void)
{
    return s_ac.state != 0;
}

// The delay doubles with each failure: 1 gives 1000 ms, 2 gives 2000 and 9 gives 256000, while 10
// would give 512000 and is cut to 300000. Limiting the shift to 18 keeps it defined for any count.
static uint64_t retry_after_ms(uint32_t consecutive)
{
    if (consecutive == 0)
        return 0;
    uint32_t n = consecutive - 1u;
    uint64_t ms = 1000ull << (n < 18u ? n : 18u);
    return ms < RETRY_CAP_MS ? ms : RETRY_CAP_MS;
}

void autocompile_poll_main(void)
{
    if (s_ac.state != 2)
        return;
    // The state goes back to idle first, so one finished run is handled by one poll.
    s_ac.state = 0;
    overlay_loader_rescan();
    s_ac.rescans++;
    s_ac.fails++;
    // Stopping at 31 keeps the counter from wrapping to 0, which would drop the delay; the delay
    // itself is at its cap from 10 on.
    if (s_ac.consecutive_fails < 31u)
        s_ac.consecutive_fails++;
    s_ac.retry_ms = retry_after_ms(s_ac.consecutive_fails);
}

uint64_t autocompile_backoff_ms(uint32_t consecutive_failures)
{
    return retry_after_ms(consecutive_failures);
}

const char *autocompile_degraded_reason(void)
{
    return s_ac.degraded_reason[0] ? s_ac.degraded_reason : nullptr;
}

void autocompile_shutdown(void)
{
}

static const char *state_name(int state)
{
    return state == 1 ? "running" : state == 2 ? "done" : "idle";
}

/* JSON string body of text, at most about limit characters. */
static void json_escape(char *out, size_t capacity, const char *text, size_t limit)
{
    size_t o = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p && o < limit && o + 7 < capacity; p++) {
        unsigned char ch = *p;
        if (ch == '"' || ch == '\\') {
            out[o++] = '\\';
            out[o++] = (char)ch;
        } else if (ch == '\n') {
            out[o++] = '\\';
            out[o++] = 'n';
        } else if (ch == '\t') {
            out[o++] = '\\';
            out[o++] = 't';
        } else if (ch == '\r') {
            continue;
        } else if (ch < 0x20 || ch >= 0x80) {
            o += (size_t)snprintf(out + o, capacity - o, "\\u%04x", ch);
        } else {
            out[o++] = (char)ch;
        }
    }
    out[o] = '\0';
}

int autocompile_status_json(char *buf, size_t size)
{
    if (!buf || size == 0)
        return 0;
    // 720 bytes hold the limit of 712, the overshoot of json_escape and the terminator.
    char reason[720];
    json_escape(reason, sizeof reason, s_ac.degraded_reason, 712);
    int n = snprintf(
        buf, size,
        "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,\"fails\":%u,"
        "\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,\"shard_ok\":%u,"
        "\"shard_fail\":%u,\"shard_skipped\":%u,\"shard_fail_total\":%u,\"shard_result_seen\":%d,"
        "\"publish_ready\":%u,\"publish_ready_highwater\":%u,\"publish_preparing\":%u,"
        "\"publish_prepare_count\":%u,\"publish_prepare_fail\":%u,\"publish_prepare_retry\":%u,"
        "\"publish_prepare_giveup\":%u,\"publish_prepare_total_us\":%llu,\"publish_prepare_max_us\":%llu,"
        "\"publish_prepare_last_us\":%llu,\"output_tail\":\"%s\"}",
        autocompile_degraded_reason() ? 1 : 0, reason, ac_configured(), state_name(s_ac.state), s_ac.runs,
        s_ac.fails, s_ac.rescans, -1, s_ac.consecutive_fails, (unsigned long long)s_ac.retry_ms, 0u, 0u, 0u,
        s_ac.shard_fail_total, s_ac.shard_result_seen, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull, "");
    if (n < 0)
        return 0;
    // snprintf returns the length the full text would have had, so a cut text is reported as size
    // - 1, the characters really in buf.
    return (size_t)n < size ? n : (int)size - 1;
}

/* ---- Code provider ----------------------------------------------------- */

static const CodeProvider s_gcc_provider = {"gcc", ac_configured, autocompile_request, ac_busy,
                                            autocompile_poll_main};

void code_provider_init(const char *requested, int gcc_available)
{
    overlay_backend_resolve(requested, gcc_available);
    s_ac.provider_ready = 1;
}

const CodeProvider *code_provider_active(void)
{
    return &s_gcc_provider;
}

int code_provider_tier(void)
{
    return s_ac.active_backend;
}

/* Test seam: a finished run, as a compile run would leave it. */
void autocompile_mark_done_for_test(void)
{
    s_ac.state = 2;
}

// Also forgets the cached PATH answer and the resolved tier, so code_provider_init has to run
// again.
void overlay_backend_reset(void)
{
    memset(&s_ac, 0, sizeof s_ac);
}

/* What overlay capture asks before it queues work for the compiler. */
int autocompile_busy(void)
{
    return ac_busy();
}
