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
