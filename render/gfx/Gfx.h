// The device layer: everything the renderer asks of the graphics platform, and nothing more.
//
// Only this header and the factory CreatePlatform leave render/gfx/. Behind it stand an OpenGL
// implementation (a QWindow with its own QOpenGLContext, or a bare EGL surfaceless context
// drawing into a framebuffer object) and a do-nothing device for logic tests.
//
// Every operation whose outcome the renderer checks returns a result code; the codes keep the
// numeric values and names of the table below. OpenGL errors map onto them: out of memory ->
// E_OUTOFMEMORY, invalid enum/value/operation -> D3DERR_INVALIDCALL, compile or link failure ->
// E_FAIL. Any checked call can be made to fail on purpose with InjectFault (tests only).
//
// Device objects are counted handles (std::shared_ptr). An object keeps the OpenGL context it
// was made in alive, so its OpenGL names are deleted in their own context whenever the last
// handle goes, whether before or after the device.
//
// Shader dialect. Programs are GLSL bodies without a #version line; the layer puts in front the
// line and these macros for the context's GLSL (1.10/1.20 on a compatibility context, 3.30 core
// on a core one): VS_INPUT (vertex program input), VARYING (vertex output / pixel input),
// PS_COLOR (the pixel program's colour output), TEX_CUBE(sampler, direction). It appends
// `void main() { <entryPoint>(); }`. A vertex input named after its usage and usage index
// (POSITION0) reads the declaration element of that usage; `uniform samplerCube sN` reads
// texture stage N.
//
// Matrices handed to the layer are float[4][4], element [i][j] row i, column j; a program sees
// element [i][j] of an uploaded matrix as its row i, column j, so `v * M` in a program is the
// row-vector product that Direct3D's mul(v, M) is.
#pragma once

#include "data/Bitmap.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

class QWindow;

