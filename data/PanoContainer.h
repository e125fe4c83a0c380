// The panorama container: an image count (always 6), a table of image sizes, the pictures back
// to back. All integers 32-bit signed little-endian. The reading layer here reports errors as
// values; TResources turns them into fatal reports, the command-line tools into messages.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr int kContainerImageCount = 6;
inline constexpr std::size_t kContainerHeaderSize = 4 + 4 * kContainerImageCount;

// Picture i of a container becomes cube face faceOrder[i]: the container's third and fourth
// pictures are -Y and +Y, the reverse of the cube-face numbering.
inline constexpr std::array<int, kContainerImageCount> faceOrder{0, 1, 3, 2, 4, 5};

// A container of these pictures in container order, its header counting them and giving each
// one's size.
std::vector<std::uint8_t> BuildContainer(std::span<const std::vector<std::uint8_t>> pictures);

// The header alone of a container of pictures of these sizes, for a writer that puts the pictures
// after it from elsewhere.
std::vector<std::uint8_t> ContainerHeader(std::span<const std::uint64_t> sizes);

// Header: the count or the size table is unusable, or the file is of another kind altogether
// (ForeignFileRefusal, told by the panorama source), or could not be read. Image: an image's size
// is not positive or reaches past the end of the data. Picture: a picture breaks the face rules or
// cannot be decoded (reported by PrepareFaces, never by the parse). Photo: a photo is not a sphere
// the viewer can place (told by the panorama source).
enum class ContainerStage { Header, Image, Picture, Photo };

struct ContainerError {
    ContainerStage stage;
    std::string message; // English, no trailing full stop
    // Photo: the same for the user, one sentence of Russian; empty for a container, whose faults
    // the user is told of as incorrect data alone.
    std::string reason = {};
};

// What a container's header tells, as far as it could be read.
struct ContainerView {
    std::optional<std::int32_t> count; // as stored; none when the bytes end before it
    std::vector<std::int32_t> sizes;   // the size table as stored, once the header is whole
    std::vector<std::span<const std::uint8_t>> images; // the whole images, in order, borrowed
    std::size_t length = 0;                            // header plus images; the rest is ignored
};

struct ParseResult {
    ContainerView view; // on failure: what was read before the fault
    std::optional<ContainerError> error;
    bool ok() const { return !error; }
};

// Splits a container into its pictures without copying. Bytes after the last image are ignored.
ParseResult ParseContainer(std::span<const std::uint8_t> bytes);

// How many bytes a container starting with these bytes spans, as far as its header tells: the
// header plus the images when the header is complete and valid, otherwise just the bytes the
// header parse needs. Lets a reader take no more of a file than it will use.
std::uint64_t ContainerLength(std::span<const std::uint8_t> head);

// Whether a container file of `fileSize` bytes beginning with `head` holds just what its
// header announces, as BuildContainer writes one: six images of positive sizes, the last ending
// where the file ends. A file cut short is not whole. Needs the header alone.
bool ContainerIsWhole(std::span<const std::uint8_t> head, std::uint64_t fileSize);
