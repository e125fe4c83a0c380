// Test panoramas and the CPU reference the offscreen frames are compared with.
//
// The reference is written here from the cube-map addressing table that Direct3D 9 and OpenGL
// document (face from the largest component; per-face sc/tc; s, t from 0 at the face's left/top
// to 1 at its right/bottom; row 0 is the top row), independently of the program's own code.
#pragma once

#include "camera/MathUnit.h"
#include "data/Bitmap.h"
#include "data/PanoContainer.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rendertest {

using Rgb = std::array<double, 3>;

// Six faces of edge `edge`; texel (x, y) of face k has red rising left to right, green rising
// top to bottom and a blue of its own per face (blueBase + 30 k), so a swapped, mirrored,
// rotated or transposed face shows at once.
struct TestPanorama {
    std::uint32_t edge;
    int blueBase;
    std::array<Bitmap, 6> faces;

    TestPanorama(std::uint32_t e, int blue) : edge(e), blueBase(blue) {
        for (int k = 0; k < 6; ++k) {
            Bitmap& face = faces[k];
            face = Bitmap(e, e, 24);
            for (std::uint32_t y = 0; y < e; ++y) {
                for (std::uint32_t x = 0; x < e; ++x) {
                    std::uint8_t* p = face.Row(y) + 3 * x;
                    p[0] = static_cast<std::uint8_t>(blue + 30 * k);
                    p[1] = static_cast<std::uint8_t>(std::lround(255.0 * y / (e - 1)));
                    p[2] = static_cast<std::uint8_t>(std::lround(255.0 * x / (e - 1)));
                }
            }
        }
    }

    // Red, green, blue of texel (x, y) of face k.
    Rgb Texel(int k, std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* p = faces[k].Row(y) + 3 * x;
        return {double(p[2]), double(p[1]), double(p[0])};
    }

    // Writes a container: six lossless PNG pictures, picture i holding face faceOrder[i]. The
    // image data of the `damaged` pictures fails its checksum (their headers stay sound).
    void WriteContainer(const std::filesystem::path& file,
                        const std::vector<int>& damaged = {}) const {
        std::vector<std::vector<std::uint8_t>> pictures;
        for (int i = 0; i < 6; ++i) {
            const Bitmap& face = faces[faceOrder[i]];
            QImage image(static_cast<int>(edge), static_cast<int>(edge), QImage::Format_RGB888);
            for (std::uint32_t y = 0; y < edge; ++y) {
                uchar* line = image.scanLine(static_cast<int>(y));
                for (std::uint32_t x = 0; x < edge; ++x) {
                    const std::uint8_t* p = face.Row(y) + 3 * x;
                    line[3 * x] = p[2];
                    line[3 * x + 1] = p[1];
                    line[3 * x + 2] = p[0];
                }
            }
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            if (std::find(damaged.begin(), damaged.end(), i) != damaged.end()) {
                const qsizetype data = bytes.indexOf("IDAT") + 4;
                bytes[data] = static_cast<char>(bytes[data] ^ 0xFF);
            }
            pictures.emplace_back(bytes.begin(), bytes.end());
        }
        const std::vector<std::uint8_t> container = BuildContainer(pictures);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(container.data()),
                   static_cast<std::streamsize>(container.size()));
    }
};

struct CubeHit {
    int face;
    double s; // 0 at the face's left edge, 1 at its right edge
    double t; // 0 at its top row, 1 at its bottom row
};

// The addressing table: the major axis picks the face, sc/tc place the point in it.
//   +X: sc -z, tc -y   -X: sc +z, tc -y   +Y: sc +x, tc +z
//   -Y: sc +x, tc -z   +Z: sc +x, tc -y   -Z: sc -x, tc -y
inline CubeHit Address(double x, double y, double z) {
    const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    int face;
    double ma, sc, tc;
    if (ax >= ay && ax >= az) {
        face = x > 0 ? 0 : 1;
        ma = ax;
        sc = x > 0 ? -z : z;
        tc = -y;
    } else if (ay >= az) {
        face = y > 0 ? 2 : 3;
        ma = ay;
        sc = x;
        tc = y > 0 ? z : -z;
    } else {
        face = z > 0 ? 4 : 5;
        ma = az;
        sc = z > 0 ? x : -x;
        tc = -y;
    }
    return {face, (sc / ma + 1) / 2, (tc / ma + 1) / 2};
}

