/* timers.h: the three root counters. */
#ifndef KORVANE_CORE_TIMERS_H
#define KORVANE_CORE_TIMERS_H

#include <stdint.h>
#include <stddef.h>
#include "state/section_io.h"

#define PSX_TIMER_COUNT 3
#define PSX_TIMERS_SECTION_BYTES 48u

/* Mode register bits. */
#define PSX_TMODE_SYNC_MASK   0x0007u
#define PSX_TMODE_RESET_AT_TARGET 0x0008u
#define PSX_TMODE_IRQ_TARGET  0x0010u
#define PSX_TMODE_IRQ_WRAP    0x0020u
#define PSX_TMODE_REPEAT      0x0040u
#define PSX_TMODE_TOGGLE      0x0080u
#define PSX_TMODE_CLOCK_8     0x0100u
#define PSX_TMODE_CLOCK_9     0x0200u
#define PSX_TMODE_IRQ_N       0x0400u  /* interrupt request, active low */
#define PSX_TMODE_HIT_TARGET  0x0800u
#define PSX_TMODE_HIT_WRAP    0x1000u

#ifdef __cplusplus
extern "C" {
#endif

extern uint64_t g_timer_irq_fired[PSX_TIMER_COUNT];

void timers_init(void);
uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);
void timers_advance(uint32_t cycles);
uint32_t timers_cycles_to_irq(uint32_t irq_mask);

void timers_get_snapshot(uint16_t values[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                         uint32_t fractions[3]);
void timers_set_snapshot(const uint16_t values[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t toggles[3], const uint32_t fractions[3]);
void timers_get_debug(int n, uint16_t *value, uint16_t *target, uint32_t *mode, uint64_t *fired);
void timers_tick(int cycles);

/* Savestate section, 48 bytes packed: u16 value[3], u32 mode[3],
** u16 target[3], u32 toggle[3], u32 fraction[3]. */
int timers_save_section(PstWriter *w);
/* 1 when timers_load_section would take the section; reads nothing else. */
int timers_check_section(const uint8_t *data, size_t size_bytes);
/* Returns 1, or 0 and changes nothing when the size is not 48 bytes or a
** counter's clock fraction is not below its divisor in the saved mode. */
int timers_load_section(const uint8_t *data, size_t size_bytes);

#ifdef __cplusplus
}
#endif

#endif
