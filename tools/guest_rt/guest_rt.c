/* guest_rt.c: the helpers GCC emits calls to in freestanding MIPS I code.
** Guest programs never link libgcc (its objects are MIPS32r2). */
#include <stddef.h>
#include <stdint.h>

/* Byte-wise memory routines, a byte swap and 64-bit division for guest code. The four division
   helpers share udivmod64, which sees only unsigned magnitudes; the signed ones work out the
   result's sign themselves. */
void *memcpy(void *dst, const void *src, size_t n)
{
    unsigned char *d = dst;
    const unsigned char *s = src;
    while (n--)
        *d++ = *s++;
    return dst;
}

void *memmove(void *dst, const void *src, size_t n)
{
    unsigned char *d = dst;
    const unsigned char *s = src;
    /* The copy direction keeps overlapping source bytes from being overwritten before they are
       read. */
    if (d < s) {
        while (n--)
            *d++ = *s++;
    } else {
        while (n--)
            d[n] = s[n];
    }
    return dst;
}

void *memset(void *dst, int c, size_t n)
{
    unsigned char *d = dst;
    while (n--)
        *d++ = (unsigned char)c;
    return dst;
}

int memcmp(const void *a, const void *b, size_t n)
{
    const unsigned char *x = a, *y = b;
    for (; n; n--, x++, y++)
        if (*x != *y)
            return *x - *y;
    return 0;
}

uint32_t __bswapsi2(uint32_t x)
{
    return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
}

/* Shift-subtract division; r receives the remainder. */
static uint64_t udivmod64(uint64_t n, uint64_t d, uint64_t *r)
{
    uint64_t q = 0, rem = 0;
    /* Division by zero doesn't trap: the quotient is all ones and the remainder is n. */
    if (d == 0) {
        if (r)
            *r = n;
        return ~(uint64_t)0;
    }
    /* Brings down one bit of n per step, highest first. For 7 / 2, bits 1 and 0 each subtract 2,
       giving q 3 and rem 1. */
    for (int i = 63; i >= 0; i--) {
        rem = (rem << 1) | ((n >> i) & 1);
        if (rem >= d) {
            rem -= d;
            q |= (uint64_t)1 << i;
        }
    }
    if (r)
        *r = rem;
    return q;
}

uint64_t __udivdi3(uint64_t n, uint64_t d) { return udivmod64(n, d, 0); }

uint64_t __umoddi3(uint64_t n, uint64_t d)
{
    uint64_t r;
    udivmod64(n, d, &r);
    return r;
}

int64_t __divdi3(int64_t n, int64_t d)
{
    int neg = (n < 0) != (d < 0);
    uint64_t q = udivmod64(n < 0 ? -(uint64_t)n : (uint64_t)n, d < 0 ? -(uint64_t)d : (uint64_t)d, 0);
    return neg ? -(int64_t)q : (int64_t)q;
}

int64_t __moddi3(int64_t n, int64_t d)
{
    uint64_t r;
    udivmod64(n < 0 ? -(uint64_t)n : (uint64_t)n, d < 0 ? -(uint64_t)d : (uint64_t)d, &r);
    /* The remainder follows the dividend's sign: -7 by 2 gives -1, 7 by -2 gives 1. */
    return n < 0 ? -(int64_t)r : (int64_t)r;
}
