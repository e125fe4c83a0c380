// vrlpano-samplegen: writes the sample panorama the viewer carries.
//
//   vrlpano-samplegen <output.vrlpano> [--preview <equirect.ppm>]
//
// The container holds six baseline JPEG faces of 1920 x 1920 (4:2:0, quality 90) in container
// order. The same program and library always give the same bytes. The optional preview decodes
// the written container again and unfolds it into an equirectangular picture as seen from
// inside: heading 180 at both edges, heading 0 (N) in the middle, heading 90 (W) left of it,
// 270 (E) right of it, sky at the top.
#include "data/Bitmap.h"
#include "data/CubeAddressing.h"
#include "data/ImageEncoder.h"
#include "data/PanoContainer.h"
#include "data/PreparedFaces.h"
#include "platform/AtomicFile.h"
#include "platform/Parallel.h"
#include "tools/samplegen/SampleScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kEdge = 1920;
constexpr int kQuality = 90;

using Bytes = std::vector<std::uint8_t>;

Bytes MakeContainer() {
    const samplegen::SampleScene scene;
    std::vector<Bitmap> faces(6, Bitmap(kEdge, kEdge));
    constexpr std::uint32_t kRowsPerJob = 32;
    constexpr int kJobsPerFace = static_cast<int>(kEdge / kRowsPerJob);
    platform::ParallelFor(6 * kJobsPerFace, [&](std::size_t job) {
        const auto face = static_cast<int>(job / kJobsPerFace);
        const std::uint32_t y0 = static_cast<std::uint32_t>(job % kJobsPerFace) * kRowsPerJob;
        scene.RenderRows(face, faces[static_cast<std::size_t>(face)], y0, y0 + kRowsPerJob);
    });

    std::vector<Bytes> pictures(6);
    platform::ParallelFor(6, [&](std::size_t i) {
        const auto face = static_cast<std::size_t>(faceOrder[i]);
        pictures[i] = EncodeJpeg(faces[face], kQuality);
    });
    return BuildContainer(pictures);
}

// Unfolds the container at `path` into an equirectangular picture (binary PPM).
void WritePreview(const fs::path& containerPath, const fs::path& out) {
    const PanoramaSource written = ReadPanoramaSource(containerPath);
    PrepareResult prepared = PrepareFaces(written, kEdge);
    if (!prepared.ok()) {
        throw std::runtime_error("cannot read the written container");
    }
    std::array<Bitmap, kCubeFaceCount> faces;
    for (int face = 0; face < kCubeFaceCount; ++face) {
        DecodeResult decoded = prepared.faces->DecodeFaceBitmap(face);
        if (!decoded.ok()) {
            throw std::runtime_error("cannot decode a face of the written container");
        }
        faces[static_cast<std::size_t>(face)] = std::move(*decoded.bitmap);
    }

    constexpr int kW = 2048, kH = 1024;
    constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;
    Bytes rgb(std::size_t{kW} * kH * 3);
    for (int y = 0; y < kH; ++y) {
        const float e = (90.0f - 180.0f * (static_cast<float>(y) + 0.5f) / kH) * kDeg;
        for (int x = 0; x < kW; ++x) {
            // Screen right is decreasing heading: 180 at the left edge, 0 in the middle.
            const float h = (180.0f - 360.0f * (static_cast<float>(x) + 0.5f) / kW) * kDeg;
            const TVector3 dir{-std::sin(h) * std::cos(e), std::cos(h) * std::cos(e), -std::sin(e)};
            const CubePoint p = CubeLookup(WorldToCube(dir));
            const Bitmap& f = faces[static_cast<std::size_t>(p.face)];
            const auto fx = std::min(static_cast<std::uint32_t>(p.s * f.width), f.width - 1);
            const auto fy = std::min(static_cast<std::uint32_t>(p.t * f.height), f.height - 1);
            const std::uint8_t* texel = f.Row(fy) + 3 * fx;
            std::uint8_t* px = &rgb[(std::size_t{static_cast<std::size_t>(y)} * kW + x) * 3];
            px[0] = texel[2];
            px[1] = texel[1];
            px[2] = texel[0];
        }
    }
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    o << "P6\n" << kW << " " << kH << "\n255\n";
    o.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    if (!o) {
        throw std::runtime_error("cannot write " + out.string());
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool plain = args.size() == 1;
    const bool withPreview = args.size() == 3 && args[1] == "--preview";
    if (!plain && !withPreview) {
        std::fprintf(stderr, "usage: vrlpano-samplegen <output.vrlpano> [--preview <out.ppm>]\n");
        return 2;
    }
    try {
        platform::WriteFileAtomically(args[0], MakeContainer());
        if (withPreview) {
            WritePreview(args[0], args[2]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vrlpano-samplegen: %s\n", e.what());
        return 1;
    }
    return 0;
}
