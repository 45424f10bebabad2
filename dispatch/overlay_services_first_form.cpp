/* overlay_services_first_form.cpp: the overlay capture services' start-up
** surface before capture exists. Each call keeps what it is given; nothing is
** captured. */
#include "dispatch/overlay_services.h"

#include "dispatch/overlay_backend.h"
#include "dispatch/overlay_cache.h"
#include "dispatch/overlay_dispatch_internal.h"
#include "dispatch/overlay_library.h"
#include "dispatch/overlay_shadow_diff.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Plain setters and getters over one static record, s_ovl. Each setter overwrites what was kept
// before, with flags brought to 0 or 1 and text copied in, so callers may release their strings.
// The reset clears the record and then calls the resets of the other overlay parts.
static struct {
    char capture_path[OVERLAY_CAPTURE_PATH_LIMIT_BYTES];
    int capture_enabled;
    int history_on;
    char persist_dir[512];
    char game_id[64];
    int autocapture_enabled;
} s_ovl;

// A null source counts as empty. Text that does not fit is cut, so the 64-byte game_id keeps at
// most 63 characters. Capacity must be at least 1.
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

int overlay_capture_set_path(const char *path)
{
    if (!path || !*path)
        path = "overlay_captures.json";
    size_t n = strlen(path);
    // 767 bytes is the longest path that fits with its terminator; a refusal leaves the earlier
    // path in place.
    if (n >= OVERLAY_CAPTURE_PATH_LIMIT_BYTES) {
        fprintf(stderr, "korvane: overlay capture path is too long (%zu bytes)\n", n);
        return 0;
    }
    memcpy(s_ovl.capture_path, path, n + 1);
    return 1;
}

// Empty until the first overlay_capture_set_path: the default name is filled in there, not here.
const char *overlay_capture_path(void)
{
    return s_ovl.capture_path;
}

void overlay_capture_set_enabled(int enabled)
{
    s_ovl.capture_enabled = enabled != 0;
}

int overlay_capture_enabled(void)
{
    return s_ovl.capture_enabled;
}

void overlay_capture_configure_history(int history_on, const char *persist_dir, const char *game_id)
{
    s_ovl.history_on = history_on != 0;
    copy_cut(s_ovl.persist_dir, sizeof s_ovl.persist_dir, persist_dir);
    copy_cut(s_ovl.game_id, sizeof s_ovl.game_id, game_id);
}

void overlay_autocapture_set_enabled(int enabled)
{
    s_ovl.autocapture_enabled = enabled != 0;
}

int overlay_autocapture_enabled(void)
{
    return s_ovl.autocapture_enabled;
}

void overlay_services_reset(void)
{
    memset(&s_ovl, 0, sizeof s_ovl);
    overlay_cache_reset();
    overlay_library_reset();
    overlay_service_reset();
    overlay_dispatch_reset();
    overlay_backend_reset();
    overlay_shadow_reset();
}
