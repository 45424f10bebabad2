/* card_data_writes.cpp: the card-data write catcher's armed request and its
** ring of 4,096 records. The check runs on every RAM store: while nothing
** is armed it is one flag test.
*/
#include "debug/card_data_writes.h"

#include <string.h>

#include "core/cycles.h"
#include "core/store_path.h"
#include "debug/hooks.h"

// Waits, once armed with a byte, for a RAM store whose low byte equals it, and files that store in
// a ring with the cycle, the PC and the armed card details. Arm, match and reset each change this
// flag first and call psx_store_watchers_changed after it, so the store path is told once the new
// value is set.
int g_card_data_writes_armed;

static_assert((CARD_DATA_WRITES_RECORDS & (CARD_DATA_WRITES_RECORDS - 1u)) == 0, "ring size is a power of two");

static struct {
    struct {
        uint8_t value, data_index, slot;
        uint16_t card_state;
    } armed;
    CardDataWrite ring[CARD_DATA_WRITES_RECORDS];
    uint64_t seq;
    uint32_t head;
} s_writes;

void card_data_writes_arm(int32_t byte, int32_t card_state, int32_t data_index, int32_t slot)
{
    s_writes.armed.value = (uint8_t)byte;
    s_writes.armed.card_state = (uint16_t)card_state;
    s_writes.armed.data_index = (uint8_t)data_index;
    s_writes.armed.slot = (uint8_t)slot;
    g_card_data_writes_armed = 1;
    psx_store_watchers_changed();
}

int card_data_writes_check(uint32_t address, uint32_t value, uint32_t width_bytes)
{
    // Only the low byte counts: armed with 0x4D, a word store of 0x1234004D matches and 0x4D00
    // does not.
    if (!g_card_data_writes_armed || (uint8_t)value != s_writes.armed.value)
        return 0;
    CardDataWrite *r = &s_writes.ring[s_writes.head];
    // seq keeps counting while head wraps: record 4,096 goes into slot 0, over record 0.
    r->seq = s_writes.seq++;
    r->cycle = psx_get_cycle_count();
    r->addr = address;
    r->store_pc = g_debug_last_store_pc;
    r->func = g_debug_current_func_addr;
    r->value = value;
    r->mc_state = s_writes.armed.card_state;
    r->mc_idx = s_writes.armed.data_index;
    r->width = (uint8_t)width_bytes;
    r->slot = s_writes.armed.slot;
    s_writes.head = (s_writes.head + 1u) & (CARD_DATA_WRITES_RECORDS - 1u);
    g_card_data_writes_armed = 0;
    psx_store_watchers_changed();
    return 1;
}

uint32_t card_data_writes_get(const CardDataWrite **ring, uint64_t *seq, uint32_t *head)
{
    if (ring)
        *ring = s_writes.ring;
    if (seq)
        *seq = s_writes.seq;
    if (head)
        *head = s_writes.head;
    return s_writes.seq < CARD_DATA_WRITES_RECORDS ? (uint32_t)s_writes.seq : CARD_DATA_WRITES_RECORDS;
}

void card_data_writes_reset(void)
{
    // Clears the armed byte too; the flag lies outside the struct and needs its own line.
    memset(&s_writes, 0, sizeof s_writes);
    g_card_data_writes_armed = 0;
    psx_store_watchers_changed();
}
