#include "tools/vrlpanotool/Thumbnail.h"

#include "data/CubeAddressing.h"
#include "data/ImageDecoder.h"
#include "platform/Parallel.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace vrltool {

namespace {

constexpr double kPi = std::numbers::pi;

// A JPEG decoded at the smallest of TurboJPEG's scales that still gives `wanted` pixels across
// (DCT scaling skips most of the work); other pictures, or a JPEG the scaled path cannot take,
// decoded whole.
DecodeResult DecodeForPreview(std::span<const std::uint8_t> picture, std::uint32_t wanted) {
    tjhandle tj = tjInitDecompress();
    if (tj != nullptr) {
        int w = 0, h = 0, subsamp = 0, colorspace = 0;
        if (tjDecompressHeader3(tj, picture.data(), picture.size(), &w, &h, &subsamp,
                                &colorspace) == 0 &&
            colorspace != TJCS_CMYK && colorspace != TJCS_YCCK && w > 0 && h > 0) {
            int count = 0;
            const tjscalingfactor* factors = tjGetScalingFactors(&count);
            int bestW = w, bestH = h;
            for (int i = 0; i < count; ++i) {
                const int sw = TJSCALED(w, factors[i]), sh = TJSCALED(h, factors[i]);
                if (factors[i].num <= factors[i].denom && sw >= static_cast<int>(wanted) &&
                    sw < bestW) {
                    bestW = sw;
                    bestH = sh;
                }
            }
            auto bmp = std::make_unique<Bitmap>(static_cast<std::uint32_t>(bestW),
                                                static_cast<std::uint32_t>(bestH), 24);
            const int rc =
                tjDecompress2(tj, picture.data(), picture.size(), bmp->pixels.data(), bestW,
                              static_cast<int>(bmp->stride), bestH, TJPF_BGR, TJFLAG_FASTDCT);
            const bool ok = rc == 0 || tjGetErrorCode(tj) == TJERR_WARNING;
            tjDestroy(tj);
            if (ok) {
                return {std::move(bmp), {}};
            }
        } else {
            tjDestroy(tj);
        }
    }
    return DecodePicture(picture, kLargestFaceEdge);
}

// Bilinear within one face; at its edges the texels clamp (a preview need not blend across).
void AddSample(const Bitmap& face, float s, float t, double sum[3]) {
    const double n = face.width;
    const double u = std::clamp(s * n - 0.5, 0.0, n - 1), v = std::clamp(t * n - 0.5, 0.0, n - 1);
    const auto x0 = static_cast<std::uint32_t>(u), y0 = static_cast<std::uint32_t>(v);
    const std::uint32_t x1 = std::min(x0 + 1, face.width - 1),
                        y1 = std::min(y0 + 1, face.width - 1);
    const double au = u - x0, av = v - y0;
    const std::uint8_t* r0 = face.Row(y0);
    const std::uint8_t* r1 = face.Row(y1);
    for (int c = 0; c < 3; ++c) {
        sum[c] += (1 - au) * (1 - av) * r0[3 * x0 + c] + au * (1 - av) * r0[3 * x1 + c] +
                  (1 - au) * av * r1[3 * x0 + c] + au * av * r1[3 * x1 + c];
    }
}

} // namespace

std::variant<Bitmap, std::string> MakeThumbnail(const ContainerView& view, std::uint32_t size) {
    // The viewer's own checks from the headers: square faces of one size it can take.
    std::uint32_t edge = 0;
    for (std::size_t i = 0; i < view.images.size(); ++i) {
        const ProbeResult probe = ProbePicture(view.images[i]);
        const std::string at = "picture " + std::to_string(i) + ": ";
        if (!probe.ok()) {
            return at + probe.error;
        }
        const std::uint32_t w = probe.info.width, h = probe.info.height;
        if (w == 0 && h == 0) {
            continue; // told only by decoding; checked below
        }
        if (w != h) {
            return at + "not square (" + SizeText(w, h) + ")";
        }
        if (w > kLargestFaceEdge) {
            return at + SizeText(w, h) + " is larger than the largest face edge " +
                   std::to_string(kLargestFaceEdge);
        }
        if (edge == 0) {
            edge = w;
        } else if (w != edge) {
            return at + SizeText(w, h) + " differs from the other faces (" + SizeText(edge, edge) +
                   ")";
        }
    }

    // Across the strip one face spans a quarter of the width; twice that keeps the preview sharp
    // where the faces are seen at a slant.
    const std::uint32_t wanted = std::max<std::uint32_t>(16, size / 2);
    std::vector<DecodeResult> faces(view.images.size());
    platform::ParallelFor(
        faces.size(), [&](std::size_t i) { faces[i] = DecodeForPreview(view.images[i], wanted); });
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (!faces[i].ok()) {
            return "picture " + std::to_string(i) + ": " + faces[i].error;
        }
        const Bitmap& b = *faces[i].bitmap;
        if (b.width != b.height || b.width != faces[0].bitmap->width) {
            return "picture " + std::to_string(i) + ": " + SizeText(b.width, b.height) +
                   " does not match the other faces";
        }
    }

    const std::uint32_t w = size, h = std::max<std::uint32_t>(1, size / 2);
    Bitmap out(w, h, 24);
    platform::ParallelFor(h, [&](std::size_t y) {
        std::uint8_t* row = out.Row(static_cast<std::uint32_t>(y));
        for (std::uint32_t x = 0; x < w; ++x) {
            double sum[3] = {0, 0, 0};
            for (int j = 0; j < 2; ++j) {
                for (int i = 0; i < 2; ++i) {
                    const double lon = ((x + 0.25 + 0.5 * i) / w - 0.5) * 2 * kPi;
                    const double lat = (0.5 - (y + 0.25 + 0.5 * j) / h) * kPi;
                    // Heading 0 looks along +y, the window's right there is +x, the sky is -z.
                    const TVector3 world{static_cast<float>(std::cos(lat) * std::sin(lon)),
                                         static_cast<float>(std::cos(lat) * std::cos(lon)),
                                         static_cast<float>(-std::sin(lat))};
                    const CubePoint p = CubeLookup(WorldToCube(world));
                    // faceOrder is its own inverse: face k is held by picture faceOrder[k].
                    const Bitmap& face = *faces[static_cast<std::size_t>(faceOrder[p.face])].bitmap;
                    AddSample(face, p.s, p.t, sum);
                }
            }
            for (int c = 0; c < 3; ++c) {
                row[3 * x + c] =
                    static_cast<std::uint8_t>(std::clamp(sum[c] / 4 + 0.5, 0.0, 255.0));
            }
        }
    });
    return out;
}

} // namespace vrltool
