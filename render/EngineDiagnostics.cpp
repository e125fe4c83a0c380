// TEngine's diagnostic routines: used by nothing in the program, kept apart from the live path.
// Results go to NoteResult and nowhere else.
#include "render/EngineUnit.h"

#include "platform/InputFile.h"
#include "platform/LittleEndian.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// Fields of a DDS file (little endian) that an uncompressed cube map needs.
struct DdsCube {
    std::uint32_t edge = 0;
    std::uint32_t mipCount = 1;
    std::size_t dataOffset = 0;
};

// Accepts only what can be copied texel for texel: a square 32-bit RGB cube with all six faces.
bool ParseDdsCube(const std::vector<std::uint8_t>& bytes, DdsCube& cube) {
    constexpr std::size_t kHeader = 4 + 124;
    if (bytes.size() < kHeader || std::memcmp(bytes.data(), "DDS ", 4) != 0 ||
        platform::GetLe<std::uint32_t>(bytes, 4) != 124) {
        return false;
    }
    const std::uint32_t height = platform::GetLe<std::uint32_t>(bytes, 12);
    const std::uint32_t width = platform::GetLe<std::uint32_t>(bytes, 16);
    const std::uint32_t mips = platform::GetLe<std::uint32_t>(bytes, 28);
    const std::uint32_t pfFlags = platform::GetLe<std::uint32_t>(bytes, 80);
    const std::uint32_t bits = platform::GetLe<std::uint32_t>(bytes, 88);
    const std::uint32_t red = platform::GetLe<std::uint32_t>(bytes, 92);
    const std::uint32_t green = platform::GetLe<std::uint32_t>(bytes, 96);
    const std::uint32_t blue = platform::GetLe<std::uint32_t>(bytes, 100);
    const std::uint32_t caps2 = platform::GetLe<std::uint32_t>(bytes, 112);
    constexpr std::uint32_t kRgb = 0x40;
    constexpr std::uint32_t kCubeAllFaces = 0x200 | 0xFC00;
    if (width == 0 || width != height || width > 65536 || (pfFlags & kRgb) == 0 || bits != 32 ||
        red != 0x00FF0000 || green != 0x0000FF00 || blue != 0x000000FF ||
        (caps2 & kCubeAllFaces) != kCubeAllFaces) {
        return false;
    }
    cube.edge = width;
    cube.mipCount = std::max<std::uint32_t>(mips, 1);
    cube.dataOffset = kHeader;
    // Every face holds its whole mip chain before the next face begins.
    std::size_t faceBytes = 0;
    for (std::uint32_t level = 0; level < cube.mipCount; ++level) {
        const std::size_t e = std::max<std::uint32_t>(1u, width >> level);
        faceBytes += e * e * 4;
    }
    return bytes.size() - kHeader >= faceBytes * 6;
}

} // namespace

void NoteResult(gfx::HRESULT result) {
    static_cast<void>(HResultName(result));
}

void TEngine::WriteFace(const gfx::CubeTexturePtr& cubemap, int faceInd, std::uint32_t size) {
    gfx::LockedRect rect;
    gfx::HRESULT r = cubemap->LockRect(faceInd, 0, rect, 0);
    NoteResult(r);
    if (r != gfx::S_OK) {
        return;
    }
    gfx::SurfaceDesc face;
    cubemap->GetLevelDesc(0, face);
    size = std::min({size, face.width, face.height});
    for (std::uint32_t y = 0; y < size; ++y) {
        auto* row =
            reinterpret_cast<std::uint8_t*>(rect.bits) + static_cast<std::size_t>(rect.pitch) * y;
        const gfx::Color green = gfx::ColorXrgb(0, 255, 0);
        for (std::uint32_t x = 0; x < size; ++x) {
            std::memcpy(row + 4 * x, &green, 4);
        }
    }
    r = cubemap->UnlockRect(faceInd, 0);
    NoteResult(r);
}

void TEngine::FillFace(const gfx::CubeTexturePtr& cubemap, int faceInd, int levelInd) {
    gfx::SurfacePtr surface;
    const gfx::HRESULT r =
        cubemap->GetCubeMapSurface(faceInd, static_cast<std::uint32_t>(levelInd), surface);
    NoteResult(r);
    if (r == gfx::S_OK) {
        device->ColorFill(surface, gfx::ColorValue(1, 0, 0, 1));
    }
}

void TEngine::ReadFace(const gfx::CubeTexturePtr& cubemap, int faceInd) {
    gfx::SurfaceDesc desc;
    NoteResult(cubemap->GetLevelDesc(0, desc));
    gfx::LockedRect rect;
    const gfx::HRESULT r = cubemap->LockRect(faceInd, 0, rect, gfx::LOCK_READONLY);
    NoteResult(r);
    if (r != gfx::S_OK) {
        return;
    }
    std::array<gfx::Color, 100> scratch{};
    const std::size_t levelBytes = std::size_t{desc.width} * desc.height * 4;
    std::memcpy(scratch.data(), rect.bits, std::min<std::size_t>(100, levelBytes));
    cubemap->UnlockRect(faceInd, 0);
}

void TEngine::CreateCubeTextureFromDDS(const std::string& fileName, gfx::CubeTexturePtr& cubemap) {
    cubemap.reset();
    std::vector<std::uint8_t> bytes;
    DdsCube dds;
    gfx::HRESULT r = gfx::E_FAIL;
    if (platform::ReadWholeFile(fileName, bytes) == 0 && ParseDdsCube(bytes, dds)) {
        r = device->CreateCubeTexture(dds.edge, 1, 0, gfx::Format::X8R8G8B8, gfx::Pool::Managed,
                                      cubemap);
    }
    std::size_t offset = dds.dataOffset;
    for (int face = 0; r == gfx::S_OK && face < 6; ++face) {
        gfx::LockedRect rect;
        r = cubemap->LockRect(face, 0, rect, 0);
        if (r != gfx::S_OK) {
            break;
        }
        const std::size_t rowBytes = std::size_t{dds.edge} * 4;
        for (std::uint32_t y = 0; y < dds.edge; ++y) {
            std::memcpy(static_cast<std::uint8_t*>(rect.bits) +
                            static_cast<std::size_t>(rect.pitch) * y,
                        bytes.data() + offset + rowBytes * y, rowBytes);
        }
        r = cubemap->UnlockRect(face, 0);
        for (std::uint32_t level = 0; level < dds.mipCount; ++level) {
            const std::size_t e = std::max<std::uint32_t>(1u, dds.edge >> level);
            offset += e * e * 4;
        }
    }
    if (r != gfx::S_OK) {
        cubemap.reset();
    }
    NoteResult(r);
    device->SetSamplerState(0, gfx::SamplerState::MipFilter,
                            static_cast<std::uint32_t>(gfx::TextureFilter::Linear));
    device->SetSamplerState(0, gfx::SamplerState::MagFilter,
                            static_cast<std::uint32_t>(gfx::TextureFilter::Linear));
    device->SetSamplerState(0, gfx::SamplerState::MinFilter,
                            static_cast<std::uint32_t>(gfx::TextureFilter::Linear));
}
