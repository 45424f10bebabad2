/* sort_kernel.c: quicksort of 8,192 pseudo-random words, repeated on the same
** data. Branch-heavy code with loads, stores and calls. */
#include <stdint.h>

#define COUNT 8192
#ifndef KERNEL_SCALE
#define KERNEL_SCALE 1 /* work multiplier: each unit does the same work */
#endif
#define ROUNDS (24 * KERNEL_SCALE)

static int32_t g_data[COUNT];
volatile uint32_t g_result;

static void quicksort(int32_t *a, int lo, int hi)
{
    while (lo < hi) {
        int32_t pivot = a[(lo + hi) >> 1];
        int i = lo, j = hi;
        while (i <= j) {
            while (a[i] < pivot)
                i++;
            while (a[j] > pivot)
                j--;
            if (i <= j) {
                int32_t t = a[i];
                a[i] = a[j];
                a[j] = t;
                i++;
                j--;
            }
        }
        if (j - lo < hi - i) {
            quicksort(a, lo, j);
            lo = i;
        } else {
            quicksort(a, i, hi);
            hi = j;
        }
    }
}

int main(void)
{
    uint32_t check = 0;
    for (int round = 0; round < ROUNDS; round++) {
        uint32_t x = 12345; /* the same data every round: equal work per round */
        for (int i = 0; i < COUNT; i++) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            g_data[i] = (int32_t)x;
        }
        quicksort(g_data, 0, COUNT - 1);
        check += (uint32_t)g_data[COUNT / 2];
    }
    g_result = check;
    return 0;
}
