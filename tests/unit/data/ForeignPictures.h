// Pictures as other writers make them: TurboJPEG straight from a pixel format the program's own
// encoder never writes (grey, CMYK), and Qt's image writers.
#pragma once

#include "TestPictures.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <turbojpeg.h>
#include <vector>

namespace testpics {

// A flat 16 x 16 JPEG, every pixel the given sample of `pixelFormat`.
inline Bytes FlatTurboJpeg(int pixelFormat, int subsamp, const std::vector<std::uint8_t>& sample,
                           int quality) {
    const int w = 16, h = 16;
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < w * h; ++i) {
        pixels.insert(pixels.end(), sample.begin(), sample.end());
    }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(
        tjCompress2(tj, pixels.data(), w, 0, h, pixelFormat, &out, &size, subsamp, quality, 0), 0);
    Bytes bytes(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

// The image as Qt's writer for `format` stores it.
inline Bytes Saved(const QImage& image, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return Bytes(data.begin(), data.end());
}

} // namespace testpics
