// render: one view of a panorama, worked out on the CPU.
#include "tools/vrlpanotool/commands/Command.h"

#include "data/ImageEncoder.h"
#include "data/PanoramaSource.h"
#include "data/PreparedFaces.h"
#include "data/ResourceHandlingUnit.h"
#include "platform/ModuleResources.h"
#include "render/software/SoftwareView.h"
#include "tools/vrlpanorender/HeadlessRender.h"

namespace vrltool {

namespace {

namespace fs = std::filesystem;

// The view of the panorama `panorama` (named `name` in messages) worked out on the CPU: no driver
// to start, so it is ready in a fraction of the time the viewer's renderer needs, and it needs no
// graphics at all.
Bitmap RenderSourceOnCpu(const PanoramaSource& panorama, const std::string& name,
                         const headless::RenderOptions& options, std::string* damage) {
    const std::unique_ptr<PreparedFaces> faces = CheckedFaces(panorama, name);
    std::optional<PhotoView> start;
    if (const PhotoSphere* sphere = faces->Sphere()) {
        start = sphere->view;
    }
    const view::Frame frame = headless::ViewFrame(options, start);
    const std::unique_ptr<software::CubeMipmaps> cube =
        DecodedCube(*faces, name, software::FacesSeen(frame, options.size, faces->Edge()));
    if (damage != nullptr) {
        *damage = faces->Damage();
    }
    return software::RenderCubeView(*cube, frame, options.size);
}

// The view of the file options.panorama names, or of the carried panorama; a container that
// cannot be read gets the tools' one-line message.
std::optional<Bitmap> RenderOnCpu(const headless::RenderOptions& options, std::string* damage) {
    if (options.panorama) {
        return RenderSourceOnCpu(LoadPanorama(*options.panorama), options.panorama->string(),
                                 options, damage);
    }
    if (const auto carried = platform::FindResource(kCarriedPanoramaType, kCarriedPanoramaName)) {
        return RenderSourceOnCpu(PanoramaSourceOf(*carried), "the carried panorama", options,
                                 damage);
    }
    return std::nullopt;
}

// render with -o: several panoramas, each rendered into a directory (-o, --format and --overwrite
// are the batch's, every other option the view's as the form with one input reads it), or one
// into the picture -o names.
int RenderIntoOutput(const Arguments& a) {
    const std::string command = "render";
    if (a.valueless) {
        Usage(command, *a.valueless + " needs a value");
    }
    if (!IntoDirectory(a, a.positional.size())) {
        // One panorama (or the carried one) into the picture -o names.
        NoBatchOptions(command, a);
        std::vector<std::string> one = a.positional;
        one.push_back(Output(a).string());
        return headless::RunRender(a, one, "vrlpano-tool render", RenderOnCpu);
    }
    const std::string extension = PictureExtension(a, ".png");
    const headless::RenderOptions options = toolcommon::ReadRenderOptions(a);
    const std::uint64_t frameBytes = 4 * std::uint64_t{options.size[0]} * options.size[1];
    return Batch(command, a, a.positional, extension,
                 {[&](const PanoramaSource& in, const fs::path& file) {
                      return DecodedCubePeak(in, file, false) + frameBytes;
                  },
                  [&](const BatchFile& f, PanoramaSource in) {
                      headless::RenderOptions one = options;
                      one.panorama = f.input;
                      one.output = f.output;
                      std::string damage;
                      CheckSource(in, f.input);
                      const Bitmap frame = RenderSourceOnCpu(in, f.input.string(), one, &damage);
                      std::string warning = DamageWarning(f.input.string(), damage, one.strict);
                      ThrowIfNotWritten(one.output, WriteImage(frame, one.output, one.quality));
                      return warning;
                  }});
}

int Render(const Arguments& a) {
    if (a.values.count("--output") != 0 || a.valueless == "-o" || a.valueless == "--output") {
        return RenderIntoOutput(a);
    }
    // The form with one input and no -o has no batch to take --format or --overwrite.
    Arguments one = a;
    for (const auto& [option, value] : a.given) {
        if (option == "--format" || option == "--overwrite") {
            one.unknown.push_back(option);
        }
    }
    if (a.valueless == "--format") {
        one.unknown.push_back(*a.valueless);
    }
    return headless::RunRender(one, one.positional, "vrlpano-tool render", RenderOnCpu);
}

void Declare(CLI::App& command) {
    toolcommon::AddViewOptions(command);
    toolcommon::AddQuality(command);
    toolcommon::AddStrict(command);
    toolcommon::AddOutput(command);
    toolcommon::AddFormat(command);
    toolcommon::AddOverwrite(command);
}

} // namespace

const Command kRender = {
    "render",
    "render [FILE.vrlpano|PHOTO] OUT.png|OUT.jpg [--heading H] [--tilt T] [--zoom Z|--fov F] "
    "[--projection P] [--little-planet] [--size WxH] [--pose-pitch P] [--pose-roll R] "
    "[--quality Q] [--strict]",
    "render INPUT... -o DIR [--format png|jpg] [--overwrite] [--strict] [VIEW OPTIONS]",
    "Renders one view as the viewer shows it (trilinear, seamless), worked out on the CPU:\n"
    "heading and tilt in degrees (from a photo's centre), zoom in wheel steps (-10..6), size\n"
    "in pixels (default 640x480); what is not given is where the window starts. The\n"
    "projection is rectilinear (the default), stereographic, fisheye or pannini; --fov is the\n"
    "vertical field of view in degrees (26 to 117, 300, 360 and 150 at the widest), --zoom the\n"
    "rectilinear one's. The little planet is --little-planet, which is --projection\n"
    "stereographic --tilt 90 --fov 280, each of the three unless given. --pose-pitch and\n"
    "--pose-roll level the horizon as the viewer's levelling does (degrees, -90..90 and\n"
    "-180..180), on top of a photo's own pose. No display or graphics driver is needed;\n"
    "vrlpano-render draws the same view through the viewer's own OpenGL renderer. The\n"
    "output is PNG or JPEG by its extension (.png, .jpg, .jpeg; JPEG quality Q, 1..100,\n"
    "default 90).",
    Declare,
    Render,
    true,
    true};

} // namespace vrltool
