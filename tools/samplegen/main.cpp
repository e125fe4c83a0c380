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
#include "platform/InputFile.h"
#include "platform/LittleEndian.h"
#include "platform/Parallel.h"
#include "tools/samplegen/SampleScene.h"

#include <turbojpeg.h>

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
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kEdge = 1920;
constexpr int kQuality = 90;
// Container image i holds cube face kFaceOrder[i]; the table is its own inverse.
constexpr std::array<int, 6> kFaceOrder{0, 1, 3, 2, 4, 5};

using Bytes = std::vector<std::uint8_t>;

// TODO: switch to data/ImageEncoder.h (EncodeJpeg) once the data subsystem provides it.
Bytes EncodeJpeg(const Bitmap& bmp, int quality) {
    tjhandle tj = tjInitCompress();
    if (tj == nullptr) {
        throw std::runtime_error("tjInitCompress failed");
    }
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, bmp.pixels.data(), static_cast<int>(bmp.width),
                               static_cast<int>(bmp.stride), static_cast<int>(bmp.height), TJPF_BGR,
                               &out, &size, TJSAMP_420, quality, 0);
    std::string error = rc != 0 ? tjGetErrorStr2(tj) : "";
    Bytes bytes;
    if (rc == 0) {
        bytes.assign(out, out + size);
    }
    tjFree(out);
    tjDestroy(tj);
    if (rc != 0) {
        throw std::runtime_error("JPEG encoding failed: " + error);
    }
    return bytes;
}

Bitmap DecodeJpeg(const std::uint8_t* data, std::size_t size) {
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    Bitmap bmp;
    if (tj != nullptr &&
        tjDecompressHeader3(tj, data, static_cast<unsigned long>(size), &w, &h, &sub, &cs) == 0) {
        bmp = Bitmap(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
        if (tjDecompress2(tj, data, static_cast<unsigned long>(size), bmp.pixels.data(), w,
                          static_cast<int>(bmp.stride), h, TJPF_BGR, 0) != 0) {
            bmp = Bitmap();
        }
    }
    if (tj != nullptr) {
        tjDestroy(tj);
    }
    if (bmp.width == 0) {
        throw std::runtime_error("cannot decode a face of the written container");
    }
    return bmp;
}

// Writes beside the target and renames, so an interrupted build never leaves half a file.
void WriteWhole(const fs::path& target, const Bytes& bytes) {
    fs::path temp = target;
    temp += ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temp, ignored);
            throw std::runtime_error("cannot write " + temp.string());
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        throw std::runtime_error("cannot rename onto " + target.string());
    }
}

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
        const auto face = static_cast<std::size_t>(kFaceOrder[i]);
        pictures[i] = EncodeJpeg(faces[face], kQuality);
    });

    Bytes container;
    platform::PutLe(container, std::uint32_t{6});
    for (const Bytes& p : pictures) {
        platform::PutLe(container, static_cast<std::uint32_t>(p.size()));
    }
    for (const Bytes& p : pictures) {
        container.insert(container.end(), p.begin(), p.end());
    }
    return container;
}

// Unfolds the container at `path` into an equirectangular picture (binary PPM).
void WritePreview(const fs::path& containerPath, const fs::path& out) {
    Bytes bytes;
    if (platform::ReadWholeFile(containerPath, bytes) != 0) {
        throw std::runtime_error("cannot read " + containerPath.string());
    }
    if (bytes.size() < 28 || platform::GetLe<std::uint32_t>(bytes, 0) != 6) {
        throw std::runtime_error("not a six-picture container");
    }
    std::array<Bitmap, 6> faces;
    std::size_t at = 28;
    for (std::size_t i = 0; i < 6; ++i) {
        const std::size_t size = platform::GetLe<std::uint32_t>(bytes, 4 + 4 * i);
        if (at + size > bytes.size()) {
            throw std::runtime_error("container cut short");
        }
        faces[static_cast<std::size_t>(kFaceOrder[i])] = DecodeJpeg(bytes.data() + at, size);
        at += size;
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
        WriteWhole(args[0], MakeContainer());
        if (withPreview) {
            WritePreview(args[0], args[2]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vrlpano-samplegen: %s\n", e.what());
        return 1;
    }
    return 0;
}
