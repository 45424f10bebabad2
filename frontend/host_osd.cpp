/* host_osd.cpp: OSD state and its images.
**
** Elements: a timed message, a status line without expiry and the volume bar.
** Each image is rasterised only when its text or value changed. Expiry times
** are 32-bit SDL tick values compared as a signed difference, so the test
** survives the wrap. When the last element disappears, needs-clear asks the
** presenters for exactly one more present, to remove it from the screen.
*/
#include "frontend/host_osd.h"
#include "frontend/host_osd_font.h"
#include "frontend/host_osd_internal.h"
#include "state/rewind_menu.h"

#include <SDL3/SDL.h>
#include <string.h>

// Keeps the state of a message, a status line and a volume bar, and renders them into static pixel
// buffers on request. Setters store a value and mark its image dirty; the image getters retire
// expired elements, redraw what is dirty and hand out pointers into the buffers. Expiry has no
// timer and takes effect when a present or image query notices it. That raises needs_clear, which
// stays set until a presenter reports a frame with nothing active or a new element is shown.
#define OSD_DEFAULT_MS 2000
#define OSD_BG 0xFF202020u
#define OSD_TEXT 0xFFFFFFFFu
#define OSD_VOL_FRAME 0xFFE0E0E0u
#define OSD_VOL_FILL 0xFFFFFFFFu
// Glyphs are drawn at double size, 16 x 16, with a 4 pixel border on each side: 64 characters need
// 16 * 64 + 8 = 1032 columns, and a row needs 16 + 8 = 24.
#define TEXT_IMG_W (16 * HOST_OSD_TEXT_MAX + 8)
#define TEXT_IMG_H 24
#define TEXT_BYTES (4 * HOST_OSD_TEXT_MAX + 1) /* UTF-8: at most 4 bytes a character */
#define VOL_IMG_W 32
#define VOL_IMG_H 240
#define VOL_INNER_ROWS 232

static struct {
    char message[TEXT_BYTES];
    int message_active;
    uint32_t message_expiry;
    char status[TEXT_BYTES];
    int status_active;
    // One buffer serves both the message and the status line, so the dirty flags must also cover a
    // change from one to the other.
    uint32_t text_img[TEXT_IMG_W * TEXT_IMG_H];
    int img_w, img_h;
    int text_dirty, status_dirty;
    // The output volume itself; bar_percent is what the bar displays and can be set without
    // touching it.
    int volume;
    int bar_percent, bar_active, bar_dirty;
    uint32_t bar_expiry;
    uint32_t volume_img[VOL_IMG_W * VOL_IMG_H];
    int needs_clear;
} s_osd;

static void osd_init_state(void)
{
    memset(&s_osd, 0, sizeof(s_osd));
    s_osd.text_dirty = 1;
    s_osd.status_dirty = 1;
    s_osd.volume = 100;
    s_osd.bar_percent = 100;
    s_osd.bar_dirty = 1;
}

// Runs during static initialisation, because plain zeroed storage would start with volume 0 and
// clean flags over empty images.
static struct OsdStart {
    OsdStart() { osd_init_state(); }
} s_osd_start;

// Also puts the output volume back to 100.
void host_osd_reset(void)
{
    host_osd_release_textures();
    osd_init_state();
}

static uint32_t now_ticks(void)
{
    return (uint32_t)SDL_GetTicks();
}

static int alive(uint32_t expiry)
{
    // An expiry of 0x10 seen at 0xFFFFFFF0 gives -32, still alive across the wrap. At the expiry
    // tick itself the difference is 0 and the element is over.
    return (int32_t)(now_ticks() - expiry) < 0;
}

static int clamp_percent(int v)
{
    return v < 0 ? 0 : (v > 100 ? 100 : v);
}

