/* gl_shaders.cpp: the GLSL 330 sources of the OpenGL renderer's seven
** programs. Attribute locations, uniform and output names are read by name
** from gl_context.cpp; VRAM words are always fetched with texelFetch so that
** every scale and every palette lookup stays bit-exact. The drawing programs
** take the software rasteriser's per-pixel rules from the GLSL they share
** with the Vulkan renderer (shaders/psx_exact.glsl).
*/
#include "renderers/gl_shaders.h"

namespace korvane_gl {

/* Full-screen triangle: vertex k takes the corner ((2k) & 2, k & 2). */
const char *const GL_VS_FULLSCREEN_UV = R"(#version 330
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main()
{
    vec2 p = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
}
)";

// Three vertices with no attributes cover the screen: ids 0, 1 and 2 give p = (0,0), (2,0), (0,2)
// and so clip corners (-1,-1), (3,-1), (-1,3), and clipping leaves exactly the visible square. One
// triangle has no inner diagonal, so no pixel is shaded twice. This variant writes no v_uv, so it
// links only with fragment shaders that work from gl_FragCoord, as GL_FS_PACK and GL_FS_STENCIL
// do; GL_FS_PRESENT and GL_FS_INTERP read v_uv and need the variant above. A core context still
// wants a vertex array object bound for the draw, even though nothing is fetched from it.
const char *const GL_VS_FULLSCREEN = R"(#version 330
void main()
{
    vec2 p = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Pasted by literal concatenation into GL_FS_PRESENT and GL_FS_INTERP, after the #version line,
// which GLSL requires to come first, and before the main that calls scanlines. The gate fades the
// effect in with the scale: nothing at 1.0 or below, half at 1.5, full from 2.0. Each line is one
// period in vy, dark at its edges and unchanged in its middle. With strength 0.5 and gate 1, p = 0
// gives beam 0 and a factor of 0.5, while p = 0.5 gives beam 1 and a factor of 1. A strength
// within 0..1 keeps the factor within 0..1.
#define GL_SCANLINE_STEP                                                                       \
    "uniform int u_scanline;\n"                                                                \
    "uniform float u_scanline_strength;\n"                                                     \
    "uniform float u_scanline_lines;\n"                                                        \
    "uniform float u_scanline_scale;\n"                                                        \
    "vec3 scanlines(vec3 rgb, float vy)\n"                                                     \
    "{\n"                                                                                      \
    "    if (u_scanline == 0) return rgb;\n"                                                   \
    "    float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);\n"                              \
    "    if (gate <= 0.0) return rgb;\n"                                                       \
    "    float p = fract(vy * u_scanline_lines);\n"                                            \
    "    float beam = sin(3.14159265 * p);\n"                                                  \
    "    return rgb * (1.0 - u_scanline_strength * gate * (1.0 - beam));\n"                    \
    "}\n"

// Mode 1 keeps texel interiors flat and blends only near their borders: at scale 4 the band is
// 0.375, so d = 0.2 samples the texel centre and d = 0.45 gives f = 0.8. The scale is held at 1 or
// more because a negative band would hand clamp a minimum above its maximum. The rectangle may be
// flipped, hence the min and max before clamping. Mode 2 is a bicubic whose two middle taps merge
// into one, so 9 fetches replace 16; this relies on linear filtering of u_tex. At f = 0.5 the
// weights are -0.0625, 0.5625, 0.5625, -0.0625, summing to 1.
const char *const GL_FS_PRESENT = "#version 330\n"
                                  "uniform sampler2D u_tex;\n"
                                  "uniform vec4 u_uv_rect;\n"
                                  "uniform vec2 u_tex_size;\n"
                                  "uniform vec2 u_sharp_scale;\n"
                                  "uniform int u_sharp;\n" GL_SCANLINE_STEP R"(
in vec2 v_uv;
out vec4 frag;
vec4 sharp_bilinear(vec2 uv)
{
    vec2 scale = max(u_sharp_scale, vec2(1.0));
    vec2 t = uv * u_tex_size;
    vec2 f0 = floor(t);
    vec2 d = (t - f0) - 0.5;
    vec2 band = 0.5 - 0.5 / scale;
    vec2 f = (d - clamp(d, -band, band)) * scale + 0.5;
    vec2 lo = min(u_uv_rect.xy, u_uv_rect.zw);
    vec2 hi = max(u_uv_rect.xy, u_uv_rect.zw);
    return texture(u_tex, clamp((f0 + f) / u_tex_size, lo, hi));
}
vec4 bicubic(vec2 uv)
{
    vec2 t = uv * u_tex_size;
    vec2 t1 = floor(t - 0.5) + 0.5;
    vec2 f = t - t1;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 t0 = (t1 - 1.0) / u_tex_size;
    vec2 t3 = (t1 + 2.0) / u_tex_size;
    vec2 t12 = (t1 + w2 / w12) / u_tex_size;
    vec2 px[3] = vec2[3](vec2(t0.x, w0.x), vec2(t12.x, w12.x), vec2(t3.x, w3.x));
    vec2 py[3] = vec2[3](vec2(t0.y, w0.y), vec2(t12.y, w12.y), vec2(t3.y, w3.y));
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++)
            sum += texture(u_tex, vec2(px[i].x, py[j].x)) * (px[i].y * py[j].y);
    return sum;
}
void main()
{
    vec4 c;
    if (u_sharp == 1)
        c = sharp_bilinear(v_uv);
    else if (u_sharp == 2)
        c = bicubic(v_uv);
    else
        c = texture(u_tex, v_uv);
    frag = vec4(scanlines(c.rgb, v_uv.y), c.a);
}
)";

