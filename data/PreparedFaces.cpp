#include "data/PreparedFaces.h"

#include "data/BoxMeans.h"
#include "data/Equirect.h"
#include "data/FaceRules.h"
#include "data/picture/PictureDecoder.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

struct PreparedFaces::Photo {
    std::span<const std::uint8_t> bytes;
    PictureHeader header;
    PhotoSphere sphere;
    std::once_flag decodeOnce;
    DecodeResult decoded;
    // Lowered by each DecodeFace call that gets its pixels, not by DecodeFaceBitmap. It counts
    // calls, so a face asked for twice counts as two.
    std::atomic<int> facesLeft{kCubeFaceCount};
};

namespace {

// Sizes from the headers, before any picture is decoded; `headers` receives them. `edge` becomes
// picture 0's edge when its header tells it (0 otherwise); `unsized` is set when some picture
// tells its size only once decoded. Empty when every size told keeps to the face rules.
std::string CheckHeaderSizes(std::span<const std::span<const std::uint8_t>> pictures,
                             std::uint32_t maxEdge, std::vector<PictureHeader>& headers,
                             std::uint32_t& edge, bool& unsized) {
    edge = 0;
    unsized = false;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        ProbeResult probe = ProbePicture(pictures[i]);
        if (!probe.ok()) {
            return PictureError(i, probe.error);
        }
        headers.push_back(std::move(probe.header));
        const PictureHeader& header = headers.back();
        const std::uint32_t w = header.width, h = header.height;
        if (w == 0 && h == 0) {
            unsized = true; // the format tells its size only when decoded; checked then
            continue;
        }
        if (std::string e = FaceEdgeError(w, h, maxEdge); !e.empty()) {
            return PictureError(i, e);
        }
        if (i == 0) {
            edge = w;
        }
        if (std::string e = FaceShapeError(i, w, h, edge); !e.empty()) {
            return PictureError(i, e);
        }
        if (const PictureRefusal r = DecodeLimitError(header, pictures[i].size()); r.refused()) {
            return PictureError(i, r.error);
        }
    }
    return {};
}

// What a container's faces of `edge` are divided by so that their texture keeps to the budget:
// a power of two, which every decoder that reduces while decoding offers.
std::uint32_t TextureReduction(std::uint32_t edge) {
    std::uint32_t reduction = 1;
    // Rounds up as Reduced does, so the size tested is the one used. An edge of 8192 needs about 2
    // GiB and 4096 about 512 MiB, so the reduction is 2.
    while (CubeTextureBytes((edge + reduction - 1) / reduction) > kTextureBudget) {
        reduction *= 2;
    }
    return reduction;
}

// Rounds up, computing in 64 bits so the product cannot overflow: 1001 at 3/8 is 375.375 and
// becomes 376.
std::uint32_t Reduced(std::uint32_t edge, DecodeScale s) {
    return static_cast<std::uint32_t>((std::uint64_t{edge} * static_cast<std::uint64_t>(s.num) +
                                       static_cast<std::uint64_t>(s.denom) - 1) /
                                      static_cast<std::uint64_t>(s.denom));
}

} // namespace

// Defined here because deleting the Photo needs its complete type, which this file alone has.
PreparedFaces::~PreparedFaces() = default;

// Null for a container. Otherwise the pointer is good for as long as this object lives.
const PhotoSphere* PreparedFaces::Sphere() const {
    return photo ? &photo->sphere : nullptr;
}

std::unique_ptr<PreparedFaces>
PreparedFaces::PhotoFaces(std::span<const std::uint8_t> bytes, const PictureHeader& header,
                          const PhotoSphere& sphere, std::uint32_t maxEdge, std::uint32_t edge) {
    std::unique_ptr<PreparedFaces> faces(new PreparedFaces);
    faces->maxEdge = maxEdge;
    faces->edge = edge;
    faces->storedEdge = edge;
    faces->order = faceOrder;
    faces->photo = std::make_unique<Photo>();
    faces->photo->bytes = bytes;
    faces->photo->header = header;
    faces->photo->sphere = sphere;
    return faces;
}

