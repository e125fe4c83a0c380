#include "data/PhotoViewFile.h"

#include "data/PhotoMetadata.h"
#include "data/PhotoSphere.h"
#include "data/Picture.h"
#include "platform/AtomicFile.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

std::optional<PhotoViewFailure> WritePhotoView(const std::filesystem::path& file,
                                               std::span<const std::uint8_t> photo,
                                               const PhotoViewChange& change) {
    using Kind = PhotoViewFailure::Kind;
    if (!IsPhotoFormat(SignatureFormat(photo))) {
        return PhotoViewFailure{
            Kind::NotAPhoto, "not a photo (a container holds no photo metadata to write)", {}};
    }
    const SphereDecision decision = ProbePhoto(photo);
    if (!decision.sphere) {
        return PhotoViewFailure{Kind::NotASphere, decision.refusal, {}};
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
    const PhotoSphere& now = *decision.sphere;
    SphereMetadata write;
    PanoMetadata& pano = write.pano;
    // A 2:1 photo without a projection is a sphere here; other GPano readers are told so too.
    // Its sizes stay unwritten: no crop is the whole picture for every reader.
    if (!now.projectionNamed) {
        pano.projectionType = "equirectangular";
        pano.usePanoramaViewer = true;
    }
    if (change.poseHeading) {
        pano.poseHeadingDegrees = ToCompassView(0, 0, *change.poseHeading).heading; // [0, 360)
    }
    pano.posePitchDegrees = change.posePitch;
    pano.poseRollDegrees = change.poseRoll;
    const double pose = change.poseHeading.value_or(now.poseHeading.value_or(0));
    const CompassView compass =
        ToCompassView(change.heading.value_or(0), change.tilt.value_or(0), pose);
    if (change.heading) {
        pano.initialViewHeadingDegrees = compass.heading;
    }
    if (change.tilt) {
        pano.initialViewPitchDegrees = compass.pitch;
    }
    pano.initialHorizontalFOVDegrees = change.horizontalFov;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = WithSphereMetadata(photo, write);
        platform::AtomicFile out(file);
        out.Write(bytes);
        out.Commit();
    } catch (const std::system_error& e) {
        return PhotoViewFailure{Kind::CannotWrite, e.what(), e.code()};
    } catch (const std::exception& e) {
        return PhotoViewFailure{Kind::CannotWrite, e.what(), {}};
    }
    return std::nullopt;
}
