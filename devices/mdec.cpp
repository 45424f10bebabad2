/* mdec.cpp: MDEC movie decoder. This first form decodes nothing: reads
** answer 0, writes are dropped, and no frame is ever counted as decoded. */
#include "devices/mdec.h"

void mdec_init(void)
{
}

uint32_t mdec_get_decode_count(void)
{
    return 0;
}

int mdec_recently_active(int n)
{
    return 0;
}

uint32_t mdec_read(uint32_t address)
{
    return 0;
}

void mdec_write(uint32_t address, uint32_t value)
{
}
