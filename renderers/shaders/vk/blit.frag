// blit.frag: an exact texel copy at framebuffer position / src_div + src_off;
// source alpha >= 0.5 stands for the mask bit; with quantise each channel is
// rounded down to its 5-bit value, as the software rasteriser stores a
// blended pixel.
#version 450

layout(set = 0, binding = 0) uniform sampler2D src_image;

layout(push_constant) uniform BlitPushConstants {
    layout(offset = 0) float shift;
    layout(offset = 4) int stp_pass;
    layout(offset = 8) int maskset;
    layout(offset = 12) int src_div;
    layout(offset = 16) ivec2 src_off;
    layout(offset = 24) int quantise;
    layout(offset = 32) ivec4 rect;
} pc;

layout(location = 0) out vec4 out_color;

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(src_image, p / pc.src_div + pc.src_off, 0);
    bool stp = c.a >= 0.5;
    if (pc.stp_pass == 1 && stp)
        discard;
    if (pc.stp_pass == 2 && !stp)
        discard;
    vec3 rgb = c.rgb;
    if (pc.quantise != 0)
        rgb = vec3((uvec3(fma(c.rgb, vec3(255.0), vec3(0.5))) >> 3u) << 3u) / 255.0;
    out_color = vec4(rgb, (stp || pc.maskset != 0) ? 1.0 : 0.0);
}
