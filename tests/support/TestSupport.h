// What every suite needs around the code under test: files read and written whole, a directory
// of its own for each case, and a program run as a user runs it.
#pragma once

#include "platform/InputFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The whole file; nullopt when it cannot be read (missing, no right to read, not a regular file),
// so that "no file" and "an empty file" stay apart in an assertion.
inline std::optional<Bytes> ReadBytes(const fs::path& file) {
    platform::InputFile in(file);
    Bytes bytes;
    if (in.OpenError() != 0 || !in.IsRegular() || in.Read(bytes) != 0) {
        return std::nullopt;
    }
    return bytes;
}

inline std::optional<std::string> ReadFile(const fs::path& file) {
    const std::optional<Bytes> bytes = ReadBytes(file);
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

// Creates or truncates the file; false when it could not be written whole.
inline bool WriteFile(const fs::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(out);
}

inline bool WriteBytes(const fs::path& file, const Bytes& bytes) {
    return WriteFile(file, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// The names in a directory, sorted.
inline std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh, empty directory (mode 0700) for the life of the object, removed with all it holds.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "vrlpano-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed for " + pattern);
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// A TempDir that is the working directory while it lives: the program's log files and the
// recorded message boxes land there, and every case starts with none.
class ScratchDir : public TempDir {
  public:
    ScratchDir() : old_(fs::current_path()) { fs::current_path(path()); }
    ~ScratchDir() { fs::current_path(old_); }

  private:
    fs::path old_;
};

struct ToolRun {
    int exitCode; // -1: ended by a signal
    std::string out, err;
};

// Runs a program with a shell command line's arguments in the working directory, stdin empty,
// and returns what it wrote to stdout and stderr. With `limitSeconds`, a program still running
// then is ended (exit code 124, as coreutils' timeout gives): a hang fails the test instead of
// holding the suite up.
inline ToolRun RunProgram(const std::string& program, const std::string& args,
                          int limitSeconds = 0) {
    const std::string limit =
        limitSeconds > 0 ? "timeout -k 5 " + std::to_string(limitSeconds) + " " : "";
    const std::string command =
        limit + program + " " + args + " >run-out.txt 2>run-err.txt </dev/null";
    const int status = std::system(command.c_str());
    ToolRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile("run-out.txt").value_or(""),
              ReadFile("run-err.txt").value_or("")};
    fs::remove("run-out.txt");
    fs::remove("run-err.txt");
    return r;
}

} // namespace testsupport
