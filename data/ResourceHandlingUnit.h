// TResources: the source of the panorama. Reads a container or a photo from a file
// (ReadPanoramaSource) or the container among the resources the executable carries, checks it
// and holds its six faces until they are decoded into the caller's memory, and saves copies of
// it.
#pragma once

#include "data/PreparedFaces.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class AheadDecoder;

// The resource the executable carries its panorama as: its type and name.
inline constexpr const char* kCarriedPanoramaType = "PANOTYPE";
inline constexpr const char* kCarriedPanoramaName = "PANO";

// The extensions (lower case, with the dot) of the files a read can show: containers, and the
// picture formats a 360-degree photo comes in.
inline constexpr std::array<std::string_view, 7> kPanoramaExtensions{
    ".vrlpano", ".jpg", ".jpeg", ".png", ".tif", ".tiff", ".webp"};

// True when a file of this name may be one a read can show (by its extension, in any case): the
// files the viewer steps through in a folder.
bool IsPanoramaFileName(const std::filesystem::path& file);

// OnDemand: a read checks the container and every picture header and keeps the encoded pictures;
// DecodeFace then decodes each face straight into memory the caller provides (the texture's).
// Ahead: as OnDemand, and a thread of the source's own decodes every face at once into memory of
// its own, for a caller with other work meanwhile (the offscreen renderer starts the driver);
// DecodeFace then waits for the face and copies it. It costs the decoded faces beside the
// texture, which is why the viewer does not use it.
enum class Decoding { OnDemand, Ahead };

// A photo's own faces handed over while its preview is shown, with the container bytes they
// borrow from (empty for carried bytes, which live as long as the process). Moving it keeps the
// bytes where they are.
struct SharperFaces {
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<PreparedFaces> faces; // null: none were waiting
};

class TResources {
  public:
    // Reads the container file dataFileName, or the carried resource nameRes of type typeRes when
    // the name is empty. bmpReady is false only when no file was named and nothing is carried.
    // `faceLimit`: as SetFaceLimit.
    TResources(const std::string& dataFileName, const std::string& nameRes,
               const std::string& typeRes, bool& bmpReady, Decoding decoding = Decoding::OnDemand,
               std::uint32_t faceLimit = kLargestFaceEdge);
    // Reads the container file and nothing more; no carried resource is known.
    explicit TResources(const std::string& dataFileName);
    // Holds nothing until a read; no carried resource is known.
    explicit TResources(Decoding decoding, std::uint32_t faceLimit = kLargestFaceEdge);
    ~TResources();
    TResources(const TResources&) = delete;
    TResources& operator=(const TResources&) = delete;

    // How the reads to come decode their faces.
    void SetDecoding(Decoding d) { decoding = d; }
    // The largest face edge the reads to come accept, and CheckPendingFaceEdge applies: what the
    // graphics layer takes for a cube face once it is known, never above kLargestFaceEdge (the
    // limit until then). A photo's faces are made no larger.
    void SetFaceLimit(std::uint32_t edge);
    std::uint32_t FaceLimit() const { return faceLimit; }

    // True when the executable carries a resource of type typeRes named exactly nameRes.
    bool ExistResource(const std::string& nameRes, const std::string& typeRes) const;
    // Reads the carried container. Throws std::runtime_error when there is no such
    // resource; a container that cannot be read ends the program.
    void ExtractResource(const std::string& nameRes, const std::string& typeRes);
    // Replaces the faces with those of the container file. A missing file, one that cannot be
    // read and a container that fails its checks end the program. The new container is read and
    // checked before the faces held so far are released.
    void ReadDataFromFile(const std::string& fileName);
    // As ReadDataFromFile, but a file that cannot be shown ends nothing: returns what is wrong
    // with it (what its fatal report would log after the place's name), empty when it was read.
    // The faces held so far then stay.
    std::string TryReadDataFromFile(const std::string& fileName);
    // Writes a byte-for-byte copy of the container shown: the file openFileName, or the carried
    // one when that name is empty. The target is replaced in one step. Throws std::runtime_error
    // naming the target, and the source when it is gone or cannot be read, when the copy cannot
    // be made; the target is then left as it was. Nothing is written, and nothing said, when the
    // name is empty and nothing is carried. A photo (as the file's signature tells now) is saved
    // as a container of the faces it is shown with, JPEG of quality 90 (WritePhotoContainer, as
    // from-equirect writes it); the photo itself is never written to.
    void SaveData(const std::string& openFileName, const std::string& saveFileName);

    // The view a photo asks to be shown from; empty for a container. Kept from the read of a
    // photo until the next read.
    const std::optional<PhotoView>& StartView() const { return startView; }

