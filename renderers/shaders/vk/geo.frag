// geo.frag: the interpolated colour (alpha carries the mask bit), or, in
// passes over VRAM, the Gouraud shade of a triangle at scale 1 and of a
// shaded line at every scale from the exact data (renderers/hw_exact.h):
// pixel = fragment / scale.
#version 450

layout(push_constant) uniform GeoPushConstants {
    layout(offset = 0) float shift;
    layout(offset = 4) float xoff;
    layout(offset = 8) float xhalf;
    layout(offset = 12) int exact;
    layout(offset = 16) int scale;
    layout(offset = 20) float guard_x;
    layout(offset = 24) float guard_y;
} pc;

layout(location = 0) noperspective in vec4 v_color;
layout(location = 1) flat in vec4 v_exact;
layout(location = 2) flat in vec3 v_exact_b;
layout(location = 0) out vec4 out_color;

#include "../psx_exact.glsl"

void main()
{
    int kind = int(v_exact.x);
    if (pc.exact == 0 || kind == 0) {
        out_color = v_color;
        return;
    }
    ivec2 p = ivec2(gl_FragCoord.xy) / pc.scale;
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
    out_color = vec4(vec3(c5) * (8.0 / 255.0), v_color.a);
}
