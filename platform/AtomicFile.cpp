#include "platform/AtomicFile.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <random>
#include <signal.h>
#include <string>
#include <string_view>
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

// Unnamed files are named at Commit() through /proc, so they are used only where /proc is there.
bool UnnamedTemporaries() {
    const char* named = std::getenv("VRLPANO_NAMED_TEMPORARIES");
    return (named == nullptr || *named == '\0') && ::access("/proc/self/fd", X_OK) == 0;
}

// Where this process's id means this process: the host, its boot and the process id namespace,
// as far as the system tells, hashed (FNV-1a) to 16 hex digits. Writers that tell less get
// another tag, and leave each other's files alone.
const std::string& SystemTag() {
    static const std::string tag = [] {
        std::string identity(HOST_NAME_MAX + 1, '\0');
        if (::gethostname(identity.data(), identity.size() - 1) != 0) {
            identity.clear();
        }
        identity.resize(std::strlen(identity.c_str()));
        std::string boot;
        std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), boot);
        identity.append("\n").append(boot);
        struct stat ns {};
        if (::stat("/proc/self/ns/pid", &ns) == 0) {
            identity.append("\n")
                .append(std::to_string(ns.st_dev))
                .append(":")
                .append(std::to_string(ns.st_ino));
        }
        std::uint64_t hash = 14695981039346656037ull;
        for (const char c : identity) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
        return std::string(text);
    }();
    return tag;
}

constexpr std::string_view kMarker = ".vrlpano-tmp-";

// `.NAME.vrlpano-tmp-PID-SYSTEM-RANDOM`, fresh each time; a long NAME is cut (at a character's
// start) to fit the longest name a folder takes.
std::string TempName(const std::filesystem::path& target, std::mt19937_64& random) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "%ld-%s-%016llx", static_cast<long>(::getpid()),
                  SystemTag().c_str(), static_cast<unsigned long long>(random()));
    std::string name = target.filename().string();
    const std::size_t room = NAME_MAX - 1 - kMarker.size() - std::strlen(tail);
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        name.resize(cut);
    }
    return "." + name + std::string(kMarker) + tail;
}

// The writer's process id in a name TempName() gave on this system; nullopt for any other name.
std::optional<pid_t> WriterOf(std::string_view name) {
    const std::size_t at = name.rfind(kMarker);
    if (name.size() < 2 || name[0] != '.' || at == std::string_view::npos || at < 2) {
        return std::nullopt;
    }
    std::string_view rest = name.substr(at + kMarker.size());
    long pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (error != std::errc() || pid <= 0 || rest[0] == '0') {
        return std::nullopt;
    }
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    const std::string& tag = SystemTag();
    if (rest.size() != 1 + tag.size() + 1 + 16 || rest[0] != '-' ||
        rest.substr(1, tag.size()) != tag || rest[1 + tag.size()] != '-') {
        return std::nullopt;
    }
    for (const char c : rest.substr(2 + tag.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return std::nullopt;
        }
    }
    return static_cast<pid_t>(pid);
}

// The temporary files a killed writer of this user left in the folder: named by TempName() on
// this system, regular files of ours, their writer's process gone. What cannot be read or
// removed stays; a save does not fail over it.
void RemoveStaleTemporaries(int dirFd) {
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<pid_t> writer = WriterOf(entry->d_name);
        if (!writer || ::kill(*writer, 0) == 0 || errno != ESRCH) {
            continue;
        }
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid()) {
            ::unlinkat(dirFd, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

} // namespace

AtomicFile::AtomicFile(const std::filesystem::path& target)
    : target_(ResolveTarget(target)),
      dir_(target_.parent_path().empty() ? "." : target_.parent_path()) {
    dirFd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        Fail(errno, "cannot create a temporary file in", dir_);
    }
    try {
        RemoveStaleTemporaries(dirFd_);
        // An unnamed file goes with the process, however it ends.
        if (UnnamedTemporaries()) {
            fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        }
        if (fd_ >= 0) {
            return;
        }
        // File systems without unnamed files: O_EXCL with a fresh name each time, which never
        // opens somebody else's file. The umask applies as for any new file either way.
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            tempName_ = TempName(target_, random);
            fd_ =
                ::openat(dirFd_, tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0 || errno != EEXIST) {
                break;
            }
        }
        if (fd_ < 0) {
            const int error = errno;
            tempName_.clear();
            Fail(error, "cannot create a temporary file in", dir_);
        }
    } catch (...) {
        Discard();
        throw;
    }
}

AtomicFile::~AtomicFile() {
    Discard();
}

void AtomicFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempName_.empty()) {
        ::unlinkat(dirFd_, tempName_.c_str(), 0);
        tempName_.clear();
    }
    ::close(dirFd_);
    dirFd_ = -1;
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
