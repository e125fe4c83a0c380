// The CPU view's eight-lane road, and the one file of the view built for AVX2. Each step is the
// one-pixel road's (SoftwareView.cpp: CubeLookup, the level of detail, the bilinear filter of one
// or two levels, the rounding to bytes) in the same order, lane by lane, so the pixels are the
// same to the byte; a lane whose filter reaches past its face's edge is left to that road.
// Everything here has internal linkage but the two functions of the header, and it uses no inline
// function of a header but the intrinsics: a copy compiled for AVX2 could otherwise be the one
// the linker keeps for callers elsewhere.
#include "render/software/SoftwareViewAvx2.h"

#include <immintrin.h>

namespace software::eight {
namespace {

__m256 Abs(__m256 v) {
    return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v);
}

__m256 Negate(__m256 v) {
    return _mm256_xor_ps(v, _mm256_set1_ps(-0.0f));
}

// a where `mask` is set, else b.
__m256 Pick(__m256 mask, __m256 a, __m256 b) {
    return _mm256_blendv_ps(b, a, mask);
}
__m256i Pick(__m256 mask, __m256i a, __m256i b) {
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(b), _mm256_castsi256_ps(a), mask));
}

// The byte `shift` bits up in each lane, as a float.
__m256 Channel(__m256i lanes, int shift) {
    return _mm256_cvtepi32_ps(
        _mm256_and_si256(_mm256_srli_epi32(lanes, shift), _mm256_set1_epi32(255)));
}

__m256 Lerp(__m256 a, __m256 b, __m256 t) {
    return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), t));
}

struct Colour {
    __m256 c[3]; // blue, green, red
};

// The face and face point of each lane's direction, as CubeLookup finds them.
struct Point {
    __m256i face;
    __m256 s, t;
    __m256 major; // the major component's magnitude
};

Point Lookup(__m256 x, __m256 y, __m256 z) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 ax = Abs(x), ay = Abs(y), az = Abs(z);
    const __m256 onX =
        _mm256_and_ps(_mm256_cmp_ps(ax, ay, _CMP_GE_OQ), _mm256_cmp_ps(ax, az, _CMP_GE_OQ));
    const __m256 onY = _mm256_andnot_ps(onX, _mm256_cmp_ps(ay, az, _CMP_GE_OQ));
    const __m256 xUp = _mm256_cmp_ps(x, zero, _CMP_GE_OQ);
    const __m256 yUp = _mm256_cmp_ps(y, zero, _CMP_GE_OQ);
    const __m256 zUp = _mm256_cmp_ps(z, zero, _CMP_GE_OQ);
    // On z: face 4 or 5, sc = +-x, tc = -y.
    __m256i face = Pick(zUp, _mm256_set1_epi32(4), _mm256_set1_epi32(5));
    __m256 ma = az;
    __m256 sc = Pick(zUp, x, Negate(x));
    __m256 tc = Negate(y);
    // On y: face 2 or 3, sc = x, tc = +-z.
    face = Pick(onY, Pick(yUp, _mm256_set1_epi32(2), _mm256_set1_epi32(3)), face);
    ma = Pick(onY, ay, ma);
    sc = Pick(onY, x, sc);
    tc = Pick(onY, Pick(yUp, z, Negate(z)), tc);
    // On x: face 0 or 1, sc = -+z, tc = -y.
    face = Pick(onX, Pick(xUp, _mm256_set1_epi32(0), _mm256_set1_epi32(1)), face);
    ma = Pick(onX, ax, ma);
    sc = Pick(onX, Pick(xUp, Negate(z), z), sc);
    tc = Pick(onX, Negate(y), tc);
    const __m256 one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    return {face, _mm256_mul_ps(_mm256_add_ps(_mm256_div_ps(sc, ma), one), half),
            _mm256_mul_ps(_mm256_add_ps(_mm256_div_ps(tc, ma), one), half), ma};
}

// FastLog2 of SoftwareView.cpp in each lane.
__m256 Log2(__m256 x) {
    const __m256i bits = _mm256_castps_si256(x);
    const __m256 exponent =
        _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127)));
    const __m256 m = _mm256_castsi256_ps(_mm256_or_si256(
        _mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)), _mm256_set1_epi32(0x3F800000)));
    const __m256 parabola = _mm256_mul_ps(
        _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(-0.34484843f), m), _mm256_set1_ps(2.02466578f)),
        m);
    return _mm256_sub_ps(_mm256_add_ps(exponent, parabola), _mm256_set1_ps(0.67487759f));
}

