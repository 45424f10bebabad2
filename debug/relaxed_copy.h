/* relaxed_copy.h: copying a ring record between the emulation thread, which
** records it, and a reader on another thread (the freeze dump written by
** the watchdog), without a data race: the record moves as 32-bit words,
** each a relaxed atomic load or store. A copy taken while the record is
** being rewritten may mix old and new words (a torn record), nothing worse.
** Records are 4-aligned and a multiple of 4 bytes long. */
#ifndef KORVANE_DEBUG_RELAXED_COPY_H
#define KORVANE_DEBUG_RELAXED_COPY_H

#include <stddef.h>
#include <stdint.h>

typedef uint32_t __attribute__((may_alias)) relaxed_word_t;

static inline void relaxed_copy_in(void *slot, const void *record, size_t bytes)
{
    relaxed_word_t *to = (relaxed_word_t *)slot;
    const relaxed_word_t *from = (const relaxed_word_t *)record;
    for (size_t i = 0; i < bytes / 4; i++)
        __atomic_store_n(&to[i], from[i], __ATOMIC_RELAXED);
}

static inline void relaxed_copy_out(void *record, const void *slot, size_t bytes)
{
    relaxed_word_t *to = (relaxed_word_t *)record;
    const relaxed_word_t *from = (const relaxed_word_t *)slot;
    for (size_t i = 0; i < bytes / 4; i++)
        to[i] = __atomic_load_n(&from[i], __ATOMIC_RELAXED);
}

static inline void relaxed_zero(void *slot, size_t bytes)
{
    relaxed_word_t *to = (relaxed_word_t *)slot;
    for (size_t i = 0; i < bytes / 4; i++)
        __atomic_store_n(&to[i], 0u, __ATOMIC_RELAXED);
}

#endif
