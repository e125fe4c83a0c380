#include "platform/ScratchFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

[[noreturn]] void Fail(const std::string& step, const std::filesystem::path& dir) {
    throw std::system_error(errno, std::generic_category(),
                            "scratch file in " + dir.string() + ": " + step);
}

} // namespace

ScratchFile::ScratchFile(const std::filesystem::path& dir) {
    const std::filesystem::path folder = dir.empty() ? "." : dir;
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, its name removed at once.
        std::string name = (folder / ".vrlpano-scratch-XXXXXX").string();
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ >= 0) {
            ::unlink(name.c_str());
        }
    }
    if (fd_ < 0) {
        Fail("cannot be made", folder);
    }
}

ScratchFile::~ScratchFile() {
    ::close(fd_);
}

void ScratchFile::Append(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(size_));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::system_error(n < 0 ? errno : ENOSPC, std::generic_category(),
                                    "scratch file: cannot be written");
        }
        size_ += static_cast<std::uint64_t>(n);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

void ScratchFile::ReadBack(const std::function<void(std::span<const std::uint8_t>)>& sink) const {
    std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
    for (std::uint64_t at = 0; at < size_;) {
        const ssize_t n = ::pread(fd_, chunk.data(), chunk.size(), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::system_error(n < 0 ? errno : EIO, std::generic_category(),
                                    "scratch file: cannot be read back");
        }
        sink(std::span<const std::uint8_t>(chunk).first(static_cast<std::size_t>(n)));
        at += static_cast<std::uint64_t>(n);
    }
}

} // namespace platform
