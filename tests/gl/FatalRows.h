// Death-test tables for the rendering subsystem: each row runs in a fresh working directory, in
// a forked child that records its message box, and the parent checks exit code, log files and
// box together.
#pragma once

#include "errors/ErrorHandlingUnit.h"
#include "render/gfx/Gfx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace rendertest {

namespace fs = std::filesystem;

inline std::optional<std::string> ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A working directory of its own for the life of the object.
class ScratchDir {
  public:
    ScratchDir() {
        dir_ = fs::temp_directory_path() /
               ("vrlpano-render-" + std::to_string(::getpid()) + "-" + std::to_string(next_++));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
    }
    ~ScratchDir() {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    const fs::path& path() const { return dir_; }

  private:
    static inline int next_ = 0;
    fs::path dir_, old_;
};

// The box text goes to box.txt in the working directory.
inline void RecordBoxes() {
    SetMessageBoxHandler([](const std::string& text, BoxIcon) {
        std::ofstream("box.txt", std::ios::binary) << text;
    });
}

struct FatalRow {
    std::string name;
    std::function<void()> run; // runs in the child, after the seams are installed
    int exitCode;
    std::optional<std::string> errorLog; // the line, without CR LF; nullopt: no file
    std::optional<std::string> setupLog; // nullopt: the file must not exist
    std::optional<std::string> box;      // nullopt: no box shown
};

inline void RunFatalRows(const std::vector<FatalRow>& rows) {
    for (const FatalRow& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        EXPECT_EXIT(
            {
                RecordBoxes();
                row.run();
                std::exit(99); // the failure did not end the process
            },
            ::testing::ExitedWithCode(row.exitCode), "");
        EXPECT_EQ(ReadFile(kErrorLogName),
                  row.errorLog ? std::optional(*row.errorLog + "\r\n") : std::nullopt);
        EXPECT_EQ(ReadFile(kSetupLogName),
                  row.setupLog ? std::optional(*row.setupLog + "\r\n") : std::nullopt);
        EXPECT_EQ(ReadFile("box.txt"), row.box);
    }
}

} // namespace rendertest
