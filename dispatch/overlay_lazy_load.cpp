/* overlay_lazy_load.cpp: loading the cached library that fits the code now in
** RAM at a guest address that no registered native function covers.
** Owns: the checked-region list and the file-found flag.
** Leaves to others: the lazy index and match verdicts (overlay_cache.cpp),
** loading itself (overlay_library.cpp).
**
** One guest region is loaded with different overlays over a game's life and
** the cache may hold a library for each, so a library is chosen only when its
** code matches RAM now:
**   exact choice     its entry is the address (or, by range, its file's region
**                    is the recovered region start)
**   complete choice  additionally every function of its file matches RAM
** A complete choice wins unless the exact one's tier is strictly higher.
*/
#include "dispatch/overlay_cache.h"

#include "dispatch/dirty_ram.h"
#include "dispatch/overlay_library.h"
#include "state/netplay_report_hooks.h"

#include <string.h>

#define PHYS_MASK 0x1FFFFFFFu
#define RAM_BYTES 0x200000u

static struct {
    uint32_t checked[OVERLAY_CHECKED_REGION_CAP];
    int checked_count;
    int file_found;
} s_lazy;

void overlay_checked_regions_clear(void)
{
    s_lazy.checked_count = 0;
}

int overlay_checked_region_count(void)
{
    return s_lazy.checked_count;
}

uint32_t overlay_checked_region(int index)
{
    return index >= 0 && index < s_lazy.checked_count ? s_lazy.checked[index] : 0;
}

int overlay_cache_file_found(void)
{
    return s_lazy.file_found;
}

static void note_checked(uint32_t region)
{
    for (int i = 0; i < s_lazy.checked_count; i++)
        if (s_lazy.checked[i] == region)
            return;
    if (s_lazy.checked_count < OVERLAY_CHECKED_REGION_CAP)
        s_lazy.checked[s_lazy.checked_count++] = region;
}

uint32_t overlay_recover_region(uint32_t p)
{
    p &= PHYS_MASK;
    uint32_t page = p / 4096u;
    uint32_t lowest;
    if (p < 0x10000u)
        lowest = 0;
    else if (page < g_overlay_region_floor / 4096u)
        lowest = 16;
    else
        lowest = g_overlay_region_floor / 4096u;
    while (page > lowest && page - 1u < DIRTY_RAM_PAGES && dirty_ram_page_is_dirty((page - 1u) * 4096u))
        page--;
    return page * 4096u;
}

/* 1 when a function of the manifest covers the physical address. */
static int covers(const OverlayManifestFunction *fn, uint32_t p)
{
    if ((fn->entry & PHYS_MASK) == p)
        return 1;
    for (int r = 0; r < fn->range_count; r++) {
        uint32_t s = fn->range_start[r] & PHYS_MASK;
        if (p >= s && p - s < fn->range_length[r])
            return 1;
    }
    return 0;
}

int lazy_is_loadable(int lazy_index, uint32_t region_start, uint32_t p, int need_region)
{
    const OverlayLazyManifest *m = overlay_lazy_manifest(lazy_index);
    if (!m)
        return 0;
    const OverlayCacheFile *f = overlay_cache_file(m->file);
    if (!f)
        return 0;
    if (need_region && f->region != region_start)
        return 0;
    if (f->load_failed || f->suppressed || overlay_library_is_loaded(f->path))
        return 0;
    if (!covers(&m->function, p & PHYS_MASK))
        return 0;
    return lazy_man_matches(lazy_index);
}

/* Higher tier, then later modification time, then greater path. */
static int preferred(int a, int b)
{
    if (b < 0)
        return 1;
    const OverlayCacheFile *fa = overlay_cache_file(a), *fb = overlay_cache_file(b);
    if (fa->tier != fb->tier)
        return fa->tier > fb->tier;
    if (fa->mtime != fb->mtime)
        return fa->mtime > fb->mtime;
    return strcmp(fa->path, fb->path) > 0;
}

static int bundle_matches(int file)
{
    const OverlayCacheFile *f = overlay_cache_file(file);
    if (!f || f->functions <= 0 || f->indexed != f->functions)
        return 0;
    for (int li = overlay_lazy_bundle_head(file); li >= 0; li = overlay_lazy_manifest(li)->next_same_file)
        if (!lazy_man_matches(li))
            return 0;
    return 1;
}

static void keep(int *slot, int file)
{
    if (*slot != file && preferred(file, *slot))
        *slot = file;
}

int try_load_region(uint32_t physical_address)
{
    if (overlay_loader_load_frozen() || psx_netplay_is_resimulating())
        return 0;
    uint32_t p = physical_address & PHYS_MASK;
    uint32_t region = overlay_recover_region(p);
    note_checked(region);

    int rounds = overlay_cache_file_count();
    for (int round = 0; round < rounds; round++) {
        int exact = -1, complete = -1;
        for (int li = overlay_lazy_bucket_head(p); li >= 0; li = overlay_lazy_manifest(li)->next_same_entry) {
            const OverlayLazyManifest *m = overlay_lazy_manifest(li);
            if ((m->function.entry & PHYS_MASK) != p || !lazy_is_loadable(li, region, p, 0))
                continue;
            if (overlay_cache_file(m->file)->region == region)
                keep(&exact, m->file);
            if (bundle_matches(m->file))
                keep(&complete, m->file);
        }
        if (exact < 0 && p < RAM_BYTES) {
            int cursor = -1;
            for (int li = overlay_lazy_page_next(p / 4096u, &cursor); li >= 0;
                 li = overlay_lazy_page_next(p / 4096u, &cursor)) {
                const OverlayLazyManifest *m = overlay_lazy_manifest(li);
                if ((m->function.entry & PHYS_MASK) == p || !lazy_is_loadable(li, region, p, 1))
                    continue;
                keep(&exact, m->file);
                if (bundle_matches(m->file))
                    keep(&complete, m->file);
            }
        }
        int choice;
        if (complete < 0)
            choice = exact;
        else if (exact < 0)
            choice = complete;
        else
            choice = overlay_cache_file(exact)->tier > overlay_cache_file(complete)->tier ? exact : complete;
        if (choice < 0)
            return 0;
        OverlayCacheFile *f = overlay_cache_file(choice);
        if (f->load_failed || f->suppressed || f->functions <= 0 || overlay_library_is_loaded(f->path))
            continue;
        s_lazy.file_found = 1;
        if (load_one_dll(f->path, nullptr) > 0)
            return 1;
        f->load_failed = 1;
    }
    return 0;
}
