#include "data/PhotoContainer.h"

#include "data/Equirect.h"
#include "data/ImageEncoder.h"
#include "platform/AtomicFile.h"
#include "platform/ScratchFile.h"

#include <vector>

PhotoContainerResult WritePhotoContainer(PanoramaSource photo, const std::filesystem::path& out,
                                         const PhotoContainerOptions& options) {
    PhotoContainerResult r;
    DecodeResult pixels =
        DecodePhoto(photo.bytes, photo.picture.header, *photo.sphere, options.edge);
    r.error = std::move(pixels.error);
    r.damage = std::move(pixels.damage);
    if (!pixels.ok() || (!r.damage.empty() && !options.writeDamaged)) {
        return r;
    }
    std::vector<std::uint8_t>().swap(photo.owned);
    photo.bytes = {};
    const EquirectSource source = PhotoSource(*photo.sphere, *pixels.bitmap);
    platform::ScratchFile pictures(out.parent_path());
    std::vector<std::uint64_t> sizes;
    for (const int face : faceOrder) {
        std::vector<std::uint8_t> jpeg;
        try {
            jpeg = EncodeJpeg(EquirectFace(source, face, options.edge), options.quality);
        } catch (const std::exception& e) {
            if (options.faceFailed) {
                options.faceFailed(e);
            }
            throw;
        }
        pictures.Append(jpeg);
        sizes.push_back(jpeg.size());
    }
    pixels.bitmap.reset();
    platform::AtomicFile file(out);
    file.Write(ContainerHeader(sizes));
    pictures.ReadBack([&](std::span<const std::uint8_t> chunk) { file.Write(chunk); });
    file.Commit();
    r.written = true;
    return r;
}
