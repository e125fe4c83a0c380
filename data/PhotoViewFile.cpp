#include "data/PhotoViewFile.h"

#include "data/PhotoMetadata.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Kind = PhotoViewFailure::Kind;

PhotoViewFailure ReadFailure(int error) {
    const std::error_code code(error, std::generic_category());
    return {Kind::CannotRead, "cannot be read (" + code.message() + ")", code};
}

// The bytes the file is copied in after its head.
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

} // namespace

PhotoViewChange ShownViewChange(const PhotoSphere& photo, float heading, float tilt,
                                std::optional<double> horizontalFov,
                                const view::HorizonPose& live) {
    const view::HorizonPose own{photo.placement.pitch, photo.placement.roll};
    const view::WrittenPose written = view::CombinedPose(own, live);
    PhotoViewChange change;
    change.heading = heading + written.heading;
    change.tilt = tilt;
    change.horizontalFov = horizontalFov;
    change.posePitch = written.pose.pitch;
    change.poseRoll = written.pose.roll;
    return change;
}

std::optional<PhotoViewFailure>
WritePhotoView(const std::filesystem::path& file, PanoramaSource& photo,
               const std::function<PhotoViewChange(const PhotoSphere&)>& changeOf) {
    if (photo.notAFile) {
        return ReadFailure(EBADF);
    }
    if (photo.readError != 0) {
        return ReadFailure(photo.readError);
    }
    if (photo.kind != PanoramaKind::Photo) {
        return PhotoViewFailure{Kind::NotAPhoto,
                                photo.kind == PanoramaKind::Foreign
                                    ? photo.error->message
                                    : "not a photo (a container holds no photo metadata to write)",
                                {}};
    }
    if (photo.tooLarge) {
        return PhotoViewFailure{Kind::TooLarge, photo.error->message, {}};
    }
    if (!photo.sphere) {
        return PhotoViewFailure{Kind::NotASphere, photo.error->message, {}};
    }
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        const std::error_code error(errno, std::generic_category());
        return PhotoViewFailure{Kind::CannotWrite, "cannot be read (" + error.message() + ")",
                                error};
    }
    // The permission bits first: the superuser may write a file that is read-only to everyone.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return PhotoViewFailure{Kind::ReadOnly, "read-only", {}};
    }
    if (::access(file.c_str(), W_OK) != 0) {
        const std::error_code error(errno, std::generic_category());
        return PhotoViewFailure{Kind::ReadOnly, "read-only (" + error.message() + ")", error};
    }
    const PhotoSphere& now = *photo.sphere;
    const PhotoViewChange change = changeOf(now);
    const PanoMetadata& had = now.pano;
    SphereMetadata write;
    PanoMetadata& pano = write.pano;
    // A 2:1 photo without a projection is a sphere here; other GPano readers are told so too.
    if (!now.projectionNamed) {
        pano.projectionType = "equirectangular";
        pano.usePanoramaViewer = true;
    }
    // A sphere has all six crop fields or none. None: the photo is the whole sphere, and the
    // readers that need the sizes (some level a photo by its pose only with them) are told so,
    // in the pixels of the picture shown upright. A crop the photo has stays as it is.
    if (!had.fullPanoWidthPixels) {
        pano.fullPanoWidthPixels = pano.croppedAreaImageWidthPixels = now.width;
        pano.fullPanoHeightPixels = pano.croppedAreaImageHeightPixels = now.height;
        pano.croppedAreaLeftPixels = pano.croppedAreaTopPixels = 0.0;
    }
    // The pose heading in GPano's 0..360, the one the photo has written anew.
    pano.poseHeadingDegrees = change.poseHeading ? ToCompassView(0, 0, *change.poseHeading).heading
                                                 : had.poseHeadingDegrees;
    pano.posePitchDegrees = change.posePitch;
    pano.poseRollDegrees = change.poseRoll;
    // The initial view's heading and pitch are written whole, as the viewer opens the photo once
    // it is written, so that every reader opens it there: each as the change gives it, else as
    // the photo has it, else the viewer's own start (the photo's centre, level). The field of
    // view only where the change or the photo gives one: the viewer's start depends on the shape
    // of its window, which a number written here would override.
    const CompassView compass = ToCompassView(change.heading.value_or(0), change.tilt.value_or(0),
                                              pano.poseHeadingDegrees.value_or(0));
    pano.initialViewHeadingDegrees =
        change.heading ? compass.heading : had.initialViewHeadingDegrees.value_or(compass.heading);
    pano.initialViewPitchDegrees =
        change.tilt ? compass.pitch : had.initialViewPitchDegrees.value_or(compass.pitch);
    pano.initialHorizontalFOVDegrees =
        change.horizontalFov ? change.horizontalFov : had.initialHorizontalFOVDegrees;
    try {
        platform::AtomicFile out(file);
        out.Write(WithSphereMetadata(photo.bytes, photo.format, write));
        if (photo.headOnly) {
            // The compressed data already read, then the rest of the file as it comes.
            out.Write(std::span<const std::uint8_t>(photo.owned).subspan(photo.bytes.size()));
            std::vector<std::uint8_t> chunk(kCopyChunk);
            for (;;) {
                std::size_t got = 0;
                if (const int error = photo.file->ReadChunk(chunk, got); error != 0) {
                    return ReadFailure(error);
                }
                if (got == 0) {
                    break;
                }
                out.Write(std::span<const std::uint8_t>(chunk).first(got));
            }
        }
        out.Commit();
    } catch (const std::system_error& e) {
        return PhotoViewFailure{Kind::CannotWrite, e.what(), e.code()};
    } catch (const std::exception& e) {
        return PhotoViewFailure{Kind::CannotWrite, e.what(), {}};
    }
    return std::nullopt;
}
