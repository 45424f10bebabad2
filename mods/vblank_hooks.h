/* vblank_hooks.h: what the GPU's vblank step asks of the mod runtime. */
#ifndef KORVANE_MODS_VBLANK_HOOKS_H
#define KORVANE_MODS_VBLANK_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the vblank entry of every activation plugin of a committed plan. */
void mod_runtime_on_vblank(void);

#ifdef __cplusplus
}
#endif

#endif