// Bilinear filtering of level 0 at a face point (texel centres at (i + 0.5) / edge).
inline Rgb Bilinear(const TestPanorama& pano, const CubeHit& hit) {
    const double u = hit.s * pano.edge - 0.5;
    const double v = hit.t * pano.edge - 0.5;
    const double fu = u - std::floor(u), fv = v - std::floor(v);
    const auto clampIndex = [&](double i) {
        return static_cast<std::uint32_t>(std::clamp(i, 0.0, double(pano.edge - 1)));
    };
    const std::uint32_t x0 = clampIndex(std::floor(u)), x1 = clampIndex(std::floor(u) + 1);
    const std::uint32_t y0 = clampIndex(std::floor(v)), y1 = clampIndex(std::floor(v) + 1);
    Rgb out{};
    for (int c = 0; c < 3; ++c) {
        const double top =
            pano.Texel(hit.face, x0, y0)[c] * (1 - fu) + pano.Texel(hit.face, x1, y0)[c] * fu;
        const double bottom =
            pano.Texel(hit.face, x0, y1)[c] * (1 - fu) + pano.Texel(hit.face, x1, y1)[c] * fu;
        out[c] = top * (1 - fv) + bottom * fv;
    }
    return out;
}

// The ray of pixel (px, py) in the [-1, 1] square (y down) through a clip-to-world matrix built
// for column vectors; returns the cube coordinate (x, -y, z) of its direction.
inline std::array<double, 3> CubeCoordinate(const TMatr4& m, double px, double py) {
    double v1[4], v2[4];
    const double p1[4] = {px, py, -1, 1}, p2[4] = {px, py, 1, 1};
    for (int i = 0; i < 4; ++i) {
        v1[i] = v2[i] = 0;
        for (int j = 0; j < 4; ++j) {
            v1[i] += m[i][j] * p1[j];
            v2[i] += m[i][j] * p2[j];
        }
    }
    double d[3], len = 0;
    for (int i = 0; i < 3; ++i) {
        d[i] = v2[i] / v2[3] - v1[i] / v1[3];
        len += d[i] * d[i];
    }
    len = std::sqrt(len);
    return {d[0] / len, -d[1] / len, d[2] / len};
}

// pix of pixel (i, j) of a w x h frame, evaluated at the pixel's centre (or at its top-left
// corner, as Direct3D 9 does, when `centre` is false).
inline std::array<double, 2> Pix(int i, int j, int w, int h, bool centre = true) {
    const double o = centre ? 0.5 : 0.0;
    return {2 * (i + o) / w - 1, 2 * (j + o) / h - 1};
}

// The cube coordinate of the ray through pix (px, py) of a view, of unit length; nullopt where
// the view shows nothing.
using RayOf = std::function<std::optional<std::array<double, 3>>(double px, double py)>;

// The rays through a clip-to-world matrix, as CubeCoordinate makes them.
inline RayOf MatrixRays(const TMatr4& m) {
    return [m](double px, double py) { return CubeCoordinate(m, px, py); };
}

// The reference colour of pixel (i, j): black where the view shows nothing.
inline Rgb ReferencePixel(const TestPanorama& pano, const RayOf& rays, int i, int j, int w, int h,
                          bool centre = true) {
    const auto pix = Pix(i, j, w, h, centre);
    const auto c = rays(pix[0], pix[1]);
    return c ? Bilinear(pano, Address((*c)[0], (*c)[1], (*c)[2])) : Rgb{0, 0, 0};
}

inline Rgb ReferencePixel(const TestPanorama& pano, const TMatr4& m, int i, int j, int w, int h,
                          bool centre = true) {
    return ReferencePixel(pano, MatrixRays(m), i, j, w, h, centre);
}

// How many texels one pixel step covers at pixel (i, j), and whether the point lies at least
// `margin` texels inside its face (away from seams, where filtering crosses faces) and the view
// shows the pixel and its neighbours (or none of them).
struct Footprint {
    double texelsPerPixel;
    bool inside;
};