/* The first HOST_OSD_TEXT_MAX characters of UTF-8 text; each byte of a
** broken sequence counts as one (drawn as '?'). */
static void copy_text(char *dst, const char *src)
{
    // Stepping by whole characters means the cut never splits one. The result is at most 4 * 64
    // bytes plus the terminator, so dst must hold TEXT_BYTES.
    const char *end = src;
    size_t left = strlen(src);
    for (int n = 0; n < HOST_OSD_TEXT_MAX && *end; n++)
        SDL_StepUTF8(&end, &left);
    memcpy(dst, src, (size_t)(end - src));
    dst[end - src] = 0;
}

void host_osd_push(const char *text, int duration_ms)
{
    if (!text || !text[0])
        return;
    copy_text(s_osd.message, text);
    s_osd.message_active = 1;
    // A pending clear is dropped since the new element causes presents itself and raises the flag
    // again when it expires.
    s_osd.needs_clear = 0;
    s_osd.message_expiry = now_ticks() + (uint32_t)(duration_ms > 0 ? duration_ms : OSD_DEFAULT_MS);
    s_osd.text_dirty = 1;
}

void host_osd_set_status(const char *text)
{
    if (text && text[0]) {
        copy_text(s_osd.status, text);
        s_osd.status_active = 1;
        s_osd.status_dirty = 1;
        s_osd.needs_clear = 0;
        return;
    }
    // Clearing a status that was not set asks for no present.
    if (s_osd.status_active)
        s_osd.needs_clear = 1;
    s_osd.status[0] = 0;
    s_osd.status_active = 0;
    s_osd.status_dirty = 1;
}

void host_osd_show_volume(int percent, int duration_ms)
{
    s_osd.bar_percent = clamp_percent(percent);
    s_osd.bar_active = 1;
    s_osd.bar_expiry = now_ticks() + (uint32_t)(duration_ms > 0 ? duration_ms : OSD_DEFAULT_MS);
    s_osd.bar_dirty = 1;
    s_osd.needs_clear = 0;
}

int host_volume_get(void)
{
    return s_osd.volume;
}

void host_volume_set(int percent)
{
    s_osd.volume = clamp_percent(percent);
}

int host_volume_adjust(int step)
{
    s_osd.volume = clamp_percent(s_osd.volume + step);
    host_osd_show_volume(s_osd.volume, OSD_DEFAULT_MS);
    return s_osd.volume;
}

/* Switches an expired message off; 1 while it is still alive. */
static int message_alive(void)
{
    if (!s_osd.message_active)
        return 0;
    if (alive(s_osd.message_expiry))
        return 1;
    s_osd.message_active = 0;
    s_osd.message[0] = 0;
    // The query that notices the expiry raises the flag, and the flag of the element is already
    // down, so this happens once per message.
    s_osd.needs_clear = 1;
    // The shared buffer still holds the message; marking it dirty makes a waiting status line
    // redraw even if its own text did not change.
    s_osd.text_dirty = 1;
    return 0;
}

static int bar_alive(void)
{
    if (!s_osd.bar_active)
        return 0;
    if (alive(s_osd.bar_expiry))
        return 1;
    s_osd.bar_active = 0;
    s_osd.needs_clear = 1;
    s_osd.bar_dirty = 1;
    return 0;
}

int host_osd_needs_present(void)
{
    if (psx_rewind_needs_present() || psx_savestate_menu_needs_present())
        return 1;
    if (message_alive())
        return 1;
    if (s_osd.status_active)
        return 1;
    if (s_osd.bar_active) {
        // Called for its side effect: an expired bar is switched off here, and needs_clear stays
        // behind until a presenter confirms the clearing frame.
        bar_alive();
        return 1; /* alive, or expiring on this very query */
    }
    return s_osd.needs_clear;
}

