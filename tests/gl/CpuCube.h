// The CPU view's cube of a container file, decoded as the tools decode it.
#pragma once

#include "data/FaceRules.h"
#include "data/PreparedFaces.h"
#include "render/software/SoftwareView.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <variant>

namespace rendertest {

// Null, with the test failed, when the file cannot be read or decoded.
inline std::unique_ptr<software::CubeMipmaps> CpuCube(const std::filesystem::path& file) {
    const std::optional<testsupport::Bytes> bytes = testsupport::ReadBytes(file);
    if (!bytes) {
        ADD_FAILURE() << "cannot read " << file;
        return nullptr;
    }
    PrepareResult prepared = PrepareFaces(PanoramaSourceOf(*bytes), kLargestFaceEdge);
    if (!prepared.ok()) {
        ADD_FAILURE() << prepared.error->message;
        return nullptr;
    }
    auto decoded = software::DecodeCube(*prepared.faces);
    if (decoded.index() != 0) {
        ADD_FAILURE() << std::get<1>(decoded);
        return nullptr;
    }
    return std::move(std::get<0>(decoded));
}

} // namespace rendertest
