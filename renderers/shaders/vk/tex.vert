// tex.vert: textured primitives. The flat outputs are rounded to integers
// here so the fragment shader fetches exact VRAM texels.
#version 450

layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_color;
layout(location = 3) in vec2 in_page;
layout(location = 4) in vec2 in_clut;
layout(location = 5) in float in_depth;
layout(location = 6) in float in_raw;
layout(location = 7) in vec4 in_limits;
layout(location = 8) in float in_q;
layout(location = 9) in vec4 in_exact;
layout(location = 10) in vec3 in_exact_b;
layout(location = 11) in vec3 in_exact_c;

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

layout(location = 0) noperspective out vec2 v_uv;
layout(location = 7) smooth out vec2 v_uv_persp;
layout(location = 1) noperspective out vec4 v_color;
layout(location = 8) flat out int v_persp;
layout(location = 2) flat out ivec2 v_page;
layout(location = 3) flat out ivec2 v_clut;
layout(location = 4) flat out int v_depth;
layout(location = 5) flat out int v_raw;
layout(location = 6) flat out ivec4 v_limits;
layout(location = 9) flat out vec4 v_exact;
layout(location = 10) flat out vec3 v_exact_b;
layout(location = 11) flat out vec3 v_exact_c;

void main()
{
    v_uv = in_uv;
    v_uv_persp = in_uv;
    v_color = in_color;
    v_persp = in_q > 0.0 ? 1 : 0;
    v_page = ivec2(in_page + 0.5);
    v_clut = ivec2(in_clut + 0.5);
    v_depth = int(in_depth + 0.5);
    v_raw = int(in_raw + 0.5);
    v_limits = ivec4(floor(in_limits + 0.5));
    v_exact = in_exact;
    v_exact_b = in_exact_b;
    v_exact_c = in_exact_c;
    float w = in_q > 0.0 ? 1.0 / in_q : 1.0;
    float x = (in_pos.x + pc.shift + pc.xoff + pc.guard_x) / (pc.xhalf + pc.guard_x) - 1.0;
    float y = (in_pos.y + pc.shift + pc.guard_y) / (256.0 + pc.guard_y) - 1.0;
    gl_Position = vec4(x * w, y * w, 0.0, w);
}
