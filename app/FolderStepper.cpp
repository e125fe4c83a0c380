#include "app/FolderStepper.h"

#include "app/Trace.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace fs = std::filesystem;

FolderStepper::Progress FolderStepper::Step(const std::string& shown, int direction) {
    if (shown.empty()) {
        return {};
    }
    if (!stepTarget) {
        stepTried.clear();
        skipped.clear();
    }
    const std::optional<fs::path> next =
        Neighbour(stepTarget ? *stepTarget : fs::path(shown), direction);
    if (!next) {
        return {};
    }
    stepDirection = direction;
    stepTarget = *next;
    ahead.Load(*next);
    return FinishStep(shown);
}

FolderStepper::Progress FolderStepper::Poll(const std::string& shown) {
    Progress progress = FinishStep(shown);
    if (!stepTarget && ahead.Ready() && ahead.File() != aheadReported) {
        aheadReported = ahead.File();
        Trace("ahead %s", aheadReported.c_str());
    }
    return progress;
}

FolderStepper::Progress FolderStepper::FinishStep(const std::string& shown) {
    while (stepTarget && ahead.Ready()) {
        PanoramaLoader::Loaded loaded = ahead.Take();
        if (loaded.source) {
            stepTarget.reset();
            aheadDue = stepDirection;
            return {std::move(loaded.source), std::move(loaded.file), false};
        }
        // Skipped, not fatal: one line on stderr, the name for the caption, and on to the next.
        std::fprintf(stderr, "vrlpano: skipped %s: %s\n", loaded.file.c_str(),
                     loaded.error.c_str());
        skipped.push_back(loaded.file.filename().string());
        stepTried.push_back(loaded.file);
        const std::optional<fs::path> next = Neighbour(loaded.file, stepDirection);
        const auto unfit = [&](const fs::path& file) {
            return file.filename() == fs::path(shown).filename() ||
                   std::find(stepTried.begin(), stepTried.end(), file) != stepTried.end();
        };
        if (!next || unfit(*next)) {
            // Nothing else in the folder can be shown.
            stepTarget.reset();
            return {nullptr, {}, true};
        }
        stepTarget = *next;
        ahead.Load(*next);
    }
    return {};
}

void FolderStepper::ReadAheadWhenDue(const std::string& shown, bool panoramaWhole) {
    if (!aheadDue || !panoramaWhole) {
        return;
    }
    // The carried panorama has no folder. A file of another folder drops what was read ahead.
    const std::optional<fs::path> next = shown.empty() ? std::nullopt : Neighbour(shown, *aheadDue);
    if (next) {
        ahead.Load(*next);
    } else {
        ahead.Drop();
    }
    aheadDue.reset();
}

void FolderStepper::Opened() {
    stepTarget.reset();
    skipped.clear();
    aheadDue = 1;
}
