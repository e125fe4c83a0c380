#include "tools/vrlpanotool/Bundle.h"

#include "data/ResourceHandlingUnit.h"
#include "platform/ModuleResources.h"
#include "tools/vrlpanotool/Container.h"
#include "tools/vrlpanotool/ToolError.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace vrltool {

namespace {

bool IsExecutableFile(const std::filesystem::path& file) {
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

} // namespace

std::filesystem::path FindViewer() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path beside = self.parent_path() / "vrlpano";
        if (IsExecutableFile(beside)) {
            return beside;
        }
    }
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest = path;
        while (true) {
            const std::size_t colon = rest.find(':');
            const std::string_view dir = rest.substr(0, colon);
            if (!dir.empty()) {
                const std::filesystem::path candidate = std::filesystem::path(dir) / "vrlpano";
                if (IsExecutableFile(candidate)) {
                    return candidate;
                }
            }
            if (colon == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(colon + 1);
        }
    }
    throw ToolError(kExitNoInput,
                    "no viewer to copy: vrlpano is neither beside vrlpano-tool nor on PATH "
                    "(name one with --viewer)");
}

void BundleViewer(const std::filesystem::path& viewer, std::span<const std::uint8_t> container,
                  const std::filesystem::path& output) {
    const Bytes program = ReadWholeFile(viewer);
    static constexpr std::uint8_t kElf[] = {0x7f, 'E', 'L', 'F'};
    if (program.size() < sizeof kElf || std::memcmp(program.data(), kElf, sizeof kElf) != 0) {
        throw ToolError(kExitBadData, viewer.string() + ": not an executable program (no ELF "
                                                        "header)");
    }
    const platform::AppendedResources carried = platform::ScanAppendedResources(program);
    const auto own = std::span(program).first(static_cast<std::size_t>(carried.start));
    const Bytes footer = platform::AppendedResourceFooter(kCarriedPanoramaType,
                                                          kCarriedPanoramaName, container.size());
    WriteOutput(output, {own, container, footer}, 0755);
}

} // namespace vrltool
