/* text_xlate_hooks.cpp: VRAM text patches while no translation tables are
** loaded: an upload is left as the game sent it. The text-translation module
** replaces this file. */
#include "enhance/text_xlate_hooks.h"

int text_xlate_vram_upload(int x, int y, int w, int h)
{
    return 0;
}
