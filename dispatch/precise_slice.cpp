/* precise_slice.cpp: precise interpreter slices at block starts.
** Slices are never requested yet, so a block always continues.
*/
#include "dispatch/guest_interface.h"

int psx_slice_block_impl(CPUState *cpu, uint32_t block_pc, uint32_t instruction_count, uint32_t reserved)
{
    return 0;
}
