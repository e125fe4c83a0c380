// from-cube: a container from a six-file cube map.
#include "tools/vrlpanotool/commands/Command.h"

#include "data/ImageEncoder.h"
#include "data/PanoContainer.h"
#include "tools/vrlpanotool/CubeLayout.h"

#include <algorithm>
#include <array>

namespace vrltool {

namespace {

namespace fs = std::filesystem;

// The six files in role order (front, right, back, left, up, down).
std::array<fs::path, 6> CubeFiles(const Arguments& a) {
    const std::string layout = a.values.count("--layout") ? a.values.at("--layout") : "names";
    std::vector<fs::path> files;
    if (a.positional.size() == 1) {
        const fs::path dir = a.positional[0];
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) {
            throw ToolError(kExitNoInput, dir.string() + ": not a directory");
        }
        if (layout != "names") {
            Usage("from-cube",
                  "a directory is read by its file names; --layout " + layout + " needs six files");
        }
        for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
            if (e.is_regular_file(ec) && RoleFromFileName(e.path())) {
                files.push_back(e.path());
            }
        }
        std::sort(files.begin(), files.end());
    } else if (a.positional.size() == 6) {
        files.assign(a.positional.begin(), a.positional.end());
    } else {
        Usage("from-cube", "needs a directory or six pictures, " +
                               std::to_string(a.positional.size()) + " given");
    }

    std::array<fs::path, 6> byRole;
    if (layout == "frblud" || layout == "skybox") {
        const auto& order = layout == "frblud" ? kFrblOrder : kSkyboxOrder;
        for (std::size_t i = 0; i < 6; ++i) {
            byRole[static_cast<std::size_t>(order[i])] = files[i];
        }
        return byRole;
    }
    if (layout != "names") {
        Usage("from-cube", "--layout must be names, frblud or skybox, not '" + layout + "'");
    }
    // Six pictures the names cannot place may be in one of the layouts' orders.
    const std::string orders = a.positional.size() == 6
                                   ? "; give --layout frblud for front right back left up down, or "
                                     "--layout skybox for posx negx posy negy posz negz"
                                   : "";
    for (const fs::path& f : files) {
        const std::optional<CubeRole> role = RoleFromFileName(f);
        if (!role) {
            Usage("from-cube", f.string() +
                                   ": the name tells no face (front, right, back, left, "
                                   "up, down or posx ... negz)" +
                                   orders);
        }
        fs::path& slot = byRole[static_cast<std::size_t>(*role)];
        if (!slot.empty()) {
            throw ToolError(kExitBadData, f.string() + ": a second " + RoleName(*role) +
                                              " face besides " + slot.string() + orders);
        }
        slot = f;
    }
    for (std::size_t r = 0; r < 6; ++r) {
        if (byRole[r].empty()) {
            throw ToolError(kExitNoInput, (a.positional.size() == 1 ? a.positional[0] + ": " : "") +
                                              "no " + RoleName(static_cast<CubeRole>(r)) + " face");
        }
    }
    return byRole;
}

int FromCube(const Arguments& a) {
    const int quality = Quality(a);
    const fs::path out = Output(a);
    const std::array<fs::path, 6> byRole = CubeFiles(a);
    const std::vector<FacePicture> faces = LoadFacePictures(byRole);
    const std::vector<std::string> warnings = FaceWarnings(faces, Strict(a));

    // Container picture i is cube face faceOrder[i]; each takes its role's picture, turned.
    const auto faceOf = [&](std::size_t i) -> const FacePicture& {
        return faces[static_cast<std::size_t>(SourceOfFace(faceOrder[i]).role)];
    };
    WriteContainerOf(
        out,
        [&](std::size_t i) {
            const FaceTurn turn = SourceOfFace(faceOrder[i]).turn;
            const FacePicture& face = faceOf(i);
            if (face.header.format == PictureFormat::Jpeg) {
                if (turn == FaceTurn::None) {
                    return face.bytes;
                }
                if (std::optional<Bytes> turned = TurnJpeg(face.bytes, turn)) {
                    return std::move(*turned);
                }
            }
            return EncodeJpeg(TurnBitmap(*face.bitmap, turn), quality);
        },
        [&](std::size_t i) { return faceOf(i).file.string() + ": cannot be encoded"; });
    std::for_each(warnings.begin(), warnings.end(), Warn);
    return 0;
}

void Declare(CLI::App& command) {
    toolcommon::AddOutput(command);
    toolcommon::AddQuality(command);
    toolcommon::AddValueOption(command, "--layout");
    toolcommon::AddStrict(command);
}

} // namespace

const Command kFromCube = {
    "from-cube",
    "from-cube (DIR | SIX PICTURES) -o OUT.vrlpano [--layout L] [--quality Q] [--strict]",
    nullptr,
    "Makes a container from a six-file cube map whose faces are seen from inside the cube:\n"
    "front, right, back, left, up (its bottom edge meets front) and down (its top edge meets\n"
    "front). --layout names (default) tells each face by its file name: front/f, right/r,\n"
    "back/b, left/l, up/u/top, down/d/bottom, or the skybox names posx/px (right), negx/nx\n"
    "(left), posy/py (up), negy/ny (down), posz/pz (front), negz/nz (back), case ignored,\n"
    "trailing digits allowed; a directory is searched for such names. --layout frblud takes six\n"
    "pictures in the order front right back left up down, --layout skybox in the order posx\n"
    "negx posy negy posz negz (+y up, front = posz). Each face is turned or mirrored into the\n"
    "container's conventions; JPEG faces losslessly where their size allows, others are\n"
    "encoded as JPEG of quality Q (default 90).",
    Declare,
    FromCube,
    true};

} // namespace vrltool
