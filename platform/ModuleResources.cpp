#include "platform/ModuleResources.h"

#include "platform/InputFile.h"
#include "platform/LittleEndian.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <sys/mman.h>

namespace platform {

namespace {

// The running executable's appended entries, read once. The file is mapped rather than read, so a
// large panorama costs only the pages the decoder touches, and the bytes stay valid for the
// process's life as FindResource promises.
struct AppendedTable {
    std::vector<AppendedResource> entries;
    const std::uint8_t* base = nullptr; // the whole executable file, mapped read-only
};

AppendedTable LoadOwnAppended() {
    AppendedTable table;
    // /proc/self/exe opens the file this process runs from, even when its name has since been
    // replaced; a running executable cannot be written to, so its bytes do not change under us.
    const InputFile exe("/proc/self/exe");
    const std::uint64_t fileSize = exe.Size();
    if (exe.OpenError() != 0 || fileSize == 0) {
        return table;
    }
    AppendedResources found =
        ScanAppendedResources(fileSize, [&exe](std::uint64_t offset, std::span<std::uint8_t> out) {
            return exe.ReadAt(offset, out);
        });
    if (!found.entries.empty()) {
        void* map = ::mmap(nullptr, static_cast<std::size_t>(fileSize), PROT_READ, MAP_PRIVATE,
                           exe.Descriptor(), 0);
        if (map != MAP_FAILED) {
            table.base = static_cast<const std::uint8_t*>(map);
            table.entries = std::move(found.entries);
        }
    }
    return table;
}

const AppendedTable& OwnAppended() {
    static std::once_flag once;
    static AppendedTable table;
    std::call_once(once, [] { table = LoadOwnAppended(); });
    return table;
}

} // namespace

std::vector<std::string> ResourceNames(const std::string& type) {
    std::vector<std::string> names;
    for (const AppendedResource& r : OwnAppended().entries) {
        if (type == r.type && std::find(names.begin(), names.end(), r.name) == names.end()) {
            names.push_back(r.name);
        }
    }
    for (std::size_t i = 0; i < vrlpano_compiled_resource_count; ++i) {
        const CompiledResource& r = vrlpano_compiled_resources[i];
        if (type == r.type && std::find(names.begin(), names.end(), r.name) == names.end()) {
            names.emplace_back(r.name);
        }
    }
    return names;
}

std::optional<std::span<const std::uint8_t>> FindResource(const std::string& type,
                                                          const std::string& name) {
    const AppendedTable& appended = OwnAppended();
    for (const AppendedResource& r : appended.entries) {
        if (type == r.type && name == r.name) {
            return std::span<const std::uint8_t>(appended.base + r.offset,
                                                 static_cast<std::size_t>(r.size));
        }
    }
    for (std::size_t i = 0; i < vrlpano_compiled_resource_count; ++i) {
        const CompiledResource& r = vrlpano_compiled_resources[i];
        if (type == r.type && name == r.name) {
            return std::span<const std::uint8_t>(r.data, r.size);
        }
    }
    return std::nullopt;
}

AppendedResources ScanAppendedResources(std::uint64_t fileSize, const ReadAt& read) {
    AppendedResources result;
    result.start = fileSize;
    std::uint64_t end = fileSize; // the walk's position: entries before it are still unread
    while (result.entries.size() < kAppendedMaxEntries && end >= kAppendedFooterSize) {
        std::uint8_t footer[kAppendedFooterSize];
        if (!read(end - kAppendedFooterSize, footer) ||
            std::memcmp(footer + 16, kAppendedMagic, sizeof kAppendedMagic) != 0) {
            break;
        }
        const std::uint64_t dataSize = GetLe<std::uint64_t>(footer, 0);
        const std::uint64_t typeSize = GetLe<std::uint32_t>(footer, 8);
        const std::uint64_t nameSize = GetLe<std::uint32_t>(footer, 12);
        const std::uint64_t before = end - kAppendedFooterSize; // bytes the entry may use
        // Each term is checked on its own before the sum, so no addition can wrap around.
        if (typeSize > kAppendedMaxNameSize || nameSize > kAppendedMaxNameSize ||
            typeSize + nameSize > before || dataSize > before - typeSize - nameSize) {
            break;
        }
        AppendedResource entry;
        entry.type.resize(static_cast<std::size_t>(typeSize));
        entry.name.resize(static_cast<std::size_t>(nameSize));
        const std::uint64_t nameAt = before - nameSize;
        const std::uint64_t typeAt = nameAt - typeSize;
        if (!read(typeAt, std::span(reinterpret_cast<std::uint8_t*>(entry.type.data()),
                                    entry.type.size())) ||
            !read(nameAt, std::span(reinterpret_cast<std::uint8_t*>(entry.name.data()),
                                    entry.name.size()))) {
            break;
        }
        entry.offset = typeAt - dataSize;
        entry.size = dataSize;
        end = entry.offset;
        result.start = end;
        result.entries.push_back(std::move(entry));
    }
    return result;
}

AppendedResources ScanAppendedResources(std::span<const std::uint8_t> file) {
    return ScanAppendedResources(
        file.size(), [file](std::uint64_t offset, std::span<std::uint8_t> out) {
            if (offset > file.size() || out.size() > file.size() - offset) {
                return false;
            }
            std::memcpy(out.data(), file.data() + offset, out.size());
            return true;
        });
}

std::vector<std::uint8_t> AppendedResourceFooter(const std::string& type, const std::string& name,
                                                 std::uint64_t dataSize) {
    if (type.size() > kAppendedMaxNameSize || name.size() > kAppendedMaxNameSize) {
        throw std::invalid_argument("a resource type or name longer than " +
                                    std::to_string(kAppendedMaxNameSize) + " bytes");
    }
    std::vector<std::uint8_t> out(type.begin(), type.end());
    out.insert(out.end(), name.begin(), name.end());
    PutLe(out, dataSize);
    PutLe(out, static_cast<std::uint32_t>(type.size()));
    PutLe(out, static_cast<std::uint32_t>(name.size()));
    out.insert(out.end(), std::begin(kAppendedMagic), std::end(kAppendedMagic));
    return out;
}

} // namespace platform