namespace gfx {

// ---- result codes ------------------------------------------------------------------------------

using HRESULT = std::uint32_t;

inline constexpr HRESULT S_OK = 0x00000000;
inline constexpr HRESULT S_FALSE = 0x00000001;
inline constexpr HRESULT E_FAIL = 0x80004005;
inline constexpr HRESULT E_OUTOFMEMORY = 0x8007000E;
inline constexpr HRESULT E_INVALIDARG = 0x80070057;
inline constexpr HRESULT D3DERR_WASSTILLDRAWING = 0x8876021C;
inline constexpr HRESULT D3DERR_INVALIDCALL = 0x8876086C;
// Not in the name table (named "Unknown error"); the layer never returns it by itself.
inline constexpr HRESULT D3DERR_DEVICELOST = 0x88760868;

struct NamedResult {
    HRESULT code;
    const char* name;
};

// The one table of the names that log lines use. S_OK has no entry.
inline constexpr std::array<NamedResult, 6> kResultNames{{
    {S_FALSE, "S_FALSE"},
    {E_FAIL, "E_FAIL"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {D3DERR_WASSTILLDRAWING, "D3DERR_WASSTILLDRAWING"},
    {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
}};

// The code's name from kResultNames, exact 32-bit match; "Unknown error" for any other value.
const char* ResultName(HRESULT code);

// True for codes with bit 31 set (failures); S_FALSE is not a failure by this test.
constexpr bool Failed(HRESULT code) {
    return (code & 0x80000000u) != 0;
}

// ---- values ------------------------------------------------------------------------------------

// 32-bit colour: bits 31-24 alpha (or ignored), 23-16 red, 15-8 green, 7-0 blue.
using Color = std::uint32_t;

constexpr Color ColorXrgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}
// Each component times 255, to the nearest integer (halves to the even one).
Color ColorValue(float r, float g, float b, float a);

enum class Format : std::uint32_t {
    Unknown = 0,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22, // bytes in memory: blue, green, red, ignored
};

enum class Pool : std::uint32_t { Default = 0, Managed = 1 };

// Usage flags of a resource.
inline constexpr std::uint32_t USAGE_DYNAMIC = 0x200;       // level 0 may be locked for writing
inline constexpr std::uint32_t USAGE_AUTOGENMIPMAP = 0x400; // lower levels made from level 0

// Lock flags.
inline constexpr std::uint32_t LOCK_READONLY = 0x10;  // unlocking uploads nothing
inline constexpr std::uint32_t LOCK_DISCARD = 0x2000; // the present content is not read back

// Clear flags.
inline constexpr std::uint32_t CLEAR_TARGET = 1;
inline constexpr std::uint32_t CLEAR_ZBUFFER = 2;

// Cube faces in Direct3D's order, which is also OpenGL's (GL_TEXTURE_CUBE_MAP_POSITIVE_X + k).
enum CubeFace : int {
    CUBEMAP_FACE_POSITIVE_X = 0,
    CUBEMAP_FACE_NEGATIVE_X = 1,
    CUBEMAP_FACE_POSITIVE_Y = 2,
    CUBEMAP_FACE_NEGATIVE_Y = 3,
    CUBEMAP_FACE_POSITIVE_Z = 4,
    CUBEMAP_FACE_NEGATIVE_Z = 5,
};

enum class TextureFilter : std::uint32_t { None = 0, Point = 1, Linear = 2 };

enum class SamplerState {
    MaxMipLevel, // value: index of the most detailed level that may be used (0: all)
    MipFilter,   // value: TextureFilter
    MagFilter,   // value: TextureFilter
    MinFilter,   // value: TextureFilter
};

enum class RenderState {
    Lighting,        // 0 or 1; the programmable pipeline has no lighting, accepted and ignored
    CullMode,        // CULL_NONE, CULL_CW or CULL_CCW
    SeamlessCubeMap, // 0 or 1; filtering across cube face edges; D3DERR_INVALIDCALL if unknown
};
inline constexpr std::uint32_t CULL_NONE = 1;
inline constexpr std::uint32_t CULL_CW = 2;
inline constexpr std::uint32_t CULL_CCW = 3;

enum class PrimitiveType : std::uint32_t { TriangleList = 4 };

enum class DeclType : std::uint8_t { Float1 = 0, Float2 = 1, Float3 = 2, Float4 = 3, Unused = 17 };
enum class DeclUsage : std::uint8_t { Position = 0 };

// One element of a vertex declaration; a declaration ends with DeclEnd().
struct VertexElement {
    std::uint16_t stream;
    std::uint16_t offset;
    DeclType type;
    std::uint8_t method; // 0: default
    DeclUsage usage;
    std::uint8_t usageIndex;
};
constexpr VertexElement DeclEnd() {
    return {0xFF, 0, DeclType::Unused, 0, DeclUsage::Position, 0};
}

enum class Profile { vs_2_0, ps_2_0 };

// What the platform offers. Versions are 0 where unknown.
struct Caps {
    int glMajor = 0;
    int glMinor = 0;
    bool coreProfile = false;
    int glslMajor = 0; // 0: no shading language
    int glslMinor = 0;
    std::uint32_t maxCubeTextureSize = 0; // edge in texels; 0 until a device exists
    bool seamlessCubeMap = false;
    bool autoGenMipmap = false; // lower levels can be generated from level 0
};

// How a device draws. Sizes 0 at creation take the target's size. No depth buffer is asked
// for: see Device::Clear.
struct PresentParameters {
    std::uint32_t backBufferWidth = 0;
    std::uint32_t backBufferHeight = 0;
};

struct LockedRect {
    int pitch = 0;        // bytes from one row to the next
    void* bits = nullptr; // texel (0, 0) of the level, row 0 first (the face's top row)
};

struct SurfaceDesc {
    Format format = Format::Unknown;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A picture read back from a device: 4 bytes per pixel (blue, green, red, alpha), rows top
// first, no padding.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelBytes bgra;
};

// ---- objects -----------------------------------------------------------------------------------

class Device;

// One mip level of one cube face, as a target of Device::ColorFill. Keeps its texture alive.
class Surface {
  public:
    virtual ~Surface() = default;
    // Size and format of the level; S_OK always.
    virtual HRESULT GetDesc(SurfaceDesc& desc) = 0;
};

// A cube texture. Level 0 of a face is an edge x edge square; level n is edge >> n (at least 1).
class CubeTexture {
  public:
    virtual ~CubeTexture() = default;
    // Number of mip levels the texture holds (1 for a single level).
    virtual std::uint32_t GetLevelCount() = 0;
    // Size and format of a level; D3DERR_INVALIDCALL for a level the texture does not have.
    virtual HRESULT GetLevelDesc(std::uint32_t level, SurfaceDesc& desc) = 0;
    // Writable (or, with LOCK_READONLY, readable) memory of the whole level, holding its present
    // content (with LOCK_DISCARD anything, for a caller that writes the whole level); owned by the
    // texture until UnlockRect. D3DERR_INVALIDCALL for a bad face or level
    // (an auto-mipmapped texture shows level 0 only) or a level already locked, E_OUTOFMEMORY
    // when no memory can be had; `rect` then cleared.
    virtual HRESULT LockRect(int face, std::uint32_t level, LockedRect& rect,
                             std::uint32_t flags) = 0;
    // Uploads what was written since LockRect (nothing after LOCK_READONLY) and frees the memory;
    // the lower levels of an auto-mipmapped texture are then out of date until they are
    // generated again. D3DERR_INVALIDCALL when the level is not locked.
    virtual HRESULT UnlockRect(int face, std::uint32_t level) = 0;
    // Filter for generating the lower levels; only Linear (and Point) are accepted.
    virtual HRESULT SetAutoGenFilterType(TextureFilter filter) = 0;
    // Makes the lower levels from level 0 now. Out-of-date levels are also made before the next
    // draw that samples the texture, so calling this is an optimisation, never required.
    virtual void GenerateMipSubLevels() = 0;
    // A handle on one level of one face (keeps the texture alive); D3DERR_INVALIDCALL for a bad
    // face or level (level 0 only when auto-mipmapped), `surface` then empty.
    virtual HRESULT GetCubeMapSurface(int face, std::uint32_t level,
                                      std::shared_ptr<Surface>& surface) = 0;
};

// Vertex memory. The device reads it through the bound declaration.
class VertexBuffer {
  public:
    virtual ~VertexBuffer() = default;
    // Writable memory of bytes [offset, offset + size) (size 0: to the end), owned by the buffer
    // until Unlock; D3DERR_INVALIDCALL when out of range or already locked, `data` then null.
    virtual HRESULT Lock(std::uint32_t offset, std::uint32_t size, void** data,
                         std::uint32_t flags) = 0;
    // Uploads what was written; D3DERR_INVALIDCALL when not locked.
    virtual HRESULT Unlock() = 0;
};

// The layout of one vertex. Immutable.
class VertexDeclaration {
  public:
    virtual ~VertexDeclaration() = default;
};

// The compiled form of one program text (vertex or pixel). Immutable.
class ShaderCode {
  public:
    virtual ~ShaderCode() = default;
    // The profile it was compiled for.
    virtual Profile GetProfile() const = 0;
};

// The constants of one compiled program, set by name; they reach the program at every draw
// that uses it.
class ConstantTable {
  public:
    virtual ~ConstantTable() = default;
    // Sets the 4 x 4 matrix constant `name`: the program's element [i][j] becomes m[i][j] from
    // the next draw on. S_OK; a name the program does not use is kept and has no effect.
    virtual HRESULT SetMatrix(Device& device, std::string_view name, const float (&m)[4][4]) = 0;
};

class VertexShader {
  public:
    virtual ~VertexShader() = default;
};

class PixelShader {
  public:
    virtual ~PixelShader() = default;
};

using SurfacePtr = std::shared_ptr<Surface>;
using CubeTexturePtr = std::shared_ptr<CubeTexture>;
using VertexBufferPtr = std::shared_ptr<VertexBuffer>;
using VertexDeclarationPtr = std::shared_ptr<VertexDeclaration>;
using ShaderCodePtr = std::shared_ptr<ShaderCode>;
using ConstantTablePtr = std::shared_ptr<ConstantTable>;
using VertexShaderPtr = std::shared_ptr<VertexShader>;
using PixelShaderPtr = std::shared_ptr<PixelShader>;

// A drawing device: one OpenGL context (or nothing, for the do-nothing device) and its back
// buffer. Every call must come from the thread that made the device. Out-parameters are set to
// empty first and hold an object only when the call returns S_OK. Bound objects are held by the
// device until unbound or replaced. An object handed to a call must be one this device made: one
// of another device, of either kind, is D3DERR_INVALIDCALL, and the call changes nothing.
class Device {
  public:
    virtual ~Device() = default;

    // What the device offers, including its largest cube edge; S_OK always.
    virtual HRESULT GetDeviceCaps(Caps& caps) = 0;
    // A back buffer of the new size and a viewport covering it; textures, buffers,
    // shaders and every state survive (OpenGL loses nothing on a change of surface size). A side
    // of 0 takes the window's present side (offscreen and on the do-nothing device: the side the
    // buffer has). D3DERR_INVALIDCALL for a side that is 0 all the same or above the platform's
    // limit, E_OUTOFMEMORY when the buffers cannot be had.
    virtual HRESULT Reset(const PresentParameters& pp) = 0;

    // A vertex buffer of `length` bytes (usage and vertex-format code are only kept).
    // D3DERR_INVALIDCALL for length 0, E_OUTOFMEMORY when it cannot be allocated.
    virtual HRESULT CreateVertexBuffer(std::uint32_t length, std::uint32_t usage, std::uint32_t fvf,
                                       Pool pool, VertexBufferPtr& buffer) = 0;
    // A declaration from elements up to DeclEnd(). D3DERR_INVALIDCALL for a missing end, an
    // unknown type or a stream other than 0.
    virtual HRESULT CreateVertexDeclaration(std::span<const VertexElement> elements,
                                            VertexDeclarationPtr& decl) = 0;
    // Compiles a program text of the dialect above for `profile` with `entryPoint` as its entry
    // function. E_FAIL when the text does not compile (the compiler's message goes to
    // LastErrorDetail, nowhere else); `code` and `table` then empty.
    virtual HRESULT CompileShader(std::string_view source, std::string_view entryPoint,
                                  Profile profile, ShaderCodePtr& code,
                                  ConstantTablePtr& table) = 0;
    // A vertex program from vertex code; D3DERR_INVALIDCALL for none or code of another profile.
    virtual HRESULT CreateVertexShader(const ShaderCodePtr& code, VertexShaderPtr& shader) = 0;
    // A pixel program from pixel code; D3DERR_INVALIDCALL for none or code of another profile.
    virtual HRESULT CreatePixelShader(const ShaderCodePtr& code, PixelShaderPtr& shader) = 0;
    // A cube texture, Format::X8R8G8B8 only; levels 0 means the full chain down to 1 x 1.
    // Content undefined until written. D3DERR_INVALIDCALL for edge 0, an edge above
    // maxCubeTextureSize or another format; E_OUTOFMEMORY when it cannot be allocated.
    virtual HRESULT CreateCubeTexture(std::uint32_t edge, std::uint32_t levels, std::uint32_t usage,
                                      Format format, Pool pool, CubeTexturePtr& texture) = 0;
    // Fills the whole surface with one colour. D3DERR_INVALIDCALL for an empty surface.
    virtual HRESULT ColorFill(const SurfacePtr& surface, Color color) = 0;

    // Render and sampler states; D3DERR_INVALIDCALL for a value the state does not take.
    virtual HRESULT SetRenderState(RenderState state, std::uint32_t value) = 0;
    virtual HRESULT SetSamplerState(std::uint32_t sampler, SamplerState state,
                                    std::uint32_t value) = 0;
    // Binds (or, with an empty handle, unbinds) the texture of a stage (0..7);
    // D3DERR_INVALIDCALL for another stage.
    virtual HRESULT SetTexture(std::uint32_t stage, const CubeTexturePtr& texture) = 0;
    virtual HRESULT SetVertexDeclaration(const VertexDeclarationPtr& decl) = 0;
    virtual HRESULT SetVertexShader(const VertexShaderPtr& shader) = 0;
    virtual HRESULT SetPixelShader(const PixelShaderPtr& shader) = 0;
    // Stream 0 only; D3DERR_INVALIDCALL for another stream or a stride of 0 with a buffer.
    virtual HRESULT SetStreamSource(std::uint32_t stream, const VertexBufferPtr& buffer,
                                    std::uint32_t offset, std::uint32_t stride) = 0;

    // Clears the back buffer (CLEAR_TARGET). CLEAR_ZBUFFER clears nothing: with no depth test in
    // this layer nothing could read a depth buffer, so the OpenGL device keeps none (a software
    // driver clears one tile by tile every frame, and it keeps the driver from dropping a clear
    // that the frame's opaque pixels overwrite).
    virtual HRESULT Clear(std::uint32_t flags, Color color, float z, std::uint32_t stencil) = 0;
    virtual HRESULT BeginScene() = 0;
    // Draws `count` primitives with the bound state. D3DERR_INVALIDCALL when a shader, the
    // declaration or the stream is missing; E_FAIL when the two programs do not link.
    virtual HRESULT DrawPrimitive(PrimitiveType type, std::uint32_t startVertex,
                                  std::uint32_t count) = 0;
    virtual HRESULT EndScene() = 0;
    // Shows the back buffer: a buffer swap on a window; offscreen, waits until the frame is
    // complete.
    virtual HRESULT Present() = 0;
    // The back buffer as it stands (before Present on a window). E_OUTOFMEMORY when no memory.
    virtual HRESULT ReadBackBuffer(Image& image) = 0;
    // Where Clear, DrawPrimitive and ReadBackBuffer work: true, a buffer of the back buffer's
    // size that is never shown, made as an offscreen target's; false (the start), the target's
    // own back buffer. Offscreen the two are the same buffer. A window keeps its own buffer upside
    // down, and the rasteriser's interpolation over it differs from a buffer's in a last bit
    // here and there: a frame drawn aside has, to the bit, the pixels of the same frame drawn
    // offscreen. The buffer follows Reset and is released when drawing goes back to the window.
    // E_OUTOFMEMORY when the buffer cannot be had, D3DERR_INVALIDCALL when the context cannot be
    // made current; drawing then stays on the target's own buffer.
    virtual HRESULT DrawAside(bool aside) = 0;
};

using DevicePtr = std::shared_ptr<Device>;

// ---- platform ----------------------------------------------------------------------------------

// Offscreen drawing at a fixed size: an EGL surfaceless context and a framebuffer object.
struct OffscreenTarget {
    std::uint32_t width = 640;
    std::uint32_t height = 480;
};

// The do-nothing device: it refuses what the OpenGL device refuses, with the same codes, and
// keeps only what it is given (texture memory, the back buffer as cleared). `caps` is what it
// reports.
struct NullTarget {
    std::uint32_t width = 640;
    std::uint32_t height = 480;
    Caps caps{2, 1, false, 1, 20, 4096, true, true};
};

// Where a device draws. A window must be of surface type OpenGLSurface (the layer sets it if it
// has no native window yet); back-buffer sizes on it are in device-independent pixels, scaled
// by the window's devicePixelRatio.
using Target = std::variant<QWindow*, OffscreenTarget, NullTarget>;

enum class DeviceType {
    Preferred,      // an OpenGL 3.3 core context
    MostPermissive, // whatever context the platform gives (compatibility profile, 2.1 or later)
};

// The connection to an OpenGL implementation for one target, before any device exists.
class Platform {
  public:
    virtual ~Platform() = default;
    // Versions of the context the preferred format gives (else the permissive one); the cube
    // limit may stay 0 (known once a device exists). E_FAIL when nothing can be queried;
    // `caps` then as it was.
    virtual HRESULT GetDeviceCaps(Caps& caps) = 0;
    // Makes a context of the given type current on the target and wraps it as a device with a
    // back buffer per `pp` (a side of 0: the target's). E_FAIL when that context cannot be had or
    // made current; `device` then empty. A platform makes at most one device.
    virtual HRESULT CreateDevice(DeviceType type, const PresentParameters& pp,
                                 DevicePtr& device) = 0;
};

// The platform for a target; null when no OpenGL can be had at all (no display, no EGL, no
// context of any format), LastErrorDetail then saying why. The window form needs a running
// QGuiApplication; the offscreen form needs neither a display nor Qt.
std::unique_ptr<Platform> CreatePlatform(const Target& target);

// ---- diagnostics and tests ---------------------------------------------------------------------

// The message of the last failure the OpenGL layer met (compiler log, link log, why no platform
// could be had); for tests and reports only, the program shows nothing of it.
std::string LastErrorDetail();

inline constexpr int kEveryCall = -1;

// Makes the checked call `call` return `code`: the first `skip` calls pass, then `times` calls
// (kEveryCall: all later ones) fail. Call names are the member names above ("CreateCubeTexture",
// "LockRect", "Lock", "CompileShader", "CreateDevice", ...) and "CreatePlatform", which then
// yields null. A failing call does nothing else. Inert until used.
void InjectFault(std::string_view call, HRESULT code, int skip = 0, int times = kEveryCall);
// Removes every injected fault.
void ClearFaults();

} // namespace gfx
