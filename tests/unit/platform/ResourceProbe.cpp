// Prints what the running executable carries of one type: "name=bytes" per resource, in the order
// ResourceNames gives. The appended-resources test runs copies of this program with trailers.
#include "platform/ModuleResources.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const std::string type = argc > 1 ? argv[1] : "PANOTYPE";
    for (const std::string& name : platform::ResourceNames(type)) {
        const auto bytes = platform::FindResource(type, name);
        std::printf("%s=%.*s\n", name.c_str(), bytes ? static_cast<int>(bytes->size()) : 0,
                    bytes ? reinterpret_cast<const char*>(bytes->data()) : "");
    }
    return 0;
}
