// Writes the small container the data tests carry as PANOTYPE/PANO.
#include "TestPictures.h"
#include "tests/support/TestSupport.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.vrlpano>\n", argv[0]);
        return 2;
    }
    const testpics::Bytes bytes = testpics::Container(testpics::SixFlatJpegs());
    return testsupport::WriteBytes(argv[1], bytes) ? 0 : 1;
}
