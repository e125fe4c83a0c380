// PageDown and PageUp: stepping through the panoramas of the shown file's folder. A step skips
// the files that cannot be shown, and once the panorama shown is up the next file in the
// direction of travel is read ahead, so that the step there costs the upload, not the decode.
// Knows nothing of a window: the caller names the file it shows and shows what a step hands it.
#pragma once

#include "app/FolderBrowser.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FolderStepper {
  public:
    // Where a step stands after a call.
    struct Progress {
        // The file the step arrived at and its source, every face decoded, for the caller to
        // show now; null while the step still waits, or when it ended on nothing to show.
        std::unique_ptr<TResources> source;
        std::filesystem::path file;
        // The step ended without a panorama to show: every other file of the folder was skipped
        // and the panorama shown stays.
        bool gaveUp = false;
    };

    // A step from `shown` (the file shown; empty for the carried panorama, which has no folder
    // and takes no step): +1 the next file, -1 the one before, wrapping at the ends. A step
    // taken while the last one still waits goes on from where that one was going.
    Progress Step(const std::string& shown, int direction);
    // On every tick: the step's file once it is read, or the next one in its place when it
    // cannot be shown. Each file skipped is named on stderr.
    Progress Poll(const std::string& shown);
    // On every tick, after its frame: reads the neighbour of `shown` ahead once that is due (after
    // a file is shown) and `panoramaWhole` says the panorama is up and has all its own faces, so
    // that the read never delays its frames nor decodes beside a photo's own faces.
    void ReadAheadWhenDue(const std::string& shown, bool panoramaWhole);
    // A file was opened from outside (the menu, a drop): a step under way ends, its skipped
    // names go, and the next file is read ahead once the new panorama is up.
    void Opened();
    // The largest face edge the files read from now on accept (TResources::SetFaceLimit): the
    // renderer's, so that a step skips what it could not show.
    void SetFaceLimit(std::uint32_t edge) { ahead.SetFaceLimit(edge); }

    // True while a step waits for its file.
    bool Stepping() const { return stepTarget.has_value(); }
    // The names of the files the last step skipped, in the order it met them.
    const std::vector<std::string>& Skipped() const { return skipped; }
    // The file read ahead or waited for, empty when none; Ready once it is read.
    const std::filesystem::path& AheadFile() const { return ahead.File(); }
    bool AheadReady() const { return ahead.Ready(); }

  private:
    // Takes the step's file once it is read; a file that cannot be shown makes the next one the
    // step's, until one can be shown or none is left.
    Progress FinishStep(const std::string& shown);

    PanoramaLoader ahead;                            // the neighbour read ahead, or the step's file
    std::optional<std::filesystem::path> stepTarget; // the file a step waits for
    std::vector<std::filesystem::path> stepTried;    // files the step found unfit
    int stepDirection = 1;
    std::optional<int> aheadDue = 1;     // the direction to read ahead in once the panorama is up
    std::vector<std::string> skipped;    // their names
    std::filesystem::path aheadReported; // the last file traced as read ahead
};