// Alpha 0 shows u_prev and alpha 1 shows u_curr in either mode. Mode 1 avoids double images where
// a pixel changes strongly: up to a largest channel difference of 0.08 it crossfades, from 0.20 on
// it switches from one frame to the other at alpha 0.5, and between the two it mixes both
// behaviours. For example a change of 0.14 gives safe = 0.5, so alpha 0.25 becomes mix(0, 0.25,
// 0.5) = 0.125, closer to the previous frame. Scanlines are applied after the mix, so the
// difference is measured on the plain images and the pattern darkens the result once.
const char *const GL_FS_INTERP = "#version 330\n"
                                 "uniform sampler2D u_prev;\n"
                                 "uniform sampler2D u_curr;\n"
                                 "uniform float u_alpha;\n"
                                 "uniform int u_blend_mode;\n" GL_SCANLINE_STEP R"(
in vec2 v_uv;
out vec4 frag;
void main()
{
    vec4 prev = texture(u_prev, v_uv);
    vec4 curr = texture(u_curr, v_uv);
    float a = u_alpha;
    if (u_blend_mode == 1) {
        vec3 diff = abs(curr.rgb - prev.rgb);
        float change = max(diff.r, max(diff.g, diff.b));
        float safe = 1.0 - smoothstep(0.08, 0.20, change);
        a = mix(step(0.5, u_alpha), u_alpha, safe);
    }
    vec4 c = mix(prev, curr, a);
    frag = vec4(scanlines(c.rgb, v_uv.y), c.a);
}
)";

/* The wide x transform shared by the geometry and textured stages: a
** negative scale stretches only the parts outside the centre span. u_guard
** widens the mapping by the margin the viewport has beyond the target. */
#define GL_WIDE_X                                                                              \
    "uniform float u_shift;\n"                                                                 \
    "uniform float u_xoff;\n"                                                                  \
    "uniform float u_xhalf;\n"                                                                 \
    "uniform float u_xscale;\n"                                                                \
    "uniform float u_xcenter;\n"                                                               \
    "uniform vec2 u_guard;\n"                                                                  \
    "float wide_x(float x)\n"                                                                  \
    "{\n"                                                                                      \
    "    if (u_xscale < 0.0) {\n"                                                              \
    "        float s = -u_xscale;\n"                                                           \
    "        float h = u_xhalf / s;\n"                                                         \
    "        float l = u_xcenter - h;\n"                                                       \
    "        float r = u_xcenter + h;\n"                                                       \
    "        if (x < l) return l + (x - l) * s;\n"                                             \
    "        if (x > r) return r + (x - r) * s;\n"                                             \
    "        return x;\n"                                                                      \
    "    }\n"                                                                                  \
    "    return (x - u_xcenter) * u_xscale + u_xcenter;\n"                                     \
    "}\n"                                                                                      \
    "vec2 vram_to_ndc(vec2 pos)\n"                                                             \
    "{\n"                                                                                      \
    "    float x = wide_x(pos.x);\n"                                                           \
    "    return vec2((x + u_shift + u_xoff + u_guard.x) / (u_xhalf + u_guard.x) - 1.0,\n"       \
    "                (pos.y + u_shift + u_guard.y) / (256.0 + u_guard.y) - 1.0);\n"                 \
    "}\n"

