/* ws_present_first_form.cpp: the present's widescreen questions while the
** widescreen module is not built in: the configuration is kept, no frame is
** ever rendered native-wide. */
#include "enhance/ws_present.h"

static struct {
    int num, den, mode;
} s_ws_present_first = {4, 3, 0};

int gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode)
{
    (void)anchor_addr;
    (void)hud_sprt;
    const int changed = num != s_ws_present_first.num || den != s_ws_present_first.den ||
                        mode != s_ws_present_first.mode;
    s_ws_present_first.num = num;
    s_ws_present_first.den = den;
    s_ws_present_first.mode = mode;
    return changed;
}

int ws_native_wide_active(void)
{
    return 0;
}

int ws_nw_extra(void)
{
    return 0;
}
