/* crc_kernel_x2.c: the crc kernel with twice the work, so the benchmark can
** split its instruction count into set-up and per-unit work. */
#define KERNEL_SCALE 2
#include "crc_kernel.c"
