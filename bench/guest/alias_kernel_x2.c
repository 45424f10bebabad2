/* alias_kernel_x2.c: the alias kernel with twice the work, so the benchmark
** can split its instruction count into set-up and per-unit work. */
#define KERNEL_SCALE 2
#include "alias_kernel.c"
