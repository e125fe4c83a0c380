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
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

class ReplaceRefusalCategoryImpl final : public std::error_category {
  public:
    const char* name() const noexcept override { return "replace"; }
    std::string message(int value) const override {
        switch (static_cast<ReplaceRefusal>(value)) {
        case ReplaceRefusal::HardLinked:
            return "it is left unchanged, as a new file would break the link";
        }
        return "refused";
    }
};

[[noreturn]] void Fail(int error, const std::string& what, const std::filesystem::path& file) {
    throw std::system_error(error, std::generic_category(), what + " " + file.string());
}

// A descriptor closed with the object; -1 for none.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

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
struct System {
    std::string tag;
    // Both the boot and the namespace were told: a process id with this tag is one of this
    // system's processes now. Without them two hosts of one name would share a tag.
    bool told = false;
};

const System& ThisSystem() {
    static const System system = [] {
        std::string identity(HOST_NAME_MAX + 1, '\0');
        if (::gethostname(identity.data(), identity.size() - 1) != 0) {
            identity.clear();
        }
        identity.resize(std::strlen(identity.c_str()));
        std::string boot;
        std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), boot);
        identity.append("\n").append(boot);
        struct stat ns {};
        const bool namespaceTold = ::stat("/proc/self/ns/pid", &ns) == 0;
        if (namespaceTold) {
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
        return System{text, !boot.empty() && namespaceTold};
    }();
    return system;
}

const std::string& SystemTag() {
    return ThisSystem().tag;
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

// Whether this process has not looked through the folder for stale temporary files yet; each is
// looked through once, so that writing many files into one folder costs one listing, not one a
// file.
bool FirstLookInto(int dirFd) {
    struct stat st {};
    if (::fstat(dirFd, &st) != 0) {
        return false;
    }
    static std::mutex seenLock;
    static std::set<std::pair<dev_t, ino_t>> seen;
    const std::lock_guard lock(seenLock);
    return seen.emplace(st.st_dev, st.st_ino).second;
}

// The temporary files a killed writer of this user left in the folder: named by TempName() on
// this system, regular files of ours with no other name, their writer's process gone. Only where
// the system tells enough to know its processes, and once a folder a process. What cannot be read
// or removed stays; a save does not fail over it.
void RemoveStaleTemporaries(int dirFd) {
    if (!ThisSystem().told || !FirstLookInto(dirFd)) {
        return;
    }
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
            st.st_nlink == 1 && st.st_uid == ::geteuid()) {
            ::unlinkat(dirFd, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

// The target's status when it is a regular file; nullopt when there is none, or something else
// is there (which the rename replaces or refuses as the system says). A file with other hard
// links is refused.
std::optional<struct stat> RegularTarget(const std::filesystem::path& target) {
    struct stat st {};
    if (::fstatat(AT_FDCWD, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        Fail(errno, "cannot read the permissions of", target);
    }
    if (!S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    if (st.st_nlink > 1) {
        const std::string others = std::to_string(st.st_nlink - 1);
        throw std::system_error(ReplaceRefusal::HardLinked,
                                "cannot replace " + target.string() + ", which has " + others +
                                    (st.st_nlink == 2 ? " other hard link" : " other hard links"));
    }
    return st;
}

// The target's owner and group where this process may give them: the superuser gives both,
// anyone else the group when it is one of theirs.
void GiveOwner(int fd, const struct stat& st, const std::filesystem::path& target) {
    const auto refused = [] { return errno == EPERM || errno == EINVAL; };
    if (::fchown(fd, st.st_uid, st.st_gid) == 0 ||
        (refused() && (::fchown(fd, static_cast<uid_t>(-1), st.st_gid) == 0 || refused()))) {
        return;
    }
    Fail(errno, "cannot carry over the owner of", target);
}

// Every extended attribute of `from` (ACLs among them) this process may read, set on `to` where
// it may set it.
void CopyAttributes(int from, int to, const std::filesystem::path& target) {
    const auto cannot = [] { return errno == ENOTSUP || errno == EPERM || errno == EACCES; };
    std::vector<char> names;
    for (;;) {
        ssize_t n = ::flistxattr(from, nullptr, 0);
        if (n >= 0) {
            names.resize(static_cast<std::size_t>(n));
            n = ::flistxattr(from, names.data(), names.size());
        }
        if (n >= 0) {
            names.resize(static_cast<std::size_t>(n));
            break;
        }
        if (cannot()) {
            return;
        }
        if (errno != ERANGE) { // ERANGE: the list grew meanwhile
            Fail(errno, "cannot read the extended attributes of", target);
        }
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        ssize_t n = -1;
        do {
            n = ::fgetxattr(from, name, nullptr, 0);
            if (n >= 0) {
                value.resize(static_cast<std::size_t>(n));
                n = ::fgetxattr(from, name, value.data(), value.size());
            }
        } while (n < 0 && errno == ERANGE);
        if (n < 0) {
            if (errno == ENODATA || cannot()) {
                continue;
            }
            Fail(errno, "cannot read the extended attributes of", target);
        }
        if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(n), 0) != 0 && !cannot()) {
            Fail(errno, "cannot carry over the extended attributes of", target);
        }
    }
}

} // namespace

const std::error_category& ReplaceRefusalCategory() {
    static const ReplaceRefusalCategoryImpl category;
    return category;
}

std::error_code make_error_code(ReplaceRefusal refusal) {
    return {static_cast<int>(refusal), ReplaceRefusalCategory()};
}

AtomicFile::AtomicFile(const std::filesystem::path& target)
    : target_(ResolveTarget(target)),
      dir_(target_.parent_path().empty() ? "." : target_.parent_path()) {
    dirFd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        Fail(errno, "cannot create a temporary file in", dir_);
    }
    try {
        RemoveStaleTemporaries(dirFd_);
        // A file to replace is refused now when it must be, before anything is written; a new
        // file meant for its place is private until it takes its permissions at Commit(). The
        // umask applies as for any new file.
        const mode_t mode = RegularTarget(target_) ? 0600 : 0666;
        // An unnamed file goes with the process, however it ends.
        if (UnnamedTemporaries()) {
            fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        }
        if (fd_ >= 0) {
            return;
        }
        // File systems without unnamed files: O_EXCL with a fresh name each time, which never
        // opens somebody else's file.
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            tempName_ = TempName(target_, random);
            fd_ =
                ::openat(dirFd_, tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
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
    mode_ = mode;
}

// After the last write, which may take set-user-id bits and file capabilities away again.
void AtomicFile::TakeTargetsMetadata() {
    const std::optional<struct stat> st = RegularTarget(target_);
    if (st) {
        GiveOwner(fd_, *st, target_);
        // A file this process may not read keeps its owner and mode; its attributes stay behind.
        const Descriptor from{
            ::open(target_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
        if (from.fd >= 0) {
            CopyAttributes(from.fd, fd_, target_);
        }
    }
    if ((mode_ || st) &&
        ::fchmod(fd_, static_cast<mode_t>(mode_ ? *mode_ : st->st_mode & 07777)) != 0) {
        Fail(errno, "cannot set the permissions of the new", target_);
    }
}

void AtomicFile::Commit() {
    TakeTargetsMetadata();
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
