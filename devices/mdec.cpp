/* mdec.cpp: the MDEC's two registers, its start-up and the movie queries.
** Owns: the status register, the control register's reset and enables,
** mdec_init / mdec_shutdown, and the age of the last colour decode.
** Leaves to others: what commands do (mdec_decode.cpp), the DMA word paths
** (mdec_dma_hooks.cpp), the savestate section (mdec_section.cpp).
**
** Status register (0x1F801824):
**   0-15  missing parameter words - 1 while collecting, else 0xFFFF
**   16-18 current block      23 mask bit      24 signed     25-26 depth
**   27    output pending and output enabled
**   28    input wanted: no output pending, input enabled, parameters missing
**   29    collecting parameters   30 busy   31 no output pending
*/
#include "devices/mdec.h"
#include "devices/mdec_internal.h"

#include "dispatch/guest_interface.h"

#include <stdlib.h>
#include <string.h>

#define FRAME_CYCLES 338688u
#define HALF_FRAME_CYCLES 169344u

void mdec_debug_clear(void);

static int output_pending(void)
{
    return mdec.out_pos < mdec.out_len;
}

static uint32_t status(void)
{
    int pending = output_pending();
    int missing = mdec.receiving && mdec.received < mdec.expected;
    uint32_t s = missing ? ((mdec.expected - mdec.received + 1) >> 1) - 1 : 0xFFFFu;
    s |= (uint32_t)(mdec.cur_block & 7) << 16;
    s |= (uint32_t)(mdec.out_mask & 1) << 23;
    s |= (uint32_t)(mdec.out_signed & 1) << 24;
    s |= (uint32_t)(mdec.out_depth & 3) << 25;
    if (pending && mdec.out_enable)
        s |= 1u << 27;
    if (!pending && mdec.in_enable && (!mdec.receiving || missing))
        s |= 1u << 28;
    if (mdec.receiving)
        s |= 1u << 29;
    if (pending || (mdec.receiving && !missing))
        s |= 1u << 30;
    if (!pending)
        s |= 1u << 31;
    return s;
}

/* Bit 31 of the control register: everything but the buffers and the
** uploaded tables returns to zero, so pending output is dropped. */
static void control_reset(void)
{
    MdecState keep = mdec;
    memset(&mdec, 0, sizeof mdec);
    mdec.in = keep.in;
    mdec.in_cap = keep.in_cap;
    mdec.out = keep.out;
    mdec.out_cap = keep.out_cap;
    memcpy(mdec.quant_y, keep.quant_y, sizeof mdec.quant_y);
    memcpy(mdec.quant_c, keep.quant_c, sizeof mdec.quant_c);
    memcpy(mdec.idct, keep.idct, sizeof mdec.idct);
    mdec.out_depth = MDEC_DEPTH_15BIT;
    mdec.cur_block = 4;
}

void mdec_write(uint32_t address, uint32_t value)
{
    if ((address & 7) == 0) {
        write_data(value);
        return;
    }
    if (value & 0x80000000u)
        control_reset();
    mdec.in_enable = (uint8_t)((value >> 30) & 1);
    mdec.out_enable = (uint8_t)((value >> 29) & 1);
}

uint32_t mdec_read(uint32_t address)
{
    if ((address & 7) == 0)
        return mdec_dma_read_word();
    mdec.last_status = status();
    return mdec.last_status;
}

static void power_on(void)
{
    free(mdec.in);
    free(mdec.out);
    memset(&mdec, 0, sizeof mdec);
    g_mdec_decode_count = 0;
    mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
    memset(mdec.quant_y, 1, sizeof mdec.quant_y);
    memset(mdec.quant_c, 1, sizeof mdec.quant_c);
    mdec.out_depth = MDEC_DEPTH_15BIT;
    mdec.cur_block = 4;
    mdec_debug_clear();
}

void mdec_init(void)
{
    power_on();
    mdec_self_test();
}

void mdec_shutdown(void)
{
    power_on();
}

uint32_t mdec_get_decode_count(void)
{
    return g_mdec_decode_count;
}

/* ---- movie detection ----------------------------------------------------------- */

bool mdec_recently_active(uint32_t n)
{
    if (mdec_last_color_decode_cycle < 0)
        return false;
    uint64_t last = (uint64_t)mdec_last_color_decode_cycle;
    if (psx_cycle_count < last)
        return false;
    return psx_cycle_count - last <= (uint64_t)n * FRAME_CYCLES + HALF_FRAME_CYCLES;
}

int64_t mdec_color_age_cycles(void)
{
    if (mdec_last_color_decode_cycle < 0 || psx_cycle_count < (uint64_t)mdec_last_color_decode_cycle)
        return -1;
    return (int64_t)(psx_cycle_count - (uint64_t)mdec_last_color_decode_cycle);
}
