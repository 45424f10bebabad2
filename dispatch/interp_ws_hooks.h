/* interp_ws_hooks.h: the widescreen adjustments of interpreted instructions.
** The instruction step passes the result it computed; each hook asks the
** widescreen configuration its questions in a fixed order and gives back the
** result to write (the same one when no site applies).
*/
#ifndef KORVANE_DISPATCH_INTERP_WS_HOOKS_H
#define KORVANE_DISPATCH_INTERP_WS_HOOKS_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

uint32_t interp_ws_addi(uint32_t pc, uint32_t insn, uint32_t a, uint32_t result);
uint32_t interp_ws_addiu(uint32_t pc, uint32_t insn, uint32_t a, uint32_t result);
uint32_t interp_ws_ori(uint32_t pc, uint32_t insn, uint32_t result);
uint32_t interp_ws_lui(uint32_t pc, uint32_t insn, uint32_t result);
uint32_t interp_ws_sub(uint32_t pc, uint32_t insn, uint32_t b, uint32_t result);
uint32_t interp_ws_slt(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t result);
uint32_t interp_ws_sltu(uint32_t pc, uint32_t insn, uint32_t result);
uint32_t interp_ws_slti(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t a, uint32_t result);
uint32_t interp_ws_sltiu(uint32_t pc, uint32_t insn, uint32_t a, uint32_t result);
uint32_t interp_ws_lw(uint32_t pc, uint32_t loaded);
uint32_t interp_ws_sh(uint32_t pc, uint32_t value);
int interp_ws_bltz(uint32_t pc, uint32_t insn, uint32_t a);
/* Does some hook above ask a site question at this instruction that can
** answer (a site table names its PC, or an automatic switch covers its
** kind)? Where none does, every hook gives back the result it is passed.
** The backdrop adjustment, asked of every ADDU, OR, ADDI and ADDIU while
** backdrops are preloaded, is not counted here. */
int interp_ws_site_named(uint32_t pc, uint32_t insn);
/* The backdrop adjustment of ADDU, OR, ADDI and ADDIU: 1 when it replaced
** the instruction (destination written). */
int interp_ws_backdrop(CPUState *cpu, uint32_t pc, uint32_t insn);

#ifdef __cplusplus
}
#endif

#endif