// Two texels side by side, texel `at` and the next, as 64 bits.
long long Pair(const std::uint8_t* texels, int at) {
    long long pair;
    __builtin_memcpy(&pair, texels + 4 * static_cast<long long>(at), sizeof pair);
    return pair;
}

// The texels `at` and at + 1 of each lane: the first in `left`, the second in `right`.
void Pairs(const std::uint8_t* texels, __m256i at, __m256i& left, __m256i& right) {
    alignas(32) int place[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(place), at);
    // Lanes 0, 1, 4, 5 and 2, 3, 6, 7: the shuffles below take each half of a register apart.
    const __m256 a =
        _mm256_castsi256_ps(_mm256_setr_epi64x(Pair(texels, place[0]), Pair(texels, place[1]),
                                               Pair(texels, place[4]), Pair(texels, place[5])));
    const __m256 b =
        _mm256_castsi256_ps(_mm256_setr_epi64x(Pair(texels, place[2]), Pair(texels, place[3]),
                                               Pair(texels, place[6]), Pair(texels, place[7])));
    left = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    right = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

// The bilinear filter at (s, t) of each lane's face and level; `outside` gains the lanes whose
// four texels are not all on their face.
Colour Bilinear(const Cube& cube, __m256i face, __m256i level, __m256 s, __m256 t,
                __m256i& outside) {
    const __m256i one = _mm256_set1_epi32(1);
    // LevelEdge: half the edge above, never below 1.
    const __m256i edge =
        _mm256_max_epi32(_mm256_srlv_epi32(_mm256_set1_epi32(cube.levelEdge[0]), level), one);
    const __m256 size = _mm256_cvtepi32_ps(edge);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 u = _mm256_add_ps(_mm256_mul_ps(s, size), half);
    const __m256 v = _mm256_add_ps(_mm256_mul_ps(t, size), half);
    const __m256i x = _mm256_sub_epi32(_mm256_cvttps_epi32(u), one);
    const __m256i y = _mm256_sub_epi32(_mm256_cvttps_epi32(v), one);
    const __m256 wx = _mm256_sub_ps(u, _mm256_cvtepi32_ps(_mm256_add_epi32(x, one)));
    const __m256 wy = _mm256_sub_ps(v, _mm256_cvtepi32_ps(_mm256_add_epi32(y, one)));
    // Inside: x >= 0, y >= 0, x + 1 < edge, y + 1 < edge.
    const __m256i last = _mm256_sub_epi32(edge, one);
    const __m256i off =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), x),
                                        _mm256_cmpgt_epi32(_mm256_setzero_si256(), y)),
                        _mm256_or_si256(_mm256_cmpgt_epi32(one, _mm256_sub_epi32(last, x)),
                                        _mm256_cmpgt_epi32(one, _mm256_sub_epi32(last, y))));
    outside = _mm256_or_si256(outside, off);
    // Where each lane's level starts: one lookup where the lanes share a level, as they mostly do.
    __m256i levelAt;
    const int first = _mm256_extract_epi32(level, 0);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(level, _mm256_set1_epi32(first))) == -1) {
        levelAt = _mm256_set1_epi32(cube.levelAt[first]);
    } else {
        levelAt = _mm256_i32gather_epi32(cube.levelAt, level, 4);
    }
    const __m256i start =
        _mm256_add_epi32(_mm256_mullo_epi32(face, _mm256_set1_epi32(cube.faceTexels)), levelAt);
    // Lanes outside read the cube's first two texels instead, which are always there.
    const __m256i at00 = _mm256_andnot_si256(
        off, _mm256_add_epi32(start, _mm256_add_epi32(_mm256_mullo_epi32(y, edge), x)));
    const __m256i at01 = _mm256_add_epi32(at00, _mm256_andnot_si256(off, edge));
    __m256i p00, p10, p01, p11;
    Pairs(cube.texels, at00, p00, p10);
    Pairs(cube.texels, at01, p01, p11);
    Colour colour;
    for (int c = 0; c < 3; ++c) {
        const __m256 top = Lerp(Channel(p00, 8 * c), Channel(p10, 8 * c), wx);
        const __m256 bottom = Lerp(Channel(p01, 8 * c), Channel(p11, 8 * c), wx);
        colour.c[c] = Lerp(top, bottom, wy);
    }
    return colour;
}

