// Six-file cube maps as other programs write them, and how each of their faces becomes a face of
// the container.
//
// Both common layouts describe the faces as seen from inside the cube: front, right, back, left
// (a ring, each face upright, the next one to its right), up (its bottom edge meets the top of
// front) and down (its top edge meets the bottom of front). The skybox names posx, negx, posy,
// negy, posz, negz (+y up, front = posz) are the same six faces: right, left, up, down, front,
// back. The viewer opens looking at front.
#pragma once

#include "data/Bitmap.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vrltool {

enum class CubeRole { Front, Right, Back, Left, Up, Down };

// The file orders the two layouts are written in.
inline constexpr std::array<CubeRole, 6> kFrblOrder{
    CubeRole::Front, CubeRole::Right, CubeRole::Back, CubeRole::Left, CubeRole::Up, CubeRole::Down};
inline constexpr std::array<CubeRole, 6> kSkyboxOrder{
    CubeRole::Right, CubeRole::Left, CubeRole::Up, CubeRole::Down, CubeRole::Front, CubeRole::Back};

// The role a file's name gives it: its stem (case ignored, trailing digits dropped) is one of
// front/f, right/r, back/b, left/l, up/u/top, down/d/bottom, posx/px, negx/nx, posy/py, negy/ny,
// posz/pz, negz/nz. nullopt for any other name.
std::optional<CubeRole> RoleFromFileName(const std::filesystem::path& file);

// The eight ways a square can be turned or mirrored onto itself, as TurboJPEG names them.
enum class FaceTurn {
    None,
    MirrorLeftRight,
    MirrorTopBottom,
    Transpose,
    Transverse,
    Rotate90,
    Rotate180,
    Rotate270
};

// Which role's picture container face `face` (cube face index) shows, and how that picture is
// turned to become the face.
struct FaceSource {
    CubeRole role;
    FaceTurn turn;
};
FaceSource SourceOfFace(int face);

// The bitmap turned: destination texel (x, y) takes the source texel the turn names.
Bitmap TurnBitmap(const Bitmap& source, FaceTurn turn);

// The JPEG turned without decoding it (TurboJPEG's lossless transform; metadata dropped, as the
// viewer ignores it). nullopt when that cannot be done exactly, as for an edge that is not a
// whole number of JPEG blocks; the caller then turns the decoded bitmap.
std::optional<std::vector<std::uint8_t>> TurnJpeg(std::span<const std::uint8_t> jpeg,
                                                  FaceTurn turn);

const char* RoleName(CubeRole role);

} // namespace vrltool
