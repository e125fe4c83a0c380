#include "data/PhotoViewFile.h"

#include "data/PhotoMetadata.h"
#include "data/picture/PictureDecoder.h"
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

std::optional<PhotoViewFailure>
WritePhotoView(const std::filesystem::path& file, platform::InputFile& in,
               const std::function<PhotoViewChange(const PhotoSphere&)>& changeOf) {
    // The signature, then a JPEG's head in ever larger pieces until its first scan's header.
    std::vector<std::uint8_t> read;
    if (const int error = in.Read(read, kForeignHeadBytes); error != 0) {
        return ReadFailure(error);
    }
    const PictureFormat format = SignatureFormat(read);
    if (!IsPhotoFormat(format)) {
        std::string foreign = ForeignFileRefusal(format, read);
        return PhotoViewFailure{Kind::NotAPhoto,
                                !foreign.empty()
                                    ? std::move(foreign)
                                    : "not a photo (a container holds no photo metadata to write)",
                                {}};
    }
    JpegHead head = WalkJpegHead(read);
    while (head.state == JpegHead::State::Short && read.size() < in.Size() &&
           read.size() < kLargestStreamedJpegHead) {
        const std::uint64_t more = std::min<std::uint64_t>(
            std::max<std::size_t>(read.size() * 2, 64 << 10), kLargestStreamedJpegHead);
        if (const int error = in.Read(read, more); error != 0) {
            return ReadFailure(error);
        }
        head = WalkJpegHead(read);
    }
    const bool streamed = head.state == JpegHead::State::Whole;
    if (!streamed) {
        if (in.Size() > kLargestPhotoInMemory) {
            const std::string what = format == PictureFormat::Jpeg
                                         ? "a jpeg whose head does not end within " +
                                               std::to_string(kLargestStreamedJpegHead) + " bytes"
                                         : std::string("a ") + FormatName(format) + " photo";
            return PhotoViewFailure{Kind::TooLarge,
                                    std::to_string(in.Size()) + " bytes: " + what +
                                        " is rewritten in memory and may have at most " +
                                        std::to_string(kLargestPhotoInMemory),
                                    {}};
        }
        if (const int error = in.Read(read); error != 0) {
            return ReadFailure(error);
        }
    }
    const std::span<const std::uint8_t> photo =
        streamed ? std::span<const std::uint8_t>(read).first(head.length) : read;
    const SphereDecision decision =
        ProbePhoto(photo, ProbePicture(photo), streamed ? in.Size() : read.size());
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
    // The initial view is written whole, as the viewer opens the photo once it is written, so
    // that every reader opens it there: each field as the change gives it, else as the photo
    // has it, else the viewer's own start (the photo's centre, level, at the start field of
    // view).
    const CompassView compass = ToCompassView(change.heading.value_or(0), change.tilt.value_or(0),
                                              pano.poseHeadingDegrees.value_or(0));
    pano.initialViewHeadingDegrees =
        change.heading ? compass.heading : had.initialViewHeadingDegrees.value_or(compass.heading);
    pano.initialViewPitchDegrees =
        change.tilt ? compass.pitch : had.initialViewPitchDegrees.value_or(compass.pitch);
    pano.initialHorizontalFOVDegrees = change.horizontalFov;
    if (!pano.initialHorizontalFOVDegrees) {
        pano.initialHorizontalFOVDegrees = had.initialHorizontalFOVDegrees
                                               ? had.initialHorizontalFOVDegrees
                                               : change.startHorizontalFov;
    }
    try {
        platform::AtomicFile out(file);
        out.Write(WithSphereMetadata(photo, format, write));
        if (streamed) {
            // The compressed data already read, then the rest of the file as it comes.
            out.Write(std::span<const std::uint8_t>(read).subspan(head.length));
            read = std::vector<std::uint8_t>(kCopyChunk);
            for (;;) {
                std::size_t got = 0;
                if (const int error = in.ReadChunk(read, got); error != 0) {
                    return ReadFailure(error);
                }
                if (got == 0) {
                    break;
                }
                out.Write(std::span<const std::uint8_t>(read).first(got));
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
