/* overlay_services_first_form.cpp: the overlay services' start-up surface
** before the native loader and the compiler front exist. Each call keeps what
** it is given; nothing is loaded or compiled, and the autocompile request
** never starts a command. Capture lives in overlay_capture*.cpp. */
#include "dispatch/overlay_capture.h"
#include "dispatch/overlay_services.h"

#include "dispatch/overlay_cache.h"
#include "dispatch/overlay_library.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

static struct {
    char game_id[64];
    char cache_dir[512];
    uint32_t codegen_hash;
    uint32_t native_block[OVERLAY_NATIVE_BLOCK_MAX];
    uint32_t native_block_count;
    int toolchain_known; /* toolchain_answer is kept once set */
    int toolchain_answer;
    char command[4096];
    char working_dir[512];
    char ac_cache_dir[512];
    char ac_capture_path[512];
    int provider_tier;
} s_ovl;

static void copy_cut(char *dst, size_t capacity, const char *src)
{
    if (!src)
        src = "";
    size_t n = strlen(src);
    if (n >= capacity)
        n = capacity - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

void overlay_loader_init(const char *cache_dir, const char *game_id, uint32_t codegen_hash)
{
    copy_cut(s_ovl.cache_dir, sizeof s_ovl.cache_dir, cache_dir);
    copy_cut(s_ovl.game_id, sizeof s_ovl.game_id, game_id);
    s_ovl.codegen_hash = codegen_hash;
    overlay_loader_start(cache_dir, game_id, codegen_hash);
}

int overlay_loader_native_block_add(uint32_t address)
{
    address &= 0x1FFFFFFFu;
    for (uint32_t i = 0; i < s_ovl.native_block_count; i++)
        if (s_ovl.native_block[i] == address)
            return 0;
    if (s_ovl.native_block_count >= OVERLAY_NATIVE_BLOCK_MAX)
        return -1;
    s_ovl.native_block[s_ovl.native_block_count++] = address;
    return 0;
}

uint32_t overlay_loader_native_block_count(void)
{
    return s_ovl.native_block_count;
}

static int path_has_compiler(void)
{
    const char *path = getenv("PATH");
    if (!path)
        return 0;
    static const char *const names[] = {"gcc", "cc", "clang"};
    const char *p = path;
    for (;;) {
        const char *end = strchr(p, ':');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        if (len > 0 && len < 3000) {
            for (size_t i = 0; i < sizeof names / sizeof names[0]; i++) {
                char file[3100];
                snprintf(file, sizeof file, "%.*s/%s", (int)len, p, names[i]);
                struct stat st;
                if (stat(file, &st) == 0 && S_ISREG(st.st_mode))
                    return 1;
            }
        }
        if (!end)
            return 0;
        p = end + 1;
    }
}

int autocompile_toolchain_available(void)
{
    if (!s_ovl.toolchain_known) {
        s_ovl.toolchain_answer = path_has_compiler();
        s_ovl.toolchain_known = 1;
    }
    return s_ovl.toolchain_answer;
}

void autocompile_configure(const char *command, const char *working_dir)
{
    copy_cut(s_ovl.command, sizeof s_ovl.command, command);
    copy_cut(s_ovl.working_dir, sizeof s_ovl.working_dir, working_dir);
}

void autocompile_set_cache_paths(const char *cache_dir, const char *capture_path)
{
    copy_cut(s_ovl.ac_cache_dir, sizeof s_ovl.ac_cache_dir, cache_dir);
    copy_cut(s_ovl.ac_capture_path, sizeof s_ovl.ac_capture_path, capture_path);
}

const char *autocompile_command(void)
{
    return s_ovl.command;
}

const char *autocompile_working_dir(void)
{
    return s_ovl.working_dir;
}

int autocompile_request(void)
{
    return 0;
}

const char *overlay_backend_name(int tier)
{
    switch (tier) {
    case OVERLAY_TIER_GCC:
        return "gcc";
    case 2:
        return "auto-no-gcc";
    case OVERLAY_TIER_TCC:
        return "tcc";
    default:
        return "auto";
    }
}

int overlay_backend_resolve(const char *requested, int gcc_available)
{
    const char *env = getenv("PSX_OVERLAY_BACKEND");
    if (env && *env)
        requested = env;
    int tier;
    if (requested && strcmp(requested, "gcc") == 0)
        tier = OVERLAY_TIER_GCC;
    else if (requested && (strcmp(requested, "tcc") == 0 || strcmp(requested, "auto-no-gcc") == 0))
        tier = OVERLAY_TIER_TCC;
    else
        tier = gcc_available ? OVERLAY_TIER_GCC : OVERLAY_TIER_TCC;
    printf("korvane: overlay backend %s (requested %s, gcc %s)\n", overlay_backend_name(tier),
           requested && *requested ? requested : "auto", gcc_available ? "available" : "missing");
    return tier;
}

void code_provider_init(const char *requested, int gcc_available)
{
    s_ovl.provider_tier = overlay_backend_resolve(requested, gcc_available);
}

int code_provider_tier(void)
{
    return s_ovl.provider_tier;
}

void autocompile_shutdown(void)
{
}

/* Neither tier has work between frames yet; the table has no poll. */
static const CodeProvider k_provider_gcc = {"gcc", NULL};
static const CodeProvider k_provider_tcc = {"tcc", NULL};

const CodeProvider *code_provider_active(void)
{
    return s_ovl.provider_tier == OVERLAY_TIER_TCC ? &k_provider_tcc : &k_provider_gcc;
}

void overlay_services_reset(void)
{
    overlay_autocapture_reset();
    overlay_capture_reset();
    memset(&s_ovl, 0, sizeof s_ovl);
    overlay_cache_reset();
    overlay_library_reset();
    overlay_service_reset();
}
