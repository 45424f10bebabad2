/* exceptions.cpp: exception entry, return and escapes.
** This first form never enters the guest handler.
*/
#include "core/exceptions.h"

int psx_get_in_exception(void)
{
    return 0;
}
