// The viewer's eye: pose, symmetric perspective frustum, and the world <-> clip matrices the
// renderer unprojects pixels with.
#pragma once

#include "camera/MathUnit.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>

// A pose file could not be written or read, holds a line that is not a number, or a pose value
// cannot be written in the file's format (infinity, not-a-number).
class PoseFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TCamera {
    TMatr4 proj;        // camera space -> clip space (depth -1 at near, +1 at far)
    TMatr4 invProjMatr; // inverse of proj, in closed form
    TVector2u size{};   // viewport in pixels given to the last SetPerspective
    float l = 0.0f, r = 0.0f, b = 0.0f, t = 0.0f; // frustum edges on the near plane
    float n = 0.0f, f = 0.0f;                     // near and far distances
    float resolution = 0.0f; // pixels per unit area of an image plane at distance 1

  public:
    TMatr4 invMatr; // clip space -> world space, what the renderer consumes
    TMatr4 matr;    // world space -> clip space
    float heading;  // degrees, counter-clockwise seen from above; 0 looks along world +y
    float tilt;     // degrees, +90 looks straight up
    float posX, posY, posZ;

    // Stores the pose as given (no wrap, no clamp); everything else starts at zero.
    TCamera(const TVector3& pos, float heading, float tilt);

    // Half a degree per unit: heading -= sx / 2, tilt += sy / 2; the heading is brought back
    // into (0, 360] by one correction of 360, the tilt clamped to [-90, 90]. Matrices untouched.
    void Rotate(std::int32_t sx, std::int32_t sy);

    // Moves the eye along the horizontal viewing direction (move), to the image's left (strife)
    // and up world +z (up), each scaled by factor. Matrices untouched.
    void MoveStrife(float move, float strife, float up, float factor);

    // Symmetric frustum for a viewport of size pixels and a vertical field of view fovy
    // (radians). A viewport with no area (a minimised window) keeps the previous frustum.
    void SetPerspective(TVector2u size, float fovy, float n, float f);

    // matr := proj * view, invMatr := camera-to-world * invProjMatr.
    void ComputeMatrices();

    float GetResolution() const { return resolution; }

    // Five lines (posX, posY, posZ, heading, tilt), each 23 characters of decimal scientific
    // notation and CR LF. The file is created or truncated. Throws PoseFileError when a value is
    // not finite (nothing is written then) or the file cannot be written.
    void SaveToFile(const std::filesystem::path& fileName) const;

    // Reads the five values back when the file exists; a missing file changes nothing. Throws
    // PoseFileError when the file cannot be read or a line is not a number; the values read
    // before that line are kept. The decimal separator is "." whatever the locale.
    void LoadFromFile(const std::filesystem::path& fileName);

    const TMatr4& GetProj() const { return proj; }
    const TMatr4& GetInvProjMatr() const { return invProjMatr; }
    TVector2u GetSize() const { return size; }
};
