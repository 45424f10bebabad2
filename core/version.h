/* version.h: the runtime's version, one place. */
#ifndef KORVANE_CORE_VERSION_H
#define KORVANE_CORE_VERSION_H

#define KORVANE_VERSION_STRING "0.1.0"

#endif