std::unique_ptr<PreparedFaces> PreparedFaces::Preview() const {
    // A JPEG is reduced while decoding by reading fewer coefficients a block, which saves most
    // of the work; the other decoders that reduce read every pixel however far they reduce, so
    // their preview would cost their whole decode again.
    if (!photo || photo->header.format != PictureFormat::Jpeg || edge <= 2 * kPreviewFaceEdge) {
        return nullptr;
    }
    return PhotoFaces(photo->bytes, photo->header, photo->sphere, maxEdge, kPreviewFaceEdge);
}

std::string PreparedFaces::DecodePhotoPixels() {
    std::string error;
    // Does the costly shared decode ahead of the first face. For a container there is nothing to
    // share, and the result is empty.
    if (photo) {
        PhotoPixels(edge, error);
    }
    return error;
}

const Bitmap* PreparedFaces::PhotoPixels(std::uint32_t forEdge, std::string& error) {
    std::call_once(photo->decodeOnce, [&] {
        photo->decoded = DecodePhoto(photo->bytes, photo->header, photo->sphere, forEdge);
    });
    if (!photo->decoded.ok()) {
        error = "photo: " + photo->decoded.error;
        return nullptr;
    }
    return photo->decoded.bitmap.get();
}

PrepareResult PrepareFaces(const PanoramaSource& source, std::uint32_t maxEdge) {
    PrepareResult r;
    if (source.error) {
        r.error = source.error;
        return r;
    }
    if (source.sphere) {
        r.faces = PreparedFaces::PhotoFaces(source.bytes, source.picture.header, *source.sphere,
                                            maxEdge, PhotoFaceEdge(*source.sphere, maxEdge));
        return r;
    }
    const auto fail = [&](std::string message) {
        r.error = ContainerError{ContainerStage::Picture, std::move(message)};
        return std::move(r);
    };
    const std::vector<std::span<const std::uint8_t>>& pictures = source.container.images;
    std::unique_ptr<PreparedFaces> faces(new PreparedFaces);
    faces->maxEdge = maxEdge;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const int face = faceOrder[i];
        faces->order[i] = face;
        faces->faces[static_cast<std::size_t>(face)] = {i, pictures[i], {}, nullptr};
    }
    bool unsized = false;
    std::vector<PictureHeader> headers;
    if (std::string e = CheckHeaderSizes(pictures, maxEdge, headers, faces->edge, unsized);
        !e.empty()) {
        return fail(std::move(e));
    }
    for (PreparedFaces::Face& face : faces->faces) {
        face.header = headers[face.picture];
    }
    if (unsized) {
        // Without every size up front no texture can be made before decoding: such a source is
        // decoded whole here, on every core.
        std::vector<DecodeResult> decoded = DecodePictures(pictures, headers, maxEdge);
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            if (!decoded[i].ok()) {
                return fail(PictureError(i, decoded[i].error));
            }
            const Bitmap& b = *decoded[i].bitmap;
            if (std::string e = FaceEdgeError(b.width, b.height, maxEdge); !e.empty()) {
                return fail(PictureError(i, e));
            }
            if (std::string e = FaceShapeError(i, b.width, b.height, decoded[0].bitmap->width);
                !e.empty()) {
                return fail(PictureError(i, e));
            }
        }
        faces->edge = decoded[0].bitmap->width;
        for (PreparedFaces::Face& face : faces->faces) {
            face.decoded = std::move(decoded[face.picture].bitmap);
            if (const std::string& damage = decoded[face.picture].damage; !damage.empty()) {
                face.damage = PictureError(face.picture, damage);
            }
        }
    }
    faces->storedEdge = faces->edge;
    faces->reduction = TextureReduction(faces->edge);
    faces->edge = Reduced(faces->edge, {1, static_cast<int>(faces->reduction)});
    r.faces = std::move(faces);
    return r;
}

