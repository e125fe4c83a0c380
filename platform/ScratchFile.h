// Bytes set aside on disk while a file is made from them, so that they need not stay in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace platform {

// An unnamed temporary file in a folder (the output's, on the disk the output goes to), appended
// to and read back; it is gone with the object, and with the process however that ends. Every
// failure throws std::system_error whose text names the step.
class ScratchFile {
  public:
    explicit ScratchFile(const std::filesystem::path& dir);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    void Append(std::span<const std::uint8_t> bytes);
    // Everything appended, from the start, handed to `sink` a chunk at a time.
    void ReadBack(const std::function<void(std::span<const std::uint8_t>)>& sink) const;

  private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

} // namespace platform
