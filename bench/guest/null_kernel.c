/* null_kernel.c: does nothing; its qemu run measures qemu's start-up time. */
int main(void)
{
    return 0;
}
