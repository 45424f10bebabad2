// geo.vert: flat and Gouraud primitives and line runs. Positions are VRAM
// pixels; x spans 2 * xhalf pixels and y spans 512 rows of normalised device
// space.
#version 450

layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec4 in_color;
layout(location = 2) in vec4 in_exact;
layout(location = 3) in vec3 in_exact_b;

layout(push_constant) uniform GeoPushConstants {
    layout(offset = 0) float shift;
    layout(offset = 4) float xoff;
    layout(offset = 8) float xhalf;
    layout(offset = 12) int exact;
    layout(offset = 16) int scale;
    layout(offset = 20) float guard_x;
    layout(offset = 24) float guard_y;
} pc;

layout(location = 0) noperspective out vec4 v_color;
layout(location = 1) flat out vec4 v_exact;
layout(location = 2) flat out vec3 v_exact_b;

void main()
{
    float x = (in_pos.x + pc.shift + pc.xoff + pc.guard_x) / (pc.xhalf + pc.guard_x) - 1.0;
    float y = (in_pos.y + pc.shift + pc.guard_y) / (256.0 + pc.guard_y) - 1.0;
    gl_Position = vec4(x, y, 0.0, 1.0);
    v_color = in_color;
    v_exact = in_exact;
    v_exact_b = in_exact_b;
}
