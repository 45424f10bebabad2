// psx_exact.glsl: the software rasteriser's integer rules for one pixel,
// shared by the OpenGL and Vulkan drawing programs, included after the
// includer's interface. A textured program defines PSX_TEXTURED and, before
// the include,
//     uint texel(int u, int v, bool clamped);
// which reads the texel at (u, v) of the primitive's page through the
// texture window, clamped to the primitive's limits when `clamped` is set.
//
// A triangle's attribute at pixel p is floor(N / area), the plane through
// its three vertices evaluated at p, with
//     N = a0 area + nx (p.x - x0) + ny (p.y - y0),  area the doubled area.
// The sums wrap in 32 bits as the rasteriser's do, and N itself is small
// (|N| < 2^29 for the primitives the console draws), so N is exact.

ivec2 ex_pos(float pos)
{
    int v = int(pos);
    return ivec2((v & 4095) - 2048, (v >> 12) - 2048);
}

ivec2 ex_p0;
ivec2 ex_d1;
ivec2 ex_d2;
int ex_area;
int ex_sign;

void ex_triangle(float p0, float p1, float p2)
{
    ex_p0 = ex_pos(p0);
    ex_d1 = ex_pos(p1) - ex_p0;
    ex_d2 = ex_pos(p2) - ex_p0;
    int a = ex_d1.x * ex_d2.y - ex_d2.x * ex_d1.y;
    ex_sign = a < 0 ? -1 : 1;
    ex_area = abs(a);
}

int ex_numerator(int a0, int a1, int a2, ivec2 p)
{
    int da1 = a1 - a0;
    int da2 = a2 - a0;
    int nx = (da1 * ex_d2.y - da2 * ex_d1.y) * ex_sign;
    int ny = (da2 * ex_d1.x - da1 * ex_d2.x) * ex_sign;
    ivec2 o = p - ex_p0;
    return a0 * ex_area + nx * o.x + ny * o.y;
}

// floor(n / d) for d > 0: the float quotient is off by at most one, which
// the remainder puts right.
int ex_floor_div(int n, int d)
{
    int q = int(floor(float(n) / float(d)));
    int r = n - q * d;
    if (r < 0)
        q -= 1;
    else if (r >= d)
        q += 1;
    return q;
}

int ex_value(int a0, int a1, int a2, ivec2 p)
{
    return ex_floor_div(ex_numerator(a0, a1, a2, p), ex_area);
}

// The filter's sample in 1/256 texel at native scale: floor(256 value +
// 124), the sample offset 0.5 - 1/64 texel folded in.
int ex_sample256(int a0, int a1, int a2, ivec2 p)
{
    int n = ex_numerator(a0, a1, a2, p);
    int q = ex_floor_div(n, ex_area);
    int r = n - q * ex_area;
    return 256 * q + 124 + ex_floor_div(256 * r, ex_area);
}

// A rectangle's texel coordinate at pixel j of n over t0 .. t1:
// t0 + (t1 - t0) j / n truncated towards zero; filtered, in 1/256 texel.
int ex_rect_texel(int t0, int t1, int j, int n)
{
    int s = (t1 - t0) * j;
    int q = abs(s) / n;
    return t0 + (s < 0 ? -q : q);
}

int ex_rect_sample256(int t0, int t1, int j, int n)
{
    return ex_floor_div(256 * (t0 * n + (t1 - t0) * j) + 124 * n, n);
}

// Pixel k of a shaded line of `steps` steps: c0 + k (c1 - c0) / steps per
// 5-bit channel, truncated towards zero.
ivec3 ex_line_shade(int c0, int c1, int k, int steps)
{
    ivec3 out_c;
    for (int i = 0; i < 3; i++) {
        int a = (c0 >> (5 * i)) & 31;
        int d = ((c1 >> (5 * i)) & 31) - a;
        int q = k * abs(d) / steps;
        out_c[i] = a + (d < 0 ? -q : q);
    }
    return out_c;
}

// (texel x colour) >> 7 per channel, at most 31: a colour of 128 leaves the
// texel as it is.
uint ex_modulate(uint t, ivec3 c)
{
    ivec3 ch = ivec3(int(t & 31u), int((t >> 5) & 31u), int((t >> 10) & 31u));
    ivec3 m = min((ch * c) >> 7, ivec3(31));
    return uint(m.r) | (uint(m.g) << 5) | (uint(m.b) << 10);
}

#ifdef PSX_TEXTURED
// The rasteriser's bilinear filter at sample (u256, v256): the texel that
// holds the sample and the neighbours on the sample's side of its centre,
// weighted in 1/256 steps; transparent neighbours weigh nothing, a
// transparent nearest texel gives 0, and bit 15 is set when the texels
// carrying it hold at least half the weight.
uint ex_texel_filtered(int u256, int v256)
{
    int iu = u256 >> 8;
    int iv = v256 >> 8;
    int fx = u256 & 255;
    int fy = v256 & 255;
    int sx = fx >= 128 ? 1 : -1;
    int sy = fy >= 128 ? 1 : -1;
    int wx = min(fx >= 128 ? fx - 128 : 128 - fx, 128);
    int wy = min(fy >= 128 ? fy - 128 : 128 - fy, 128);
    int u0 = iu & 255;
    int v0 = iv & 255;
    int u1 = (u0 + sx) & 255;
    int v1 = (v0 + sy) & 255;
    uint t00 = texel(u0, v0, true);
    if (t00 == 0u)
        return 0u;
    uint t10 = texel(u1, v0, true);
    uint t01 = texel(u0, v1, true);
    uint t11 = texel(u1, v1, true);
    int w00 = (256 - wx) * (256 - wy);
    int w10 = t10 == 0u ? 0 : wx * (256 - wy);
    int w01 = t01 == 0u ? 0 : (256 - wx) * wy;
    int w11 = t11 == 0u ? 0 : wx * wy;
    int n = w00 + w10 + w01 + w11;
    ivec3 sum = ivec3(0);
    int semi = 0;
    uint t[4] = uint[4](t00, t10, t01, t11);
    int w[4] = int[4](w00, w10, w01, w11);
    for (int i = 0; i < 4; i++) {
        sum += ivec3(int(t[i] & 31u), int((t[i] >> 5) & 31u), int((t[i] >> 10) & 31u)) * w[i];
        if ((t[i] & 0x8000u) != 0u)
            semi += w[i];
    }
    ivec3 c = sum / n;
    uint out_t = uint(c.r) | (uint(c.g) << 5) | (uint(c.b) << 10);
    if (2 * semi >= n)
        out_t |= 0x8000u;
    return out_t;
}
#endif
