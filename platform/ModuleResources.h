// Resources carried by the running executable: (type, name) -> read-only bytes.
//
// Two places hold them: the table compiled into the program, and entries appended to the
// executable file after its last byte, which lets a copy of a built program carry another
// panorama without a compiler. An appended resource wins over a compiled-in one of the same type
// and name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Names of every resource of the given type: the appended ones (the last appended first), then
// the compiled-in ones not already named.
std::vector<std::string> ResourceNames(const std::string& type);

// The bytes of one resource, found by exact, case-sensitive type and name; nullopt when the
// executable carries no such resource. The bytes live as long as the process.
std::optional<std::span<const std::uint8_t>> FindResource(const std::string& type,
                                                          const std::string& name);

// ---- resources appended to an executable file ------------------------------------------------
//
// One entry is the data, then the type's bytes, the name's bytes and a 24-byte footer: data size
// (64 bits), type size and name size (32 bits each), all little-endian, and the magic
// kAppendedMagic. Entries follow one another at the end of the file; a reader walks them from the
// end backwards. Every length is checked against the bytes before it: a footer that does not add
// up ends the walk, and what was found after it (nearer the end) still counts.

inline constexpr std::size_t kAppendedFooterSize = 24;
inline constexpr char kAppendedMagic[8] = {'V', 'R', 'L', 'P', 'R', 'E', 'S', '1'};
inline constexpr std::size_t kAppendedMaxNameSize = 1024; // for a type and for a name
inline constexpr std::size_t kAppendedMaxEntries = 64;

struct AppendedResource {
    std::string type;
    std::string name;
    std::uint64_t offset = 0; // of the data, from the start of the file
    std::uint64_t size = 0;
};

struct AppendedResources {
    std::vector<AppendedResource> entries; // the last appended first
    std::uint64_t start = 0; // where the first valid entry begins: the length of the program itself
};

// Reads out.size() bytes at offset; false when they cannot all be read.
using ReadAt = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> out)>;

// The entries at the end of a file of fileSize bytes. Never fails: a file with none, or whose
// last footer is damaged, has no entries and start == fileSize.
AppendedResources ScanAppendedResources(std::uint64_t fileSize, const ReadAt& read);
AppendedResources ScanAppendedResources(std::span<const std::uint8_t> file);

// What follows the data of one entry: type, name and footer. Throws std::invalid_argument for a
// type or name longer than kAppendedMaxNameSize.
std::vector<std::uint8_t> AppendedResourceFooter(const std::string& type, const std::string& name,
                                                 std::uint64_t dataSize);

} // namespace platform

// The table a build links in (generated from the CMake option naming the carried container).
extern "C" const platform::CompiledResource vrlpano_compiled_resources[];
extern "C" const std::size_t vrlpano_compiled_resource_count;
