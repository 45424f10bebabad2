/* test_bios_disc_boot.h: the synthetic BIOS's disc boot (test_bios_disc_boot.c). */
#ifndef KORVANE_TESTS_TEST_BIOS_DISC_BOOT_H
#define KORVANE_TESTS_TEST_BIOS_DISC_BOOT_H

#include "dispatch/guest_interface.h"

/* RAM the boot code uses for one sector at a time. */
#define TEST_BIOS_BOOT_SECTOR_BUF 0x80008000u
/* Stack when neither the EXE header nor SYSTEM.CNF names one. */
#define TEST_BIOS_BOOT_DEFAULT_STACK 0x801FFF00u

/* Outcomes; every refusal leaves the CPU's registers and PC untouched. */
enum {
    TEST_BIOS_BOOT_OK = 1,
    TEST_BIOS_BOOT_NO_DISC = 0,         /* the drive answered no sector (no disc, or not ISO9660) */
    TEST_BIOS_BOOT_NO_SYSTEM_CNF = -1,  /* no SYSTEM.CNF in the root directory */
    TEST_BIOS_BOOT_BAD_SYSTEM_CNF = -2, /* no usable "BOOT = cdrom:\NAME" line */
    TEST_BIOS_BOOT_NO_EXE = -3,         /* the named file is not in the root directory */
    TEST_BIOS_BOOT_BAD_EXE = -4,        /* not a PS-X EXE, or its text does not fit user RAM or the file */
    TEST_BIOS_BOOT_READ_ERROR = -5,     /* the drive failed or timed out in the middle of a read */
};

#ifdef __cplusplus
extern "C" {
#endif

/* Reads SYSTEM.CNF and the boot EXE through the CD-ROM controller (DMA
** channel 3 into RAM), like a console BIOS, and on success sets GP, SP, FP
** and the transfer PC to the EXE's entry. Guest time passes as it would for
** the BIOS's polling code. Returns one of the outcomes above. */
int test_bios_disc_boot(CPUState *cpu);

#ifdef __cplusplus
}
#endif

#endif
