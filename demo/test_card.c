/* test_card.c: the demo's picture, drawn through GP0 packets: a fill,
** colour bars, a semi-transparent rectangle, a gouraud triangle, a CLUT-4
** textured sprite and a VRAM copy, then one square per pad button each frame.
** Colours go to the GPU as 0xBBGGRR beside the command byte. */
#include "demo.h"

#define RGB(r, g, b) ((uint32_t)(r) | ((uint32_t)(g) << 8) | ((uint32_t)(b) << 16))
#define XY(x, y) ((uint32_t)(x) | ((uint32_t)(y) << 16))

#define TEX_W_HALFWORDS (DEMO_SPRITE_SIZE / 4) /* four 4-bit texels per VRAM halfword */

static const uint32_t k_bar_colours[DEMO_BAR_COUNT] = {
    RGB(0xC0, 0xC0, 0xC0), RGB(0xC0, 0xC0, 0x00), RGB(0x00, 0xC0, 0xC0), RGB(0x00, 0xC0, 0x00),
    RGB(0xC0, 0x00, 0xC0), RGB(0xC0, 0x00, 0x00), RGB(0x00, 0x00, 0xC0),
};

void card_set_up_display(void)
{
    GP1 = 0x00000000u;                  /* reset */
    GP1 = 0x03000001u;                  /* display off while the card is drawn */
    GP1 = 0x06000000u | (0xC60u << 12) | 0x260u; /* horizontal range */
    GP1 = 0x07000000u | (256u << 10) | 16u;      /* vertical range, 240 lines */
    GP1 = 0x08000001u;                  /* 320 wide, 240 lines, NTSC, 15-bit */
    GP1 = 0x05000000u;                  /* display starts at VRAM (0,0) */
}

void card_display_on(void)
{
    GP1 = 0x03000000u;
}

static void set_draw_environment(void)
{
    const uint32_t env[] = {
        0xE1000400u | (DEMO_TEX_VRAM_X / 64), /* texture page, 4-bit, semi B/2+F/2, may draw shown area */
        0xE2000000u,                          /* no texture window */
        0xE3000000u,                          /* drawing area from (0,0) */
        0xE4000000u | ((DEMO_SCREEN_H - 1) << 10) | (DEMO_SCREEN_W - 1),
        0xE5000000u,                          /* no drawing offset */
        0xE6000000u,                          /* no mask bit */
    };
    gp0_send(env, sizeof env / sizeof env[0]);
}

static void fill_background(void)
{
    const uint32_t p[] = {0x02000000u | RGB(DEMO_BG_R, DEMO_BG_G, DEMO_BG_B), XY(0, 0),
                          XY(DEMO_SCREEN_W, DEMO_SCREEN_H)};
    gp0_send(p, 3);
}

static void draw_bars(void)
{
    for (int i = 0; i < DEMO_BAR_COUNT; i++) {
        const uint32_t x0 = (uint32_t)(i * DEMO_BAR_W), x1 = x0 + DEMO_BAR_W;
        const uint32_t p[] = {0x28000000u | k_bar_colours[i], XY(x0, 0), XY(x1, 0), XY(x0, DEMO_BAR_H),
                              XY(x1, DEMO_BAR_H)};
        gp0_send(p, 5);
    }
}

static void draw_semi_rect(void)
{
    const uint32_t p[] = {0x62000000u | RGB(0xF8, 0xF8, 0xF8), XY(DEMO_SEMI_X, DEMO_SEMI_Y),
                          XY(DEMO_SEMI_W, DEMO_SEMI_H)};
    gp0_send(p, 3);
}

static void draw_triangle(void)
{
    const uint32_t p[] = {
        0x30000000u | RGB(0xF8, 0x00, 0x00), XY(DEMO_TRI_X0, DEMO_TRI_Y0),
        RGB(0x00, 0xF8, 0x00),               XY(DEMO_TRI_X1, DEMO_TRI_Y1),
        RGB(0x00, 0x00, 0xF8),               XY(DEMO_TRI_X2, DEMO_TRI_Y2),
    };
    gp0_send(p, 6);
}

