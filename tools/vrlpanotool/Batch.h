// Many inputs through one command into a directory: several files at a time within the memory
// every road keeps to alone, a progress bar on a terminal, one line for each failure.
#pragma once

#include "data/PanoramaSource.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vrltool {

// What the files converted at once may take together: the 2.5 GiB a single conversion keeps to.
inline constexpr std::uint64_t kBatchMemoryBudget = std::uint64_t{5} << 29;

struct BatchFile {
    std::filesystem::path input, output;
};

// The outputs of `inputs` in `dir`: each input's name with `extension` (".vrlpano", ".png") in
// place of its own. Makes the directory. Throws ToolError: kExitUsage when two inputs would
// write one output, kExitCannotWrite when the directory cannot be made.
std::vector<BatchFile> BatchFiles(const std::string& command, std::span<const std::string> inputs,
                                  const std::filesystem::path& dir, const std::string& extension);

// Each input is read once (ReadPanoramaSource), before its peak is judged, and handed on to its
// conversion.
struct BatchRoad {
    // The most memory converting the input read as `source` may take, judged from its headers.
    // When it throws the file runs alone, and the conversion tells what is wrong with it.
    std::function<std::uint64_t(const PanoramaSource& source, const std::filesystem::path& input)>
        peak;
    // Writes the output whole or not at all; throws ToolError naming the file at fault. Returns
    // the warning for an input converted although damaged (DamageWarning), empty for one decoded
    // whole.
    std::function<std::string(const BatchFile&, PanoramaSource source)> convert;
};

// Whether a batch starts converting a file that may take `peak` bytes beside `running` others
// that may take `used` together, on `cores` CPUs: while fewer than one a core run and the peaks
// stay within kBatchMemoryBudget, and always when none runs (a file whose peak alone exceeds the
// budget runs alone).
bool BatchAdmits(unsigned running, std::uint64_t used, std::uint64_t peak, unsigned cores);

// Converts the files, at most one a CPU the process may use (platform::UsableCores) and the sum
// of their peaks within kBatchMemoryBudget (BatchAdmits). An existing output that is whole
// (IsWholeOutput) is kept unless `overwrite`, so a batch run again resumes; one that is not is
// redone. Each failure and each damaged input written is one line on stderr, a summary
// (converted, of them and the redone the damaged, skipped, redone, failed) follows the last
// file, and a terminal shows the progress between. Returns 0, or the exit status of the first
// input (in the order given) that failed.
int RunBatch(const std::string& command, std::span<const BatchFile> files, bool overwrite,
             const BatchRoad& road);

struct BatchProgress {
    std::size_t done = 0; // converted, skipped, redone or failed
    std::size_t total = 0;
    std::size_t timed = 0; // of done, those that were worked on (not skipped)
    double seconds = 0;    // since the batch began
    std::string current;   // the file last started
};

// The progress bar's line, at most `columns` wide: the bar, files done of total, the current
// file, the rate and the time left.
std::string ProgressLine(const BatchProgress& progress, std::size_t columns);

} // namespace vrltool
