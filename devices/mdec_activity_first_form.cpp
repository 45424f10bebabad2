/* mdec_activity_first_form.cpp: the decoder's activity while the MDEC
** decoder keeps no decode record: nothing was ever decoded. */
#include "devices/mdec_activity.h"

int mdec_recently_active(int n)
{
    (void)n;
    return 0;
}

uint32_t mdec_get_decode_count(void)
{
    return 0;
}
