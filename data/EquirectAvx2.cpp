// The resampler's eight-lane road, and the one file built for AVX2. Resampler takes it only where
// the processor has AVX2 (eightAtOnce), so the program still runs on one without. Everything here
// has internal linkage but the Resampler members it defines, and it uses no inline function of
// a header but the intrinsics: a copy compiled for AVX2 could otherwise be the one the linker
// keeps for callers elsewhere.
#include "data/EquirectResampler.h"

#include <cstring>

#include <immintrin.h>

namespace equirect {
namespace {

// Mix of one field in each lane, `t` of the way.
__m256 Mix8(float from, float to, __m256 t) {
    return _mm256_add_ps(_mm256_set1_ps(from), _mm256_mul_ps(_mm256_set1_ps(to - from), t));
}

// Texel's count of samples across a reach of `span` pixels, in each lane.
__m256i Samples8(__m256 span) {
    const __m256i n = _mm256_cvttps_epi32(_mm256_add_ps(span, _mm256_set1_ps(0.5f)));
    return _mm256_min_epi32(_mm256_max_epi32(n, _mm256_set1_epi32(1)), _mm256_set1_epi32(16));
}

// The byte `shift` bits up in each lane, as a float.
__m256 Channel8(__m256i lanes, int shift) {
    return _mm256_cvtepi32_ps(
        _mm256_and_si256(_mm256_srli_epi32(lanes, shift), _mm256_set1_epi32(255)));
}

__m256 Lerp8(__m256 a, __m256 b, __m256 t) {
    return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), t));
}

// The largest of eight lanes.
int Most(const std::int32_t* lanes) {
    int most = lanes[0];
    for (int i = 1; i < 8; ++i) {
        most = lanes[i] > most ? lanes[i] : most;
    }
    return most;
}

// The picture as the lanes read it: the upright view's steps and the picture's place in the
// full sphere.
struct Picture8 {
    const Upright& pic;
    float left, top;

    // Eight texels at places (u, v) reaching spanU x spanV, all Inside (Single: of one sample
    // each), as Resampler::Texel<BytesPerPixel, true> makes them, in the eight lanes of AVX2
    // registers: the four pixels of each bilinear sample gathered as four bytes each (see
    // PixelOf), their places as byte offsets that fit 32 bits (Resampler::eightAtOnce). A
    // lane whose texel takes fewer samples than another's leaves the extra ones out.
    template <std::size_t BytesPerPixel, bool Single>
    void Eight(__m256 u, __m256 v, __m256 spanU, __m256 spanV, std::uint8_t* out) const {
        __m256 sum[3] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
        if constexpr (Single) {
            AddSample8<false>(u, v, _mm256_set1_epi32(-1), sum);
        } else {
            const __m256i su = Samples8(spanU), sv = Samples8(spanV);
            const __m256 du = _mm256_div_ps(spanU, _mm256_cvtepi32_ps(su));
            const __m256 dv = _mm256_div_ps(spanV, _mm256_cvtepi32_ps(sv));
            const __m256 half = _mm256_set1_ps(0.5f);
            const __m256 u0 = _mm256_add_ps(u, _mm256_mul_ps(half, _mm256_sub_ps(du, spanU)));
            __m256 sampleV = _mm256_add_ps(v, _mm256_mul_ps(half, _mm256_sub_ps(dv, spanV)));
            alignas(32) std::int32_t counts[2][8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(counts[0]), su);
            _mm256_store_si256(reinterpret_cast<__m256i*>(counts[1]), sv);
            const int mostU = Most(counts[0]);
            const int mostV = Most(counts[1]);
            for (int j = 0; j < mostV; ++j, sampleV = _mm256_add_ps(sampleV, dv)) {
                const __m256i row = _mm256_cmpgt_epi32(sv, _mm256_set1_epi32(j));
                __m256 sampleU = u0;
                for (int i = 0; i < mostU; ++i, sampleU = _mm256_add_ps(sampleU, du)) {
                    AddSample8<true>(
                        sampleU, sampleV,
                        _mm256_and_si256(row, _mm256_cmpgt_epi32(su, _mm256_set1_epi32(i))), sum);
                }
            }
            const __m256 k =
                _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_cvtepi32_ps(_mm256_mullo_epi32(su, sv)));
            for (__m256& s : sum) {
                s = _mm256_mul_ps(s, k);
            }
        }
        __m256i texels = _mm256_setzero_si256();
        for (int c = 0; c < 3; ++c) {
            const __m256i value = _mm256_cvttps_epi32(_mm256_add_ps(sum[c], _mm256_set1_ps(0.5f)));
            texels = _mm256_or_si256(texels, _mm256_slli_epi32(value, 8 * c));
        }
        if constexpr (BytesPerPixel == 4) {
            texels = _mm256_or_si256(texels, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), texels);
        } else {
            // Each half's four texels to twelve bytes.
            const __m256i pack =
                _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4,
                                 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
            const __m256i packed = _mm256_shuffle_epi8(texels, pack);
            const __m128i halves[2] = {_mm256_castsi256_si128(packed),
                                       _mm256_extracti128_si256(packed, 1)};
            for (const __m128i& h : halves) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), h);
                const auto last =
                    static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(h, 8)));
                std::memcpy(out + 8, &last, 4);
                out += 12;
            }
        }
    }

    // The bilinear samples at (u, v) of the full sphere, blue, green and red, added to sum.
    // Masked: only in the lanes `taken` (all ones), and read only there.
    template <bool Masked> void AddSample8(__m256 u, __m256 v, __m256i taken, __m256 sum[3]) const {
        const __m256 x = _mm256_sub_ps(u, _mm256_set1_ps(left));
        const __m256 y = _mm256_sub_ps(v, _mm256_set1_ps(top));
        const __m256i ix = _mm256_cvttps_epi32(x), iy = _mm256_cvttps_epi32(y);
        const __m256 ax = _mm256_sub_ps(x, _mm256_cvtepi32_ps(ix));
        const __m256 ay = _mm256_sub_ps(y, _mm256_cvtepi32_ps(iy));
        const __m256i stepX = _mm256_set1_epi32(static_cast<int>(pic.stepX));
        const __m256i stepY = _mm256_set1_epi32(static_cast<int>(pic.stepY));
        const __m256i o00 =
            _mm256_add_epi32(_mm256_mullo_epi32(ix, stepX), _mm256_mullo_epi32(iy, stepY));
        const __m256i o01 = _mm256_add_epi32(o00, stepY);
        const __m256i g00 = Gather8<Masked>(o00, taken);
        const __m256i g10 = Gather8<Masked>(_mm256_add_epi32(o00, stepX), taken);
        const __m256i g01 = Gather8<Masked>(o01, taken);
        const __m256i g11 = Gather8<Masked>(_mm256_add_epi32(o01, stepX), taken);
        for (int c = 0; c < 3; ++c) {
            const int shift = 8 * c;
            const __m256 upper = Lerp8(Channel8(g00, shift), Channel8(g10, shift), ax);
            const __m256 lower = Lerp8(Channel8(g01, shift), Channel8(g11, shift), ax);
            __m256 sample = Lerp8(upper, lower, ay);
            if constexpr (Masked) {
                sample = _mm256_and_ps(_mm256_castsi256_ps(taken), sample);
            }
            sum[c] = _mm256_add_ps(sum[c], sample);
        }
    }

    // Four bytes at each of the picture's byte offsets (see PixelOf); Masked: only in the
    // lanes `taken`, zero in the others.
    template <bool Masked> __m256i Gather8(__m256i offsets, __m256i taken) const {
        const auto* base = reinterpret_cast<const int*>(pic.origin);
        if constexpr (Masked) {
            return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, offsets, taken, 1);
        } else {
            return _mm256_i32gather_epi32(base, offsets, 1);
        }
    }
};

} // namespace