std::string PreparedFaces::DecodedOtherSize(std::size_t picture, std::uint32_t w,
                                            std::uint32_t h) const {
    // Prefers the message of the face rules. A size that breaks none of them is still wrong for
    // differing from the header, and is reported as that.
    const std::string e = FaceShapeError(picture, w, h, storedEdge);
    return PictureError(picture, !e.empty()
                                     ? e
                                     : "decoded as " + SizeText(w, h) + ", its header says " +
                                           SizeText(storedEdge, storedEdge));
}

std::string PreparedFaces::DecodeFace(int face, std::uint8_t* rows, std::size_t pitch) {
    if (photo) {
        std::string error;
        const Bitmap* pixels = PhotoPixels(edge, error);
        if (pixels == nullptr) {
            return error;
        }
        EquirectFaceInto(PhotoSource(photo->sphere, *pixels), face, edge, rows, pitch);
        if (--photo->facesLeft == 0) {
            photo->decoded.bitmap.reset(); // every face is made: the pixels are not needed again
        }
        return {};
    }
    Face& f = faces[static_cast<std::size_t>(face)];
    if (f.decoded || reduction > 1) {
        const DecodeResult r = DecodeFaceBitmap(face);
        if (!r.ok()) {
            return r.error;
        }
        CopyToBgrx(*r.bitmap, rows, pitch);
        return {};
    }
    const DecodeIntoResult r = DecodePictureInto(f.encoded, f.header, maxEdge, edge, rows, pitch);
    if (!r.error.empty()) {
        return PictureError(f.picture, r.error);
    }
    // Not written: the header told a size the data did not keep to.
    if (!r.written) {
        return DecodedOtherSize(f.picture, r.width, r.height);
    }
    if (!r.damage.empty()) {
        f.damage = PictureError(f.picture, r.damage);
    }
    return {};
}

DecodeResult PreparedFaces::DecodeFaceBitmap(int face, std::uint32_t previewEdge) {
    if (photo) {
        const std::uint32_t e = previewEdge != 0 ? std::min(previewEdge, edge) : edge;
        std::string error;
        const Bitmap* pixels = PhotoPixels(e, error);
        if (pixels == nullptr) {
            return {nullptr, error};
        }
        return {
            std::make_unique<Bitmap>(EquirectFace(PhotoSource(photo->sphere, *pixels), face, e)),
            {},
            photo->decoded.damage};
    }
    Face& f = faces[static_cast<std::size_t>(face)];
    DecodeResult r;
    DecodeScale scale;
    if (f.decoded) {
        r.bitmap = std::move(f.decoded);
    } else {
        // The reduction to Edge() where the format makes it while decoding, or for a preview the
        // smallest one offered that keeps previewEdge.
        const std::vector<DecodeScale>& offered = f.header.scales;
        for (const DecodeScale& s : offered) {
            if (s.num == 1 && s.denom == static_cast<int>(reduction)) {
                scale = s;
            }
        }
        for (const DecodeScale& s : offered) {
            if (previewEdge != 0 && Reduced(storedEdge, s) >= previewEdge &&
                Reduced(storedEdge, s) < Reduced(storedEdge, scale)) {
                scale = s;
            }
        }
        r = DecodePicture(f.encoded, f.header, maxEdge, scale);
        if (!r.ok()) {
            return {nullptr, PictureError(f.picture, r.error)};
        }
        if (!r.damage.empty()) {
            f.damage = PictureError(f.picture, r.damage);
        }
    }
    r.damage = f.damage;
    const Bitmap& b = *r.bitmap;
    if (b.width != b.height || (b.width != storedEdge && b.width != Reduced(storedEdge, scale))) {
        return {nullptr, DecodedOtherSize(f.picture, b.width, b.height)};
    }
    if (b.width > edge) {
        // Decoded whole: reduced now, one face at a time.
        r.bitmap = std::make_unique<Bitmap>(BoxMeans(b, reduction));
    }
    return r;
}

std::string PreparedFaces::Damage() const {
    if (photo) {
        return photo->decoded.damage;
    }
    for (const int face : order) {
        if (const std::string& damage = faces[static_cast<std::size_t>(face)].damage;
            !damage.empty()) {
            return damage;
        }
    }
    return {};
}
