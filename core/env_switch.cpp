/* env_switch.cpp: the on/off rule of environment switches (env_switch.h). */
#include "core/env_switch.h"

#include <stdlib.h>

int env_switch_on(const char *name)
{
    const char *v = name ? getenv(name) : NULL;
    return v && v[0] != '\0' && v[0] != '0';
}
