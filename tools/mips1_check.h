// mips1_check.h: the MIPS I (R3000) allow-list the guest toolchain checks
// every code word of a guest program against.
#ifndef KORVANE_TOOLS_MIPS1_CHECK_H
#define KORVANE_TOOLS_MIPS1_CHECK_H

#include <cstdint>

// True when w is an instruction an R3000 with its GTE executes.
bool is_mips1(uint32_t w);

#endif