// Picture8::Eight's texels at cell[0..8).
template <std::size_t BytesPerPixel, bool Single>
void Resampler::EightInside(const Point* p, std::uint8_t* out) const {
    static_assert(sizeof(Point) == 5 * sizeof(float));
    const __m256i index = _mm256_setr_epi32(0, 5, 10, 15, 20, 25, 30, 35);
    Picture8{pic, left, top}.Eight<BytesPerPixel, Single>(
        _mm256_i32gather_ps(&p->u, index, 4), _mm256_i32gather_ps(&p->v, index, 4),
        _mm256_i32gather_ps(&p->spanU, index, 4), _mm256_i32gather_ps(&p->spanV, index, 4), out);
}

// Picture8::Eight's texels of a cell row whose first and ninth texels lie at a and b, their
// places mixed as Mix does.
template <std::size_t BytesPerPixel, bool Single>
void Resampler::EightBetween(const Point& a, const Point& b, std::uint8_t* out) const {
    const __m256 t = _mm256_setr_ps(0.0f / kCell, 1.0f / kCell, 2.0f / kCell, 3.0f / kCell,
                                    4.0f / kCell, 5.0f / kCell, 6.0f / kCell, 7.0f / kCell);
    Picture8{pic, left, top}.Eight<BytesPerPixel, Single>(Mix8(a.u, b.u, t), Mix8(a.v, b.v, t),
                                                          Mix8(a.spanU, b.spanU, t),
                                                          Mix8(a.spanV, b.spanV, t), out);
}

template void Resampler::EightInside<3, false>(const Point*, std::uint8_t*) const;
template void Resampler::EightInside<3, true>(const Point*, std::uint8_t*) const;
template void Resampler::EightInside<4, false>(const Point*, std::uint8_t*) const;
template void Resampler::EightInside<4, true>(const Point*, std::uint8_t*) const;
template void Resampler::EightBetween<3, false>(const Point&, const Point&, std::uint8_t*) const;
template void Resampler::EightBetween<3, true>(const Point&, const Point&, std::uint8_t*) const;
template void Resampler::EightBetween<4, false>(const Point&, const Point&, std::uint8_t*) const;
template void Resampler::EightBetween<4, true>(const Point&, const Point&, std::uint8_t*) const;

} // namespace equirect
