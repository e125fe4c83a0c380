#include "data/WholeOutput.h"

#include "data/ImageEncoder.h"
#include "data/PanoContainer.h"
#include "data/picture/Picture.h"
#include "platform/InputFile.h"

#include <algorithm>
#include <cstdint>
#include <vector>

bool IsWholeOutput(const std::filesystem::path& file) {
    platform::InputFile in(file);
    std::vector<std::uint8_t> head;
    if (!in.IsRegular() || in.Read(head, kContainerHeaderSize) != 0) {
        return false;
    }
    const std::optional<ImageFormat> picture = ImageFormatOf(file);
    if (!picture) {
        return ContainerIsWhole(head, in.Size());
    }
    std::vector<std::uint8_t> tail(
        static_cast<std::size_t>(std::min<std::uint64_t>(kPictureEndBytes, in.Size())));
    return in.ReadAt(in.Size() - tail.size(), tail) &&
           PictureIsWhole(WrittenPictureFormat(*picture), head, tail);
}
