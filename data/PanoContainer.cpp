#include "data/PanoContainer.h"

#include "data/ImageDecoder.h"
#include "platform/InputFile.h"
#include "platform/LittleEndian.h"

#include <algorithm>
#include <cerrno>
#include <new>

namespace {

std::int32_t ReadInt32(std::span<const std::uint8_t> b, std::size_t offset) {
    return static_cast<std::int32_t>(platform::GetLe<std::uint32_t>(b, offset));
}

ParseResult Fail(ContainerStage stage, std::string message) {
    ParseResult r;
    r.error = ContainerError{stage, std::move(message)};
    return r;
}

std::string CutShort(std::size_t have, std::size_t need) {
    return "header cut short: " + std::to_string(have) + " of " + std::to_string(need) + " bytes";
}

std::string PictureError(std::size_t position, const std::string& what) {
    return "picture " + std::to_string(position) + ": " + what;
}

// Empty when picture `position` of size w x h fits beside picture 0 of edge x edge (edge 0: not
// known yet).
std::string CheckGeometry(std::size_t position, std::uint32_t w, std::uint32_t h,
                          std::uint32_t edge) {
    if (w != h) {
        return PictureError(position, "not square (" + SizeText(w, h) + ")");
    }
    if (position > 0 && edge != 0 && w != edge) {
        return PictureError(position, SizeText(w, h) + " differs from picture 0 (" +
                                          SizeText(edge, edge) + ")");
    }
    return {};
}

} // namespace

