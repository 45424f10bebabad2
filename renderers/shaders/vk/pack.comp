// pack.comp: the scaled RGBA VRAM image back into 16-bit VRAM words, one
// invocation per VRAM pixel, reading the top-left texel of its block.
#version 450

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform sampler2D scaled_vram;
layout(set = 0, binding = 1, r16ui) uniform writeonly uimage2D raw_vram;

layout(push_constant) uniform PackPushConstants {
    layout(offset = 0) int scale;
    layout(offset = 4) int x0;
    layout(offset = 8) int y0;
} pc;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy) + ivec2(pc.x0, pc.y0);
    if (p.x >= 1024 || p.y >= 512)
        return;
    vec4 c = texelFetch(scaled_vram, p * pc.scale, 0);
    uvec3 q = uvec3(fma(c.rgb, vec3(255.0), vec3(0.5))) >> 3u;
    uint value = q.r | (q.g << 5) | (q.b << 10);
    if (c.a >= 0.5)
        value |= 0x8000u;
    imageStore(raw_vram, p, uvec4(value, 0u, 0u, 0u));
}
