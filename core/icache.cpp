/* icache.cpp: timing model of the 4 KiB direct-mapped instruction cache.
** A tag holds the full guest address of the word it caches; a tag with bit 1
** set belongs to a line filled from a later word and never matches an aligned
** PC. Uncached fetches (KSEG1 and above) cost 4 cycles each; a cached miss
** refills from the missed word to the end of its line, 7 - word cycles.
*/
#include "core/icache.h"

#include <stdlib.h>
#include <string.h>

uint32_t g_psx_icache_tv[PSX_ICACHE_WORDS];
int g_psx_icache_active = -1;
uint64_t g_psx_icache_tag_writes;

enum { SHADOW_IDLE = 0, SHADOW_RECORDED = 1, SHADOW_REPLAYING = 2 };

static int s_shadow_state;
static uint32_t s_icache_shadow_entry[PSX_ICACHE_WORDS];
static uint32_t s_icache_shadow_live[PSX_ICACHE_WORDS];

int psx_icache_enabled(void)
{
    if (g_psx_icache_active < 0) {
        const char *v = getenv("PSX_ICACHE");
        g_psx_icache_active = (v && v[0] == '0') ? 0 : 1;
    }
    return g_psx_icache_active;
}

void psx_icache_reset(void)
{
    psx_icache_enabled();
    for (uint32_t i = 0; i < PSX_ICACHE_WORDS; i++)
        g_psx_icache_tv[i] = 1;
    g_psx_icache_tag_writes++;
}

void psx_icache_fetch(CPUState *cpu, uint32_t pc)
{
    if (g_ls_replay_active && s_shadow_state != SHADOW_REPLAYING)
        return; /* frozen during lockstep replay */
    if (!psx_icache_enabled())
        return;
    uint32_t index = (pc >> 2) & 0x3FFu;
    if (g_psx_icache_tv[index] == pc)
        return;

    /* A miss ends any load overlap. */
    cpu->load_delay[cpu->stall_reg] = 0;
    cpu->stall_reg = 0;

    if (pc > 0x9FFFFFFFu) {
        psx_advance_cycles(4);
        return;
    }
    uint32_t base = pc & ~0xFu;
    uint32_t first = base >> 2 & 0x3FCu;
    uint32_t word = (pc >> 2) & 3u;
    for (uint32_t i = 0; i < 4; i++) {
        uint32_t tag = base + 4u * i + 2u;
        if (i >= word)
            tag &= ~2u;
        g_psx_icache_tv[first + i] = tag;
    }
    g_psx_icache_tag_writes++;
    psx_advance_cycles(7u - word);
}

void psx_icache_fetch_miss(CPUState *cpu, uint32_t pc)
{
    psx_icache_fetch(cpu, pc);
}

void psx_icache_fetch_fn(CPUState *cpu, uint32_t pc)
{
    psx_icache_fetch(cpu, pc);
}

int psx_icache_shadow_record_begin(void)
{
    if (s_shadow_state != SHADOW_IDLE)
        return 0;
    s_shadow_state = SHADOW_RECORDED;
    memcpy(s_icache_shadow_entry, g_psx_icache_tv, sizeof g_psx_icache_tv);
    return 1;
}

int psx_icache_shadow_replay_begin(void)
{
    if (s_shadow_state != SHADOW_RECORDED)
        return 0;
    s_shadow_state = SHADOW_REPLAYING;
    memcpy(s_icache_shadow_live, g_psx_icache_tv, sizeof g_psx_icache_tv);
    memcpy(g_psx_icache_tv, s_icache_shadow_entry, sizeof g_psx_icache_tv);
    g_psx_icache_tag_writes++;
    return 1;
}

void psx_icache_shadow_replay_end(void)
{
    if (s_shadow_state != SHADOW_REPLAYING)
        return;
    s_shadow_state = SHADOW_IDLE;
    memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
    g_psx_icache_tag_writes++;
}

void psx_icache_shadow_abort(void)
{
    if (s_shadow_state == SHADOW_REPLAYING) {
        memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
        g_psx_icache_tag_writes++;
    }
    s_shadow_state = SHADOW_IDLE;
}

void psx_icache_section_write(uint8_t out[PSX_ICACHE_SECTION_BYTES])
{
    for (uint32_t i = 0; i < PSX_ICACHE_WORDS; i++) {
        uint32_t t = g_psx_icache_tv[i];
        out[i * 4 + 0] = (uint8_t)t;
        out[i * 4 + 1] = (uint8_t)(t >> 8);
        out[i * 4 + 2] = (uint8_t)(t >> 16);
        out[i * 4 + 3] = (uint8_t)(t >> 24);
    }
}

int psx_icache_section_read(const uint8_t *data, size_t length_bytes)
{
    if (!data || length_bytes != PSX_ICACHE_SECTION_BYTES)
        return 0;
    for (uint32_t i = 0; i < PSX_ICACHE_WORDS; i++)
        g_psx_icache_tv[i] = (uint32_t)data[i * 4] | (uint32_t)data[i * 4 + 1] << 8 |
                             (uint32_t)data[i * 4 + 2] << 16 | (uint32_t)data[i * 4 + 3] << 24;
    g_psx_icache_tag_writes++;
    return 1;
}