/* text: UTF-8 of at most HOST_OSD_TEXT_MAX characters (copy_text's). */
static void rasterize_text(const char *text)
{
    uint32_t chars[HOST_OSD_TEXT_MAX];
    int n = 0;
    size_t left = strlen(text);
    while (n < HOST_OSD_TEXT_MAX && *text)
        chars[n++] = SDL_StepUTF8(&text, &left);
    // The image is packed at its own width, not at TEXT_IMG_W. Two characters give w = 40, and the
    // second glyph starts at x = 20.
    int w = 16 * n + 8, h = TEXT_IMG_H;
    for (int i = 0; i < w * h; i++)
        s_osd.text_img[i] = OSD_BG;
    for (int i = 0; i < n; i++) {
        const uint8_t *glyph = host_osd_glyph(chars[i]);
        int x0 = 4 + 16 * i, y0 = 4;
        for (int r = 0; r < 8; r++)
            for (int b = 0; b < 8; b++) {
                if (!(glyph[r] & (1u << b)))
                    continue;
                // Each set bit becomes a 2 x 2 block.
                int x = x0 + 2 * b, y = y0 + 2 * r;
                s_osd.text_img[y * w + x] = OSD_TEXT;
                s_osd.text_img[y * w + x + 1] = OSD_TEXT;
                s_osd.text_img[(y + 1) * w + x] = OSD_TEXT;
                s_osd.text_img[(y + 1) * w + x + 1] = OSD_TEXT;
            }
    }
    s_osd.img_w = w;
    s_osd.img_h = h;
    s_osd.text_dirty = 0;
}

// The output pointers may each be null. The pixels remain owned by this module and change with the
// next redraw.
static int give(const uint32_t *img, int w, int h, const uint32_t **pixels, int *width, int *height)
{
    if (pixels)
        *pixels = img;
    if (width)
        *width = img ? w : 0;
    if (height)
        *height = img ? h : 0;
    return img ? 1 : 0;
}

int host_osd_image(const uint32_t **pixels, int *width, int *height)
{
    if (message_alive()) {
        if (s_osd.text_dirty)
            rasterize_text(s_osd.message);
        return give(s_osd.text_img, s_osd.img_w, s_osd.img_h, pixels, width, height);
    }
    if (s_osd.status_active) {
        // status_dirty covers a new status text, text_dirty a buffer last used by a message.
        if (s_osd.status_dirty || s_osd.text_dirty) {
            rasterize_text(s_osd.status);
            s_osd.status_dirty = 0;
        }
        return give(s_osd.text_img, s_osd.img_w, s_osd.img_h, pixels, width, height);
    }
    return give(nullptr, 0, 0, pixels, width, height);
}

static void rasterize_volume(void)
{
    for (int y = 0; y < VOL_IMG_H; y++)
        for (int x = 0; x < VOL_IMG_W; x++) {
            bool inner = x >= 4 && x <= 27 && y >= 4 && y <= 235;
            s_osd.volume_img[y * VOL_IMG_W + x] = inner ? OSD_BG : OSD_VOL_FRAME;
        }
    // Adding 50 rounds to the nearest row: 50 percent fills (11600 + 50) / 100 = 116 rows, 120 to
    // 235. At 0 the loop starts at 236 and draws nothing; at 100 it starts at row 4.
    int fill = (clamp_percent(s_osd.bar_percent) * VOL_INNER_ROWS + 50) / 100;
    for (int y = 236 - fill; y <= 235; y++)
        for (int x = 4; x <= 27; x++)
            s_osd.volume_img[y * VOL_IMG_W + x] = OSD_VOL_FILL;
    s_osd.bar_dirty = 0;
}

int host_osd_volume_image(const uint32_t **pixels, int *width, int *height)
{
    if (!bar_alive())
        return give(nullptr, 0, 0, pixels, width, height);
    if (s_osd.bar_dirty)
        rasterize_volume();
    return give(s_osd.volume_img, VOL_IMG_W, VOL_IMG_H, pixels, width, height);
}

int host_osd_any_active(void)
{
    // Reads the flags without testing the time, so an expired element still counts until a query
    // retires it.
    return s_osd.message_active || s_osd.status_active || s_osd.bar_active;
}

void host_osd_clear_needs_clear(void)
{
    s_osd.needs_clear = 0;
}

int host_osd_present_done(void)
{
    if (host_osd_any_active())
        return 1;
    s_osd.needs_clear = 0;
    return 0;
}
