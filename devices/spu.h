/* spu.h: the sound processor as the bus sees it. */
#ifndef KORVANE_DEVICES_SPU_H
#define KORVANE_DEVICES_SPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);

/* CD audio input: interleaved left/right 44,100 Hz frames. */
void spu_cd_audio_push(const int16_t *frames, int audio_frames);
void spu_cd_audio_reset(void);

#ifdef __cplusplus
}
#endif

#endif