// The negative scale of wide_x in numbers: u_xscale -1.5, u_xhalf 240 and u_xcenter 160 give h =
// 160 and a centre span of 0..320. Then x = 100 stays 100, x = 340 becomes 350 and x = -40 becomes
// -60, with no jump at either edge. Rows are not flipped, so VRAM row 0 lies at the bottom of the
// target and GL_FS_GEOMETRY can take gl_FragCoord / u_scale as the VRAM pixel. The exact data is
// flat: it comes from one provoking vertex, so every vertex of a primitive should carry the same
// values. Interpolation qualifiers must match those in the fragment shader.
const char *const GL_VS_GEOMETRY = "#version 330\n"
                                   "layout(location = 0) in vec2 a_pos;\n"
                                   "layout(location = 1) in vec4 a_col;\n"
                                   "layout(location = 2) in vec4 a_exact;\n"
                                   "layout(location = 3) in vec3 a_exact_b;\n"
                                   "noperspective out vec4 v_col;\n"
                                   "flat out vec4 v_exact;\n"
                                   "flat out vec3 v_exact_b;\n" GL_WIDE_X R"(
void main()
{
    gl_Position = vec4(vram_to_ndc(a_pos), 0.0, 1.0);
    v_col = a_col;
    v_exact = a_exact;
    v_exact_b = a_exact_b;
}
)";

/* Gouraud triangles at scale 1 and shaded lines at every scale take their
** colour from the exact data (renderers/hw_exact.h) in the passes over VRAM
** (u_exact set): pixel = fragment / u_scale. */
const char *const GL_FS_GEOMETRY = R"(#version 330
#extension GL_ARB_gpu_shader5 : enable
uniform int u_exact;
uniform int u_scale;
noperspective in vec4 v_col;
flat in vec4 v_exact;
flat in vec3 v_exact_b;
out vec4 frag;
)"
#include "psx_exact.glsl.inc"
                                   R"(
void main()
{
    int kind = int(v_exact.x);
    if (u_exact == 0 || kind == 0) {
        frag = v_col;
        return;
    }
    ivec2 p = ivec2(gl_FragCoord.xy) / u_scale;
    int c0 = int(v_exact_b.x), c1 = int(v_exact_b.y), c2 = int(v_exact_b.z);
    ivec3 c5;
    if (kind == 1) {
        ex_walk(v_exact.y, v_exact.z, v_exact.w, p);
        ivec3 cs = ivec3(c0, c1, c2);
        for (int i = 0; i < 3; i++)
            c5[i] = clamp(ex_shade((cs >> (5 * i)) & 31), 0, 31);
    } else {
        ivec2 a = ex_pos(v_exact.y), b = ex_pos(v_exact.z);
        int dx = abs(b.x - a.x), dy = abs(b.y - a.y);
        int k = dx >= dy ? abs(p.x - a.x) : abs(p.y - a.y);
        c5 = ex_line_shade(c0, c1, k, max(max(dx, dy), 1));
    }
    frag = vec4(vec3(c5) * (8.0 / 255.0), v_col.a);
}
)";

// A positive a_q is the reciprocal of w. The position is multiplied by w, so the divide returns it
// to the same place: a_q = 0.5 gives w = 2, and 0.25 travels as 0.5 and lands on 0.25. Only the
// smooth v_uv_p feels the perspective; v_uv and v_col stay linear on the screen. Both coordinates
// are sent because a qualifier cannot change at run time, and v_persp tells the fragment shader
// which to read. Integers arrive as floats and are rounded, so 2.9999 becomes 3 where truncation
// would give 2. Flat outputs come from one vertex, so those attributes should agree across a
// primitive.
const char *const GL_VS_TEXTURED = "#version 330\n"
                                   "layout(location = 0) in vec2 a_pos;\n"
                                   "layout(location = 1) in vec2 a_uv;\n"
                                   "layout(location = 2) in vec4 a_col;\n"
                                   "layout(location = 3) in vec2 a_tpage;\n"
                                   "layout(location = 4) in vec2 a_clut;\n"
                                   "layout(location = 5) in float a_depth;\n"
                                   "layout(location = 6) in float a_raw;\n"
                                   "layout(location = 7) in vec4 a_limits;\n"
                                   "layout(location = 8) in float a_semi;\n"
                                   "layout(location = 9) in float a_q;\n"
                                   "layout(location = 10) in vec4 a_exact;\n"
                                   "layout(location = 11) in vec3 a_exact_b;\n"
                                   "layout(location = 12) in vec3 a_exact_c;\n"
                                   "noperspective out vec2 v_uv;\n"
                                   "smooth out vec2 v_uv_p;\n"
                                   "noperspective out vec4 v_col;\n"
                                   "flat out int v_persp;\n"
                                   "flat out ivec2 v_tpage;\n"
                                   "flat out ivec2 v_clut;\n"
                                   "flat out int v_depth;\n"
                                   "flat out int v_raw;\n"
                                   "flat out int v_semi;\n"
                                   "flat out ivec4 v_limits;\n"
                                   "flat out vec4 v_exact;\n"
                                   "flat out vec3 v_exact_b;\n"
                                   "flat out vec3 v_exact_c;\n" GL_WIDE_X R"(
