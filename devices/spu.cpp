/* spu.cpp: sound processor. This first form keeps no voices: reads answer 0,
** writes are dropped and rendering gives silence. */
#include "devices/spu.h"

#include <string.h>

void spu_init(void) {}
void spu_render(int16_t *out, int audio_frames)
{
    if (out && audio_frames > 0)
        memset(out, 0, (size_t)audio_frames * 4);
}
uint32_t spu_read(uint32_t address) { return 0; }
void spu_write(uint32_t address, uint32_t value) {}
void spu_cd_audio_push(const int16_t *frames, int audio_frames) {}
void spu_cd_audio_reset(void) {}
