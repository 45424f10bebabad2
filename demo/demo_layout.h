/* demo_layout.h: where the demo puts things, shared by the guest program
** (MIPS I C) and the host tests that check its picture, sound and status.
** Plain C preprocessor only: both sides include it. */
#ifndef KORVANE_DEMO_LAYOUT_H
#define KORVANE_DEMO_LAYOUT_H

/* Display: 320x240, 15-bit, at VRAM (0,0). */
#define DEMO_SCREEN_W 320
#define DEMO_SCREEN_H 240

/* Background fill colour (BGR components 0..255). */
#define DEMO_BG_R 0x20
#define DEMO_BG_G 0x20
#define DEMO_BG_B 0x48

/* Seven colour bars across the top, each DEMO_BAR_W wide. */
#define DEMO_BAR_COUNT 7
#define DEMO_BAR_W 45
#define DEMO_BAR_H 100

/* Gouraud triangle corners (red, green, blue). */
#define DEMO_TRI_X0 16
#define DEMO_TRI_Y0 112
#define DEMO_TRI_X1 112
#define DEMO_TRI_Y1 112
#define DEMO_TRI_X2 64
#define DEMO_TRI_Y2 180

/* CLUT-4 sprite: a 32x32 texture of 4-bit indices at VRAM (640,0), its
** 16-entry CLUT at VRAM (640,256), drawn at (SPRITE_X, SPRITE_Y). */
#define DEMO_TEX_VRAM_X 640
#define DEMO_TEX_VRAM_Y 0
#define DEMO_CLUT_VRAM_X 640
#define DEMO_CLUT_VRAM_Y 256
#define DEMO_SPRITE_X 124
#define DEMO_SPRITE_Y 124
#define DEMO_SPRITE_SIZE 32

/* Semi-transparent white rectangle (B/2 + F/2) across the bars' lower edge. */
#define DEMO_SEMI_X 200
#define DEMO_SEMI_Y 70
#define DEMO_SEMI_W 100
#define DEMO_SEMI_H 40

/* VRAM copy: the triangle and sprite block copied to the right. */
#define DEMO_COPY_SRC_X 16
#define DEMO_COPY_SRC_Y 110
#define DEMO_COPY_DST_X 168
#define DEMO_COPY_DST_Y 110
#define DEMO_COPY_W 144
#define DEMO_COPY_H 72

/* One square per pad button, bit i of the button word at x = X0 + i * STEP. */
#define DEMO_SQUARE_COUNT 16
#define DEMO_SQUARE_X0 8
#define DEMO_SQUARE_STEP 19
#define DEMO_SQUARE_Y 200
#define DEMO_SQUARE_SIZE 16
#define DEMO_SQUARE_LIT_R 0xF8
#define DEMO_SQUARE_LIT_G 0xF8
#define DEMO_SQUARE_LIT_B 0x00
#define DEMO_SQUARE_DARK_R 0x30
#define DEMO_SQUARE_DARK_G 0x30
#define DEMO_SQUARE_DARK_B 0x30

/* Tone: one 28-sample sine period per ADPCM block, two blocks looping, at
** SPU RAM 0x1000, played by voice 0 at pitch 2601: 44100 * 2601 / 4096 / 28
** = 1000.1 Hz. */
#define DEMO_TONE_VOICE 0
#define DEMO_TONE_SPU_ADDR 0x1000
#define DEMO_TONE_PITCH 2601
#define DEMO_TONE_PERIOD_SAMPLES 28
#define DEMO_TONE_VOLUME 0x3FFF

/* Pad button bits (active low in the pad's reply). */
#define DEMO_PAD_START 0x0008u
#define DEMO_PAD_CROSS 0x4000u

/* The run ends after Start has been held this many frames (one second). */
#define DEMO_START_HOLD_FRAMES 60

/* Status words the program keeps in RAM for tools and tests (KSEG0). */
#define DEMO_STATUS_ADDR 0x8000E000u
#define DEMO_STATUS_MAGIC 0x4F4D4544u /* "DEMO" */
#define DEMO_STATUS_WORD_MAGIC 0
#define DEMO_STATUS_WORD_FRAMES 1     /* frames shown */
#define DEMO_STATUS_WORD_PAD 2        /* latest button word, active low; 0xFFFFFFFF = no pad */
#define DEMO_STATUS_WORD_START_HELD 3 /* consecutive frames with Start held */
#define DEMO_STATUS_WORD_PAD_READS 4  /* pad reads that got a digital or analog pad's reply */

#endif
