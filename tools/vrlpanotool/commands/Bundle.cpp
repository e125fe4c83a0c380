// bundle: a self-contained viewer carrying a panorama.
#include "tools/vrlpanotool/commands/Command.h"

#include "data/PanoramaSource.h"
#include "data/PreparedFaces.h"
#include "tools/vrlpanotool/Bundle.h"

namespace vrltool {

namespace {

namespace fs = std::filesystem;

int Bundle(const Arguments& a) {
    if (a.positional.size() != 1) {
        Usage("bundle", "needs one container file");
    }
    const fs::path out = Output(a);
    const auto viewer = a.values.find("--viewer");
    const fs::path program = viewer != a.values.end() ? fs::path(viewer->second) : FindViewer();
    // A viewer that would refuse the panorama at start is no viewer: check it fully first.
    const PanoramaSource c = LoadPanorama(a.positional[0]);
    const std::unique_ptr<PreparedFaces> faces = CheckedFaces(c, a.positional[0]);
    DecodedCube(*faces, a.positional[0]);
    const std::string warning = DamageWarning(a.positional[0], faces->Damage(), Strict(a));
    BundleViewer(program, c.bytes, out);
    Warn(warning);
    return 0;
}

void Declare(CLI::App& command) {
    toolcommon::AddOutput(command);
    toolcommon::AddValueOption(command, "--viewer");
    toolcommon::AddStrict(command);
}

} // namespace

const Command kBundle = {
    "bundle",
    "bundle FILE.vrlpano -o VIEWER [--viewer PATH] [--strict]",
    nullptr,
    "Makes a self-contained viewer: a copy of the viewer program (PATH, or vrlpano beside\n"
    "this program or on PATH) that carries the panorama and shows it when started without a\n"
    "file. No compiler is needed: the panorama is appended to the copy's file. The output is\n"
    "executable (mode 0755).",
    Declare,
    Bundle,
    true};

} // namespace vrltool
