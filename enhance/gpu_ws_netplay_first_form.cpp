/* gpu_ws_netplay_first_form.cpp: the local-viewport switch while the
** widescreen module is not built in: there is no viewport to split. */
#include "enhance/gpu_ws_netplay.h"

void gpu_ws_set_netplay_local_viewport(int on, int local_slot)
{
    (void)on;
    (void)local_slot;
}
