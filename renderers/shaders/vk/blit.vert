// blit.vert: six corners of the destination rectangle from push constants;
// no vertex input.
#version 450

layout(push_constant) uniform BlitPushConstants {
    layout(offset = 0) float shift;
    layout(offset = 4) int stp_pass;
    layout(offset = 8) int maskset;
    layout(offset = 12) int src_div;
    layout(offset = 16) ivec2 src_off;
    layout(offset = 24) int quantise;
    layout(offset = 32) ivec4 rect;
} pc;

const vec2 k_corners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                  vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(1.0, 1.0));

void main()
{
    vec2 c = k_corners[gl_VertexIndex];
    float x = mix(float(pc.rect.x), float(pc.rect.z), c.x);
    float y = mix(float(pc.rect.y), float(pc.rect.w), c.y);
    gl_Position = vec4((x + pc.shift) * (1.0 / 512.0) - 1.0, (y + pc.shift) * (1.0 / 256.0) - 1.0, 0.0, 1.0);
}
