// An anonymous in-memory file with a path of its own, for code under test that takes file names:
// refilled for every input, it touches no disk and leaves nothing behind.
#pragma once

#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

struct MemoryFile {
    int fd;
    std::string path;

    explicit MemoryFile(const char* name)
        : fd(::memfd_create(name, MFD_CLOEXEC)), path("/proc/self/fd/" + std::to_string(fd)) {}

    // The file holds exactly these bytes afterwards.
    void Fill(const std::uint8_t* data, std::size_t size) const {
        FUZZ_CHECK(fd >= 0);
        FUZZ_CHECK(::ftruncate(fd, 0) == 0);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
            FUZZ_CHECK(n > 0);
            done += static_cast<std::size_t>(n);
        }
    }
};
