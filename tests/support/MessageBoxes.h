// Message boxes caught at the program's box seam instead of shown: recorded in a file where a
// death test's parent can read them, or counted in this process.
#pragma once

#include "errors/ErrorHandlingUnit.h"
#include "tests/support/TestSupport.h"

#include <functional>
#include <optional>
#include <string>

namespace testsupport {

inline constexpr const char* kBoxFile = "box.txt";

// What a recorded box leaves in kBoxFile; by default its text alone.
using BoxDescription = std::function<std::string(const std::string& text, BoxIcon icon)>;

// From now on every box is written to kBoxFile in the working directory (the last one shown
// wins). Installed inside a death test's statement, so only the dying child records.
inline void RecordBoxes(BoxDescription describe = {}) {
    SetMessageBoxHandler([describe = std::move(describe)](const std::string& text, BoxIcon icon) {
        std::ofstream(kBoxFile, std::ios::binary) << (describe ? describe(text, icon) : text);
    });
}

// nullopt: no box was shown.
inline std::optional<std::string> RecordedBox() {
    return ReadFile(kBoxFile);
}

// Counts the boxes shown in this process while it lives; none reaches the screen.
class BoxCount {
  public:
    BoxCount() {
        SetMessageBoxHandler([this](const std::string&, BoxIcon) { ++shown_; });
    }
    ~BoxCount() { SetMessageBoxHandler(nullptr); }
    BoxCount(const BoxCount&) = delete;
    BoxCount& operator=(const BoxCount&) = delete;

    int shown() const { return shown_; }

  private:
    int shown_ = 0;
};

} // namespace testsupport
