// tex.frag: texture pages and colour tables read from the raw 16-bit VRAM
// mirror by exact fetches; texel 0 is transparent; bit 15 is the
// semi-transparency / mask bit and lands in alpha. Texels are chosen and
// modulated in integers: at scale 1 in passes over VRAM (exact set) from the
// exact data (renderers/hw_exact.h), exactly as the software rasteriser
// does; otherwise at the interpolated coordinate. Colours leave as 5-bit
// values x 8 / 255, the form every other VRAM pixel has in the image, so
// blending works on the same numbers.
#version 450

layout(set = 0, binding = 0) uniform usampler2D raw_vram;

layout(push_constant) uniform TexPushConstants {
    layout(offset = 0) float shift;
    layout(offset = 4) float xoff;
    layout(offset = 8) float xhalf;
    layout(offset = 12) int semipass;
    layout(offset = 16) int maskset;
    layout(offset = 20) int filter_on;
    layout(offset = 24) int exact;
    layout(offset = 28) int scale;
    layout(offset = 32) ivec4 twin;
    layout(offset = 48) float guard_x;
    layout(offset = 52) float guard_y;
} pc;

layout(location = 0) noperspective in vec2 v_uv;
layout(location = 7) smooth in vec2 v_uv_persp;
layout(location = 1) noperspective in vec4 v_color;
layout(location = 8) flat in int v_persp;
layout(location = 2) flat in ivec2 v_page;
layout(location = 3) flat in ivec2 v_clut;
layout(location = 4) flat in int v_depth;
layout(location = 5) flat in int v_raw;
layout(location = 6) flat in ivec4 v_limits;
layout(location = 9) flat in vec4 v_exact;
layout(location = 10) flat in vec3 v_exact_b;
layout(location = 11) flat in vec3 v_exact_c;

layout(location = 0) out vec4 out_color;

#define PSX_TEXTURED 1

uint vram_at(int x, int y)
{
    return texelFetch(raw_vram, ivec2(x & 1023, y & 511), 0).r;
}

uint texel(int u, int v, bool clamped)
{
    u &= 255;
    v &= 255;
    if ((pc.twin.x | pc.twin.y) != 0) {
        u = (u & ~(pc.twin.x * 8)) | ((pc.twin.z & pc.twin.x) * 8);
        v = (v & ~(pc.twin.y * 8)) | ((pc.twin.w & pc.twin.y) * 8);
    } else if (clamped) {
        u = clamp(u, v_limits.x, v_limits.z);
        v = clamp(v, v_limits.y, v_limits.w);
    }
    if (v_depth == 0) {
        uint p = vram_at(v_page.x + (u >> 2), v_page.y + v);
        int index = int((p >> uint((u & 3) * 4)) & 15u);
        return vram_at(v_clut.x + index, v_clut.y);
    }
    if (v_depth == 1) {
        uint p = vram_at(v_page.x + (u >> 1), v_page.y + v);
        int index = int((p >> uint((u & 1) * 8)) & 255u);
        return vram_at(v_clut.x + index, v_clut.y);
    }
    return vram_at(v_page.x + u, v_page.y + v);
}

#include "../psx_exact.glsl"

vec3 channels(uint t)
{
    return vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u));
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
        mod8 = ivec3(floor(v_color.rgb * 255.0 + 0.5));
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
    return pc.filter_on != 0 ? ex_texel_filtered(u256, v256) : texel(u, v, false);
}

void main()
{
    int kind = int(v_exact.x);
    vec3 color;
    bool stp;
    if (pc.exact != 0 && kind != 0) {
        ivec3 mod8;
        uint t = exact_texel(kind, ivec2(gl_FragCoord.xy), mod8);
        if (t == 0u)
            discard;
        stp = (t & 0x8000u) != 0u;
        color = channels(v_raw != 0 ? t : ex_modulate(t, mod8));
    } else {
        vec2 uv = v_persp != 0 ? v_uv_persp : v_uv;
        ivec3 mod8 = ivec3(floor(v_color.rgb * 255.0 + 0.5));
        if (pc.filter_on == 0) {
            uint t = texel(int(floor(uv.x)), int(floor(uv.y)), true);
            if (t == 0u)
                discard;
            stp = (t & 0x8000u) != 0u;
            color = channels(v_raw != 0 ? t : ex_modulate(t, mod8));
        } else {
            uv += vec2(0.5 / float(pc.scale) - 0.015625);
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
            float opacity = w00 + w10 + w01 + w11;
            color = (channels(c00) * w00 + channels(c10) * w10 + channels(c01) * w01 + channels(c11) * w11) / opacity;
            float bits = float((c00 >> 15) & 1u) * w00 + float((c10 >> 15) & 1u) * w10 +
                         float((c01 >> 15) & 1u) * w01 + float((c11 >> 15) & 1u) * w11;
            stp = bits / opacity >= 0.5;
            if (v_raw == 0)
                color = min(color * vec3(mod8) / 128.0, vec3(31.0));
        }
    }
    if (pc.semipass == 1 && stp)
        discard;
    if (pc.semipass == 2 && !stp)
        discard;
    out_color = vec4(color * (8.0 / 255.0), (stp || pc.maskset == 1) ? 1.0 : 0.0);
}
