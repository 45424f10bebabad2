/* gte.h: the geometry coprocessor (coprocessor 2) as the rest of the runtime
** sees it.
**
** The register file lives in CPUState::gte_data / gte_ctrl. Generated code,
** the interpreter and overlay libraries move values with gte_read_data,
** gte_write_data, gte_read_ctrl, gte_write_ctrl and run commands with
** gte_execute; those are declared in dispatch/guest_interface.h. This header
** adds what the savestate loader and the register-name users need.
*/
#ifndef KORVANE_GPU_GTE_H
#define KORVANE_GPU_GTE_H

#include "dispatch/guest_interface.h"

/* Data register numbers (CPUState::gte_data). */
#define GTE_VXY0 0
#define GTE_VZ0 1
#define GTE_VXY1 2
#define GTE_VZ1 3
#define GTE_VXY2 4
#define GTE_VZ2 5
#define GTE_RGBC 6
#define GTE_OTZ 7
#define GTE_IR0 8
#define GTE_IR1 9
#define GTE_IR2 10
#define GTE_IR3 11
#define GTE_SXY0 12
#define GTE_SXY1 13
#define GTE_SXY2 14
#define GTE_SXYP 15
#define GTE_SZ0 16
#define GTE_SZ1 17
#define GTE_SZ2 18
#define GTE_SZ3 19
#define GTE_RGB0 20
#define GTE_RGB1 21
#define GTE_RGB2 22
#define GTE_RES1 23
#define GTE_MAC0 24
#define GTE_MAC1 25
#define GTE_MAC2 26
#define GTE_MAC3 27
#define GTE_IRGB 28
#define GTE_ORGB 29
#define GTE_LZCS 30
#define GTE_LZCR 31

/* Control register numbers (CPUState::gte_ctrl). Pairs hold element A in
** bits 0-15 and element B in bits 16-31. */
#define GTE_RT11_RT12 0
#define GTE_RT13_RT21 1
#define GTE_RT22_RT23 2
#define GTE_RT31_RT32 3
#define GTE_RT33 4
#define GTE_TRX 5
#define GTE_TRY 6
#define GTE_TRZ 7
#define GTE_L11_L12 8
#define GTE_L13_L21 9
#define GTE_L22_L23 10
#define GTE_L31_L32 11
#define GTE_L33 12
#define GTE_RBK 13
#define GTE_GBK 14
#define GTE_BBK 15
#define GTE_LR1_LR2 16
#define GTE_LR3_LG1 17
#define GTE_LG2_LG3 18
#define GTE_LB1_LB2 19
#define GTE_LB3 20
#define GTE_RFC 21
#define GTE_GFC 22
#define GTE_BFC 23
#define GTE_OFX 24
#define GTE_OFY 25
#define GTE_H 26
#define GTE_DQA 27
#define GTE_DQB 28
#define GTE_ZSF3 29
#define GTE_ZSF4 30
#define GTE_FLAG 31

/* FLAG bits. Bit 31 summarises GTE_FLAG_ERROR_MASK. */
#define GTE_FLAG_ERROR 0x80000000u
#define GTE_FLAG_ERROR_MASK 0x7F87E000u
#define GTE_FLAG_SZ3_OTZ_SAT (1u << 18)
#define GTE_FLAG_DIV_OVERFLOW (1u << 17)
#define GTE_FLAG_MAC0_POS (1u << 16)
#define GTE_FLAG_MAC0_NEG (1u << 15)
#define GTE_FLAG_SX2_SAT (1u << 14)
#define GTE_FLAG_SY2_SAT (1u << 13)
#define GTE_FLAG_IR0_SAT (1u << 12)
#define GTE_FLAG_MAC_POS(i) (1u << (31 - (i)))  /* i = 1..3: bits 30, 29, 28 */
#define GTE_FLAG_MAC_NEG(i) (1u << (28 - (i)))  /* bits 27, 26, 25 */
#define GTE_FLAG_IR_SAT(i) (1u << (25 - (i)))   /* bits 24, 23, 22 */
#define GTE_FLAG_COLOR_SAT(i) (1u << (22 - (i))) /* R, G, B: bits 21, 20, 19 */

#ifdef __cplusplus
extern "C" {
#endif

/* Rewrites both register arrays into their canonical forms without changing
** any value the guest can read, then invalidates the precision timeline.
** The savestate loader calls it after restoring a context record. */
void gte_canonicalize_cpu_state(CPUState *cpu);

#ifdef __cplusplus
}
#endif

#endif
