/* pgxp.h: precision geometry tracking. Beside each word that holds a
** projected screen position a shadow record keeps the 16.16 position and the
** projection depth; the records follow the word through GTE registers, CPU
** registers and guest memory, and the GPU asks for them per vertex word.
** A record is trusted only while its word still holds the value it was made
** for and its generation is the current one.
**
** The GPU-side lookups are declared in gpu/precision_hooks.h, the GTE-side
** calls in gpu/gte_internal.h, the instruction hooks in
** dispatch/interpreter_internal.h; this header holds the rest.
*/
#ifndef KORVANE_GPU_PGXP_H
#define KORVANE_GPU_PGXP_H

#include "gpu/precision_hooks.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PGXPValue {
    int32_t x;          /* low halfword, 16.16 */
    int32_t y;          /* high halfword, 16.16 */
    uint16_t w;         /* projected depth */
    uint16_t flags;     /* PGXP_X_VALID | PGXP_Y_VALID | PGXP_W_VALID */
    uint32_t value;     /* the word the precise values belong to */
    uint32_t generation;
} PGXPValue;

#define PGXP_X_VALID 1u
#define PGXP_Y_VALID 2u
#define PGXP_W_VALID 4u

/* Counters in the order the debug reply names them. */
typedef struct PGXPStats {
    uint64_t lookups, dataflow_hit, fallback_hit, native, value_mismatch, trunc_reject,
        tolerance_reject, w_valid, produced, swc2_stores;
} PGXPStats;

/* Non-zero while tracking runs (enabled and not suppressed). */
extern int g_pgxp_active;

int pgxp_enabled(void);
void pgxp_set_cpu_mode(int on);
int pgxp_cpu_mode(void);
void pgxp_set_tolerance(float t);
float pgxp_tolerance(void);
int pgxp_suppress_begin(void);
void pgxp_suppress_end(void);
void pgxp_invalidate_all(void);
void pgxp_get_stats(PGXPStats *out);

void pgxp_store_gte_reg(uint32_t address, uint32_t index);
int pgxp_get_gte_sxy(int index, int32_t *x, int32_t *y);
int pgxp_get_gte_sxy_checked(int index, uint32_t value, int check, int32_t *x, int32_t *y);
int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t *x, int32_t *y,
                           uint16_t *depth);

/* A CPU register's record (pgxp_cpu.cpp, tests); register 32 is HI, 33 LO. */
PGXPValue *pgxp_cpu_record(uint32_t reg);

/* Debug-server views and test seams. */
int pgxp_test_suppress_depth(void);
int pgxp_test_active(void);
uint32_t pgxp_test_generation(void);
void pgxp_test_set_generation(uint32_t g);
void pgxp_test_seed_gte_sxy(int index, uint32_t word, int32_t x, int32_t y, uint16_t w, int current);
void pgxp_test_get_gte_sxy(int index, uint32_t *word, int32_t *x, int32_t *y, uint16_t *w,
                           int *valid);
/* Back to the start state (tracking off, counters zero); the RAM set stays. */
void pgxp_test_reset(void);

#ifdef __cplusplus
}
#endif

#endif
