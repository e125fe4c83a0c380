#include "platform/InputFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Calls read(to, count) until count bytes are in or it returns 0; got counts what came. Returns 0
// or the errno of the failed call.
template <typename Read>
int ReadLoop(const Read& read, std::uint8_t* to, std::size_t count, std::size_t& got) {
    got = 0;
    while (got < count) {
        const ssize_t n = read(to + got, count - got, got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

InputFile::InputFile(const std::filesystem::path& file) {
    // The name is looked at before it is opened: opening a FIFO would wait for a writer, and
    // opening a device may do something to it.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        openError_ = errno;
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        return;
    }
    // Without waiting all the same, should the name have become something else meanwhile.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        openError_ = errno;
        return;
    }
    if (::fstat(fd, &st) != 0) {
        openError_ = errno;
        ::close(fd);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    // Reads of a regular file never wait in any case; the flag is dropped so that they are the
    // ordinary ones.
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(std::max<off_t>(0, st.st_size));
}

InputFile::~InputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int InputFile::Read(std::vector<std::uint8_t>& bytes, std::uint64_t length) {
    if (fd_ < 0) {
        return EBADF;
    }
    const std::size_t have = bytes.size();
    const std::uint64_t want = std::min(length, size_);
    if (want <= have) {
        return 0;
    }
    bytes.reserve(static_cast<std::size_t>(want)); // exactly: no growth beyond the file
    bytes.resize(static_cast<std::size_t>(want));
    std::size_t got = 0;
    const int error = ReadLoop(
        [this](std::uint8_t* to, std::size_t count, std::size_t) { return ::read(fd_, to, count); },
        bytes.data() + have, bytes.size() - have, got);
    // A file that shrank meanwhile yields what is there.
    bytes.resize(have + got);
    return error;
}

int InputFile::ReadChunk(std::span<std::uint8_t> chunk, std::size_t& got) {
    return ReadLoop(
        [this](std::uint8_t* to, std::size_t count, std::size_t) { return ::read(fd_, to, count); },
        chunk.data(), chunk.size(), got);
}

bool InputFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::size_t got = 0;
    const int error = ReadLoop(
        [this, offset](std::uint8_t* to, std::size_t count, std::size_t done) {
            return ::pread(fd_, to, count, static_cast<off_t>(offset + done));
        },
        out.data(), out.size(), got);
    return error == 0 && got == out.size();
}

int ReadWholeFile(const std::filesystem::path& file, std::vector<std::uint8_t>& bytes) {
    InputFile in(file);
    return in.OpenError() != 0 ? in.OpenError() : in.Read(bytes);
}

} // namespace platform
