/* spu.cpp: sound processor. This first form keeps no voices: reads answer 0
** and writes are dropped. */
#include "devices/spu.h"

uint32_t spu_read(uint32_t address)
{
    return 0;
}

void spu_write(uint32_t address, uint32_t value)
{
}

/* No mixer yet: CD audio is dropped. */
void spu_cd_audio_push(const int16_t *frames, int audio_frames)
{
}

void spu_cd_audio_reset(void)
{
}
