// tex.frag: texture pages and colour tables read from the raw 16-bit VRAM
// mirror by exact fetches; texel 0 is transparent; bit 15 is the
// semi-transparency / mask bit and lands in alpha.
#version 450

layout(set = 0, binding = 0) uniform usampler2D raw_vram;

layout(push_constant) uniform TexPushConstants {
    layout(offset = 0) float shift;
    layout(offset = 4) float xoff;
    layout(offset = 8) float xhalf;
    layout(offset = 12) int semipass;
    layout(offset = 16) int maskset;
    layout(offset = 20) int filter_on;
    layout(offset = 32) ivec4 twin;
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

layout(location = 0) out vec4 out_color;

uint vram_at(int x, int y)
{
    return texelFetch(raw_vram, ivec2(x & 1023, y & 511), 0).r;
}

uint fetch(int u, int v)
{
    u &= 255;
    v &= 255;
    if ((pc.twin.x | pc.twin.y) != 0) {
        u = (u & ~(pc.twin.x * 8)) | ((pc.twin.z & pc.twin.x) * 8);
        v = (v & ~(pc.twin.y * 8)) | ((pc.twin.w & pc.twin.y) * 8);
    } else {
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

vec3 rgb_of(uint t)
{
    return vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u)) / 31.0;
}

void main()
{
    vec2 uv = v_persp != 0 ? v_uv_persp : v_uv;
    vec3 color;
    float stp;
    if (pc.filter_on == 0) {
        uint t = fetch(int(floor(uv.x)), int(floor(uv.y)));
        if (t == 0u)
            discard;
        color = rgb_of(t);
        stp = float((t >> 15) & 1u);
    } else {
        uv += vec2(pc.shift);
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
        float opacity = w00 + w10 + w01 + w11;
        color = (rgb_of(c00) * w00 + rgb_of(c10) * w10 + rgb_of(c01) * w01 + rgb_of(c11) * w11) / opacity;
        float bits = float((c00 >> 15) & 1u) * w00 + float((c10 >> 15) & 1u) * w10 +
                     float((c01 >> 15) & 1u) * w01 + float((c11 >> 15) & 1u) * w11;
        stp = bits / opacity >= 0.5 ? 1.0 : 0.0;
    }
    if (pc.semipass == 1 && stp == 1.0)
        discard;
    if (pc.semipass == 2 && stp == 0.0)
        discard;
    if (v_raw == 0)
        color = clamp(color * v_color.rgb * 2.0, 0.0, 1.0);
    out_color = vec4(color, (stp == 1.0 || pc.maskset == 1) ? 1.0 : 0.0);
}