/* Texel (u,v) is index ((u / 8) + 4 * (v / 8)) & 15: a 4x4 grid of 8x8
** blocks; index 0 (top-left block) is CLUT entry 0x0000, which textures
** leave transparent. */
static void upload_texture_and_clut(void)
{
    static uint32_t tex[3 + TEX_W_HALFWORDS * DEMO_SPRITE_SIZE / 2];
    static uint32_t clut[3 + 8];
    tex[0] = 0xA0000000u;
    tex[1] = XY(DEMO_TEX_VRAM_X, DEMO_TEX_VRAM_Y);
    tex[2] = XY(TEX_W_HALFWORDS, DEMO_SPRITE_SIZE);
    for (uint32_t v = 0; v < DEMO_SPRITE_SIZE; v++)
        for (uint32_t word = 0; word < TEX_W_HALFWORDS / 2; word++) {
            uint32_t w = 0;
            for (uint32_t k = 0; k < 8; k++) {
                const uint32_t u = word * 8 + k;
                w |= (((u >> 3) + 4 * (v >> 3)) & 15u) << (4 * k); /* low nibble = left texel */
            }
            tex[3 + v * (TEX_W_HALFWORDS / 2) + word] = w;
        }
    gp0_send(tex, sizeof tex / sizeof tex[0]);

    clut[0] = 0xA0000000u;
    clut[1] = XY(DEMO_CLUT_VRAM_X, DEMO_CLUT_VRAM_Y);
    clut[2] = XY(16, 1);
    for (uint32_t k = 0; k < 16; k += 2) {
        uint32_t pair = 0;
        for (uint32_t j = 0; j < 2; j++) {
            const uint32_t i = k + j;
            const uint32_t c = i == 0 ? 0 : (((i * 2) & 31) | ((31 - i * 2) << 5) | (((i & 3) * 8 + 7) << 10));
            pair |= c << (16 * j);
        }
        clut[3 + k / 2] = pair;
    }
    gp0_send(clut, sizeof clut / sizeof clut[0]);
}

static void draw_sprite(void)
{
    const uint32_t clut_field = (DEMO_CLUT_VRAM_Y << 6) | (DEMO_CLUT_VRAM_X / 16);
    const uint32_t p[] = {0x65000000u, XY(DEMO_SPRITE_X, DEMO_SPRITE_Y), clut_field << 16,
                          XY(DEMO_SPRITE_SIZE, DEMO_SPRITE_SIZE)};
    gp0_send(p, 4);
}

static void copy_block(void)
{
    const uint32_t p[] = {0x80000000u, XY(DEMO_COPY_SRC_X, DEMO_COPY_SRC_Y), XY(DEMO_COPY_DST_X, DEMO_COPY_DST_Y),
                          XY(DEMO_COPY_W, DEMO_COPY_H)};
    gp0_send(p, 4);
}

void card_draw(void)
{
    set_draw_environment();
    fill_background();
    draw_bars();
    draw_semi_rect();
    draw_triangle();
    upload_texture_and_clut();
    draw_sprite();
    copy_block();
}

void card_draw_squares(uint32_t held_buttons)
{
    uint32_t p[3 * DEMO_SQUARE_COUNT];
    for (uint32_t i = 0; i < DEMO_SQUARE_COUNT; i++) {
        const int lit = (held_buttons >> i) & 1u;
        p[3 * i] = 0x60000000u | (lit ? RGB(DEMO_SQUARE_LIT_R, DEMO_SQUARE_LIT_G, DEMO_SQUARE_LIT_B)
                                      : RGB(DEMO_SQUARE_DARK_R, DEMO_SQUARE_DARK_G, DEMO_SQUARE_DARK_B));
        p[3 * i + 1] = XY(DEMO_SQUARE_X0 + i * DEMO_SQUARE_STEP, DEMO_SQUARE_Y);
        p[3 * i + 2] = XY(DEMO_SQUARE_SIZE, DEMO_SQUARE_SIZE);
    }
    gp0_send(p, sizeof p / sizeof p[0]);
}
