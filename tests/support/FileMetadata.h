// What a file carries beside its bytes, for the tests of writers that replace a file: its
// extended attributes, a user of the system other than the one running the tests, and the named
// temporary files a writer falls back on.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace testsupport {

// Every extended attribute of the file (following symbolic links) by name; nullopt when the
// system does not tell.
inline std::optional<std::map<std::string, std::string>>
Attributes(const std::filesystem::path& file) {
    std::string names(1 << 16, '\0');
    const ssize_t n = ::listxattr(file.c_str(), names.data(), names.size());
    if (n < 0) {
        return std::nullopt;
    }
    std::map<std::string, std::string> attributes;
    for (std::size_t at = 0; at < static_cast<std::size_t>(n); at = names.find('\0', at) + 1) {
        const std::string name = names.c_str() + at;
        std::string value(1 << 16, '\0');
        const ssize_t size = ::getxattr(file.c_str(), name.c_str(), value.data(), value.size());
        if (size < 0) {
            return std::nullopt;
        }
        value.resize(static_cast<std::size_t>(size));
        attributes[name] = value;
    }
    return attributes;
}

// Whether files in `dir` take user.* extended attributes (tmpfs does since Linux 6.6).
inline bool TakesUserAttributes(const std::filesystem::path& dir) {
    const std::filesystem::path probe = dir / "attribute-probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool takes = ::fsetxattr(fd, "user.probe", "1", 1, 0) == 0;
    ::close(fd);
    ::unlink(probe.c_str());
    return takes;
}

struct SystemUser {
    uid_t uid;
    gid_t gid;
};

// The system user the tests run programs as when they run as root (the one the Wayland tests
// run sway as, made here the same way when missing); nullopt when not root.
inline std::optional<SystemUser> OtherUser() {
    constexpr const char* kName = "vrlpano-wayland";
    if (::geteuid() != 0) {
        return std::nullopt;
    }
    const std::string lockFile =
        (std::filesystem::temp_directory_path() / "vrlpano-wayland-user.lock").string();
    const int lock = ::open(lockFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) {
        ::flock(lock, LOCK_EX);
    }
    if (::getpwnam(kName) == nullptr) {
        const int made = std::system("useradd --system --no-create-home --shell "
                                     "/usr/sbin/nologin vrlpano-wayland >/dev/null 2>&1");
        static_cast<void>(made); // told by getpwnam below
    }
    const passwd* user = ::getpwnam(kName);
    if (lock >= 0) {
        ::close(lock);
    }
    if (user == nullptr) {
        return std::nullopt;
    }
    return SystemUser{user->pw_uid, user->pw_gid};
}

// While it lives, every file replaced by this process or a program it runs goes through a named
// temporary file, as where the system has no unnamed ones.
class NamedTemporaries {
  public:
    NamedTemporaries() { ::setenv("VRLPANO_NAMED_TEMPORARIES", "1", 1); }
    ~NamedTemporaries() { ::unsetenv("VRLPANO_NAMED_TEMPORARIES"); }
    NamedTemporaries(const NamedTemporaries&) = delete;
    NamedTemporaries& operator=(const NamedTemporaries&) = delete;
};

} // namespace testsupport
