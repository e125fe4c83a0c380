// Reading a file: whole, up to a length the caller names, in chunks, or at given offsets.
// Interrupted reads are resumed, and every failure is reported as the errno of the call that
// failed. Only a regular file is read: a name that is anything else (a directory, a FIFO, a
// device) is never opened, so that no open waits for a writer and no read runs on for ever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <vector>

namespace platform {

// A file open for reading, closed with the object.
class InputFile {
  public:
    // Opens the file without waiting on it and notes its size; a failed open leaves OpenError()
    // set. A name that is there but is no regular file (or link to one) is left unopened, with
    // OpenError() 0 and IsRegular() false.
    explicit InputFile(const std::filesystem::path& file);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // errno of the failed open; 0 when the file is open or is no regular file.
    int OpenError() const { return openError_; }
    // Whether the file is open, which only a regular file is.
    bool IsRegular() const { return fd_ >= 0; }
    // The size in bytes the system told at open; 0 when the file is not open.
    std::uint64_t Size() const { return size_; }
    // For mapping the file; -1 when it is not open.
    int Descriptor() const { return fd_; }

    // Appends the file's next bytes to `bytes` until it holds `length` bytes (by default: all
    // of them) or the file ends. `bytes` never grows beyond the file's size at open, so a length
    // from a damaged header costs no memory the file cannot fill. Returns 0, or the errno of the
    // failed step; `bytes` then holds what was read. Throws std::bad_alloc when the memory
    // cannot be had. EBADF when the file is not open.
    int Read(std::vector<std::uint8_t>& bytes,
             std::uint64_t length = std::numeric_limits<std::uint64_t>::max());
    // Fills `chunk` with the file's next bytes, fewer at its end: `got` tells how many, 0 when
    // the file has ended. Returns 0, or the errno of a failed read.
    int ReadChunk(std::span<std::uint8_t> chunk, std::size_t& got);
    // Exactly out.size() bytes from `offset`, apart from the reads above; false when they cannot
    // all be read.
    bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const;

  private:
    int fd_ = -1;
    int openError_ = 0;
    std::uint64_t size_ = 0;
};

// The whole file into `bytes`, as InputFile::Read takes it: 0, or the errno of the open or of
// the read (EBADF for a name that is no regular file).
int ReadWholeFile(const std::filesystem::path& file, std::vector<std::uint8_t>& bytes);

} // namespace platform
