#include "tools/vrlpanotool/CubeLayout.h"

#include "data/CubeAddressing.h"

#include <cctype>
#include <cmath>
#include <stdexcept>
#include <turbojpeg.h>
#include <utility>

namespace vrltool {

namespace {

using Axis = std::array<int, 3>;

// Each role's picture in the world the viewer shows (heading 0 looks along +y, the window's
// right there is +x, the sky is -z): the direction of its centre, of its right edge and of its
// bottom edge. The side faces stand upright, so their bottom is the ground, +z; the window's
// right at heading h is (cos h, sin h, 0) and right, back and left are headings 270, 180, 90.
// Up is seen looking up from front (its bottom towards front), down looking down from front
// (its top towards front).
struct RoleFrame {
    Axis centre, right, down;
};
constexpr std::array<RoleFrame, 6> kRoleFrames{{
    {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   // front
    {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}},  // right
    {{0, -1, 0}, {-1, 0, 0}, {0, 0, 1}}, // back
    {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  // left
    {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  // up
    {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  // down
}};

// A turn as the matrix taking a destination texel's offset from the centre, (x, y), to the source
// texel's offset: x' = m[0] x + m[1] y, y' = m[2] x + m[3] y.
struct TurnMatrix {
    FaceTurn turn;
    std::array<int, 4> m;
};
constexpr std::array<TurnMatrix, 8> kTurns{{
    {FaceTurn::None, {1, 0, 0, 1}},
    {FaceTurn::MirrorLeftRight, {-1, 0, 0, 1}},
    {FaceTurn::MirrorTopBottom, {1, 0, 0, -1}},
    {FaceTurn::Transpose, {0, 1, 1, 0}},
    {FaceTurn::Transverse, {0, -1, -1, 0}},
    {FaceTurn::Rotate90, {0, 1, -1, 0}}, // clockwise: the source's top row becomes the right column
    {FaceTurn::Rotate180, {-1, 0, 0, -1}},
    {FaceTurn::Rotate270, {0, -1, 1, 0}},
}};

Axis Rounded(const TVector3& v) {
    return {static_cast<int>(std::lround(v[0])), static_cast<int>(std::lround(v[1])),
            static_cast<int>(std::lround(v[2]))};
}

Axis Minus(const Axis& a, const Axis& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

int Dot(const Axis& a, const Axis& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

const std::array<int, 4>& MatrixOf(FaceTurn turn) {
    for (const TurnMatrix& t : kTurns) {
        if (t.turn == turn) {
            return t.m;
        }
    }
    throw std::logic_error("unknown face turn");
}

} // namespace

std::optional<CubeRole> RoleFromFileName(const std::filesystem::path& file) {
    std::string stem = file.stem().string();
    while (!stem.empty() && std::isdigit(static_cast<unsigned char>(stem.back()))) {
        stem.pop_back();
    }
    for (char& c : stem) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    static const std::pair<const char*, CubeRole> kNames[] = {
        {"front", CubeRole::Front}, {"f", CubeRole::Front},     {"posz", CubeRole::Front},
        {"pz", CubeRole::Front},    {"right", CubeRole::Right}, {"r", CubeRole::Right},
        {"posx", CubeRole::Right},  {"px", CubeRole::Right},    {"back", CubeRole::Back},
        {"b", CubeRole::Back},      {"negz", CubeRole::Back},   {"nz", CubeRole::Back},
        {"left", CubeRole::Left},   {"l", CubeRole::Left},      {"negx", CubeRole::Left},
        {"nx", CubeRole::Left},     {"up", CubeRole::Up},       {"u", CubeRole::Up},
        {"top", CubeRole::Up},      {"posy", CubeRole::Up},     {"py", CubeRole::Up},
        {"down", CubeRole::Down},   {"d", CubeRole::Down},      {"bottom", CubeRole::Down},
        {"negy", CubeRole::Down},   {"ny", CubeRole::Down},
    };
    for (const auto& [name, role] : kNames) {
        if (stem == name) {
            return role;
        }
    }
    return std::nullopt;
}

FaceSource SourceOfFace(int face) {
    // The face's centre and its s (rightwards) and t (downwards) axes, as world directions.
    const Axis centre = Rounded(CubeToWorld(CubeDirection(face, 0.5f, 0.5f)));
    const Axis s = Minus(Rounded(CubeToWorld(CubeDirection(face, 1.0f, 0.5f))), centre);
    const Axis t = Minus(Rounded(CubeToWorld(CubeDirection(face, 0.5f, 1.0f))), centre);
    for (std::size_t r = 0; r < kRoleFrames.size(); ++r) {
        const RoleFrame& frame = kRoleFrames[r];
        if (frame.centre != centre) {
            continue;
        }
        const std::array<int, 4> m{Dot(s, frame.right), Dot(t, frame.right), Dot(s, frame.down),
                                   Dot(t, frame.down)};
        for (const TurnMatrix& turn : kTurns) {
            if (turn.m == m) {
                return {static_cast<CubeRole>(r), turn.turn};
            }
        }
    }
    throw std::logic_error("cube face " + std::to_string(face) + " matches no picture");
}

Bitmap TurnBitmap(const Bitmap& source, FaceTurn turn) {
    const std::array<int, 4>& m = MatrixOf(turn);
    const auto n = static_cast<long>(source.width);
    const std::size_t bpp = source.bitsPerPixel / 8;
    Bitmap out(source.width, source.height, source.bitsPerPixel);
    for (long y = 0; y < n; ++y) {
        std::uint8_t* row = out.Row(static_cast<std::uint32_t>(y));
        for (long x = 0; x < n; ++x) {
            // Offsets from the centre doubled, so they stay whole for even and odd edges.
            const long dx = 2 * x - (n - 1), dy = 2 * y - (n - 1);
            const long sx = (m[0] * dx + m[1] * dy + (n - 1)) / 2;
            const long sy = (m[2] * dx + m[3] * dy + (n - 1)) / 2;
            const std::uint8_t* from =
                source.Row(static_cast<std::uint32_t>(sy)) + bpp * static_cast<std::size_t>(sx);
            std::copy(from, from + bpp, row + bpp * static_cast<std::size_t>(x));
        }
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> TurnJpeg(std::span<const std::uint8_t> jpeg,
                                                  FaceTurn turn) {
    static constexpr std::pair<FaceTurn, int> kOps[] = {
        {FaceTurn::None, TJXOP_NONE},
        {FaceTurn::MirrorLeftRight, TJXOP_HFLIP},
        {FaceTurn::MirrorTopBottom, TJXOP_VFLIP},
        {FaceTurn::Transpose, TJXOP_TRANSPOSE},
        {FaceTurn::Transverse, TJXOP_TRANSVERSE},
        {FaceTurn::Rotate90, TJXOP_ROT90},
        {FaceTurn::Rotate180, TJXOP_ROT180},
        {FaceTurn::Rotate270, TJXOP_ROT270},
    };
    tjtransform transform{};
    for (const auto& [t, op] : kOps) {
        if (t == turn) {
            transform.op = op;
        }
    }
    // PERFECT: refuse rather than trim the partial blocks at an edge.
    transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
    tjhandle tj = tjInitTransform();
    if (tj == nullptr) {
        return std::nullopt;
    }
    unsigned char* out = nullptr;
    unsigned long size = 0;
    std::optional<std::vector<std::uint8_t>> result;
    if (tjTransform(tj, jpeg.data(), jpeg.size(), 1, &out, &size, &transform, 0) == 0) {
        result.emplace(out, out + size);
    }
    tjFree(out);
    tjDestroy(tj);
    return result;
}

const char* RoleName(CubeRole role) {
    static const char* const kNames[] = {"front", "right", "back", "left", "up", "down"};
    return kNames[static_cast<int>(role)];
}

} // namespace vrltool
