// The panorama container: an image count (always 6), a table of image sizes, the pictures back
// to back. All integers 32-bit signed little-endian. The reading layer here reports errors as
// values; TResources turns them into fatal reports, the command-line tools into messages.
#pragma once

#include "data/Bitmap.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr int kContainerImageCount = 6;
inline constexpr std::size_t kContainerHeaderSize = 4 + 4 * kContainerImageCount;

// Picture i of a container becomes cube face faceOrder[i]: the container's third and fourth
// pictures are -Y and +Y, the reverse of the cube-face numbering.
inline constexpr std::array<int, kContainerImageCount> faceOrder{0, 1, 3, 2, 4, 5};

// No face edge above this is ever accepted; the viewer lowers its own limit further to what the
// graphics layer takes for a cube face.
inline constexpr std::uint32_t kLargestFaceEdge = 16384;

// A container of these pictures in container order, its header counting them and giving each
// one's size.
std::vector<std::uint8_t> BuildContainer(std::span<const std::vector<std::uint8_t>> pictures);

// Header: the count or the size table is unusable. Image: an image's size is not positive or
// reaches past the end of the data.
enum class ContainerStage { Header, Image };

struct ContainerError {
    ContainerStage stage;
    std::string message; // English, no trailing full stop
};

struct ContainerView {
    std::vector<std::span<const std::uint8_t>> images; // in container order, borrowed
    std::size_t length = 0;                            // header plus images; the rest is ignored
};

struct ParseResult {
    ContainerView view;
    std::optional<ContainerError> error;
    bool ok() const { return !error; }
};

// Splits a container into its pictures without copying. Bytes after the last image are ignored.
ParseResult ParseContainer(std::span<const std::uint8_t> bytes);

// How many bytes a container starting with these bytes spans, as far as its header tells: the
// header plus the images when the header is complete and valid, otherwise just the bytes the
// header parse needs. Lets a reader take no more of a file than it will use.
std::uint64_t ContainerLength(std::span<const std::uint8_t> head);

struct FileBytes {
    std::vector<std::uint8_t> bytes;
    int error = 0;    // errno of the failed step; 0 on success
    std::string step; // "opened" or "read" when error != 0
};

// Reads the part of a container file that ContainerLength names (the whole file when it is
// shorter). Never allocates more than the file holds.
FileBytes ReadContainerFile(const std::filesystem::path& file);

struct PicturesResult {
    std::vector<std::unique_ptr<Bitmap>> pictures; // container order, all six on success
    std::string error; // "picture <position>: <what is wrong>" on failure, pictures then empty
    bool ok() const { return error.empty(); }
};

// Decodes the six pictures in parallel. Every picture must be square, of the size of picture 0,
// and no larger than maxEdge on a side; sizes announced in the headers are checked before any
// picture is decoded.
PicturesResult DecodeContainerPictures(const ContainerView& view, std::uint32_t maxEdge);

// A container's pictures checked from their headers, to be decoded one at a time straight into
// memory the caller provides (the texture's, for the viewer): the decoded faces never exist
// whole beside the texture. Borrows the view's bytes.
struct PreparedPictures {
    std::vector<std::span<const std::uint8_t>> images; // container order
    // Pictures of formats that tell their size only when decoded, decoded whole up front.
    std::vector<std::unique_ptr<Bitmap>> decoded;
    std::uint32_t edge = 0;
    std::uint32_t maxEdge = 0;
    std::string error; // "picture <position>: <what is wrong>", as DecodeContainerPictures says
    bool ok() const { return error.empty(); }
};

// What DecodeContainerPictures reports for picture `position`, w x h, beyond maxEdge.
std::string TooLargeError(std::size_t position, std::uint32_t w, std::uint32_t h,
                          std::uint32_t maxEdge);

// The checks of DecodeContainerPictures that need no pixels; a container holding a picture whose
// header does not tell its size is decoded whole here instead.
PreparedPictures PrepareContainerPictures(const ContainerView& view, std::uint32_t maxEdge);

// Picture `position` as `edge` rows of 32-bit pixels (blue, green, red, 255), `pitch` bytes
// apart. Empty on success, else the error DecodeContainerPictures would give for it.
std::string DecodePreparedPicture(PreparedPictures& pictures, std::size_t position,
                                  std::uint8_t* rows, std::size_t pitch);
