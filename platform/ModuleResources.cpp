#include "platform/ModuleResources.h"

namespace platform {

std::vector<std::string> ResourceNames(const std::string& type) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < vrlpano_compiled_resource_count; ++i) {
        const CompiledResource& r = vrlpano_compiled_resources[i];
        if (type == r.type) {
            names.emplace_back(r.name);
        }
    }
    return names;
}

std::optional<std::span<const std::uint8_t>> FindResource(const std::string& type,
                                                          const std::string& name) {
    for (std::size_t i = 0; i < vrlpano_compiled_resource_count; ++i) {
        const CompiledResource& r = vrlpano_compiled_resources[i];
        if (type == r.type && name == r.name) {
            return std::span<const std::uint8_t>(r.data, r.size);
        }
    }
    return std::nullopt;
}

} // namespace platform
