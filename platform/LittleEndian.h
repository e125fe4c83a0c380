// Unsigned integers stored least significant byte first, as every file format of this program
// stores them.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// The integer in the sizeof(T) bytes at `at`; the caller has checked that they are there.
template <std::unsigned_integral T> T GetLe(std::span<const std::uint8_t> bytes, std::size_t at) {
    T v = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) {
        v = static_cast<T>(v << 8 | bytes[at + i]);
    }
    return v;
}

// Appends v in sizeof(T) bytes.
template <std::unsigned_integral T> void PutLe(std::vector<std::uint8_t>& out, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

} // namespace platform
