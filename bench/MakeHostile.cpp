// Writes the hostile files the tests hold the memory budget against into DIR, with an index
// (hostile.tsv: file, "shown" or "refused", what it is) for bench/hostile_roads.py.
//
//     make_hostile DIR
#include "tests/support/HostileFiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_hostile DIR\n");
        return 64;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    std::ofstream index(dir / "hostile.tsv");
    for (const hostile::HostileFile& f : hostile::HostileFiles()) {
        std::ofstream(dir / f.file, std::ios::binary)
            .write(reinterpret_cast<const char*>(f.bytes.data()),
                   static_cast<std::streamsize>(f.bytes.size()));
        index << f.file << '\t' << (f.refusal.empty() ? "shown" : "refused") << '\t' << f.what
              << '\n';
    }
    return index ? 0 : 1;
}