void main()
{
    v_uv = a_uv;
    v_uv_p = a_uv;
    v_col = a_col;
    v_persp = a_q > 0.0 ? 1 : 0;
    v_tpage = ivec2(floor(a_tpage + 0.5));
    v_clut = ivec2(floor(a_clut + 0.5));
    v_depth = int(floor(a_depth + 0.5));
    v_raw = int(floor(a_raw + 0.5));
    v_semi = int(floor(a_semi + 0.5));
    v_limits = ivec4(floor(a_limits + 0.5));
    v_exact = a_exact;
    v_exact_b = a_exact_b;
    v_exact_c = a_exact_c;
    float w = a_q > 0.0 ? 1.0 / a_q : 1.0;
    gl_Position = vec4(vram_to_ndc(a_pos) * w, 0.0, w);
}
)";

/* Texels are chosen and modulated in integers: at scale 1 in the passes over
** VRAM (u_exact set) from the exact data, exactly as the software rasteriser
** does; otherwise at the interpolated coordinate. Colours leave as 5-bit
** values x 8 / 255, the form every other VRAM pixel has in the target, so
** blending works on the same numbers. */
const char *const GL_FS_TEXTURED = R"(#version 330
#extension GL_ARB_gpu_shader5 : enable
uniform usampler2D u_vram;
uniform int u_semipass;
uniform int u_semimode;
uniform ivec4 u_twin;
uniform int u_maskset;
uniform int u_filter;
uniform int u_exact;
uniform int u_scale;
noperspective in vec2 v_uv;
smooth in vec2 v_uv_p;
noperspective in vec4 v_col;
flat in int v_persp;
flat in ivec2 v_tpage;
flat in ivec2 v_clut;
flat in int v_depth;
flat in int v_raw;
flat in int v_semi;
flat in ivec4 v_limits;
flat in vec4 v_exact;
flat in vec3 v_exact_b;
flat in vec3 v_exact_c;
out vec4 frag;
out vec4 blend_factor;
#define PSX_TEXTURED 1

uint vram_word(int x, int y)
{
    return texelFetch(u_vram, ivec2(x & 1023, y & 511), 0).r;
}

uint texel(int u, int v, bool clamped)
{
    u &= 255;
    v &= 255;
    if (u_twin.x != 0 || u_twin.y != 0) {
        u = (u & ~(u_twin.x * 8)) | ((u_twin.z & u_twin.x) * 8);
        v = (v & ~(u_twin.y * 8)) | ((u_twin.w & u_twin.y) * 8);
    } else if (clamped) {
        u = clamp(u, v_limits.x, v_limits.z);
        v = clamp(v, v_limits.y, v_limits.w);
    }
    if (v_depth == 0) {
        uint w = vram_word(v_tpage.x + u / 4, v_tpage.y + v);
        int index = int((w >> uint((u & 3) * 4)) & 15u);
        return vram_word(v_clut.x + index, v_clut.y);
    }
    if (v_depth == 1) {
        uint w = vram_word(v_tpage.x + u / 2, v_tpage.y + v);
        int index = int((w >> uint((u & 1) * 8)) & 255u);
        return vram_word(v_clut.x + index, v_clut.y);
    }
    return vram_word(v_tpage.x + u, v_tpage.y + v);
}
)"
#include "psx_exact.glsl.inc"
                                   R"(
