#include "data/FaceRules.h"

#include "data/picture/Picture.h"
#include "platform/MipChain.h"

std::uint64_t CubeTextureBytes(std::uint32_t edge) {
    std::uint64_t texels = 0;
    for (std::uint32_t level = 0; level < FullChainLength(edge); ++level) {
        texels += std::uint64_t{LevelEdge(edge, level)} * LevelEdge(edge, level);
    }
    return 6 * 4 * texels;
}

std::string FaceEdgeError(std::uint64_t w, std::uint64_t h, std::uint32_t maxEdge) {
    if (std::string e = EmptyPictureError(w, h); !e.empty()) {
        return e;
    }
    if (w > maxEdge || h > maxEdge) {
        return SizeText(w, h) + " is larger than the largest face edge " + std::to_string(maxEdge);
    }
    return {};
}

std::string FaceShapeError(std::size_t position, std::uint32_t w, std::uint32_t h,
                           std::uint32_t edge, std::string_view first) {
    if (w != h) {
        return "not square (" + SizeText(w, h) + ")";
    }
    if (position > 0 && edge != 0 && w != edge) {
        return SizeText(w, h) + " differs from " + std::string(first) + " (" +
               SizeText(edge, edge) + ")";
    }
    return {};
}

std::string PictureError(std::size_t position, const std::string& what) {
    return "picture " + std::to_string(position) + ": " + what;
}
