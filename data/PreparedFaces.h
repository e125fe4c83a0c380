// The road a panorama takes through data/ from its source (PanoramaSource.h, where it was told to
// be a photo or a container and read as such): a container's pictures are checked against the
// face rules from their headers, a photo's faces are sized, then each cube face is decoded on its
// own, straight into memory the caller provides (the texture's, for the viewer), so that the
// decoded faces never exist whole beside it. Which picture becomes which face is settled here,
// once.
#pragma once

#include "data/Bitmap.h"
#include "data/FaceRules.h"
#include "data/PanoContainer.h"
#include "data/PanoramaSource.h"
#include "data/PhotoSphere.h"
#include "data/picture/Picture.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

inline constexpr int kCubeFaceCount = 6;

class PreparedFaces;

struct PrepareResult {
    std::unique_ptr<PreparedFaces> faces;
    std::optional<ContainerError> error; // its message names the picture at fault, if one is
    bool ok() const { return !error; }
};

// The faces of a source read whole (SourceRead::Whole), whose bytes must outlive them; a source
// that cannot be shown gives its own error. Every size a container's picture header tells is
// checked before any pixel is decoded; a container holding a picture whose header does not tell
// its size is decoded whole here instead, and checked then. A photo's faces get the edge
// PhotoFaceEdge gives within maxEdge, and its pixels are decoded once, for the first face asked
// for, and let go with the last.
PrepareResult PrepareFaces(const PanoramaSource& source, std::uint32_t maxEdge);

// The six faces of a source that passed its checks, each still to be decoded.
class PreparedFaces {
  public:
    ~PreparedFaces();
    // A photo's sphere (where it lies, the view it opens at); nullptr for a container.
    const PhotoSphere* Sphere() const;
    // For a JPEG photo whose faces are more than twice kPreviewFaceEdge across: the same photo
    // as faces kPreviewFaceEdge across, decoded at the decoder's reduction for them, which shows
    // in a fraction of the time its own faces take. nullptr for anything else. The preview
    // borrows the same bytes.
    std::unique_ptr<PreparedFaces> Preview() const;
    // The edge the faces are decoded to: a container's own, reduced when the six faces would
    // take more than kTextureBudget as a mip-mapped texture; a photo's from PhotoFaceEdge.
    std::uint32_t Edge() const { return edge; }
    // A container's face edge as its pictures store it (Edge() for a photo): what the face
    // limit of the device applies to.
    std::uint32_t StoredEdge() const { return storedEdge; }
    // The cube faces in the order to decode them: the container's own, so that of two pictures
    // that cannot be decoded the first is the one reported.
    const std::array<int, kCubeFaceCount>& DecodeOrder() const { return order; }
    // Writes cube face `face` (+X, -X, +Y, -Y, +Z, -Z) as Edge() rows of 32-bit pixels (blue,
    // green, red, 255), `pitch` bytes apart. Empty when written, else what is wrong with its
    // picture ("picture 2: ..."). Each face once; different faces may be decoded on different
    // threads at once.
    std::string DecodeFace(int face, std::uint8_t* rows, std::size_t pitch);
    // Decodes a photo's pixels now, which the first DecodeFace would do (a call meanwhile waits
    // for them). Empty when decoded, else what DecodeFace will report. Nothing for a container,
    // whose faces are pictures of their own.
    std::string DecodePhotoPixels();
    // Face `face` as a 24-bit bitmap instead: Edge() across, or for a preview at least
    // previewEdge pixels across, at the smallest of the decoder's reductions that keeps that many
    // (a format decoded whole comes Edge() across). The error names the picture as DecodeFace
    // does. Each face once.
    DecodeResult DecodeFaceBitmap(int face, std::uint32_t previewEdge = 0);
    // What the decoders found damaged in the faces decoded so far, each shown as far as it
    // decodes: the first picture in decode order ("picture 2: damaged (...)"), or the photo
    // ("damaged (...)"); empty when they decoded whole. For once every face is decoded: a face
    // decoding on another thread meanwhile may not have told yet.
    std::string Damage() const;

  private:
    friend PrepareResult PrepareFaces(const PanoramaSource& source, std::uint32_t maxEdge);
    PreparedFaces() = default;
    // The faces of edge `edge` of a photo that is a sphere, still to be decoded.
    static std::unique_ptr<PreparedFaces> PhotoFaces(std::span<const std::uint8_t> bytes,
                                                     const PictureHeader& header,
                                                     const PhotoSphere& sphere,
                                                     std::uint32_t maxEdge, std::uint32_t edge);
    // The photo's pixels, decoded for faces of `forEdge` by the first caller; nullptr and the
    // reason when they cannot be decoded.
    const Bitmap* PhotoPixels(std::uint32_t forEdge, std::string& error);

    // What a picture's data turned out to hold when its header told another size.
    std::string DecodedOtherSize(std::size_t picture, std::uint32_t w, std::uint32_t h) const;

    struct Face {
        std::size_t picture = 0; // its position in the source, which reports name
        std::span<const std::uint8_t> encoded;
        PictureHeader header; // as its picture's probe told it
        // Pictures of formats that tell their size only when decoded, decoded while checking.
        std::unique_ptr<Bitmap> decoded;
        std::string damage = {}; // its decoder's, once decoded, as Damage() words it
    };
    std::array<Face, kCubeFaceCount> faces; // by cube face
    std::array<int, kCubeFaceCount> order{};
    std::uint32_t edge = 0;
    std::uint32_t storedEdge = 0;
    // A container's faces are decoded to their stored edge divided by this, rounded up.
    std::uint32_t reduction = 1;
    std::uint32_t maxEdge = 0;
    struct Photo;
    std::unique_ptr<Photo> photo; // a photo's source; null for a container
};
