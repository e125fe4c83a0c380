#include "data/WholeOutput.h"

#include "data/ImageEncoder.h"
#include "data/PanoContainer.h"
#include "data/Picture.h"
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
    const PictureFormat format =
        *picture == ImageFormat::Png ? PictureFormat::Png : PictureFormat::Jpeg;
    std::vector<std::uint8_t> tail(
        static_cast<std::size_t>(std::min<std::uint64_t>(kPictureEndBytes, in.Size())));
    return SignatureFormat(head) == format && in.ReadAt(in.Size() - tail.size(), tail) &&
           PictureEndsWhole(format, tail);
}
