/* translated_call.c: calls marked_fn twice; between the calls it changes one
** byte of the function's code. */
#include <stdint.h>

void marked_fn(void);
extern volatile uint8_t marked_fn_tail[];

int main(void)
{
    marked_fn();
    marked_fn_tail[0] = 0x20; /* NOP becomes ADD $0, $0, $0 */
    marked_fn();
    return 0;
}
