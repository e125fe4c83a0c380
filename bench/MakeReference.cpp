// make_reference EQUIRECT OUTDIR [EDGE]
//
// The reference job of the benchmarks, made from an equirectangular photograph with the
// project's own cube addressing:
//   OUTDIR/reference.vrlpano  six EDGE x EDGE faces (default 1920), baseline JPEG, 4:2:0, q90
//   OUTDIR/small.vrlpano      the same scene with 64 x 64 faces (the baseline of the open and
//                             memory measurements: everything but the faces' own cost)
//   OUTDIR/reference-c6x1.jpg the same face pixels tiled as ffmpeg's v360 c6x1 strip (faces
//                             right, left, up, down, front, back), one JPEG of the same quality
//   OUTDIR/photo-W.jpg        the photograph itself as a 360-degree photo W x W/2 pixels (W 512,
//                             8192, 16384; baseline JPEG, 4:2:0, q90, bilinear from the source)
// Nothing made here belongs in the repository: the photograph is not ours to redistribute.
#include "data/CubeAddressing.h"
#include "data/ImageEncoder.h"
#include "data/PanoContainer.h"
#include "data/picture/PictureDecoder.h"
#include "platform/InputFile.h"
#include "platform/Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kQuality = 90;

void WriteFile(const fs::path& p, const Bytes& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make_reference: cannot write %s\n", p.c_str());
        std::exit(1);
    }
}

// Bilinear sample of the equirectangular picture in a world direction (+z up, heading 0 along
// +y, the picture's centre column looking there and its columns running clockwise seen from
// above, as a viewer turning right sees them).
void SampleEquirect(const Bitmap& eq, const TVector3& d, std::uint8_t* out) {
    const double heading = std::atan2(-static_cast<double>(d[0]), static_cast<double>(d[1]));
    const double lat = std::atan2(static_cast<double>(d[2]), std::hypot(d[0], d[1]));
    double u = (0.5 - heading / (2 * std::numbers::pi)) * eq.width - 0.5;
    double v = (0.5 - lat / std::numbers::pi) * eq.height - 0.5;
    v = std::clamp(v, 0.0, eq.height - 1.0);
    const double u0 = std::floor(u);
    const double v0 = std::min(std::floor(v), eq.height - 2.0);
    const double fu = u - u0;
    const double fv = v - v0;
    auto wrap = [&](double x) {
        const auto w = static_cast<long>(eq.width);
        return static_cast<std::uint32_t>(((static_cast<long>(x) % w) + w) % w);
    };
    const std::uint32_t xa = wrap(u0);
    const std::uint32_t xb = wrap(u0 + 1);
    const auto ya = static_cast<std::uint32_t>(v0);
    const std::uint8_t* r0 = eq.Row(ya);
    const std::uint8_t* r1 = eq.Row(ya + 1);
    for (int c = 0; c < 3; ++c) {
        const double top = r0[3 * xa + c] * (1 - fu) + r0[3 * xb + c] * fu;
        const double bottom = r1[3 * xa + c] * (1 - fu) + r1[3 * xb + c] * fu;
        out[c] = static_cast<std::uint8_t>(std::lround(top * (1 - fv) + bottom * fv));
    }
}

// The viewer shows world +z at the bottom of the window (camera +y points down the screen), so
// the faces hold the scene mirrored in z: the photograph then appears upright at heading 0, tilt 0,
// as ffmpeg shows it.
TVector3 SceneDirection(const TVector3& world) {
    return {world[0], world[1], -world[2]};
}

// Cube face `face` (0 +X .. 5 -Z) as the renderer samples it.
Bitmap MakeFace(const Bitmap& eq, int face, std::uint32_t edge) {
    Bitmap bmp(edge, edge, 24);
    platform::ParallelFor(edge, [&](std::size_t row) {
        const auto y = static_cast<std::uint32_t>(row);
        std::uint8_t* p = bmp.Row(y);
        for (std::uint32_t x = 0; x < edge; ++x, p += 3) {
            const float s = (static_cast<float>(x) + 0.5f) / static_cast<float>(edge);
            const float t = (static_cast<float>(y) + 0.5f) / static_cast<float>(edge);
            SampleEquirect(eq, SceneDirection(CubeToWorld(CubeDirection(face, s, t))), p);
        }
    });
    return bmp;
}

// ffmpeg's v360 cube faces in c6x1 order (right, left, up, down, front, back). Its axes: x right,
// y down, z forward; u runs right and v down across a face, both -1..1. Forward is heading 0 (world
// +y), right is world +x, down is world -z.
TVector3 FfmpegFaceDirection(int index, float u, float v) {
    float x = 0, y = 0, z = 0;
    switch (index) {
    case 0:
        x = 1, y = v, z = -u;
        break; // right
    case 1:
        x = -1, y = v, z = u;
        break; // left
    case 2:
        x = u, y = -1, z = v;
        break; // up
    case 3:
        x = u, y = 1, z = -v;
        break; // down
    case 4:
        x = u, y = v, z = 1;
        break; // front
    default:
        x = -u, y = v, z = -1;
        break; // back
    }
    return {x, z, -y};
}