vec3 channels(uint w)
{
    return vec3(float(w & 31u), float((w >> 5) & 31u), float((w >> 10) & 31u));
}

// The texel of the exact data at pixel p, or 0.
uint exact_texel(int kind, ivec2 p, out ivec3 mod8)
{
    int u = 0, v = 0, u256 = 0, v256 = 0;
    if (kind == 3) {
        ivec2 o = ex_pos(v_exact.y), size = ex_pos(v_exact.z);
        int u0 = int(v_exact_b.x), v0 = int(v_exact_b.y), u1 = int(v_exact_c.x), v1 = int(v_exact_c.y);
        u = ex_rect_texel(u0, u1, p.x - o.x, size.x);
        v = ex_rect_texel(v0, v1, p.y - o.y, size.y);
        u256 = ex_rect_sample256(u0, u1, p.x - o.x, size.x);
        v256 = ex_rect_sample256(v0, v1, p.y - o.y, size.y);
        mod8 = ivec3(floor(v_col.rgb * 255.0 + 0.5));
    } else {
        ex_walk(v_exact.y, v_exact.z, v_exact.w, p);
        ivec3 uv = ivec3(v_exact_b);
        ivec3 col = ivec3(v_exact_c);
        float uf = ex_interp(vec3(uv & 255));
        float vf = ex_interp(vec3(uv >> 8));
        u = int(uf);
        v = int(vf);
        u256 = ex_sample256(ex_with_filter_offset(uf));
        v256 = ex_sample256(ex_with_filter_offset(vf));
        for (int i = 0; i < 3; i++) {
            if (kind == 4) {
                // one modulation colour, as it is
                mod8[i] = (col.x >> (8 * i)) & 255;
            } else {
                // 5-bit vertex channels, truncated on the span; x 8 on the
                // 128-is-one scale of ex_modulate
                ivec3 ch = (col >> (8 * i + 3)) & 31;
                mod8[i] = clamp(int(ex_interp(vec3(ch))), 0, 31) * 8;
            }
        }
    }
    return u_filter != 0 ? ex_texel_filtered(u256, v256) : texel(u, v, false);
}

void main()
{
    int kind = int(v_exact.x);
    vec3 colour;
    bool stp;
    if (u_exact != 0 && kind != 0) {
        ivec3 mod8;
        uint t = exact_texel(kind, ivec2(gl_FragCoord.xy), mod8);
        if (t == 0u)
            discard;
        stp = (t & 0x8000u) != 0u;
        colour = channels(v_raw != 0 ? t : ex_modulate(t, mod8));
    } else {
        vec2 uv = v_persp != 0 ? v_uv_p : v_uv;
        ivec3 mod8 = ivec3(floor(v_col.rgb * 255.0 + 0.5));
        if (u_filter == 0) {
            uint t = texel(int(floor(uv.x)), int(floor(uv.y)), true);
            if (t == 0u)
                discard;
            stp = (t & 0x8000u) != 0u;
            colour = channels(v_raw != 0 ? t : ex_modulate(t, mod8));
        } else {
            uv += 0.5 / float(u_scale) - 0.015625;
            int iu = int(floor(uv.x));
            int iv = int(floor(uv.y));
            float fx = uv.x - float(iu) - 0.5;
            float fy = uv.y - float(iv) - 0.5;
            int sx = fx < 0.0 ? -1 : 1;
            int sy = fy < 0.0 ? -1 : 1;
            fx = abs(fx);
            fy = abs(fy);
            uint c00 = texel(iu, iv, true);
            if (c00 == 0u)
                discard;
            uint c10 = texel(iu + sx, iv, true);
            uint c01 = texel(iu, iv + sy, true);
            uint c11 = texel(iu + sx, iv + sy, true);
            float w00 = (1.0 - fx) * (1.0 - fy);
            float w10 = c10 == 0u ? 0.0 : fx * (1.0 - fy);
            float w01 = c01 == 0u ? 0.0 : (1.0 - fx) * fy;
            float w11 = c11 == 0u ? 0.0 : fx * fy;
            float sum = w00 + w10 + w01 + w11;
            colour = (channels(c00) * w00 + channels(c10) * w10 + channels(c01) * w01 +
                      channels(c11) * w11) / sum;
            float s = (float(c00 >> 15) * w00 + float(c10 >> 15) * w10 + float(c01 >> 15) * w01 +
                       float(c11 >> 15) * w11) / sum;
            stp = s >= 0.5;
            if (v_raw == 0)
                colour = min(colour * vec3(mod8) / 128.0, vec3(31.0));
        }
    }
    if ((u_semipass == 1 && stp) || (u_semipass == 2 && !stp))
        discard;
    colour *= 8.0 / 255.0;
    float factor = 0.0;
    if (u_semimode == 4 && v_semi != 0 && stp) {
        if (v_semi == 1) {
            factor = 0.5;
            colour *= 0.5;
        } else {
            factor = 1.0;
            if (v_semi == 4)
                colour *= 0.25;
        }
    }
    frag = vec4(colour, (stp || u_maskset == 1) ? 1.0 : 0.0);
    blend_factor = vec4(0.0, 0.0, 0.0, factor);
}
)";

