/* text_language_first_form.cpp: the chosen language kept before the
** translation tables exist; nothing is translated. */
#include "enhance/text_language.h"

#include <string.h>

static char s_language[16] = "en";

void text_xlate_set_language(const char *language)
{
    if (!language || !language[0])
        return;
    strncpy(s_language, language, sizeof s_language - 1);
    s_language[sizeof s_language - 1] = '\0';
}

const char *text_xlate_language(void)
{
    return s_language;
}
