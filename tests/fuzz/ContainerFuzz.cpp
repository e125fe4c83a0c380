// Any bytes as the content of a container file: read as TResources reads one (the file reader,
// the header parse, the picture decoders behind it), with a face edge limit small enough that
// every picture the fuzzer finds stays cheap to decode.
#include "data/PanoContainer.h"
#include "data/PreparedFaces.h"

#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/MemoryFile.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kMaxEdge = 256;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One file for the whole run, refilled for every input.
    static const MemoryFile file("fuzz-container");
    file.Fill(data, size);

    // The file reader takes what the header names and never more than the file holds.
    const FileBytes read = ReadContainerFile(file.path);
    FUZZ_CHECK(read.error == 0);
    const std::span<const std::uint8_t> all(data, size);
    const std::uint64_t named = ContainerLength(all);
    FUZZ_CHECK(read.bytes.size() == std::min<std::uint64_t>(named, size));
    FUZZ_CHECK(read.bytes.empty() || std::memcmp(read.bytes.data(), data, read.bytes.size()) == 0);

    const ParseResult parsed = ParseContainer(read.bytes);
    // Reading the whole file or only what the header names makes no difference.
    FUZZ_CHECK(ParseContainer(all).ok() == parsed.ok());
    if (!parsed.ok()) {
        FUZZ_CHECK(!parsed.error->message.empty());
        return 0;
    }
    const ContainerView& view = parsed.view;
    FUZZ_CHECK(view.images.size() == static_cast<std::size_t>(kContainerImageCount));
    FUZZ_CHECK(view.length == named && view.length <= size);
    std::size_t offset = kContainerHeaderSize;
    for (const auto& image : view.images) {
        FUZZ_CHECK(!image.empty());
        FUZZ_CHECK(image.data() == read.bytes.data() + offset);
        offset += image.size();
    }
    FUZZ_CHECK(offset == view.length);

    // On along the viewer's road: checked, then every face decoded into rows of exactly its size,
    // which the sanitizers guard.
    PrepareResult prepared = PrepareFaces(read.bytes, kMaxEdge);
    if (!prepared.ok()) {
        FUZZ_CHECK(prepared.error->stage == ContainerStage::Picture);
        FUZZ_CHECK(prepared.error->message.starts_with("picture "));
        return 0;
    }
    PreparedFaces& faces = *prepared.faces;
    const std::uint32_t edge = faces.Edge();
    FUZZ_CHECK(edge >= 1 && edge <= kMaxEdge);
    std::array<bool, kCubeFaceCount> seen{};
    std::vector<std::uint8_t> rows(std::size_t{edge} * edge * 4);
    for (const int face : faces.DecodeOrder()) {
        FUZZ_CHECK(face >= 0 && face < kCubeFaceCount && !seen[static_cast<std::size_t>(face)]);
        seen[static_cast<std::size_t>(face)] = true;
        const std::string error = faces.DecodeFace(face, rows.data(), std::size_t{edge} * 4);
        FUZZ_CHECK(error.empty() || error.starts_with("picture "));
    }
    return 0;
}
