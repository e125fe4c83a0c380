#include "render/gfx/Validation.h"

#include "platform/MipChain.h"

#include <algorithm>
#include <string>

namespace gfx::detail {

namespace {

bool IsIdentifier(std::string_view s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) {
        return false;
    }
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

} // namespace

HRESULT BackBufferSize(const PresentParameters& pp, std::uint32_t ownWidth, std::uint32_t ownHeight,
                       std::uint32_t& width, std::uint32_t& height) {
    width = pp.backBufferWidth != 0 ? pp.backBufferWidth : ownWidth;
    height = pp.backBufferHeight != 0 ? pp.backBufferHeight : ownHeight;
    if (width == 0 || height == 0) {
        SetLastErrorDetail("back buffer size out of range");
        return D3DERR_INVALIDCALL;
    }
    return S_OK;
}

std::size_t LevelKey(int face, std::uint32_t level) {
    return static_cast<std::size_t>(level) * kFaces + static_cast<std::size_t>(face);
}

HRESULT CheckCubeTexture(std::uint32_t edge, Format format, const Caps& caps) {
    if (format != Format::X8R8G8B8 || edge == 0 || edge > caps.maxCubeTextureSize) {
        return D3DERR_INVALIDCALL;
    }
    return S_OK;
}

std::uint32_t CubeLevelCount(std::uint32_t edge, std::uint32_t levels, std::uint32_t usage,
                             const Caps& caps) {
    const std::uint32_t full = FullChainLength(edge);
    if (levels == 0 || levels > full) {
        levels = full;
    }
    if ((usage & USAGE_AUTOGENMIPMAP) != 0 && !caps.autoGenMipmap) {
        levels = 1; // nothing could fill the lower levels
    }
    return levels;
}

HRESULT CheckFaceLevel(int face, std::uint32_t level, std::uint32_t levels) {
    return face < 0 || face >= kFaces || level >= levels ? D3DERR_INVALIDCALL : S_OK;
}

HRESULT CheckWritableLevel(int face, std::uint32_t level, std::uint32_t levels, bool autoMips) {
    if (const HRESULT r = CheckFaceLevel(face, level, levels); r != S_OK) {
        return r;
    }
    return level > 0 && autoMips ? D3DERR_INVALIDCALL : S_OK;
}

HRESULT LevelDesc(std::uint32_t edge, std::uint32_t levels, std::uint32_t level,
                  SurfaceDesc& desc) {
    if (level >= levels) {
        return D3DERR_INVALIDCALL;
    }
    desc = {Format::X8R8G8B8, LevelEdge(edge, level), LevelEdge(edge, level)};
    return S_OK;
}

HRESULT CheckAutoGenFilter(TextureFilter filter) {
    // Lower levels are made with a box filter, which is the linear one.
    return filter == TextureFilter::Linear || filter == TextureFilter::Point ? S_OK
                                                                             : D3DERR_INVALIDCALL;
}

HRESULT CheckVertexBufferLength(std::uint32_t length) {
    return length == 0 ? D3DERR_INVALIDCALL : S_OK;
}

HRESULT HostVertexBuffer::Lock(std::uint32_t offset, std::uint32_t size, void** data,
                               std::uint32_t /*flags*/) {
    GFX_FAULT_POINT("Lock");
    if (data == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *data = nullptr;
    const std::size_t length = bytes_.size();
    if (size == 0 && offset <= length) {
        size = static_cast<std::uint32_t>(length - offset);
    }
    if (locked_ || offset > length || size > length - offset) {
        return D3DERR_INVALIDCALL;
    }
    locked_ = true;
    lockOffset_ = offset;
    lockSize_ = size;
    *data = bytes_.data() + offset;
    return S_OK;
}

HRESULT HostVertexBuffer::Unlock() {
    GFX_FAULT_POINT("Unlock");
    if (!locked_) {
        return D3DERR_INVALIDCALL;
    }
    locked_ = false;
    return Commit(lockOffset_, lockSize_);
}

HRESULT DeclarationElements(std::span<const VertexElement> elements,
                            std::vector<VertexElement>& kept) {
    kept.clear();
    for (const VertexElement& e : elements) {
        if (e.stream == 0xFF && e.type == DeclType::Unused) {
            return S_OK;
        }
        if (e.stream != 0 || e.type > DeclType::Float4 || e.usage != DeclUsage::Position ||
            e.usageIndex >= kStages) {
            return D3DERR_INVALIDCALL;
        }
        kept.push_back(e);
    }
    return D3DERR_INVALIDCALL; // no end marker
}

HRESULT CheckEntryPoint(std::string_view entryPoint) {
    if (!IsIdentifier(entryPoint) || entryPoint == "main") {
        SetLastErrorDetail("bad entry point '" + std::string(entryPoint) + "'");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CheckRenderState(RenderState state, std::uint32_t value, const Caps& caps) {
    switch (state) {
    case RenderState::Lighting:
        return value <= 1 ? S_OK : D3DERR_INVALIDCALL;
    case RenderState::CullMode:
        return value >= CULL_NONE && value <= CULL_CCW ? S_OK : D3DERR_INVALIDCALL;
    case RenderState::SeamlessCubeMap:
        return value <= 1 && caps.seamlessCubeMap ? S_OK : D3DERR_INVALIDCALL;
    }
    return D3DERR_INVALIDCALL;
}

HRESULT CheckSamplerState(std::uint32_t sampler, SamplerState state, std::uint32_t value) {
    if (sampler >= kStages || static_cast<std::size_t>(state) >= 4) {
        return D3DERR_INVALIDCALL;
    }
    if (state != SamplerState::MaxMipLevel &&
        value > static_cast<std::uint32_t>(TextureFilter::Linear)) {
        return D3DERR_INVALIDCALL;
    }
    return S_OK;
}

HRESULT CheckTextureStage(std::uint32_t stage) {
    return stage >= kStages ? D3DERR_INVALIDCALL : S_OK;
}

HRESULT CheckStreamSource(std::uint32_t stream, bool hasBuffer, std::uint32_t stride) {
    return stream != 0 || (hasBuffer && stride == 0) ? D3DERR_INVALIDCALL : S_OK;
}

HRESULT CheckDraw(PrimitiveType type, bool bound) {
    return type != PrimitiveType::TriangleList || !bound ? D3DERR_INVALIDCALL : S_OK;
}

} // namespace gfx::detail
