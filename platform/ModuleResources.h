// Resources carried by the running executable: (type, name) -> read-only bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

struct CompiledResource {
    const char* type;
    const char* name;
    const std::uint8_t* data;
    std::size_t size;
};

// Names of every resource of the given type, in the order the executable holds them.
std::vector<std::string> ResourceNames(const std::string& type);

// The bytes of one resource, found by exact, case-sensitive type and name; nullopt when the
// executable carries no such resource. The bytes live as long as the process.
std::optional<std::span<const std::uint8_t>> FindResource(const std::string& type,
                                                          const std::string& name);

} // namespace platform

// The table a build links in (generated from the CMake option naming the carried container).
extern "C" const platform::CompiledResource vrlpano_compiled_resources[];
extern "C" const std::size_t vrlpano_compiled_resource_count;
