/* gl_shaders.cpp: the GLSL 330 sources of the OpenGL renderer's seven
** programs. Attribute locations, uniform and output names are read by name
** from gl_context.cpp; VRAM words are always fetched with texelFetch so that
** every scale and every palette lookup stays bit-exact.
*/
#include "renderers/gl_shaders.h"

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

const char *const GL_VS_FULLSCREEN = R"(#version 330
void main()
{
    vec2 p = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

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
** negative scale stretches only the parts outside the centre span. */
#define GL_WIDE_X                                                                              \
    "uniform float u_shift;\n"                                                                 \
    "uniform float u_xoff;\n"                                                                  \
    "uniform float u_xhalf;\n"                                                                 \
    "uniform float u_xscale;\n"                                                                \
    "uniform float u_xcenter;\n"                                                               \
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
    "    return vec2((x + u_shift + u_xoff) / u_xhalf - 1.0, (pos.y + u_shift) / 256.0 - 1.0);\n" \
    "}\n"

const char *const GL_VS_GEOMETRY = "#version 330\n"
                                   "layout(location = 0) in vec2 a_pos;\n"
                                   "layout(location = 1) in vec4 a_col;\n"
                                   "noperspective out vec4 v_col;\n" GL_WIDE_X R"(
void main()
{
    gl_Position = vec4(vram_to_ndc(a_pos), 0.0, 1.0);
    v_col = a_col;
}
)";

const char *const GL_FS_GEOMETRY = R"(#version 330
noperspective in vec4 v_col;
out vec4 frag;
void main()
{
    frag = v_col;
}
)";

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
                                   "noperspective out vec2 v_uv;\n"
                                   "smooth out vec2 v_uv_p;\n"
                                   "noperspective out vec4 v_col;\n"
                                   "flat out int v_persp;\n"
                                   "flat out ivec2 v_tpage;\n"
                                   "flat out ivec2 v_clut;\n"
                                   "flat out int v_depth;\n"
                                   "flat out int v_raw;\n"
                                   "flat out int v_semi;\n"
                                   "flat out ivec4 v_limits;\n" GL_WIDE_X R"(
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
    float w = a_q > 0.0 ? 1.0 / a_q : 1.0;
    gl_Position = vec4(vram_to_ndc(a_pos) * w, 0.0, w);
}
)";

const char *const GL_FS_TEXTURED = R"(#version 330
uniform usampler2D u_vram;
uniform int u_semipass;
uniform int u_semimode;
uniform ivec4 u_twin;
uniform int u_maskset;
uniform int u_filter;
uniform float u_shift;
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
out vec4 frag;
out vec4 blend_factor;

uint vram_word(int x, int y)
{
    return texelFetch(u_vram, ivec2(x & 1023, y & 511), 0).r;
}

uint fetch(int u, int v)
{
    u &= 255;
    v &= 255;
    if (u_twin.x != 0 || u_twin.y != 0) {
        u = (u & ~(u_twin.x * 8)) | ((u_twin.z & u_twin.x) * 8);
        v = (v & ~(u_twin.y * 8)) | ((u_twin.w & u_twin.y) * 8);
    } else {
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

vec3 word_rgb(uint w)
{
    return vec3(float(w & 31u), float((w >> 5) & 31u), float((w >> 10) & 31u)) / 31.0;
}

void main()
{
    vec2 uv = v_persp != 0 ? v_uv_p : v_uv;
    vec3 colour;
    float stp;
    if (u_filter == 0) {
        uint w = fetch(int(floor(uv.x)), int(floor(uv.y)));
        if (w == 0u)
            discard;
        colour = word_rgb(w);
        stp = float(w >> 15);
    } else {
        uv += u_shift;
        int iu = int(floor(uv.x));
        int iv = int(floor(uv.y));
        float fx = uv.x - float(iu) - 0.5;
        float fy = uv.y - float(iv) - 0.5;
        int sx = fx < 0.0 ? -1 : 1;
        int sy = fy < 0.0 ? -1 : 1;
        fx = abs(fx);
        fy = abs(fy);
        uint c00 = fetch(iu, iv);
        if (c00 == 0u)
            discard;
        uint c10 = fetch(iu + sx, iv);
        uint c01 = fetch(iu, iv + sy);
        uint c11 = fetch(iu + sx, iv + sy);
        float w00 = (1.0 - fx) * (1.0 - fy);
        float w10 = c10 == 0u ? 0.0 : fx * (1.0 - fy);
        float w01 = c01 == 0u ? 0.0 : (1.0 - fx) * fy;
        float w11 = c11 == 0u ? 0.0 : fx * fy;
        float sum = w00 + w10 + w01 + w11;
        colour = (word_rgb(c00) * w00 + word_rgb(c10) * w10 + word_rgb(c01) * w01 +
                  word_rgb(c11) * w11) / sum;
        float s = (float(c00 >> 15) * w00 + float(c10 >> 15) * w10 + float(c01 >> 15) * w01 +
                   float(c11 >> 15) * w11) / sum;
        stp = s >= 0.5 ? 1.0 : 0.0;
    }
    if ((u_semipass == 1 && stp == 1.0) || (u_semipass == 2 && stp == 0.0))
        discard;
    if (v_raw == 0)
        colour = clamp(colour * v_col.rgb * 2.0, 0.0, 1.0);
    float factor = 0.0;
    if (u_semimode == 4 && v_semi != 0 && stp == 1.0) {
        if (v_semi == 1) {
            factor = 0.5;
            colour *= 0.5;
        } else {
            factor = 1.0;
            if (v_semi == 4)
                colour *= 0.25;
        }
    }
    frag = vec4(colour, (stp == 1.0 || u_maskset == 1) ? 1.0 : 0.0);
    blend_factor = vec4(0.0, 0.0, 0.0, factor);
}
)";

const char *const GL_VS_BLIT = R"(#version 330
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
void main()
{
    gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

const char *const GL_FS_BLIT = R"(#version 330
uniform sampler2D u_src;
uniform int u_stp_pass;
uniform int u_maskset;
uniform int u_src_div;
uniform ivec2 u_src_off;
out vec4 frag;
void main()
{
    ivec2 at = ivec2(gl_FragCoord.xy) / u_src_div + u_src_off;
    vec4 c = texelFetch(u_src, at, 0);
    bool stp = c.a >= 0.5;
    if ((u_stp_pass == 1 && stp) || (u_stp_pass == 2 && !stp))
        discard;
    frag = vec4(c.rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);
}
)";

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
