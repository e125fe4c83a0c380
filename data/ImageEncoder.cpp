#include "data/ImageEncoder.h"

#include <stdexcept>
#include <string>
#include <turbojpeg.h>

std::vector<std::uint8_t> EncodeJpeg(const Bitmap& bitmap, int quality) {
    int format = 0;
    if (bitmap.bitsPerPixel == 24) {
        format = TJPF_BGR;
    } else if (bitmap.bitsPerPixel == 32) {
        format = TJPF_BGRX;
    } else {
        throw std::invalid_argument("EncodeJpeg: " + std::to_string(bitmap.bitsPerPixel) +
                                    " bits per pixel");
    }
    tjhandle tj = tjInitCompress();
    if (tj == nullptr) {
        throw std::runtime_error("EncodeJpeg: cannot start the JPEG encoder");
    }
    const auto w = static_cast<int>(bitmap.width);
    const auto h = static_cast<int>(bitmap.height);
    std::vector<std::uint8_t> out(tjBufSize(w, h, TJSAMP_420));
    unsigned char* buffer = out.data();
    unsigned long size = out.size();
    // Without TJFLAG_PROGRESSIVE the encoder writes a baseline JFIF file.
    const int rc = tjCompress2(tj, bitmap.pixels.data(), w, static_cast<int>(bitmap.stride), h,
                               format, &buffer, &size, TJSAMP_420, quality, TJFLAG_NOREALLOC);
    const std::string error = rc != 0 ? tjGetErrorStr2(tj) : "";
    tjDestroy(tj);
    if (rc != 0) {
        throw std::runtime_error("EncodeJpeg: " + error);
    }
    out.resize(size);
    return out;
}
