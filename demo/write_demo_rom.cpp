/* write_demo_rom.cpp: writes the synthetic BIOS backend's 512 KiB ROM image,
** the BIOS file korvane-demo is started with.
**   korvane-demo-rom OUT.bin */
#include "test_bios.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.bin\n", argv[0]);
        return 2;
    }
    std::FILE *out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const size_t written = std::fwrite(test_bios_rom(), 1, TEST_BIOS_ROM_BYTES, out);
    const bool ok = std::fclose(out) == 0 && written == TEST_BIOS_ROM_BYTES;
    if (!ok)
        std::fprintf(stderr, "korvane-demo-rom: cannot write %s\n", argv[1]);
    return ok ? 0 : 1;
}
