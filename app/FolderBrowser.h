// Stepping through the panoramas of a folder: which file comes next, and the one panorama read
// and decoded ahead on a worker thread so that a step costs the upload, not the decode.
#pragma once

#include "data/ResourceHandlingUnit.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Natural order of file names: runs of digits compare by their value ("pano2" before "pano10"),
// everything else letter by letter ignoring ASCII case; names equal so far are ordered by their
// bytes, so that no two names are equivalent.
bool NaturalLess(std::string_view a, std::string_view b);

// The files of `folder` a read can show (IsPanoramaFileName), in natural order of their names.
// Empty when the folder cannot be listed.
std::vector<std::filesystem::path> PanoramaFiles(const std::filesystem::path& folder);

// The panorama file after `from` (direction +1) or before it (-1) in its folder, wrapping at the
// ends; `from` itself need not be there any more (its place is then where its name would stand).
// nullopt when the folder holds no other panorama file.
std::optional<std::filesystem::path> Neighbour(const std::filesystem::path& from, int direction);

// One panorama file read on a worker thread, its faces then decoded by the source's own thread
// (Decoding::Ahead). Holds at most one file, read or being read; everything runs on the caller's
// thread but the reading and decoding.
class PanoramaLoader {
  public:
    struct Loaded {
        std::filesystem::path file;
        std::unique_ptr<TResources> source; // every face decoded; null when `error` is set
        std::string error;                  // why the file cannot be shown
    };

    PanoramaLoader() = default;
    ~PanoramaLoader();
    PanoramaLoader(const PanoramaLoader&) = delete;
    PanoramaLoader& operator=(const PanoramaLoader&) = delete;

    // Starts reading `file`, unless it is the file held or being read; whatever else was held or
    // being read is dropped.
    void Load(const std::filesystem::path& file);
    // The largest face edge the files read from now on accept (TResources::SetFaceLimit).
    void SetFaceLimit(std::uint32_t edge) { faceLimit = edge; }
    // Drops what is held or being read (waits at most for the face being decoded).
    void Drop();
    // The file held or being read; empty when none.
    const std::filesystem::path& File() const { return file; }
    // True once the file is read and every face decoded, or the file found unfit.
    bool Ready() const;
    // Once Ready: the file's source or its error; the loader holds nothing afterwards.
    Loaded Take();

  private:
    std::filesystem::path file;
    std::uint32_t faceLimit = kLargestFaceEdge;
    std::unique_ptr<TResources> source;
    std::string error;
    std::atomic<bool> read{false}; // the worker is done with `source` and `error`
    std::thread worker;
};
