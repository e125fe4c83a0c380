#include "data/PhotoSphere.h"

#include "data/FaceRules.h"
#include "data/picture/PictureDecoder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string_view>

const std::string kDamagedPhoto = "Данные снимка повреждены.";

namespace {

// A metadata value as written ("-5", "12.5").
std::string Decimal(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string Size(double w, double h) {
    return SizeText(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
}

// A size as the user's text words it: "800 × 600".
std::string UserSize(double w, double h) {
    return std::to_string(static_cast<std::uint64_t>(w)) + " × " +
           std::to_string(static_cast<std::uint64_t>(h));
}

SphereDecision Refused(std::string refusal, std::string reason) {
    return {std::nullopt, std::move(refusal), std::move(reason)};
}

std::string TooLargePhoto(std::uint32_t w, std::uint32_t h) {
    return "Снимок " + UserSize(w, h) + " слишком велик.";
}

const std::string kBrokenCrop = "Область кадра в метаданных панорамы неполна или неверна.";

bool IsEquirectangular(const std::string& projection) {
    constexpr std::string_view name = "equirectangular";
    return projection.size() == name.size() &&
           std::equal(projection.begin(), projection.end(), name.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

bool IsCropField(const GPanoNumberField& f) {
    return f.kind == GPanoNumberField::Kind::Crop;
}

// Nothing when the crop is complete and places the picture; `s` then holds the placement.
std::optional<SphereDecision> PlaceCrop(const PanoMetadata& pano, PhotoSphere& s) {
    for (const GPanoNumberField& f : kGPanoNumberFields) {
        if (!IsCropField(f)) {
            continue;
        }
        const std::optional<double>& v = pano.*f.value;
        if (!v) {
            return Refused(std::string("panorama crop without ") + f.name, kBrokenCrop);
        }
        if (!GPanoValue(f, *v)) {
            return Refused(std::string("panorama crop ") + f.name + " " + Decimal(*v) +
                               " out of range",
                           kBrokenCrop);
        }
    }
    if (!pano.projectionType) {
        return Refused("panorama crop without ProjectionType", kBrokenCrop);
    }
    const double fullW = *pano.fullPanoWidthPixels, fullH = *pano.fullPanoHeightPixels;
    const double cropW = *pano.croppedAreaImageWidthPixels;
    const double cropH = *pano.croppedAreaImageHeightPixels;
    const double left = *pano.croppedAreaLeftPixels, top = *pano.croppedAreaTopPixels;
    if (!LengthsAgree(fullW, 2 * fullH)) {
        return Refused("full panorama " + Size(fullW, fullH) + ", not 2:1",
                       "Полная панорама в метаданных — " + UserSize(fullW, fullH) + ", не 2:1.");
    }
    if (cropW > fullW || left >= fullW || top + cropH > fullH) {
        return Refused("panorama crop " + Size(cropW, cropH) + " at " + Decimal(left) + ", " +
                           Decimal(top) + " lies outside the full panorama " + Size(fullW, fullH),
                       "Область кадра в метаданных лежит за пределами полной панорамы.");
    }
    const double scaleX = s.width / cropW, scaleY = s.height / cropH;
    if (!LengthsAgree(s.height, cropH * scaleX)) {
        return Refused("panorama crop " + Size(cropW, cropH) + " does not fit the picture's " +
                           Size(s.width, s.height),
                       "Область кадра в метаданных (" + UserSize(cropW, cropH) +
                           ") не подходит к снимку " + UserSize(s.width, s.height) + ".");
    }
    s.placement.fullWidth = fullW * scaleX;
    s.placement.fullHeight = fullH * scaleY;
    s.placement.left = left * scaleX;
    s.placement.top = top * scaleY;
    s.cropped = cropW < fullW || cropH < fullH;
    return std::nullopt;
}

bool HasCropField(const PanoMetadata& pano) {
    return std::any_of(
        std::begin(kGPanoNumberFields), std::end(kGPanoNumberFields),
        [&](const GPanoNumberField& f) { return IsCropField(f) && (pano.*f.value).has_value(); });
}

// Degrees into (-180, 180].
double Wrapped(double degrees) {
    double d = std::fmod(degrees, 360.0);
    if (d <= -180) {
        d += 360;
    } else if (d > 180) {
        d -= 360;
    }
    return d;
}

// Compass angles (clockwise seen from above, pitch up) to the camera's (heading anticlockwise
// from the photo's centre, tilt positive down).
PhotoView StartView(const PanoMetadata& pano) {
    PhotoView view;
    if (pano.initialViewHeadingDegrees) {
        view.heading = static_cast<float>(
            Wrapped(-(*pano.initialViewHeadingDegrees - pano.poseHeadingDegrees.value_or(0))));
    }
    if (pano.initialViewPitchDegrees) {
        view.tilt = static_cast<float>(-std::clamp(*pano.initialViewPitchDegrees, -90.0, 90.0));
    }
    if (pano.initialHorizontalFOVDegrees && *pano.initialHorizontalFOVDegrees > 0) {
        view.horizontalFov = pano.initialHorizontalFOVDegrees;
    }
    return view;
}

} // namespace

bool LengthsAgree(double a, double b) {
    return std::fabs(a - b) <= std::max(2.0, std::max(a, b) / 100);
}

CompassView ToCompassView(double heading, double tilt, double poseHeading) {
    const double compass = std::fmod(poseHeading - heading, 360.0);
    return {compass < 0 ? compass + 360 : compass, -tilt};
}

SphereDecision DecideSphere(std::uint32_t storedWidth, std::uint32_t storedHeight,
                            const PhotoMetadata& metadata) {
    if (!metadata.error.empty()) {
        return Refused(metadata.error, "Метаданные снимка повреждены.");
    }
    PhotoSphere s;
    s.orientation = metadata.orientation;
    // Orientations 5 to 8 turn the picture a quarter: its rows are the stored columns.
    const bool quarter = s.orientation >= 5;
    s.width = quarter ? storedHeight : storedWidth;
    s.height = quarter ? storedWidth : storedHeight;
    if (s.width == 0 || s.height == 0) {
        return Refused(EmptyPictureError(s.width, s.height), kDamagedPhoto);
    }
    const PanoMetadata& pano = metadata.pano;
    s.panoMetadata = pano.present;
    s.projectionNamed = pano.projectionType.has_value();
    s.poseHeading = pano.poseHeadingDegrees;
    s.ignoredMetadata = metadata.ignored;
    s.pano = pano;
    if (pano.projectionType && !IsEquirectangular(*pano.projectionType)) {
        return Refused("panorama projection \"" + *pano.projectionType + "\", not equirectangular",
                       "Снимок в проекции «" + *pano.projectionType +
                           "», а не в равнопромежуточной.");
    }
    if (HasCropField(pano)) {
        if (std::optional<SphereDecision> refused = PlaceCrop(pano, s)) {
            return std::move(*refused);
        }
    } else if (LengthsAgree(s.width, 2.0 * s.height)) {
        s.placement.fullWidth = s.width;
        s.placement.fullHeight = s.height;
    } else {
        const std::string size = Size(s.width, s.height), userSize = UserSize(s.width, s.height);
        return pano.present
                   ? Refused(size + ", not 2:1, and its panorama metadata has no crop",
                             "Снимок " + userSize +
                                 " — не 2:1, а в метаданных панорамы нет области кадра.")
                   : Refused(size + ", not 2:1, and no panorama metadata",
                             "Снимок " + userSize + " — не 2:1 и без метаданных панорамы.");
    }
    s.placement.pitch = std::clamp(pano.posePitchDegrees.value_or(0), -90.0, 90.0);
    s.placement.roll = pano.poseRollDegrees.value_or(0);
    s.view = StartView(pano);
    return {s, {}, {}};
}

SphereDecision ProbePhoto(std::span<const std::uint8_t> picture, const ProbeResult& probe,
                          std::uint64_t fileBytes) {
    if (!probe.ok()) {
        return Refused(probe.error, probe.fault == PictureFault::UnknownFormat
                                        ? "Формат снимка не поддерживается."
                                        : kDamagedPhoto);
    }
    const PictureHeader& header = probe.header;
    const std::uint32_t w = header.width, h = header.height;
    // Refused before a pixel is decoded, whatever the file's few bytes claim.
    if (header.format != PictureFormat::Jpeg && std::uint64_t{w} * h > kLargestNonJpegPhotoPixels) {
        return Refused(SizeText(w, h) + " " + FormatName(header.format) +
                           " photo has more pixels than a photo that is not a JPEG may have (" +
                           std::to_string(kLargestNonJpegPhotoPixels) + ")",
                       TooLargePhoto(w, h));
    }
    if (PictureRefusal r = DecodeLimitError(header, fileBytes); r.refused()) {
        return Refused(std::move(r.error),
                       r.fault == PictureFault::TooLarge ? TooLargePhoto(w, h) : kDamagedPhoto);
    }
    return DecideSphere(w, h, ReadPhotoMetadata(picture));
}

std::uint32_t PhotoFaceEdge(const PhotoSphere& sphere, std::uint32_t maxCubeEdge,
                            std::uint64_t budget) {
    std::uint32_t largest = std::max<std::uint32_t>(16, maxCubeEdge / 16 * 16);
    while (largest > 16 && CubeTextureBytes(largest) > budget) {
        largest -= 16;
    }
    const double width = std::min<double>(std::round(sphere.placement.fullWidth), UINT32_MAX);
    return DefaultFaceEdge(static_cast<std::uint32_t>(width), largest);
}

std::uint64_t DecodedPhotoPixels(const PhotoSphere& sphere, DecodeScale scale) {
    const auto side = [&](std::uint32_t length) {
        return (std::uint64_t{length} * static_cast<std::uint64_t>(scale.num) +
                static_cast<std::uint64_t>(scale.denom) - 1) /
               static_cast<std::uint64_t>(scale.denom);
    };
    return side(sphere.width) * side(sphere.height);
}

DecodeScale PhotoWidthScale(const PhotoSphere& sphere, double fullWidth,
                            std::span<const DecodeScale> offered) {
    const double needed = fullWidth / sphere.placement.fullWidth;
    const auto factor = [](DecodeScale s) { return static_cast<double>(s.num) / s.denom; };
    const auto fits = [&](DecodeScale s) {
        return DecodedPhotoPixels(sphere, s) <= kLargestDecodedPhotoPixels;
    };
    // The smallest that keeps the detail, else the largest that fits, else the smallest.
    std::optional<DecodeScale> keeping, fitting, smallest;
    for (const DecodeScale& s : offered) {
        if (fits(s) && factor(s) >= needed && (!keeping || factor(s) < factor(*keeping))) {
            keeping = s;
        }
        if (fits(s) && (!fitting || factor(s) > factor(*fitting))) {
            fitting = s;
        }
        if (!smallest || factor(s) < factor(*smallest)) {
            smallest = s;
        }
    }
    return keeping ? *keeping : fitting ? *fitting : smallest.value_or(DecodeScale{});
}

DecodeScale PhotoDecodeScale(const PhotoSphere& sphere, std::uint32_t edge,
                             std::span<const DecodeScale> offered) {
    return PhotoWidthScale(sphere, std::numbers::pi * edge, offered);
}

DecodeResult DecodePhoto(std::span<const std::uint8_t> picture, const PictureHeader& header,
                         DecodeScale scale) {
    if (std::string e = FaceEdgeError(header.width, header.height, kLargestPhotoEdge); !e.empty()) {
        return {nullptr, e};
    }
    return DecodePicture(picture, header, kLargestPhotoEdge, scale);
}

DecodeResult DecodePhoto(std::span<const std::uint8_t> picture, const PictureHeader& header,
                         const PhotoSphere& sphere, std::uint32_t edge) {
    return DecodePhoto(picture, header, PhotoDecodeScale(sphere, edge, header.scales));
}

EquirectSource PhotoSource(const PhotoSphere& sphere, const Bitmap& decoded) {
    const bool quarter = sphere.orientation >= 5;
    const double width = quarter ? decoded.height : decoded.width;
    const double height = quarter ? decoded.width : decoded.height;
    const double sx = width / sphere.width, sy = height / sphere.height;
    EquirectSource s;
    s.pixels = &decoded;
    s.orientation = sphere.orientation;
    s.placement = sphere.placement;
    s.placement.fullWidth *= sx;
    s.placement.fullHeight *= sy;
    s.placement.left *= sx;
    s.placement.top *= sy;
    return s;
}
