#include "data/PanoContainer.h"

#include "platform/LittleEndian.h"

#include <algorithm>

namespace {

std::int32_t ReadInt32(std::span<const std::uint8_t> b, std::size_t offset) {
    return static_cast<std::int32_t>(platform::GetLe<std::uint32_t>(b, offset));
}

std::string CutShort(std::size_t have, std::size_t need) {
    return "header cut short: " + std::to_string(have) + " of " + std::to_string(need) + " bytes";
}

} // namespace

std::vector<std::uint8_t> ContainerHeader(std::span<const std::uint64_t> sizes) {
    std::vector<std::uint8_t> out;
    platform::PutLe(out, static_cast<std::uint32_t>(sizes.size()));
    for (const std::uint64_t size : sizes) {
        platform::PutLe(out, static_cast<std::uint32_t>(size));
    }
    return out;
}

std::vector<std::uint8_t> BuildContainer(std::span<const std::vector<std::uint8_t>> pictures) {
    std::vector<std::uint64_t> sizes;
    std::size_t total = 4 + 4 * pictures.size();
    for (const std::vector<std::uint8_t>& p : pictures) {
        sizes.push_back(p.size());
        total += p.size();
    }
    std::vector<std::uint8_t> out = ContainerHeader(sizes);
    out.reserve(total);
    for (const std::vector<std::uint8_t>& p : pictures) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

ParseResult ParseContainer(std::span<const std::uint8_t> bytes) {
    ParseResult r;
    const auto fail = [&](ContainerStage stage, std::string message) {
        r.error = ContainerError{stage, std::move(message)};
        return r;
    };
    if (bytes.size() < 4) {
        return fail(ContainerStage::Header, CutShort(bytes.size(), 4));
    }
    r.view.count = ReadInt32(bytes, 0);
    if (r.view.count != kContainerImageCount) {
        return fail(ContainerStage::Header, "image count " + std::to_string(*r.view.count) +
                                                ", expected " +
                                                std::to_string(kContainerImageCount));
    }
    if (bytes.size() < kContainerHeaderSize) {
        return fail(ContainerStage::Header, CutShort(bytes.size(), kContainerHeaderSize));
    }
    for (int i = 0; i < kContainerImageCount; ++i) {
        r.view.sizes.push_back(ReadInt32(bytes, 4 + 4 * static_cast<std::size_t>(i)));
    }
    std::size_t offset = kContainerHeaderSize;
    for (int i = 0; i < kContainerImageCount; ++i) {
        const std::int32_t size = r.view.sizes[static_cast<std::size_t>(i)];
        const std::string image = "image " + std::to_string(i) + ": ";
        if (size <= 0) {
            return fail(ContainerStage::Image, image + "size " + std::to_string(size));
        }
        const std::size_t left = bytes.size() - offset;
        if (static_cast<std::size_t>(size) > left) {
            return fail(ContainerStage::Image, image + std::to_string(size) + " bytes announced, " +
                                                   std::to_string(left) + " left in the container");
        }
        r.view.images.push_back(bytes.subspan(offset, static_cast<std::size_t>(size)));
        offset += static_cast<std::size_t>(size);
    }
    r.view.length = offset;
    return r;
}

std::uint64_t ContainerLength(std::span<const std::uint8_t> head) {
    if (head.size() < kContainerHeaderSize || ReadInt32(head, 0) != kContainerImageCount) {
        return std::min(head.size(), kContainerHeaderSize);
    }
    std::uint64_t length = kContainerHeaderSize;
    for (int i = 0; i < kContainerImageCount; ++i) {
        length += static_cast<std::uint64_t>(
            std::max<std::int32_t>(0, ReadInt32(head, 4 + 4 * static_cast<std::size_t>(i))));
    }
    return length;
}

bool ContainerIsWhole(std::span<const std::uint8_t> head, std::uint64_t fileSize) {
    if (head.size() < kContainerHeaderSize || ReadInt32(head, 0) != kContainerImageCount) {
        return false;
    }
    for (int i = 0; i < kContainerImageCount; ++i) {
        if (ReadInt32(head, 4 + 4 * static_cast<std::size_t>(i)) <= 0) {
            return false;
        }
    }
    return ContainerLength(head) == fileSize;
}
