/* gp0_packet.h: the GP0 packet being executed, as the widescreen tagging
** and diagnostics see it (read-only). */
#ifndef KORVANE_GPU_GP0_PACKET_H
#define KORVANE_GPU_GP0_PACKET_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Packet length in words for an opcode, command word included; -1 for a
** polyline, 0 for an opcode the GPU does not know. */
int gp0_command_word_count(uint32_t opcode);
/* Guest address of the current packet's command word, -1 when unknown. */
int32_t gpu_gp0_cmd_source_addr(void);
/* The current packet's words (16 entries) and its length in words. */
const uint32_t *gpu_gp0_cmd_buf(void);
int32_t gpu_gp0_words_needed(void);
/* The texture page the drawing state holds, in the texture-page argument
** form of the renderer front (x, y, semi-transparency, colour depth). */
int gpu_current_texpage(void);

#ifdef __cplusplus
}
#endif

#endif
