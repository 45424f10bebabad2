/* interp_decoded_books.h: the cycle charges of the interpreter's decoded
** ops, as macros over books held in locals, shared by the run loop
** (interp_decoded.cpp) and the working-out of timed stretches
** (interp_stretch.cpp). Each is exactly what the step's helper does to the
** globals, in the same order (psx_advance_cycles, psx_cyc_charge, the load
** timing, the retirement of the pending load).
** The includer holds the books in locals named count, next, batch, stall,
** pend, nz and ld (and cpu), and defines BLIM (where the batch limit lives)
** and SERVICE() (what a charge that reaches the service point does).
** (1) and (2) name the two shortcuts of those books (interp_decoded.cpp,
** "Books held in locals"). */
#ifndef KORVANE_DISPATCH_INTERP_DECODED_BOOKS_H
#define KORVANE_DISPATCH_INTERP_DECODED_BOOKS_H

/* Marks a pend whose empty retirement has already been stored, so repeating it would change
   nothing. After a load into register 8, pend is 8; the first RETIRE sets ld[8] to 5, ors 8 into
   stall and leaves PSX_NO_REG (32); the second stores 5 in ld[32] and 32 in prev_load_reg, and
   leaves 96; later ones do nothing until a load sets pend again. This holds only while
   pending_load_delay, ld[32] and prev_load_reg stay as that second retirement left them, so code
   that changes one must put pend back to PSX_NO_REG. Mask with 63 before using pend as a register
   number: 96 is no index into ld. */
#define PEND_STEADY 96u /* (2); & 63 gives PSX_NO_REG */

/* load_delay[r] = v, keeping nz (1). */
#define SET_COUNTDOWN(r_, v_)                                                                                          \
    do {                                                                                                               \
        uint32_t r__ = (r_);                                                                                           \
        uint8_t v__ = (uint8_t)(v_);                                                                                   \
        ld[r__] = v__;                                                                                                 \
        if (r__ < 32u)                                                                                                 \
            nz = v__ ? (nz | BIT(r__)) : (nz & ~BIT(r__));                                                             \
    } while (0)

/* The stall register's countdown absorbs this cycle: 1, else 0. */
#define ABSORBED()                                                                                                     \
    (((nz >> stall) & 1u) && (ld[stall] ? (ld[stall]--, ld[stall] ? 1 : (nz &= ~BIT(stall), 1))                       \
                                        : (nz &= ~BIT(stall), 0)))

/* psx_advance_cycles(n). */
#define ADVANCE(n_)                                                                                                    \
    do {                                                                                                               \
        uint32_t adv_n__ = (n_);                                                                                           \
        if (batch != 0) {                                                                                              \
            uint32_t adv_old__ = batch, adv_sum__ = adv_n__ + adv_old__;                                                               \
            batch = 0;                                                                                                 \
            BLIM = 0;                                                                                 \
            if (adv_sum__ < adv_n__) {                                                                                         \
                count += adv_old__;                                                                                        \
                if (__builtin_expect(count >= next, 0))                                                                \
                    SERVICE();                                                                                         \
            } else {                                                                                                   \
                adv_n__ = adv_sum__;                                                                                           \
            }                                                                                                          \
        }                                                                                                              \
        if (adv_n__ != 0) {                                                                                                \
            count += adv_n__;                                                                                          \
            if (__builtin_expect(count >= next, 0))                                                                    \
                SERVICE();                                                                                             \
        }                                                                                                              \
    } while (0)

/* psx_cyc_charge(n): the batch tier. */
#define CHARGE_BATCH(n_)                                                                                               \
    do {                                                                                                               \
        uint32_t n__ = (n_), b__ = batch, s__ = b__ + n__;                                                             \
        if (s__ < b__) {                                                                                               \
            ADVANCE(n__);                                                                                              \
            break;                                                                                                     \
        }                                                                                                              \
        if (b__ == 0) {                                                                                                \
            if (__builtin_expect(count >= next, 0)) {                                                                                       \
                BLIM = 1;                                                                                            \
                count += s__;                                                                                          \
                SERVICE();                                                                                             \
                break;                                                                                                 \
            }                                                                                                          \
            uint64_t dist__ = next - count;                                                                            \
            BLIM = dist__ < 64u ? (uint32_t)dist__ : 64u;                                                            \
        }                                                                                                              \
        if (s__ < BLIM) {                                                                                            \
            batch = s__;                                                                                               \
            break;                                                                                                     \
        }                                                                                                              \
        batch = 0;                                                                                                     \
        BLIM = 0;                                                                                     \
        count += s__;                                                                                                  \
        if (__builtin_expect(count >= next, 0))                                                                        \
            SERVICE();                                                                                                 \
    } while (0)

