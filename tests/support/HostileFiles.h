// The set of hostile files the memory budget is held against: a few kilobytes each, whose
// headers, metadata or container declare more than memory holds. The tests run every road on
// them; bench/make_hostile writes them out for the timings of bench/RESULTS.md.
#pragma once

#include "data/Bitmap.h"
#include "data/ImageEncoder.h"
#include "data/PanoContainer.h"
#include "tests/support/HostilePictures.h"
#include "tests/support/PhotoFixtures.h"

#include <string>
#include <utility>
#include <vector>

namespace hostile {

struct HostileFile {
    std::string what;
    std::string file; // a name of its own; the extension tells a photo from a container
    Bytes bytes;
    std::string refusal; // in the one line of the refusal; empty: shown
    // Refused only once its pixels are decoded, so headers and metadata let it pass.
    bool refusedWhenDecoded = false;
};

inline std::vector<HostileFile> HostileFiles() {
    Bitmap dark(64, 32);
    const Bytes sphere = EncodeJpeg(dark, 90);
    const auto withPano = [&](std::vector<std::pair<std::string, std::string>> gpano) {
        gpano.insert(gpano.begin(), {{"ProjectionType", "equirectangular"},
                                     {"CroppedAreaImageWidthPixels", "64"},
                                     {"CroppedAreaImageHeightPixels", "32"}});
        return testsupport::WithMetadata(sphere, {gpano, {}, 0});
    };
    // As many bytes as a picture of that size could be coded in, most of them after its end.
    Bytes padded = DeclaredJpeg(65500, 32750);
    padded.resize(4 << 20);
    Bytes paddedFace = DeclaredJpeg(16384, 16384);
    paddedFace.resize(1 << 19);
    const auto container = [](const Bytes& face) {
        return BuildContainer(std::vector<Bytes>(6, face));
    };
    const std::string wholeLimit = "more pixels than such a picture may have (67108864)";
    const std::string photoLimit =
        "more pixels than a photo that is not a JPEG may have (134217728)";
    return {
        {"PNG of two gigapixels", "png-65536x32768.png", DeclaredPng(65536, 32768),
         "65536 x 32768 png photo has " + photoLimit},
        {"PNG whose text chunk claims 1.5 GB", "png-text-1.5gb.png",
         DeclaredPng(64, 32, 1'500'000'000), "metadata cannot be read"},
        {"PNG of 16384 x 8192 holding one row", "png-16384x8192-one-row.png",
         DeclaredPng(16384, 8192), "cannot be decoded", true},
        {"interlaced PNG of 16384 x 8192", "png-interlaced-16384x8192.png",
         DeclaredInterlacedPng(16384, 8192),
         "16384 x 8192 png is decoded whole and has " + wholeLimit},
        {"JPEG of 65500 x 32750 in 631 bytes", "jpeg-65500x32750.jpg", DeclaredJpeg(65500, 32750),
         "65500 x 32750 jpeg in 631 bytes: too few for its picture"},
        {"JPEG of 65500 x 32750 padded to 4 MiB", "jpeg-65500x32750-padded.jpg", padded, ""},
        {"progressive JPEG of 65500 x 32750", "jpeg-progressive-65500x32750.jpg",
         DeclaredJpeg(65500, 32750, true),
         "65500 x 32750 progressive jpeg is held whole while decoded and has more pixels than "
         "such a picture may have (134217728)"},
        {"TIFF of 60000 x 30000", "tiff-60000x30000.tif", DeclaredTiff(60000, 30000),
         "60000 x 30000 tiff photo has " + photoLimit},
        {"WebP of 16384 x 8192", "webp-16384x8192.webp", DeclaredWebp(16384, 8192),
         "cannot be decoded", true},
        {"GPano full width of a billion", "gpano-billion.jpg",
         withPano({{"FullPanoWidthPixels", "1000000000"},
                   {"FullPanoHeightPixels", "500000000"},
                   {"CroppedAreaLeftPixels", "0"},
                   {"CroppedAreaTopPixels", "249999984"}}),
         ""},
        {"GPano crop far outside", "gpano-crop-outside.jpg",
         withPano({{"FullPanoWidthPixels", "128"},
                   {"FullPanoHeightPixels", "64"},
                   {"CroppedAreaLeftPixels", "1000000000000"},
                   {"CroppedAreaTopPixels", "0"}}),
         "panorama crop CroppedAreaLeftPixels 1e+12 out of range"},
        {"container of JPEG faces declaring 16384", "jpeg-faces-16384.vrlpano",
         container(DeclaredJpeg(16384, 16384)), "picture 0: 16384 x 16384 jpeg in 631 bytes"},
        {"container of JPEG faces declaring 16384, padded", "jpeg-faces-16384-padded.vrlpano",
         container(paddedFace), ""},
        {"container of interlaced PNG faces declaring 16384", "png-faces-16384.vrlpano",
         container(DeclaredInterlacedPng(16384, 16384)),
         "picture 0: 16384 x 16384 png is decoded whole and has " + wholeLimit},
    };
}

} // namespace hostile