// Rounded to the nearest byte, the fourth byte 255, as Store does.
void Store(const Colour& colour, std::uint8_t* out) {
    __m256i packed = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    for (int c = 0; c < 3; ++c) {
        const __m256i word = _mm256_min_epi32(
            _mm256_max_epi32(_mm256_cvtps_epi32(colour.c[c]), _mm256_setzero_si256()),
            _mm256_set1_epi32(255));
        packed = _mm256_or_si256(packed, _mm256_slli_epi32(word, 8 * c));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
}

// Sampler::SampleAt of each lane, its step2 given.
std::uint32_t SampleAt(const Cube& cube, const Point& p, __m256 step2, std::uint8_t* out) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 inv = _mm256_div_ps(one, p.major);
    const __m256 s = _mm256_min_ps(_mm256_max_ps(p.s, zero), one);
    const __m256 t = _mm256_min_ps(_mm256_max_ps(p.t, zero), one);
    const __m256 rho2 = _mm256_mul_ps(_mm256_mul_ps(step2, inv), inv);
    const __m256 lod = _mm256_and_ps(_mm256_cmp_ps(rho2, zero, _CMP_GT_OQ),
                                     _mm256_mul_ps(_mm256_set1_ps(0.5f), Log2(rho2)));
    // Lanes of no direction, or of a level of detail beyond any cube's, go the one-pixel road.
    __m256i outside =
        _mm256_castps_si256(_mm256_or_ps(_mm256_cmp_ps(p.major, zero, _CMP_EQ_OQ),
                                         _mm256_cmp_ps(lod, _mm256_set1_ps(64.0f), _CMP_NLT_UQ)));
    const __m256 minified = _mm256_cmp_ps(lod, zero, _CMP_GT_OQ);
    const __m256i whole = _mm256_cvttps_epi32(_mm256_and_ps(minified, lod));
    const __m256i lastLevel = _mm256_set1_epi32(static_cast<int>(cube.lastLevel));
    const __m256i upper =
        _mm256_max_epi32(_mm256_min_epi32(whole, lastLevel), _mm256_setzero_si256());
    const __m256 weight = _mm256_sub_ps(lod, _mm256_cvtepi32_ps(whole));
    const __m256 blend =
        _mm256_and_ps(_mm256_and_ps(minified, _mm256_cmp_ps(weight, zero, _CMP_GT_OQ)),
                      _mm256_castsi256_ps(_mm256_cmpgt_epi32(lastLevel, upper)));
    Colour colour = Bilinear(cube, p.face, upper, s, t, outside);
    // One level read where no lane blends two: where the view magnifies, or sits on a level.
    if (_mm256_movemask_ps(blend) != 0) {
        __m256i below = outside;
        const __m256i next =
            _mm256_min_epi32(_mm256_add_epi32(upper, _mm256_set1_epi32(1)), lastLevel);
        const Colour lower = Bilinear(cube, p.face, next, s, t, below);
        outside = _mm256_or_si256(outside, _mm256_and_si256(below, _mm256_castps_si256(blend)));
        for (int c = 0; c < 3; ++c) {
            colour.c[c] = Pick(blend, Lerp(colour.c[c], lower.c[c], weight), colour.c[c]);
        }
    }
    Store(colour, out);
    return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(outside)));
}

// FloorToInt and CeilToInt of CubicFilter.h in each lane.
__m256i Floor(__m256 v) {
    const __m256i i = _mm256_cvttps_epi32(v);
    return _mm256_add_epi32(i, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(i), v,
                                                                 _CMP_GT_OQ))); // - 1 where above
}
__m256i Ceil(__m256 v) {
    const __m256i i = _mm256_cvttps_epi32(v);
    return _mm256_sub_epi32(i, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(i), v,
                                                                 _CMP_LT_OQ))); // + 1 where below
}

constexpr int kMostTaps = 16; // WidenedCubic<16> of the one-pixel road

