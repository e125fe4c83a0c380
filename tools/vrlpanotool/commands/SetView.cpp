// set-view: where a photo opens, and its pose, written into its GPano metadata.
#include "tools/vrlpanotool/commands/Command.h"

#include "camera/Projection.h"
#include "camera/View.h"
#include "data/PanoramaSource.h"
#include "data/PhotoViewFile.h"

namespace vrltool {

namespace {

namespace fs = std::filesystem;

int SetView(const Arguments& a) {
    const std::string command = "set-view";
    if (a.positional.size() != 1) {
        Usage(command, "needs one photo");
    }
    constexpr float kAny = 1e9f;
    const auto given = [&](const char* option, float low, float high) -> std::optional<double> {
        if (a.values.count(option) == 0) {
            return std::nullopt;
        }
        return toolcommon::ParseNumber(option, a.values.at(option), low, high);
    };
    PhotoViewChange change;
    change.heading = given("--heading", -kAny, kAny);
    change.tilt = given("--tilt", -90, 90);
    change.poseHeading = given("--pose-heading", -kAny, kAny);
    change.posePitch = given("--pose-pitch", -90, 90);
    change.poseRoll = given("--pose-roll", -view::kLargestPoseRoll, view::kLargestPoseRoll);
    // --fov is render's: the vertical field of view of a frame of --size (render's 640 x 480 by
    // default); GPano's is horizontal.
    constexpr double kRenderAspect = 640.0 / 480.0;
    const view::FovRange range = view::FieldOfViewRange(view::Projection::Rectilinear);
    if (const std::optional<double> fov =
            given("--fov", static_cast<float>(range.narrowest), static_cast<float>(range.widest))) {
        double aspect = kRenderAspect;
        if (const auto given = a.values.find("--size"); given != a.values.end()) {
            const std::optional<TVector2u> size = toolcommon::ParseSize(given->second);
            if (!size) {
                Usage(command, toolcommon::SizeRefusal(given->second));
            }
            aspect = static_cast<double>((*size)[0]) / (*size)[1];
        }
        change.horizontalFov = view::HorizontalFieldOfView(view::FromDegrees(*fov), aspect);
    } else if (a.values.count("--size") != 0) {
        Usage(command, "--size tells what --fov measures: give --fov with it");
    }
    if (!change.heading && !change.tilt && !change.horizontalFov && !change.poseHeading &&
        !change.posePitch && !change.poseRoll) {
        Usage(command, "nothing to write: give --heading, --tilt, --fov or a --pose- option");
    }
    const fs::path file = a.positional[0];
    PanoramaSource photo = ReadPanoramaSource(file, SourceRead::Metadata);
    if (photo.notAFile || photo.readStep == "opened") {
        CheckSource(photo, file);
    }
    if (const auto failure =
            WritePhotoView(file, photo, [&](const PhotoSphere&) { return change; })) {
        using Kind = PhotoViewFailure::Kind;
        const Kind k = failure->kind;
        const int exitCode = k == Kind::NotAPhoto || k == Kind::NotASphere || k == Kind::TooLarge
                                 ? kExitBadData
                             : k == Kind::CannotRead ? kExitNoInput
                                                     : kExitCannotWrite;
        throw ToolError(exitCode, file.string() + ": " + failure->message);
    }
    return 0;
}

void Declare(CLI::App& command) {
    toolcommon::AddValueOption(command, "--heading");
    toolcommon::AddValueOption(command, "--tilt");
    toolcommon::AddValueOption(command, "--fov");
    toolcommon::AddValueOption(command, "--size");
    toolcommon::AddValueOption(command, "--pose-heading");
    toolcommon::AddValueOption(command, "--pose-pitch");
    toolcommon::AddValueOption(command, "--pose-roll");
}

} // namespace

const Command kSetView = {
    "set-view",
    "set-view PHOTO [--heading H] [--tilt T] [--fov F [--size WxH]] [--pose-heading D] "
    "[--pose-pitch P] [--pose-roll R]",
    nullptr,
    "Writes where the viewer and other 360-degree programs open the photo, and its pose, into\n"
    "its GPano metadata: --heading, --tilt and --fov (with --size) as render takes them, so a\n"
    "view found with render is the view written (F the vertical field of view of a W x H\n"
    "frame, 640x480 by default, written as the horizontal one GPano holds); the pose in\n"
    "GPano's compass degrees (heading clockwise, pitch up, roll). What is not given is kept,\n"
    "but for the start view's heading and pitch, always written (where the viewer opens the\n"
    "photo), and a photo's sizes when it has no crop. Only the metadata changes: the\n"
    "compressed pixels and every other tag stay, and the file is replaced whole through a\n"
    "temporary file beside it. A container, a picture that is not a sphere, a read-only file\n"
    "and a file with other hard links are refused, and so is a PNG, TIFF or WebP photo of\n"
    "more than 512 MiB, rewritten in memory (a JPEG's compressed data is copied unread).",
    Declare,
    SetView};

} // namespace vrltool
