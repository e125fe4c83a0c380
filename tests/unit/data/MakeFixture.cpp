// Writes the small container the data tests carry as PANOTYPE/PANO.
#include "TestPictures.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.vrlpano>\n", argv[0]);
        return 2;
    }
    const testpics::Bytes bytes = testpics::Container(testpics::SixFlatJpegs());
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
