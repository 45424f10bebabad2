// psx_exact.glsl: the software rasteriser's rules for one pixel, shared by
// the OpenGL and Vulkan drawing programs, included after the includer's
// interface. A textured program defines PSX_TEXTURED and, before the
// include,
//     uint texel(int u, int v, bool clamped);
// which reads the texel at (u, v) of the primitive's page through the
// texture window, clamped to the primitive's limits when `clamped` is set.
//
// A triangle is walked as the rasteriser walks it: vertices sorted by y, the
// long edge top to bottom, the short edge top to middle and middle to
// bottom, and at each pixel the fractions along both edges of its row and
// across its span. Attributes follow the rasteriser's single-precision
// steps: every division here is an integer over an integer, worked out
// exactly and rounded as an IEEE division rounds; every product and sum is
// one IEEE operation, kept apart by `precise` (a fused multiply-add would
// round once where the rasteriser rounds twice).

#if __VERSION__ >= 400 || defined(GL_ARB_gpu_shader5)
#define EX_PRECISE precise
#else
#define EX_PRECISE
#endif

ivec2 ex_pos(float pos)
{
    int v = int(pos);
    return ivec2((v & 4095) - 2048, (v >> 12) - 2048);
}

// n / d as a single-precision division of the two (exactly held) integers
// gives it: rounded to nearest, ties to even. |n| < 2^24, 0 < d < 2^16.
float ex_div(int n, int d)
{
    if (n == 0)
        return 0.0;
    uint un = uint(abs(n));
    uint ud = uint(d);
    uint m = un / ud;
    uint r = un - m * ud;
    int e = 0; // |n| / d = (m + r / d) 2^e
    while (m < 0x1000000u) {
        r <<= 8;
        uint q = r / ud;
        m = (m << 8) | q;
        r -= q * ud;
        e -= 8;
    }
    bool sticky = r != 0u;
    while (m >= 0x2000000u) {
        sticky = sticky || (m & 1u) != 0u;
        m >>= 1;
        e += 1;
    }
    // m holds 24 bits and the rounding bit
    uint mant = m >> 1;
    if ((m & 1u) != 0u && (sticky || (mant & 1u) != 0u))
        mant += 1u;
    float v = float(mant) * uintBitsToFloat(uint(128 + e) << 23);
    return n < 0 ? -v : v;
}

// ceil(n / d) for d > 0 (dividing non-negative numbers only).
int ex_ceil_div(int n, int d)
{
    return n >= 0 ? (n + d - 1) / d : -(-n / d);
}

// The rasteriser's edge from a to e on row y (a.y <= y < e.y): its exact x
// rounded up. (Its 32.32 step rounds the slope's magnitude up and its start
// sits 2048 / 2^32 below the vertex; for the heights the console draws,
// below 2048 rows, both land on the exact position's ceiling.)
int ex_edge_x(ivec2 a, ivec2 e, int y)
{
    return a.x + ex_ceil_div((y - a.y) * (e.x - a.x), e.y - a.y);
}

// Where the pixel lies in its triangle's walk (ex_walk): the sorted
// vertices' original indices (top, middle, bottom), the short edge's ends,
// whether the long edge is the left one, and the fractions along the long
// edge, the short edge and the span.
int ex_top;
int ex_bottom;
int ex_short_a;
int ex_short_e;
bool ex_long_left;
float ex_tl;
float ex_ts;
float ex_f;

void ex_walk(float p0, float p1, float p2, ivec2 p)
{
    ivec2 v[3] = ivec2[3](ex_pos(p0), ex_pos(p1), ex_pos(p2));
    // sorted by y, the given order kept among equal rows
    int a = 0, b = 1, c = 2, tmp;
    if (v[b].y < v[a].y) { tmp = a; a = b; b = tmp; }
    if (v[c].y < v[b].y) { tmp = b; b = c; c = tmp; }
    if (v[b].y < v[a].y) { tmp = a; a = b; b = tmp; }
    int y = p.y;
    int xl = ex_edge_x(v[a], v[c], y);
    int xs;
    if (y < v[b].y) {
        xs = ex_edge_x(v[a], v[b], y);
        ex_short_a = a;
        ex_short_e = b;
        ex_ts = ex_div(y - v[a].y, v[b].y - v[a].y);
    } else {
        xs = ex_edge_x(v[b], v[c], y);
        ex_short_a = b;
        ex_short_e = c;
        ex_ts = ex_div(y - v[b].y, v[c].y - v[b].y);
    }
    ex_top = a;
    ex_bottom = c;
    ex_tl = ex_div(y - v[a].y, v[c].y - v[a].y);
    ex_long_left = xl <= xs;
    int left = min(xl, xs);
    int span = max(xl, xs) - left;
    ex_f = ex_div(p.x - left, span == 0 ? 1 : span);
}

// A Gouraud channel with vertex values a: truncated on each edge, then
// across the span (not yet clamped).
int ex_edge_int(int a, int e, float t)
{
    EX_PRECISE float d = float(e - a) * t;
    return a + int(d);
}

int ex_shade(ivec3 a)
{
    int lng = ex_edge_int(a[ex_top], a[ex_bottom], ex_tl);
    int sht = ex_edge_int(a[ex_short_a], a[ex_short_e], ex_ts);
    int l = ex_long_left ? lng : sht;
    int r = ex_long_left ? sht : lng;
    return ex_edge_int(l, r, ex_f);
}

// A texture coordinate or shaded-textured channel with vertex values a, in
// single precision along the edges and across the span.
float ex_edge_float(float a, float e, float t)
{
    EX_PRECISE float d = e - a;
    EX_PRECISE float m = d * t;
    EX_PRECISE float r = a + m;
    return r;
}

float ex_interp(vec3 a)
{
    float lng = ex_edge_float(a[ex_top], a[ex_bottom], ex_tl);
    float sht = ex_edge_float(a[ex_short_a], a[ex_short_e], ex_ts);
    return ex_edge_float(ex_long_left ? lng : sht, ex_long_left ? sht : lng, ex_f);
}

// The filter's sample in 1/256 texel at native scale, from a coordinate
// that already has the sample offset (0.5 - 1/64 texel): the texel it lies
// in x 256 plus its fraction's 1/256 steps, truncated.
int ex_sample256(float s)
{
    float whole = floor(s);
    EX_PRECISE float frac = (s - whole) * 256.0;
    return int(whole) * 256 + int(frac);
}

float ex_with_filter_offset(float t)
{
    EX_PRECISE float s = t + 0.484375;
    return s;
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
    EX_PRECISE float t = float(t0) + ex_div((t1 - t0) * j, n);
    return ex_sample256(ex_with_filter_offset(t));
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
