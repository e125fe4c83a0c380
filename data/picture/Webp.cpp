#include "data/picture/Webp.h"

#include "data/picture/Qt.h"

#include <webp/decode.h>

ProbeResult ProbeWebp(std::span<const std::uint8_t> picture) {
    ProbeResult r = ProbeWithQt(picture, PictureFormat::Webp);
    if (r.ok()) {
        r.header.scales = WholeFactorScales();
    }
    return r;
}

std::optional<DecodeResult> DecodeWebp(std::span<const std::uint8_t> p, const PictureHeader&,
                                       std::uint32_t maxEdge, DecodeScale scale) {
    if (scale.num != 1) {
        return std::nullopt;
    }
    const auto factor = static_cast<std::uint32_t>(scale.denom);
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) {
        return DecodeResult{nullptr, "cannot start the WebP decoder"};
    }
    // libwebp's own features, which the decode is configured from and which alone tell an
    // animation.
    if (WebPGetFeatures(p.data(), p.size(), &config.input) != VP8_STATUS_OK) {
        return DecodeResult{nullptr, "cannot be decoded (no WebP header)"};
    }
    const auto w = static_cast<std::uint32_t>(config.input.width);
    const auto h = static_cast<std::uint32_t>(config.input.height);
    if (std::string e = DecodeEdgeError(w, h, maxEdge); !e.empty()) {
        return DecodeResult{nullptr, e};
    }
    if (config.input.has_animation != 0) {
        return std::nullopt;
    }
    std::unique_ptr<Bitmap> bmp =
        NewDecodedBitmap((w + factor - 1) / factor, (h + factor - 1) / factor);
    config.options.use_scaling = factor > 1 ? 1 : 0;
    config.options.scaled_width = static_cast<int>(bmp->width);
    config.options.scaled_height = static_cast<int>(bmp->height);
    // Alpha is dropped with the colour kept as stored, as a whole decode gives it.
    config.output.colorspace = MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = bmp->pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(bmp->stride);
    config.output.u.RGBA.size = bmp->pixels.size();
    const VP8StatusCode status = WebPDecode(p.data(), p.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        return DecodeResult{nullptr, "cannot be decoded (WebP status " +
                                         std::to_string(static_cast<int>(status)) + ")"};
    }
    return DecodeResult{std::move(bmp), {}};
}
