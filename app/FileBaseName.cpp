#include "app/FileBaseName.h"

std::string FileBaseName(const std::string& path) {
    const std::size_t sep = path.find_last_of("\\:/");
    const std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    const std::size_t dot = path.rfind('.');
    std::size_t extLength = 0;
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) {
        extLength = path.size() - dot;
    }
    if (name.size() <= extLength) {
        return {};
    }
    return name.substr(0, name.size() - extLength);
}
