/* plugin_interface.h: the C functions native mod plugins call, besides
** registration (mods/mod_registry.h) and the presentation setters
** (frontend/presentation_setters.h): queries of the mod selection and the
** machine, guest memory through the bus, and guest memory for mod code and
** data. Main thread only; results are 1 or 0 (or a value), never a throw.
** A text that does not fit the caller's buffer is never cut: the buffer is
** left empty and the result is 0. */
#ifndef KORVANE_MODS_PLUGIN_INTERFACE_H
#define KORVANE_MODS_PLUGIN_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The effective value text of an option of the current selection (the
** chosen value, else the manifest default), for any package, once a plan is
** committed. */
int psx_mod_option_value(const char *package_id, const char *feature_id, const char *option_id, char *out,
                         uint32_t capacity);
/* The selected path of a resource of the running plugin's own feature; 0
** outside a plugin function. */
int psx_mod_current_resource_path(const char *resource_id, char *out, uint32_t capacity);

int psx_mod_game_started(void);
int psx_mod_widescreen_x_margin(void);
int psx_mod_display_width(void);
int psx_mod_display_height(void);

/* Guest loads and stores with the effects of the guest's own. */
uint32_t psx_mod_read_byte(uint32_t address);
uint32_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint32_t value);
void psx_mod_write_half(uint32_t address, uint32_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
/* A store of code: translated code over the 4 bytes is no longer trusted. */
void psx_mod_write_code_word(uint32_t address, uint32_t value);

/* Zero-filled guest memory that is never released: size at least 1,
** alignment a power of two up to 4096 (0 counts as 1); 0 on refusal. */
uint32_t psx_mod_alloc_guest_memory(uint32_t size_bytes, uint32_t alignment);
/* The same in memory GPU DMA can read. */
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size_bytes, uint32_t alignment);

#ifdef __cplusplus
}
#endif

#endif
