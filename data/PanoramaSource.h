// A panorama's source, made once by one reader of a path (or of the bytes the program carries):
// what the file is, told by its signature (a 360-degree photo, a file of another kind, or else a
// container), its bytes, and what each is made of: a container's table of pictures, or a photo's
// picture header and the sphere the viewer makes of it, with why it makes none. Whether a file is
// a photo is decided here and nowhere else: the viewer (TResources), the faces (PrepareFaces), the
// writers (WritePhotoView, WritePhotoContainer, to-equirect) and the command-line tools all take
// this value.
#pragma once

#include "data/PanoContainer.h"
#include "data/PhotoSphere.h"
#include "data/picture/Picture.h"
#include "platform/InputFile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class PanoramaKind {
    Container, // no picture's signature: a container's header judges it
    Photo,     // a JPEG, PNG, TIFF or WebP picture
    Foreign,   // a picture no photo comes in, a video or text (ForeignFileRefusal)
};

// For a photo read for its metadata (SourceRead::Metadata): a JPEG is read as far as its first
// scan's header (WalkJpegHead), which may take up to this many bytes; its compressed data stays in
// the file for the writer to copy a chunk at a time.
inline constexpr std::uint64_t kLargestStreamedJpegHead = std::uint64_t{64} << 20;

// Any other photo, and a JPEG whose head cannot be followed within that, is read whole to be
// rewritten in memory (exiv2 holds it twice more) and may have at most this many bytes; a larger
// one is not read.
inline constexpr std::uint64_t kLargestPhotoInMemory = std::uint64_t{512} << 20;

// How much of a file a read takes beyond its first kForeignHeadBytes, which tell what it is.
enum class SourceRead {
    // A container as far as its header names (up to the end of its last picture, never more than
    // the file holds), its table parsed; a photo whole. To show or convert the panorama.
    Whole,
    // A photo whole; a container no further. For a copy of a container made from the file itself.
    PhotoWhole,
    // A photo as far as its metadata: a JPEG to its head within kLargestStreamedJpegHead (the
    // rest left in the file), any other photo whole within kLargestPhotoInMemory (a larger one
    // not at all: TooLarge); a container no further. For a writer of the photo's metadata.
    Metadata,
};

struct PanoramaSource {
    PanoramaKind kind = PanoramaKind::Container;
    PictureFormat format = PictureFormat::Unknown; // the signature's
    // What was read of it: a file's (held in `owned`), or the carried panorama's, borrowed.
    std::span<const std::uint8_t> bytes;
    // The whole file's size, of which `bytes` may be a JPEG's head alone (SourceRead::Metadata).
    std::uint64_t fileBytes = 0;

    // A file that could not be read: the errno of the step that failed ("opened" or "read"), or
    // a name that is there but no regular file (nothing opened or read). Such a source has an
    // error too.
    int readError = 0;
    std::string readStep;
    bool notAFile = false;
    bool ReadFailed() const { return readError != 0 || notAFile; }

    // Why it cannot be shown, as PrepareFaces reports it: Header (a file of another kind, a
    // table that cannot be used, or a file that could not be read), Image (a picture beyond the
    // data), Photo (no sphere the viewer can place, or too large for SourceRead::Metadata, with
    // the user's reason). Empty for a source to show.
    std::optional<ContainerError> error;

    // A container's table, as far as it could be read (SourceRead::Whole).
    ContainerView container;

    // A photo's picture header, or why it cannot be read; its sphere when it is one.
    ProbeResult picture;
    std::optional<PhotoSphere> sphere;
    // SourceRead::Metadata: a photo whose bytes are too many to be rewritten in memory, not read
    // (its error says so).
    bool tooLarge = false;
    // SourceRead::Metadata: the photo's bytes are a JPEG's head alone, the rest of the file still
    // to be read from `file` (with what `owned` holds beyond `bytes`, read with the head).
    bool headOnly = false;
    std::unique_ptr<platform::InputFile> file;

    // The bytes read from a file, which `bytes` and the container's table span: moving the
    // source (or them) keeps them where they are.
    std::vector<std::uint8_t> owned;
};

// Reads `file` as `read` says and decides what it is: its kind from its signature, then a
// container's table (parsed) or a photo's header and sphere (ProbePicture, ProbePhoto). Never
// opens a name that is no regular file, never allocates more than the file holds, and never
// throws for what the file holds (a lack of memory to read it is ENOMEM; SourceRead::Metadata
// leaves it to throw).
PanoramaSource ReadPanoramaSource(const std::filesystem::path& file,
                                  SourceRead read = SourceRead::Whole);

// The same decision of bytes in memory, which the source borrows (a carried panorama's): all of
// them, as SourceRead::Whole takes a file.
PanoramaSource PanoramaSourceOf(std::span<const std::uint8_t> bytes);
