// Inside data/: the equirectangular photo resampled into one cube face's texels. Each texel's
// centre is mapped through its direction to the photo, and the bilinear samples over its reach
// are averaged. Texels whose samples all lie well inside the picture take a quicker road: eight
// at a time in AVX2 registers (EquirectAvx2.cpp, the one file built for AVX2), chosen at run
// time, so the program still runs on a processor without it.
#pragma once

#include "data/EquirectPlacement.h"
#include "data/EquirectSource.h"

#include <cstddef>
#include <cstdint>

#include <immintrin.h>

namespace equirect {

// The photo's pixels (Placement) resampled into faces.
class Resampler : Placement {
  public:
    // scalarOnly: never the AVX2 road, even where the processor has it (the tests hold the two
    // roads side by side).
    Resampler(const EquirectSource& src, std::uint32_t edge, bool scalarOnly = false);

    // Texel rows [y0, y0 + kCell) of a face (fewer at its bottom), `BytesPerPixel` bytes a
    // texel (3: blue, green, red; 4: and 255); row y starts at rows + y * pitch.
    template <std::size_t BytesPerPixel>
    void Rows(int face, std::uint32_t y0, std::uint32_t edge, std::uint8_t* rows,
              std::size_t pitch) const;

    static constexpr std::uint32_t kCell = 8;

  private:
    // A texel centre's place in the full sphere (pixels, pixel centres at whole numbers), how
    // far its texel reaches there, and the cosine of its latitude.
    template <typename F> struct PointOf { F u, v, spanU, spanV, cosLat; };
    using Point = PointOf<float>;
    struct Bounds;

    // Defined in EquirectResampler.cpp, the one file that calls them; inline, as each runs per
    // texel or per sample.
    static inline Point Mix(const Point& a, const Point& b, float t);
    inline Point At(int face, std::uint32_t x, std::uint32_t y) const;
    template <typename F> inline PointOf<F> At(int face, F x, float y) const;
    template <std::size_t BytesPerPixel>
    inline void Cell(const Point* cell, const Bounds& b, std::uint32_t x0, std::uint32_t x1,
                     std::uint32_t y0, std::uint32_t y1, std::uint8_t* rows,
                     std::size_t pitch) const;
    inline bool Inside(const Bounds& b) const;
    inline bool Outside(const Bounds& b) const;
    static inline bool OneSample(const Bounds& b);
    template <bool Inside> inline __m128 Fetch(float u, float v) const;
    template <bool Wide>
    static inline __m128 Bilinear(const std::uint8_t* p00, const std::uint8_t* p10,
                                  const std::uint8_t* p01, const std::uint8_t* p11, float ax,
                                  float ay);
    static inline __m128 Lerp(__m128 a, __m128 b, float t);
    template <std::size_t BytesPerPixel, bool Inside>
    inline void Texel(const Point& p, std::uint8_t* out) const;
    inline __m128 EdgeSample(float u, float v) const;

    // The AVX2 road (EquirectAvx2.cpp): only where eightAtOnce holds.
    template <std::size_t BytesPerPixel, bool Single>
    void EightInside(const Point* p, std::uint8_t* out) const;
    template <std::size_t BytesPerPixel, bool Single>
    void EightBetween(const Point& a, const Point& b, std::uint8_t* out) const;

    // EightInside may run: the processor has AVX2 and every pixel's offset fits 32 bits.
    bool eightAtOnce;
    float n;
    float spanU, spanV;
    Vec basis[6][3]; // per face: the levelled direction of its corner (0, 0) and of one face
                     // width to the right and down
};

} // namespace equirect