std::vector<std::uint8_t> BuildContainer(std::span<const std::vector<std::uint8_t>> pictures) {
    std::size_t total = 4 + 4 * pictures.size();
    for (const std::vector<std::uint8_t>& p : pictures) {
        total += p.size();
    }
    std::vector<std::uint8_t> out;
    out.reserve(total);
    platform::PutLe(out, static_cast<std::uint32_t>(pictures.size()));
    for (const std::vector<std::uint8_t>& p : pictures) {
        platform::PutLe(out, static_cast<std::uint32_t>(p.size()));
    }
    for (const std::vector<std::uint8_t>& p : pictures) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

ParseResult ParseContainer(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) {
        return Fail(ContainerStage::Header, CutShort(bytes.size(), 4));
    }
    const std::int32_t count = ReadInt32(bytes, 0);
    if (count != kContainerImageCount) {
        return Fail(ContainerStage::Header, "image count " + std::to_string(count) + ", expected " +
                                                std::to_string(kContainerImageCount));
    }
    if (bytes.size() < kContainerHeaderSize) {
        return Fail(ContainerStage::Header, CutShort(bytes.size(), kContainerHeaderSize));
    }
    ParseResult r;
    std::size_t offset = kContainerHeaderSize;
    for (int i = 0; i < kContainerImageCount; ++i) {
        const std::int32_t size = ReadInt32(bytes, 4 + 4 * static_cast<std::size_t>(i));
        const std::string image = "image " + std::to_string(i) + ": ";
        if (size <= 0) {
            return Fail(ContainerStage::Image, image + "size " + std::to_string(size));
        }
        const std::size_t left = bytes.size() - offset;
        if (static_cast<std::size_t>(size) > left) {
            return Fail(ContainerStage::Image, image + std::to_string(size) + " bytes announced, " +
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

FileBytes ReadContainerFile(const std::filesystem::path& file) {
    FileBytes r;
    platform::InputFile in(file);
    if (in.OpenError() != 0) {
        r.error = in.OpenError();
        r.step = "opened";
        return r;
    }
    int error = in.Read(r.bytes, kContainerHeaderSize);
    if (error == 0) {
        try {
            error = in.Read(r.bytes, ContainerLength(r.bytes));
        } catch (const std::bad_alloc&) {
            error = ENOMEM;
        }
    }
    if (error != 0) {
        r.bytes.clear();
        r.error = error;
        r.step = "read";
    }
    return r;
}

std::string TooLargeError(std::size_t position, std::uint32_t w, std::uint32_t h,
                          std::uint32_t maxEdge) {
    return PictureError(position, SizeText(w, h) + " is larger than the largest face edge " +
                                      std::to_string(maxEdge));
}

namespace {

// Sizes from the headers, before any picture is decoded. `edge` becomes picture 0's edge when
// its header tells it (0 otherwise); `unsized` is set when some picture tells its size only
// once decoded. Empty when every size told is acceptable.
std::string CheckHeaderSizes(const ContainerView& view, std::uint32_t maxEdge, std::uint32_t& edge,
                             bool& unsized) {
    edge = 0;
    unsized = false;
    for (std::size_t i = 0; i < view.images.size(); ++i) {
        const ProbeResult probe = ProbePicture(view.images[i]);
        if (!probe.ok()) {
            return PictureError(i, probe.error);
        }
        const std::uint32_t w = probe.info.width, h = probe.info.height;
        if (w == 0 && h == 0) {
            unsized = true; // the format tells its size only when decoded; checked then
            continue;
        }
        if (w == 0 || h == 0) {
            return PictureError(i, "empty picture (" + SizeText(w, h) + ")");
        }
        if (w > maxEdge || h > maxEdge) {
            return TooLargeError(i, w, h, maxEdge);
        }
        if (i == 0) {
            edge = w;
        }
        if (std::string e = CheckGeometry(i, w, h, edge); !e.empty()) {
            return e;
        }
    }
    return {};
}

} // namespace

PicturesResult DecodeContainerPictures(const ContainerView& view, std::uint32_t maxEdge) {
    PicturesResult r;
    std::uint32_t edge = 0;
    bool unsized = false;
    if (r.error = CheckHeaderSizes(view, maxEdge, edge, unsized); !r.ok()) {
        return r;
    }
    std::vector<DecodeResult> decoded = DecodePictures(view.images, maxEdge);
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        if (!decoded[i].ok()) {
            r.error = PictureError(i, decoded[i].error);
            return r;
        }
        const Bitmap& b = *decoded[i].bitmap;
        if (std::string e = CheckGeometry(i, b.width, b.height, decoded[0].bitmap->width);
            !e.empty()) {
            r.error = e;
            return r;
        }
    }
    for (DecodeResult& d : decoded) {
        r.pictures.push_back(std::move(d.bitmap));
    }
    return r;
}

PreparedPictures PrepareContainerPictures(const ContainerView& view, std::uint32_t maxEdge) {
    PreparedPictures r;
    r.maxEdge = maxEdge;
    bool unsized = false;
    if (r.error = CheckHeaderSizes(view, maxEdge, r.edge, unsized); !r.ok()) {
        return r;
    }
    if (unsized) {
        // Without every size up front no texture can be made before decoding: such a container
        // is decoded whole here, as DecodeContainerPictures does.
        PicturesResult whole = DecodeContainerPictures(view, maxEdge);
        if (!whole.ok()) {
            r.error = whole.error;
            return r;
        }
        r.edge = whole.pictures[0]->width;
        r.decoded = std::move(whole.pictures);
    } else {
        r.decoded.resize(view.images.size());
    }
    r.images = view.images;
    return r;
}

std::string DecodePreparedPicture(PreparedPictures& pictures, std::size_t position,
                                  std::uint8_t* rows, std::size_t pitch) {
    const std::uint32_t edge = pictures.edge;
    if (std::unique_ptr<Bitmap>& done = pictures.decoded[position]) {
        CopyToBgrx(*done, rows, pitch);
        done.reset();
        return {};
    }
    const DecodeIntoResult r =
        DecodePictureInto(pictures.images[position], pictures.maxEdge, edge, rows, pitch);
    if (!r.error.empty()) {
        return PictureError(position, r.error);
    }
    if (!r.written) {
        // The header told a size the data did not keep to.
        std::string e = CheckGeometry(position, r.width, r.height, edge);
        return e.empty() ? PictureError(position, "decoded as " + SizeText(r.width, r.height) +
                                                      ", its header says " + SizeText(edge, edge))
                         : e;
    }
    return {};
}
