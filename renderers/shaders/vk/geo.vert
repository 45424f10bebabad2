// geo.vert: flat and Gouraud primitives. Positions are VRAM pixels; x spans
// 2 * xhalf pixels and y spans 512 rows of normalised device space.
#version 450

layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec4 in_color;

layout(push_constant) uniform GeoPushConstants {
    layout(offset = 0) float shift;
    layout(offset = 4) float xoff;
    layout(offset = 8) float xhalf;
} pc;

layout(location = 0) noperspective out vec4 v_color;

void main()
{
    float x = (in_pos.x + pc.shift + pc.xoff) / pc.xhalf - 1.0;
    float y = fma(in_pos.y + pc.shift, 1.0 / 256.0, -1.0);
    gl_Position = vec4(x, y, 0.0, 1.0);
    v_color = in_color;
}