// Positions are VRAM pixels, so x 0..1024 and y 0..512 span the target. This equals vram_to_ndc
// with u_xscale 1, u_xhalf 512 and no offset or guard; the two must stay alike for a blit to cover
// the same pixels as drawn geometry. No texture coordinate is passed on, since the quad only
// selects the target pixels and GL_FS_BLIT finds its source from gl_FragCoord: with u_src_div 4
// and an offset of 3, target column 43 reads column 10 + 3 = 13. Its two u_stp_pass values split a
// copy by the alpha bit, so each half can be drawn with its own blend state.
const char *const GL_VS_BLIT = R"(#version 330
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
void main()
{
    gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

/* u_quantise rounds each channel down to its 5-bit value (x 8 / 255), as
** the software rasteriser stores a blended pixel. */
const char *const GL_FS_BLIT = R"(#version 330
uniform sampler2D u_src;
uniform int u_stp_pass;
uniform int u_maskset;
uniform int u_src_div;
uniform ivec2 u_src_off;
uniform int u_quantise;
out vec4 frag;
void main()
{
    ivec2 at = ivec2(gl_FragCoord.xy) / u_src_div + u_src_off;
    vec4 c = texelFetch(u_src, at, 0);
    bool stp = c.a >= 0.5;
    if ((u_stp_pass == 1 && stp) || (u_stp_pass == 2 && !stp))
        discard;
    vec3 rgb = c.rgb;
    if (u_quantise != 0)
        rgb = vec3((uvec3(c.rgb * 255.0 + 0.5) >> 3) << 3) / 255.0;
    frag = vec4(rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);
}
)";

// Turns the render target back into 16-bit VRAM words at scale 1. Each output pixel reads one
// corner sample of its u_scale square block, column 10 at scale 4 reading column 40; nothing is
// averaged, so no colour appears that was not drawn. The 0.5 matters because the conversion
// truncates: a stored 248 that came back as 247.999 would otherwise pack as 30 instead of 31. Red
// 248, green 0, blue 8 and alpha 1 give 31 | 1 << 10 | 0x8000 = 0x841F, the bit order that
// channels in GL_FS_TEXTURED unpacks. The uint output needs an unsigned integer colour attachment.
const char *const GL_FS_PACK = R"(#version 330
uniform sampler2D u_hr;
uniform int u_scale;
out uint o_pix;
void main()
{
    vec4 c = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_scale, 0);
    uvec3 q = uvec3(c.rgb * 255.0 + 0.5) >> 3;
    o_pix = q.r | (q.g << 5) | (q.b << 10) | (c.a >= 0.5 ? 0x8000u : 0u);
}
)";

// Serves for its discard, not its colour: a discarded fragment leaves the stencil buffer
// untouched, so the stencil operation set by the caller takes effect only where the source alpha
// is at least 0.5. That is the threshold GL_FS_PACK uses for bit 15 and GL_FS_BLIT for stp, and
// the three must agree, or the stencil would mark other pixels than the packed words do. The zero
// written to frag would overwrite a colour attachment, so colour writes have to be masked off if
// its contents are to survive. Source and target are read pixel for pixel, with no scale or
// offset, so both need the same layout.
const char *const GL_FS_STENCIL = R"(#version 330
uniform sampler2D u_src;
out vec4 frag;
void main()
{
    vec4 c = texelFetch(u_src, ivec2(gl_FragCoord.xy), 0);
    if (c.a < 0.5)
        discard;
    frag = vec4(0.0);
}
)";

} // namespace korvane_gl
