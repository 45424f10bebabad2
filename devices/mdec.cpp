/* mdec.cpp: MDEC movie decoder. This first form decodes nothing: reads
** answer 0 and writes are dropped. */
#include "devices/mdec.h"

uint32_t mdec_read(uint32_t address)
{
    return 0;
}

void mdec_write(uint32_t address, uint32_t value)
{
}
