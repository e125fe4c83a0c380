// Any bytes as the content of a file the viewer opens: read as TResources reads one (the panorama
// source: a photo told by its signature, a file of another kind, or else the container's header
// parse; the picture decoders behind either), with a face edge limit small enough that every
// picture the fuzzer finds stays cheap to decode.
#include "data/PanoContainer.h"
#include "data/PanoramaSource.h"
#include "data/PreparedFaces.h"

#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/MemoryFile.h"
#include "tests/fuzz/PhotoCost.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kMaxEdge = 256;

// Each face decoded into rows of exactly its size, which the sanitizers guard, in the order the
// faces give, each once; the errors of the faces in that order.
std::vector<std::string> DecodeEveryFace(PreparedFaces& faces) {
    const std::uint32_t edge = faces.Edge();
    std::array<bool, kCubeFaceCount> seen{};
    std::vector<std::uint8_t> rows(std::size_t{edge} * edge * 4);
    std::vector<std::string> errors;
    for (const int face : faces.DecodeOrder()) {
        FUZZ_CHECK(face >= 0 && face < kCubeFaceCount && !seen[static_cast<std::size_t>(face)]);
        seen[static_cast<std::size_t>(face)] = true;
        errors.push_back(faces.DecodeFace(face, rows.data(), std::size_t{edge} * 4));
    }
    return errors;
}

// The photo road: refused with one line that says something, or faces of an edge PhotoFaceEdge
// can give, all made from one decode of the photo's pixels, so that they fail together and alike.
void CheckPhoto(const PanoramaSource& source) {
    PrepareResult prepared = PrepareFaces(source, kMaxEdge);
    if (!prepared.ok()) {
        FUZZ_CHECK(prepared.error->stage == ContainerStage::Photo);
        FUZZ_CHECK(!prepared.error->message.empty());
        FUZZ_CHECK(prepared.error->message.find('\n') == std::string::npos);
        return;
    }
    PreparedFaces& faces = *prepared.faces;
    FUZZ_CHECK(faces.Sphere() != nullptr);
    const std::uint32_t edge = faces.Edge();
    FUZZ_CHECK(edge >= 16 && edge <= kMaxEdge && edge % 16 == 0);
    if (!CheapToDecode(source.bytes, source.picture.header, *faces.Sphere(), edge)) {
        return; // decided on, not decoded
    }
    const std::vector<std::string> errors = DecodeEveryFace(faces);
    for (const std::string& error : errors) {
        FUZZ_CHECK(error == errors[0]);
    }
    FUZZ_CHECK(errors[0].empty() || errors[0].starts_with("photo: "));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One file for the whole run, refilled for every input.
    static const MemoryFile file("fuzz-container");
    file.Fill(data, size);

    // The reader tells a photo, a file of another kind or a container from the first bytes alone,
    // as it tells the same bytes in memory; it takes a photo whole, another kind no further, a
    // container as far as its header names, and never more than the file holds.
    const PanoramaSource source = ReadPanoramaSource(file.path);
    FUZZ_CHECK(!source.ReadFailed());
    const std::span<const std::uint8_t> all(data, size);
    FUZZ_CHECK(source.kind == PanoramaSourceOf(all).kind);
    const std::uint64_t named = ContainerLength(all);
    const bool photo = source.kind == PanoramaKind::Photo;
    const bool foreign = source.kind == PanoramaKind::Foreign;
    FUZZ_CHECK(source.bytes.size() == (photo     ? size
                                       : foreign ? std::min(size, kForeignHeadBytes)
                                                 : std::min<std::uint64_t>(named, size)));
    FUZZ_CHECK(source.bytes.empty() ||
               std::memcmp(source.bytes.data(), data, source.bytes.size()) == 0);

    if (photo) {
        // No photo's signature reads as a count of six: the two roads never claim the same bytes.
        FUZZ_CHECK(!ParseContainer(all).ok());
        CheckPhoto(source);
        return 0;
    }
    if (foreign) {
        FUZZ_CHECK(source.error && !source.error->message.empty());
        return 0;
    }
    // Reading the whole file or only what the header names makes no difference.
    FUZZ_CHECK(ParseContainer(all).ok() == !source.error);
    if (source.error) {
        FUZZ_CHECK(!source.error->message.empty());
        return 0;
    }
    const ContainerView& view = source.container;
    FUZZ_CHECK(view.images.size() == static_cast<std::size_t>(kContainerImageCount));
    FUZZ_CHECK(view.length == named && view.length <= size);
    std::size_t offset = kContainerHeaderSize;
    for (const auto& image : view.images) {
        FUZZ_CHECK(!image.empty());
        FUZZ_CHECK(image.data() == source.bytes.data() + offset);
        offset += image.size();
    }
    FUZZ_CHECK(offset == view.length);

    // On along the viewer's road: checked, then every face decoded.
    PrepareResult prepared = PrepareFaces(source, kMaxEdge);
    if (!prepared.ok()) {
        FUZZ_CHECK(prepared.error->stage == ContainerStage::Picture);
        FUZZ_CHECK(prepared.error->message.starts_with("picture "));
        return 0;
    }
    PreparedFaces& faces = *prepared.faces;
    FUZZ_CHECK(faces.Sphere() == nullptr);
    const std::uint32_t edge = faces.Edge();
    FUZZ_CHECK(edge >= 1 && edge <= kMaxEdge);
    for (const std::string& error : DecodeEveryFace(faces)) {
        FUZZ_CHECK(error.empty() || error.starts_with("picture "));
    }
    return 0;
}
