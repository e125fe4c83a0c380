// The argument checks of the device layer, in one place for every device behind Gfx.h: the
// do-nothing device must refuse exactly what the OpenGL device refuses, with the same code, so
// that the renderer fails the same way without a GPU. Each check returns S_OK or the code the
// calling member returns unchanged; none of them touches the caller's state. Vertex buffers keep
// their bytes and locks in one shared base as well.
#pragma once

#include "render/gfx/GfxInternal.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace gfx::detail {

inline constexpr int kFaces = 6;
inline constexpr int kStages = 8; // texture stages, and vertex inputs by usage index

// ---- the back buffer ---------------------------------------------------------------------------

// The back buffer's size for `pp`, at creation and at Reset: a side of 0 takes the same side of
// `own`, the target's present size (a window's client area, as Direct3D 9 takes it for a windowed
// device; offscreen and on the do-nothing device, the size the back buffer has, at creation the
// target's). D3DERR_INVALIDCALL when a side is 0 all the same (a window collapsed to nothing).
HRESULT BackBufferSize(const PresentParameters& pp, std::uint32_t ownWidth, std::uint32_t ownHeight,
                       std::uint32_t& width, std::uint32_t& height);

// ---- objects handed to a device ----------------------------------------------------------------

// An object handed to a device call, as the device's own type in `own`. An empty handle passes
// (it unbinds) and leaves `own` empty. An object another device made, of either kind, is
// D3DERR_INVALIDCALL with `own` empty: as in Direct3D 9, an object belongs to the device that
// made it. `maker` names the device by what its objects keep alive (the OpenGL context, the
// do-nothing device's stand-in for one), which Own::Maker() returns; so no device made later at
// the same address can pass for the maker of an object that outlived its own.
template <typename Own, typename Handed>
HRESULT OwnObject(const std::shared_ptr<Handed>& handed, const void* maker,
                  std::shared_ptr<Own>& own) {
    own = std::dynamic_pointer_cast<Own>(handed);
    if (handed && (!own || own->Maker() != maker)) {
        own.reset();
        return D3DERR_INVALIDCALL;
    }
    return S_OK;
}

// Index of one level of one face in per-level bookkeeping (levels x faces entries); only for a
// face and level that exist.
std::size_t LevelKey(int face, std::uint32_t level);

// ---- cube textures -----------------------------------------------------------------------------

HRESULT CheckCubeTexture(std::uint32_t edge, Format format, const Caps& caps);

// The levels a new texture gets: 0 (or too many) means the full chain; one level when the lower
// ones would be generated and the device cannot generate them.
std::uint32_t CubeLevelCount(std::uint32_t edge, std::uint32_t levels, std::uint32_t usage,
                             const Caps& caps);

// A level of a face the texture has.
HRESULT CheckFaceLevel(int face, std::uint32_t level, std::uint32_t levels);

// A level of a face that may be locked or filled: one the texture has, and only level 0 when the
// lower levels are generated.
HRESULT CheckWritableLevel(int face, std::uint32_t level, std::uint32_t levels, bool autoMips);

// The size and format of `level` of a texture of `levels` levels whose level 0 has side `edge`.
HRESULT LevelDesc(std::uint32_t edge, std::uint32_t levels, std::uint32_t level, SurfaceDesc& desc);

HRESULT CheckAutoGenFilter(TextureFilter filter);

// ---- vertex buffers and declarations -----------------------------------------------------------

HRESULT CheckVertexBufferLength(std::uint32_t length);

// A vertex buffer whose bytes are kept here: Lock hands out a range of them (one lock at a time)
// and Unlock passes the range on to the device.
class HostVertexBuffer : public VertexBuffer {
  public:
    explicit HostVertexBuffer(std::uint32_t length) : bytes_(length, 0) {}

    HRESULT Lock(std::uint32_t offset, std::uint32_t size, void** data, std::uint32_t flags) final;
    HRESULT Unlock() final;

  protected:
    // Bytes [offset, offset + size) were written under the lock that has just ended.
    virtual HRESULT Commit(std::uint32_t offset, std::uint32_t size) = 0;
    const std::uint8_t* Bytes() const { return bytes_.data(); }

  private:
    std::vector<std::uint8_t> bytes_;
    bool locked_ = false;
    std::uint32_t lockOffset_ = 0;
    std::uint32_t lockSize_ = 0;
};

// The elements before the end marker, each a position of stream 0 with a type up to Float4 and a
// usage index below kStages.
HRESULT DeclarationElements(std::span<const VertexElement> elements,
                            std::vector<VertexElement>& kept);

// ---- shaders -----------------------------------------------------------------------------------

// The entry function's name: an identifier other than main, which the layer writes itself.
// E_FAIL with the reason in LastErrorDetail.
HRESULT CheckEntryPoint(std::string_view entryPoint);

// Code the device compiled for `profile`, as the device's own type in `own`; D3DERR_INVALIDCALL
// for none, another device's or another profile's, `own` then empty.
template <typename Own>
HRESULT OwnShaderCode(const ShaderCodePtr& code, const void* maker, Profile profile,
                      std::shared_ptr<Own>& own) {
    if (const HRESULT r = OwnObject(code, maker, own); r != S_OK) {
        return r;
    }
    if (!own || own->GetProfile() != profile) {
        own.reset();
        return D3DERR_INVALIDCALL;
    }
    return S_OK;
}

// ---- states and drawing ------------------------------------------------------------------------

HRESULT CheckRenderState(RenderState state, std::uint32_t value, const Caps& caps);
HRESULT CheckSamplerState(std::uint32_t sampler, SamplerState state, std::uint32_t value);
HRESULT CheckTextureStage(std::uint32_t stage);
HRESULT CheckStreamSource(std::uint32_t stream, bool hasBuffer, std::uint32_t stride);

// `bound`: both shaders, the declaration and a stream are set.
HRESULT CheckDraw(PrimitiveType type, bool bound);

} // namespace gfx::detail
