// A 360-degree photo written as a container of the six faces the viewer shows it with: the one
// road of the window's "Сохранить как..." and of `vrlpano-tool from-equirect`, which write the
// same bytes of the same photo and face edge.
#pragma once

#include "data/PanoramaSource.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

struct PhotoContainerOptions {
    std::uint32_t edge = 0; // of the faces
    int quality = 90;       // of their JPEGs, 1..100
    // False: a photo its decoder finds damaged is not written (the result's damage says why).
    bool writeDamaged = true;
    // Called in the handler of what making a face threw (resampling it or encoding it), to throw
    // what the caller reports instead; without it, that is thrown as it is.
    std::function<void(const std::exception&)> faceFailed;
};

struct PhotoContainerResult {
    std::string error;  // the photo's pixels cannot be decoded, in the decoder's words
    std::string damage; // what the decoder found damaged in them (DecodeResult::damage)
    bool written = false;
};

// Writes `out` whole or not at all: a container of the faces of edge options.edge that `photo`
// (a source read whole that is a sphere) is shown with, in container order, each a JPEG of
// options.quality. Its pixels are decoded once, reduced as far as the faces allow (DecodePhoto),
// and its bytes let go; then a face at a time is resampled (on every core), encoded, set aside on
// disk beside `out` and let go: besides the pixels only one face's texels (768 MiB at the largest
// edge) and its JPEG are ever held, however large the six JPEGs come out (1.7 GiB from a photo of
// noise at the largest edge and quality 100, converted within 1.8 GiB in all). Throws
// std::system_error when `out` or the faces set aside cannot be written.
PhotoContainerResult WritePhotoContainer(PanoramaSource photo, const std::filesystem::path& out,
                                         const PhotoContainerOptions& options);