// The strip takes each texel from the face texel the same direction reaches: the face grids
// coincide, so this is an exact rearrangement of the same pixels.
Bitmap MakeStrip(const std::vector<Bitmap>& faces, std::uint32_t edge) {
    Bitmap strip(edge * 6, edge, 24);
    for (int f = 0; f < 6; ++f) {
        for (std::uint32_t y = 0; y < edge; ++y) {
            std::uint8_t* p = strip.Row(y) + std::size_t{3} * edge * static_cast<std::uint32_t>(f);
            for (std::uint32_t x = 0; x < edge; ++x, p += 3) {
                const float u = 2 * (static_cast<float>(x) + 0.5f) / static_cast<float>(edge) - 1;
                const float v = 2 * (static_cast<float>(y) + 0.5f) / static_cast<float>(edge) - 1;
                const CubePoint c =
                    CubeLookup(WorldToCube(SceneDirection(FfmpegFaceDirection(f, u, v))));
                const auto sx = std::min(edge - 1, static_cast<std::uint32_t>(c.s * edge));
                const auto sy = std::min(edge - 1, static_cast<std::uint32_t>(c.t * edge));
                const std::uint8_t* q = faces[static_cast<std::size_t>(c.face)].Row(sy) + 3 * sx;
                std::copy(q, q + 3, p);
            }
        }
    }
    return strip;
}

Bytes MakeContainer(const std::vector<Bitmap>& faces) {
    std::vector<Bytes> pictures;
    for (int i = 0; i < 6; ++i) {
        pictures.push_back(EncodeJpeg(faces[static_cast<std::size_t>(faceOrder[i])], kQuality));
    }
    return BuildContainer(pictures);
}

// The equirectangular picture at another size, bilinear, pixel centres on pixel centres.
Bitmap Resized(const Bitmap& eq, std::uint32_t w, std::uint32_t h) {
    Bitmap out(w, h, 24);
    platform::ParallelFor(h, [&](std::size_t row) {
        const auto y = static_cast<std::uint32_t>(row);
        const double v = std::clamp((y + 0.5) * eq.height / h - 0.5, 0.0, eq.height - 1.0);
        const auto y0 = static_cast<std::uint32_t>(v);
        const std::uint32_t y1 = std::min(y0 + 1, eq.height - 1);
        const double fv = v - y0;
        for (std::uint32_t x = 0; x < w; ++x) {
            const double u = std::clamp((x + 0.5) * eq.width / w - 0.5, 0.0, eq.width - 1.0);
            const auto x0 = static_cast<std::uint32_t>(u);
            const std::uint32_t x1 = std::min(x0 + 1, eq.width - 1);
            const double fu = u - x0;
            for (int c = 0; c < 3; ++c) {
                const double top = (1 - fu) * eq.Row(y0)[3 * x0 + c] + fu * eq.Row(y0)[3 * x1 + c];
                const double bottom =
                    (1 - fu) * eq.Row(y1)[3 * x0 + c] + fu * eq.Row(y1)[3 * x1 + c];
                out.Row(y)[3 * x + c] =
                    static_cast<std::uint8_t>((1 - fv) * top + fv * bottom + 0.5);
            }
        }
    });
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_reference EQUIRECT OUTDIR [EDGE]\n");
        return 64;
    }
    const fs::path outDir = argv[2];
    const std::uint32_t edge = argc > 3 ? static_cast<std::uint32_t>(std::stoul(argv[3])) : 1920;
    Bytes source;
    platform::ReadWholeFile(argv[1], source); // unreadable: empty, and the decoder says so
    const ProbeResult probe = ProbePicture(source);
    DecodeResult eq = probe.ok() ? DecodePicture(source, probe.header, 1 << 16)
                                 : DecodeResult{nullptr, probe.error};
    if (!eq.ok()) {
        std::fprintf(stderr, "make_reference: %s: %s\n", argv[1], eq.error.c_str());
        return 1;
    }
    fs::create_directories(outDir);
    std::vector<Bitmap> faces;
    for (int f = 0; f < 6; ++f) {
        faces.push_back(MakeFace(*eq.bitmap, f, edge));
    }
    WriteFile(outDir / "reference.vrlpano", MakeContainer(faces));
    WriteFile(outDir / "reference-c6x1.jpg", EncodeJpeg(MakeStrip(faces, edge), kQuality));
    std::vector<Bitmap> small;
    for (int f = 0; f < 6; ++f) {
        small.push_back(MakeFace(*eq.bitmap, f, 64));
    }
    WriteFile(outDir / "small.vrlpano", MakeContainer(small));
    for (const std::uint32_t w : {512u, 8192u, 16384u}) {
        WriteFile(outDir / ("photo-" + std::to_string(w) + ".jpg"),
                  EncodeJpeg(Resized(*eq.bitmap, w, w / 2), kQuality));
    }
    return 0;
}