// WidenedCubic<16>(at, reach) of each lane, where its samples are no more than kMostTaps (every
// one taken, one apart; `fits` is cleared in the other lanes): the first sample, the count and
// the weights, zero past a lane's count; `most`, the largest count of the lanes that fit.
struct Taps {
    __m256i first, count;
    __m256 weights[kMostTaps];
    int most; // the largest count
};

Taps Widened(__m256 at, __m256 reach, __m256& fits) {
    Taps k;
    const __m256 twice = _mm256_mul_ps(_mm256_set1_ps(2.0f), reach);
    const __m256i one = _mm256_set1_epi32(1);
    k.first = _mm256_add_epi32(Floor(_mm256_sub_ps(at, twice)), one);
    const __m256i last = _mm256_sub_epi32(Ceil(_mm256_add_ps(at, twice)), one);
    k.count = _mm256_add_epi32(_mm256_sub_epi32(last, k.first), one);
    fits = _mm256_andnot_ps(
        _mm256_castsi256_ps(_mm256_cmpgt_epi32(k.count, _mm256_set1_epi32(kMostTaps))), fits);
    k.count = _mm256_min_epi32(k.count, _mm256_set1_epi32(kMostTaps));
    alignas(32) int counts[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(counts),
                       _mm256_and_si256(_mm256_castps_si256(fits), k.count));
    k.most = 0;
    for (const int c : counts) {
        k.most = c > k.most ? c : k.most;
    }
    const __m256 oneF = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f);
    __m256 sum = _mm256_setzero_ps();
    for (int i = 0; i < k.most; ++i) {
        const __m256i sample = _mm256_add_epi32(k.first, _mm256_set1_epi32(i));
        const __m256 x = _mm256_div_ps(Abs(_mm256_sub_ps(_mm256_cvtepi32_ps(sample), at)), reach);
        const __m256 inner = _mm256_add_ps(
            _mm256_mul_ps(
                _mm256_mul_ps(
                    _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(1.5f), x), _mm256_set1_ps(2.5f)), x),
                x),
            oneF);
        const __m256 outer = _mm256_add_ps(
            _mm256_mul_ps(
                _mm256_sub_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(-0.5f), x),
                                                          _mm256_set1_ps(2.5f)),
                                            x),
                              _mm256_set1_ps(4.0f)),
                x),
            two);
        const __m256 belowOne = _mm256_cmp_ps(x, oneF, _CMP_LT_OQ);
        const __m256 belowTwo = _mm256_cmp_ps(x, two, _CMP_LT_OQ);
        const __m256 taken = _mm256_castsi256_ps(_mm256_cmpgt_epi32(k.count, _mm256_set1_epi32(i)));
        const __m256 w =
            _mm256_and_ps(taken, Pick(belowOne, inner, _mm256_and_ps(belowTwo, outer)));
        k.weights[i] = w;
        sum = _mm256_add_ps(sum, w); // past a lane's count, + 0 leaves its sum as it is
    }
    for (int i = 0; i < k.most; ++i) {
        k.weights[i] = _mm256_div_ps(k.weights[i], sum);
    }
    return k;
}

// Sampler::Step2 of each lane: the square of the largest change of s or t on its face, in level 0
// texels, for the changes dx and dy of its direction, before the division by the major component.
__m256 Step2(const Cube& cube, __m256i face, Lanes dx, Lanes dy) {
    __m256 grows[6];
    for (int i = 0; i < 6; ++i) {
        grows[i] = _mm256_permutevar8x32_ps(_mm256_loadu_ps(cube.grows[i]), face);
    }
    auto dot = [&](int first, Lanes d) {
        const __m256 xx = _mm256_mul_ps(grows[first], _mm256_loadu_ps(d.x));
        const __m256 yy = _mm256_mul_ps(grows[first + 1], _mm256_loadu_ps(d.y));
        const __m256 zz = _mm256_mul_ps(grows[first + 2], _mm256_loadu_ps(d.z));
        return Abs(_mm256_add_ps(_mm256_add_ps(xx, yy), zz));
    };
    const __m256 step =
        _mm256_max_ps(_mm256_max_ps(dot(0, dx), dot(3, dx)), _mm256_max_ps(dot(0, dy), dot(3, dy)));
    const __m256 half = _mm256_set1_ps(cube.halfEdge);
    return _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(step, half), step), half);
}

} // namespace