/* The overlaps of the op's registers end. */
#define CLEARS(m_)                                                                                                     \
    do {                                                                                                               \
        uint32_t c__ = nz & (m_);                                                                                      \
        if (__builtin_expect(c__ != 0, 0)) {                                                                           \
            nz &= ~c__;                                                                                                \
            do {                                                                                                       \
                ld[__builtin_ctz(c__)] = 0;                                                                            \
                c__ &= c__ - 1u;                                                                                       \
            } while (c__);                                                                                             \
        }                                                                                                              \
    } while (0)

/* Retire the pending load (2). */
#define RETIRE()                                                                                                       \
    do {                                                                                                               \
        if (pend != PEND_STEADY) {                                                                                     \
            uint32_t p__ = pend;                                                                                       \
            SET_COUNTDOWN(p__, cpu->pending_load_delay);                                                               \
            stall |= p__ & 31u;                                                                                        \
            cpu->prev_load_reg = (uint8_t)p__;                                                                         \
            pend = p__ == PSX_NO_REG ? PEND_STEADY : PSX_NO_REG;                                                       \
        }                                                                                                              \
    } while (0)

/* One instruction's charge as the step makes it: the open batch and this
** cycle go into the count at once unless the stall register absorbs it. */
#define CHARGE(m_)                                                                                                     \
    do {                                                                                                               \
        if (!ABSORBED()) {                                                                                             \
            count += (uint64_t)batch + 1u;                                                                             \
            batch = 0;                                                                                                 \
            BLIM = 0;                                                                                 \
            if (__builtin_expect(count >= next, 0))                                                                    \
                SERVICE();                                                                                             \
        }                                                                                                              \
        CLEARS(m_);                                                                                                    \
        RETIRE();                                                                                                      \
    } while (0)

/* A word or halfword load's timing from RAM (psx_cyc_load_timing). */
#define LOAD_TIMING(dest_, m_)                                                                                         \
    do {                                                                                                               \
        uint32_t dest__ = (dest_);                                                                                     \
        if (!ABSORBED())                                                                                               \
            CHARGE_BATCH(1u);                                                                                          \
        CLEARS(m_);                                                                                                    \
        uint32_t lat__ = 7u;                                                                                           \
        if (__builtin_expect(pend != PEND_STEADY, 0)) {                                                                \
            uint32_t p__ = pend & 63u;                                                                                 \
            if (p__ == dest__)                                                                                         \
                p__ = 0;                                                                                               \
            lat__ = p__ == PSX_NO_REG ? 7u : 5u;                                                                       \
            SET_COUNTDOWN(p__, cpu->pending_load_delay);                                                               \
            cpu->prev_load_reg = (uint8_t)p__;                                                                         \
            stall |= p__ & 31u;                                                                                        \
        }                                                                                                              \
        /* Steady (2): the retirement of nothing would store what is there. */                                         \
        SET_COUNTDOWN(stall, 0);                                                                                       \
        stall = 0;                                                                                                     \
        cpu->pending_load_delay = 5;                                                                                   \
        CHARGE_BATCH(lat__);                                                                                           \
        pend = dest__;                                                                                                 \
    } while (0)

/* A byte load's timing from RAM (the timed-load helper's). */
#define BYTE_TIMING(dest_, m_)                                                                                         \
    do {                                                                                                               \
        uint32_t dest__ = (dest_), s__ = stall, t__, k__;                                                              \
        if (!ABSORBED())                                                                                               \
            CHARGE_BATCH(1u);                                                                                          \
        CLEARS(m_);                                                                                                    \
        uint32_t p__ = pend & 63u;                                                                                     \
        if (__builtin_expect(pend == PEND_STEADY, 1)) {                                                                \
            /* (2): the retirement of nothing would store what is there. */                                          \
            t__ = PSX_NO_REG;                                                                                          \
            k__ = s__;                                                                                                 \
        } else {                                                                                                       \
            if (dest__ == p__) {                                                                                       \
                t__ = 0;                                                                                               \
                k__ = s__;                                                                                             \
            } else {                                                                                                   \
                t__ = p__;                                                                                             \
                k__ = s__ | (p__ & 31u);                                                                               \
            }                                                                                                          \
            SET_COUNTDOWN(t__, cpu->pending_load_delay);                                                               \
            cpu->prev_load_reg = (uint8_t)t__;                                                                         \
        }                                                                                                              \
        pend = PSX_NO_REG;                                                                                             \
        SET_COUNTDOWN(k__, 0);                                                                                         \
        stall = 0;                                                                                                     \
        cpu->pending_load_delay = 5;                                                                                   \
        ADVANCE(t__ == PSX_NO_REG ? 7u : 5u);                                                                          \
        pend = dest__;                                                                                                 \
    } while (0)

#endif
