// Any bytes as a path given to FileBaseName: the name is what follows the last separator, less
// its extension (the part from its last dot on).
#include "app/FileBaseName.h"

#include "tests/fuzz/FuzzCheck.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    const std::string base = FileBaseName(path);

    const std::size_t sep = path.find_last_of("\\:/");
    const std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    FUZZ_CHECK(name.starts_with(base));
    const std::string extension = name.substr(base.size());
    if (extension.empty()) {
        FUZZ_CHECK(name.find('.') == std::string::npos);
    } else {
        FUZZ_CHECK(extension[0] == '.' && extension.find('.', 1) == std::string::npos);
    }
    return 0;
}
