/* gte_display_aspect_first_form.cpp: the display aspect while the GTE's
** widening is not built in: the aspect is kept, projections stay 4:3. */
#include "gpu/gte_display_aspect.h"

static struct {
    int num, den;
} s_gte_aspect_first = {4, 3};

void gte_set_display_aspect(int num, int den)
{
    if (num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    s_gte_aspect_first.num = num;
    s_gte_aspect_first.den = den;
}