    // True from a read until FreeBitmaps.
    bool FacesPending() const { return pending != nullptr; }
    // The edge of the pending faces (0 when none are pending).
    std::uint32_t PendingFaceEdge() const;
    // The cube faces in the order to decode them (of two bad pictures the first is reported);
    // valid while faces are pending.
    const std::array<int, kCubeFaceCount>& FaceDecodeOrder() const;
    // Writes cube face `face` as PendingFaceEdge() rows of 32-bit pixels (blue, green, red, 255),
    // `pitch` bytes apart. Returns what is wrong with a picture that cannot be decoded (empty
    // when it was written), for FaceDecodeFailed. Different faces may be decoded on different
    // threads at once.
    std::string DecodeFace(int face, std::uint8_t* rows, std::size_t pitch);
    // Ahead: nullopt while faces are still being decoded, then what is wrong with the first face
    // (in decode order) that cannot be decoded, empty when every face was. Other decodings, or
    // nothing pending: empty.
    std::optional<std::string> AheadDecodeResult() const;
    // Ends the program with the report a read gives for a picture that cannot be decoded;
    // `error` is what DecodeFace returned.
    // `photo`: the picture is a photo's, whose box then says in Russian that its data is damaged
    // (a container's box stays as it is).
    [[noreturn]] static void FaceDecodeFailed(const std::string& error, bool photo = false);
    // FaceDecodeFailed for a face of the pending faces.
    [[noreturn]] void PendingFaceDecodeFailed(const std::string& error) const;
    // Ends the program with the report a read gives for faces larger than FaceLimit() when
    // the pending faces are (the limit was lowered after they were read).
    void CheckPendingFaceEdge() const;
    // Lets the faces go: the encoded pictures, and what was decoded ahead. Once every face is in
    // the texture nothing needs them again. After a preview only the preview's faces go. (Named
    // for the bitmaps the faces once were.)
    void FreeBitmaps();
    // What the decoders found damaged in the faces let go last (PreparedFaces::Damage): shown as
    // far as they decode. Kept from FreeBitmaps until the next read; empty when they decoded
    // whole. For a photo shown on its preview, the preview's (its own faces are decoded from the
    // same bytes).
    const std::string& Damage() const { return damage; }

    // A large JPEG photo read on demand shows in two steps (PreparedFaces::Preview): a read
    // leaves its preview's faces pending, to be shown at once, and the photo's own faces wait
    // behind them to be taken. True from the preview's read until they are taken.
    bool ShowsPreview() const { return sharper != nullptr; }
    // Hands the photo's own faces over once its preview's are let go (FreeBitmaps); the source
    // keeps nothing of them. Empty while the preview's are pending or when nothing waits.
    SharperFaces TakeSharperFaces();
    // Whether the first face to upload can be decoded, known before its texture takes memory:
    // waits for it when faces are read ahead, else decodes a photo's pixels (a container's
    // pictures are each decoded straight into the texture, so nothing is known of them yet).
    // Empty, or DecodeFace's report.
    std::string FirstFaceError();

  private:
    // Why a source cannot be shown: its fatal report is FatalError(place + detail, userText).
    struct ReadFailure {
        std::string place;
        std::string detail;
        std::string userText;
    };
    static ReadFailure FaceFailure(const std::string& error, bool photo = false);
    std::optional<ReadFailure> ReadFile(const std::string& fileName);

    std::string nameRes;
    std::string typeRes;
    Decoding decoding = Decoding::OnDemand;
    std::uint32_t faceLimit = kLargestFaceEdge;
    std::vector<std::uint8_t> pendingBytes; // a file's container while faces are pending
    std::unique_ptr<PreparedFaces> pending;
    std::unique_ptr<PreparedFaces> sharper; // a photo's own faces behind its preview
    std::optional<PhotoView> startView;
    std::unique_ptr<AheadDecoder> ahead; // Ahead: decoding `pending`
    std::string damage;                  // of the faces let go last

    // Lets every face go, a photo's own faces behind its preview included.
    void DropFaces();
    std::vector<std::string> CollectResourceNames(const std::string& type) const;
    // The container reader: the source's faces checked and taken as the pending faces, its bytes
    // kept while they are; when it fails its checks, why, and nothing changes.
    std::optional<ReadFailure> FillPanoData(PanoramaSource source);
    // One picture into one face: face `face` decoded straight into the rows (texels now, never
    // the bitmap the name recalls).
    std::string ImgToBmp(int face, std::uint8_t* rows, std::size_t pitch);
};
