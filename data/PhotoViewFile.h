// A photo's start view and pose written into its own file: only its GPano fields change, every
// other tag and the compressed pixels stay as they are, and the file is replaced as a whole.
// The command-line tools and the window write a view through here alike.
#pragma once

#include "camera/Horizon.h"
#include "data/PanoramaSource.h"
#include "data/PhotoSphere.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

// What to write; a field not given keeps what the photo has. The view in the camera's terms,
// as the window and vrlpano-render take it (heading from the photo's centre, anticlockwise; tilt
// positive down; the horizontal field of view in degrees), the pose in GPano's (compass degrees:
// heading clockwise seen from above, pitch up, roll anticlockwise).
struct PhotoViewChange {
    std::optional<double> heading;
    std::optional<double> tilt;
    std::optional<double> horizontalFov;
    std::optional<double> poseHeading;
    std::optional<double> posePitch;
    std::optional<double> poseRoll;
};

// "Записать вид в фото": the change that makes the view shown the photo's start view, and the
// horizon levelled live on top of the photo's own pose its pose. `heading` and `tilt` are the
// camera's; `horizontalFov` the field of a view drawn through the camera's matrix (GPano's field
// of view is a rectilinear viewer's), none through a lens; `live` the correction that turned the
// faces, which the photo's own pose had levelled, as the window shows them.
PhotoViewChange ShownViewChange(const PhotoSphere& photo, float heading, float tilt,
                                std::optional<double> horizontalFov, const view::HorizonPose& live);

struct PhotoViewFailure {
    enum class Kind {
        NotAPhoto,   // a container or another file that holds no photo
        NotASphere,  // a photo the viewer would not show as a sphere
        TooLarge,    // a photo rewritten in memory that is larger than kLargestPhotoInMemory
        ReadOnly,    // the file may not be written
        CannotRead,  // the system failed while reading the photo
        CannotWrite, // exiv2 or the system failed while writing
    };
    Kind kind;
    std::string message; // one line of English, without the file's name
    std::error_code error;
};

// Writes `change(sphere)` into the photo `file`, read for its metadata as `photo`
// (ReadPanoramaSource with SourceRead::Metadata: a JPEG's head, the rest still in the file, or a
// photo small enough to be rewritten in memory), where `sphere` is the one the viewer makes of it
// as it is: the GPano initial view and pose fields
// in GPano's conventions (InitialViewHeadingDegrees is the pose heading less the camera's
// heading, InitialViewPitchDegrees minus the tilt), so that the viewer opens the photo exactly
// there. The initial view's heading and pitch are always written (each the change's, else the
// photo's, else the viewer's start), its horizontal field of view when the change or the photo
// gives one, and a projection and the sizes of the whole picture for a photo without them: what
// other readers need to open the photo where the viewer does. The file is replaced through a
// temporary file beside it that takes its owner, permission bits and extended attributes (ACLs
// among them): at any moment it is the old file or the new one. A photo with other hard links is
// not written (CannotWrite, its error platform::ReplaceRefusal::HardLinked). nullopt once written.
std::optional<PhotoViewFailure>
WritePhotoView(const std::filesystem::path& file, PanoramaSource& photo,
               const std::function<PhotoViewChange(const PhotoSphere&)>& change);
