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

// A hidden name beside the target, fresh each time.
std::string TempName(const std::filesystem::path& target, std::mt19937_64& random) {
    std::string name = ".";
    name.append(target.filename().string()).append(".tmp-").append(std::to_string(random()));
    return name;
}

} // namespace

AtomicFile::AtomicFile(const std::filesystem::path& target)
    : target_(ResolveTarget(target)),
      dir_(target_.parent_path().empty() ? "." : target_.parent_path()) {
    dirFd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        Fail(errno, "cannot create a temporary file in", dir_);
    }
    // An unnamed file goes with the process, however it ends. It is named at Commit() through
    // /proc, so it is used only where /proc is there.
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    }
    if (fd_ >= 0) {
        return;
    }
    // File systems without unnamed files: O_EXCL with a fresh name each time, which never opens
    // somebody else's file. The umask applies as for any new file either way.
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName_ = TempName(target_, random);
        fd_ = ::openat(dirFd_, tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0 || errno != EEXIST) {
            break;
        }
    }
    if (fd_ < 0) {
        const int error = errno;
        tempName_.clear();
        ::close(dirFd_);
        Fail(error, "cannot create a temporary file in", dir_);
    }
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!tempName_.empty()) {
        ::unlinkat(dirFd_, tempName_.c_str(), 0);
    }
    ::close(dirFd_);
}

void AtomicFile::Write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(errno, "cannot write the new content of", target_);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

void AtomicFile::SetMode(unsigned mode) {
    if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) {
        Fail(errno, "cannot set the permissions of the new", target_);
    }
}

void AtomicFile::Commit() {
    // The data must be on disk before the name points at it, or a crash right after the rename
    // could leave an empty target.
    if (::fsync(fd_) != 0) {
        Fail(errno, "cannot flush the new content of", target_);
    }
    if (tempName_.empty()) {
        // The complete file gets a name in the folder it was made in; a folder removed
        // meanwhile refuses it.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        std::random_device seed;
        std::mt19937_64 random(seed());
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            const std::string name = TempName(target_, random);
            if (::linkat(AT_FDCWD, self.c_str(), dirFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                tempName_ = name;
                error = 0;
            } else {
                error = errno;
            }
        }
        if (error != 0) {
            Fail(error, "cannot replace", target_);
        }
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        Fail(errno, "cannot close the new content of", target_); // the destructor unlinks it
    }
    // By path, not within the held folder: a folder moved away meanwhile is no longer where the
    // target is meant to be, and the file is removed from it by the destructor.
    if (::renameat(dirFd_, tempName_.c_str(), AT_FDCWD, target_.c_str()) != 0) {
        Fail(errno, "cannot replace", target_);
    }
    tempName_.clear();
    // Make the rename itself durable; a failure here leaves a complete file either way.
    ::fsync(dirFd_);
}

void WriteFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    AtomicFile file(target);
    file.Write(bytes);
    file.Commit();
}

} // namespace platform
