/* test_bios.h: a synthetic BIOS backend for tests. A 512 KiB ROM image with
** a recognisable pattern, hand-written C units in the generated-code shape,
** their dispatch and kernel-body tables, and a small dispatch loop that
** follows the backend's contract. Linked into test executables only.
**
** Guest map the units use (all KSEG0 RAM unless noted):
**   0x80000080  exception vector words (written by test_bios_write_vector)
**   0x80000500  kernel exception handler (table row 0x500)
**   0x80001000  handler: entry count; 0x80001004 SR seen; 0x80001008 EPC seen
**   0x8000100C  handler: I_STAT bits to acknowledge (0 = acknowledge nothing)
**   0x80001010  handler: cycle of the latest entries, ring of 16 words
**   0x80001024  handler: non-zero = end without RFE (transfer PC 0)
**   0x80001200  thread log: count, then one code per event
**   0x80001300  TCB thread A switches to; 0x80001304 the one B switches to
**   0xBFC00000  reset: GPU set-up, the test card, vblank wait, end (below)
**   0xBFC00100  reset's vblank wait loop (resume row)
**   0xBFC00180  BEV handler (ROM row 0x1FC00180)
**   0xBFC01000  spin loop: a0 iterations of 10 cycles, check at 0xBFC01004
**   0xBFC02000  thread A, 0xBFC03000 thread B (ChangeThread to the other)
*/
#ifndef KORVANE_TESTS_TEST_BIOS_H
#define KORVANE_TESTS_TEST_BIOS_H

#include "dispatch/dispatch_tables.h"

#define TEST_BIOS_ROM_BYTES 0x80000u
#define TEST_BIOS_HANDLER 0x80000500u
#define TEST_BIOS_HANDLER_COUNT 0x80001000u
#define TEST_BIOS_HANDLER_SR 0x80001004u
#define TEST_BIOS_HANDLER_EPC 0x80001008u
#define TEST_BIOS_HANDLER_ACK 0x8000100Cu
#define TEST_BIOS_HANDLER_CYCLES 0x80001010u
#define TEST_BIOS_THREAD_LOG 0x80001200u
#define TEST_BIOS_SPIN 0xBFC01000u
#define TEST_BIOS_SPIN_LOOP 0xBFC01004u
#define TEST_BIOS_SPIN_EXIT 0xBFC01030u
#define TEST_BIOS_THREAD_A 0xBFC02000u
#define TEST_BIOS_THREAD_B 0xBFC03000u
#define TEST_BIOS_BEV_HANDLER_COUNT 0x80001020u
#define TEST_BIOS_HANDLER_NO_RFE 0x80001024u /* non-zero: run off the end, no RFE */
#define TEST_BIOS_A_TARGET_TCB 0x80001300u /* TCB thread A switches to */
#define TEST_BIOS_B_TARGET_TCB 0x80001304u /* TCB thread B switches to */

#define TEST_BIOS_RESET 0xBFC00000u
#define TEST_BIOS_RESET_WAIT 0xBFC00100u
#define TEST_BIOS_RESET_EXIT 0xBFC00240u

/* The reset code's test card. GP1 sets a 320x240 NTSC 15-bit display at
** VRAM (0,0) over the standard ranges; GP0 fills the whole 320x240 area
** black, then draws six solid areas of 96x112 pixels with dithering off:
**
**     x:   8..103     112..207        216..311
**   y 8..119:   red     green           blue       (flat rectangles)
**   y 120..231: white   magenta quad    grey       (the quad: GP0 0x28)
**
** Everything else in the 320x240 frame stays black (0x0000): an 8-pixel
** border on every side and 8-pixel gaps at x 104..111 and 208..215. After
** the card it enables the vblank interrupt (I_MASK bit 0), polls I_STAT
** with interrupts off, and after KORVANE_TEST_BIOS_VBLANKS vblanks
** (environment, default 300, 0 = forever, a value that is not a decimal
** number = the default) jumps to address 0, which ends the run. */
#define TEST_BIOS_CARD_WIDTH 320
#define TEST_BIOS_CARD_HEIGHT 240
#define TEST_BIOS_CARD_AREA_COUNT 6
#define TEST_BIOS_CARD_BORDER 0x0000u

typedef struct TestBiosCardArea {
    int x, y, width, height; /* VRAM pixels */
    uint16_t rgb15;          /* VRAM value: red bits 0-4, green 5-9, blue 10-14 */
} TestBiosCardArea;

/* Thread log codes. */
#define TEST_BIOS_LOG_A_START 0xA1u
#define TEST_BIOS_LOG_A_RESUMED 0xA2u
#define TEST_BIOS_LOG_B_START 0xB1u
#define TEST_BIOS_LOG_B_RESUMED 0xB2u

#ifdef __cplusplus
extern "C" {
#endif

extern const PsxBiosBackend TestBIOS_psx_bios_backend;

/* Red, green, blue, white, magenta (the quad), grey, as in the map above. */
extern const TestBiosCardArea test_bios_card_areas[TEST_BIOS_CARD_AREA_COUNT];

/* Called by the handler unit first thing, with the handler's context; tests
** use it to look at the machine from inside a running handler. */
extern void (*test_bios_handler_hook)(CPUState *cpu);

/* The ROM image (built on first use) and its CRC-32 filled into the image
** record; registers the backend once and activates it. */
const uint8_t *test_bios_rom(void);
void test_bios_activate(void);
/* Installs the six accessors, with word stores to I_STAT (acknowledge by
** AND) and I_MASK routed to the interrupt controller, standing in for the
** bus's I/O routing. */
void test_bios_install_accessors(CPUState *cpu);
/* The vector words at 0x80000080: LUI k0, 0x8000; ADDIU k0, k0, 0x0500;
** JR k0; NOP. */
void test_bios_write_vector(void);

#ifdef __cplusplus
}
#endif

#endif