std::uint32_t SampleEight(const Cube& cube, Lanes d, const float* steps2, std::uint8_t* out) {
    const Point p = Lookup(_mm256_loadu_ps(d.x), _mm256_loadu_ps(d.y), _mm256_loadu_ps(d.z));
    return SampleAt(cube, p, _mm256_permutevar8x32_ps(_mm256_loadu_ps(steps2), p.face), out);
}

std::uint32_t SampleEightOwn(const Cube& cube, Lanes d, Lanes dx, Lanes dy, std::uint8_t* out) {
    const Point p = Lookup(_mm256_loadu_ps(d.x), _mm256_loadu_ps(d.y), _mm256_loadu_ps(d.z));
    return SampleAt(cube, p, Step2(cube, p.face, dx, dy), out);
}

std::uint32_t SampleAlongRow(const Cube& cube, const float* row, const float* dx, std::uint32_t x0,
                             const float* steps2, std::uint8_t* out) {
    // x as a float, exact below 2^24, as the one-pixel road takes it.
    const __m256 x = _mm256_cvtepi32_ps(_mm256_add_epi32(
        _mm256_set1_epi32(static_cast<int>(x0)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    auto along = [&](int c) {
        return _mm256_add_ps(_mm256_set1_ps(row[c]), _mm256_mul_ps(x, _mm256_set1_ps(dx[c])));
    };
    const Point p = Lookup(along(0), along(1), along(2));
    return SampleAt(cube, p, _mm256_permutevar8x32_ps(_mm256_loadu_ps(steps2), p.face), out);
}

std::uint32_t FootprintEight(const Cube& cube, Lanes d, Lanes dx, Lanes dy, std::uint8_t* out) {
    const Point p = Lookup(_mm256_loadu_ps(d.x), _mm256_loadu_ps(d.y), _mm256_loadu_ps(d.z));
    __m256 grows[6];
    for (int i = 0; i < 6; ++i) {
        grows[i] = _mm256_permutevar8x32_ps(_mm256_loadu_ps(cube.grows[i]), p.face);
    }
    auto dot = [&](int first, Lanes v) {
        const __m256 xx = _mm256_mul_ps(grows[first], _mm256_loadu_ps(v.x));
        const __m256 yy = _mm256_mul_ps(grows[first + 1], _mm256_loadu_ps(v.y));
        const __m256 zz = _mm256_mul_ps(grows[first + 2], _mm256_loadu_ps(v.z));
        return Abs(_mm256_add_ps(_mm256_add_ps(xx, yy), zz));
    };
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 inv = _mm256_div_ps(_mm256_set1_ps(cube.halfEdge), p.major);
    const __m256 alongS = _mm256_mul_ps(_mm256_max_ps(dot(0, dx), dot(0, dy)), inv);
    const __m256 alongT = _mm256_mul_ps(_mm256_max_ps(dot(3, dx), dot(3, dy)), inv);
    const __m256 cs = _mm256_min_ps(_mm256_max_ps(p.s, zero), one);
    const __m256 ct = _mm256_min_ps(_mm256_max_ps(p.t, zero), one);
    const __m256 reachS = _mm256_max_ps(alongS, one), reachT = _mm256_max_ps(alongT, one);
    // The widened kernel's lanes: both below two texels, not both one.
    __m256 fits = _mm256_and_ps(
        _mm256_cmp_ps(_mm256_max_ps(alongS, alongT), _mm256_set1_ps(2.0f), _CMP_LT_OQ),
        _mm256_or_ps(_mm256_cmp_ps(reachS, one, _CMP_NEQ_UQ),
                     _mm256_cmp_ps(reachT, one, _CMP_NEQ_UQ)));
    fits = _mm256_andnot_ps(_mm256_cmp_ps(p.major, zero, _CMP_EQ_OQ), fits);
    if (_mm256_movemask_ps(fits) == 0) {
        return 0xFF;
    }
    const __m256 edge = _mm256_set1_ps(static_cast<float>(cube.levelEdge[0]));
    const __m256 half = _mm256_set1_ps(0.5f);
    const Taps across = Widened(_mm256_sub_ps(_mm256_mul_ps(cs, edge), half), reachS, fits);
    const Taps down = Widened(_mm256_sub_ps(_mm256_mul_ps(ct, edge), half), reachT, fits);
    // Every texel on the face.
    const __m256i e = _mm256_set1_epi32(cube.levelEdge[0]);
    const __m256i none = _mm256_setzero_si256();
    auto within = [&](const Taps& k) {
        const __m256i lastTap =
            _mm256_add_epi32(k.first, _mm256_sub_epi32(k.count, _mm256_set1_epi32(1)));
        return _mm256_andnot_si256(_mm256_cmpgt_epi32(none, k.first),
                                   _mm256_cmpgt_epi32(e, lastTap));
    };
    fits = _mm256_and_ps(fits, _mm256_castsi256_ps(_mm256_and_si256(within(across), within(down))));
    const int lanes = _mm256_movemask_ps(fits);
    if (lanes == 0) {
        return 0xFF;
    }
    // Each lane's texel (first + i, first + j) where i and j are below its counts, else its last
    // one: always on its face, and weighed 0.
    const __m256i taken = _mm256_castps_si256(fits);
    const __m256i start =
        _mm256_add_epi32(_mm256_mullo_epi32(p.face, _mm256_set1_epi32(cube.faceTexels)),
                         _mm256_add_epi32(_mm256_mullo_epi32(down.first, e), across.first));
    const __m256i lastX = _mm256_sub_epi32(across.count, _mm256_set1_epi32(1));
    const __m256i lastY = _mm256_sub_epi32(down.count, _mm256_set1_epi32(1));
    const auto* texels = reinterpret_cast<const std::uint32_t*>(cube.texels);
    Colour sum{{zero, zero, zero}};
    for (int j = 0; j < down.most; ++j) {
        const __m256i row = _mm256_add_epi32(
            start, _mm256_mullo_epi32(_mm256_min_epi32(_mm256_set1_epi32(j), lastY), e));
        Colour rowSum{{zero, zero, zero}};
        for (int i = 0; i < across.most; ++i) {
            alignas(32) int at[8];
            // Lanes of another road read texel 0.
            _mm256_store_si256(
                reinterpret_cast<__m256i*>(at),
                _mm256_and_si256(
                    taken, _mm256_add_epi32(row, _mm256_min_epi32(_mm256_set1_epi32(i), lastX))));
            const __m256i t =
                _mm256_setr_epi32(static_cast<int>(texels[at[0]]), static_cast<int>(texels[at[1]]),
                                  static_cast<int>(texels[at[2]]), static_cast<int>(texels[at[3]]),
                                  static_cast<int>(texels[at[4]]), static_cast<int>(texels[at[5]]),
                                  static_cast<int>(texels[at[6]]), static_cast<int>(texels[at[7]]));
            for (int c = 0; c < 3; ++c) {
                rowSum.c[c] =
                    _mm256_add_ps(rowSum.c[c], _mm256_mul_ps(Channel(t, 8 * c), across.weights[i]));
            }
        }
        for (int c = 0; c < 3; ++c) {
            sum.c[c] = _mm256_add_ps(sum.c[c], _mm256_mul_ps(rowSum.c[c], down.weights[j]));
        }
    }
    Store(sum, out);
    return static_cast<std::uint32_t>(~lanes & 0xFF);
}

std::uint32_t Turn(const double* turn, const double* rays, std::uint32_t n, float* x, float* y,
                   float* z) {
    float* const out[3] = {x, y, z};
    std::uint32_t at = 0;
    for (; at + 4 <= n; at += 4) {
        const __m256d own[3] = {_mm256_loadu_pd(rays + at), _mm256_loadu_pd(rays + n + at),
                                _mm256_loadu_pd(rays + 2 * static_cast<std::size_t>(n) + at)};
        for (int i = 0; i < 3; ++i) {
            __m256d world = _mm256_setzero_pd();
            for (int j = 0; j < 3; ++j) {
                world =
                    _mm256_add_pd(world, _mm256_mul_pd(_mm256_set1_pd(turn[3 * i + j]), own[j]));
            }
            if (i == 1) {
                world = _mm256_xor_pd(world, _mm256_set1_pd(-0.0));
            }
            _mm_storeu_ps(out[i] + at, _mm256_cvtpd_ps(world));
        }
    }
    return at;
}

} // namespace software::eight