inline Footprint PixelFootprint(const TestPanorama& pano, const RayOf& rays, int i, int j, int w,
                                int h, double margin) {
    const auto at = [&](double di, double dj) -> std::optional<CubeHit> {
        const auto pix = Pix(i, j, w, h);
        const auto c = rays(pix[0] + 2 * di / w, pix[1] + 2 * dj / h);
        if (!c) {
            return std::nullopt;
        }
        return Address((*c)[0], (*c)[1], (*c)[2]);
    };
    const std::optional<CubeHit> centre = at(0, 0), right = at(1, 0), down = at(0, 1);
    if (!centre || !right || !down) {
        return {0, !centre && !right && !down};
    }
    const double e = pano.edge;
    const double lo = margin / e, hi = 1 - margin / e;
    const bool inside = centre->s > lo && centre->s < hi && centre->t > lo && centre->t < hi &&
                        right->face == centre->face && down->face == centre->face;
    const double dx = std::hypot((right->s - centre->s) * e, (right->t - centre->t) * e);
    const double dy = std::hypot((down->s - centre->s) * e, (down->t - centre->t) * e);
    return {std::max(dx, dy), inside};
}

// Red, green, blue of pixel (i, j) of a frame (24- or 32-bit, blue first).
inline Rgb FramePixel(const Bitmap& frame, int i, int j) {
    const std::uint8_t* p =
        frame.Row(static_cast<std::uint32_t>(j)) + std::size_t{frame.bitsPerPixel / 8} * i;
    return {double(p[2]), double(p[1]), double(p[0])};
}

inline double MaxChannelError(const Rgb& a, const Rgb& b) {
    return std::max({std::fabs(a[0] - b[0]), std::fabs(a[1] - b[1]), std::fabs(a[2] - b[2])});
}

// Red, green, blue of pixel (i, j) of a picture taken from a window or read from a file.
inline Rgb ImagePixel(const QImage& image, int i, int j) {
    const QRgb p = image.pixel(i, j);
    return {double(qRed(p)), double(qGreen(p)), double(qBlue(p))};
}

struct Comparison {
    int compared = 0;
    double maxError = 0;
    int worstI = -1, worstJ = -1; // the pixel where maxError was met
};

// A w x h frame, pixelAt(i, j) giving its colours, against the reference at every pixel where
// one pixel step covers at most `maxFootprint` texels (so level 0 is what the trilinear filter
// reads) and the point lies a texel or more inside its face (seamless filtering blends faces at
// their edges), and at every pixel the view shows nothing of, with its neighbours.
template <typename PixelAt>
Comparison CompareWithReference(const TestPanorama& pano, const RayOf& rays, int w, int h,
                                PixelAt pixelAt, double maxFootprint = 0.8, bool centre = true) {
    Comparison c;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            const Footprint f = PixelFootprint(pano, rays, i, j, w, h, 1.0);
            if (!f.inside || f.texelsPerPixel > maxFootprint) {
                continue;
            }
            ++c.compared;
            const double error =
                MaxChannelError(pixelAt(i, j), ReferencePixel(pano, rays, i, j, w, h, centre));
            if (error > c.maxError) {
                c = {c.compared, error, i, j};
            }
        }
    }
    return c;
}

inline Comparison Compare(const Bitmap& frame, const TestPanorama& pano, const RayOf& rays,
                          bool centre = true, double maxFootprint = 0.8) {
    return CompareWithReference(
        pano, rays, static_cast<int>(frame.width), static_cast<int>(frame.height),
        [&](int i, int j) { return FramePixel(frame, i, j); }, maxFootprint, centre);
}

inline Comparison Compare(const Bitmap& frame, const TestPanorama& pano, const TMatr4& m,
                          bool centre = true, double maxFootprint = 0.8) {
    return Compare(frame, pano, MatrixRays(m), centre, maxFootprint);
}

inline Comparison Compare(const QImage& image, const TestPanorama& pano, const TMatr4& m) {
    return CompareWithReference(pano, MatrixRays(m), image.width(), image.height(),
                                [&](int i, int j) { return ImagePixel(image, i, j); });
}

} // namespace rendertest
