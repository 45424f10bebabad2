/* overlay_call.c: calls the function the test placed at 0x80100000 three
** times: as placed, after changing its first word, and after writing the
** old word back. Each result goes to 0x80180000 + 4 * call. */
#include <stdint.h>

typedef uint32_t (*leaf_fn)(void);

#define LEAF ((volatile uint32_t *)0x80100000u)
#define RESULTS ((volatile uint32_t *)0x80180000u)

int main(void)
{
    leaf_fn leaf = (leaf_fn)0x80100000u;
    RESULTS[0] = leaf();
    uint32_t old = LEAF[0];
    LEAF[0] = 0x24020002u; /* addiu v0, zero, 2 */
    RESULTS[1] = leaf();
    LEAF[0] = old;
    RESULTS[2] = leaf();
    return 0;
}
