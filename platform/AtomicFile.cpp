#include "platform/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

[[noreturn]] void Fail(int error, const std::string& what, const std::filesystem::path& file) {
    throw std::system_error(error, std::generic_category(), what + " " + file.string());
}

std::filesystem::path ResolveTarget(const std::filesystem::path& target) {
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec))) {
        std::filesystem::path real = std::filesystem::canonical(target, ec);
        if (!ec) {
            return real;
        }
    }
    return target;
}

} // namespace

AtomicFile::AtomicFile(const std::filesystem::path& target) : target_(ResolveTarget(target)) {
    const std::filesystem::path dir = target_.parent_path().empty() ? "." : target_.parent_path();
    std::random_device seed;
    std::mt19937_64 random(seed());
    // O_EXCL with a fresh name each time: never opens somebody else's file, and the umask applies
    // as for any new file.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".";
        name.append(target_.filename().string()).append(".tmp-").append(std::to_string(random()));
        temp_ = dir / name;
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0 || errno != EEXIST) {
            break;
        }
    }
    if (fd_ < 0) {
        Fail(errno, "cannot create a temporary file in", dir);
    }
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temp_.c_str());
    }
}

void AtomicFile::Write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(errno, "cannot write", temp_);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

void AtomicFile::SetMode(unsigned mode) {
    if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) {
        Fail(errno, "cannot set the permissions of", temp_);
    }
}

void AtomicFile::Commit() {
    // The data must be on disk before the name points at it, or a crash right after the rename
    // could leave an empty target.
    if (::fsync(fd_) != 0) {
        Fail(errno, "cannot flush", temp_);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp_.c_str());
        Fail(error, "cannot close", temp_);
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp_.c_str());
        Fail(error, "cannot replace", target_);
    }
    // Make the rename itself durable; a failure here leaves a complete file either way.
    const std::filesystem::path dir = target_.parent_path().empty() ? "." : target_.parent_path();
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

void WriteFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    AtomicFile file(target);
    file.Write(bytes);
    file.Commit();
}

} // namespace platform
