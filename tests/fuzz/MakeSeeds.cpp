// Writes the seed corpora of the fuzz targets with the program's own encoders and writers:
// small containers of every picture kind the reader takes, small photos in every photo format
// with panorama metadata as photo tools write it, pictures whose headers declare far more than
// they hold, a pose file from TCamera::SaveToFile and a handful of paths. Usage: fuzz_seeds
// <directory>; one folder per target is made in it.
#include "camera/CameraUnit.h"
#include "data/Bitmap.h"
#include "data/ImageEncoder.h"
#include "data/PanoContainer.h"
#include "tests/support/HostilePictures.h"
#include "tests/support/PhotoFixtures.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <turbojpeg.h>
#include <vector>
#include <webp/encode.h>

namespace fs = std::filesystem;
using testsupport::Bytes;

namespace {

// A face with a gradient, so that a decoder has real work on every row.
Bitmap Face(std::uint32_t edge, int k) {
    Bitmap bmp(edge, edge, 24);
    for (std::uint32_t y = 0; y < edge; ++y) {
        for (std::uint32_t x = 0; x < edge; ++x) {
            std::uint8_t* p = bmp.Row(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(40 * k);
            p[1] = static_cast<std::uint8_t>(255 * y / edge);
            p[2] = static_cast<std::uint8_t>(255 * x / edge);
        }
    }
    return bmp;
}

// TurboJPEG straight from a pixel format: grey, CMYK and progressive pictures.
Bytes TurboJpeg(const Bitmap& face, int pixelFormat, int subsamp, int flags) {
    const int w = static_cast<int>(face.width), h = static_cast<int>(face.height);
    const int channels = tjPixelSize[pixelFormat];
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h * channels));
    for (int i = 0; i < w * h; ++i) {
        const std::uint8_t* p = face.pixels.data() + 3 * i;
        for (int c = 0; c < channels; ++c) {
            pixels[static_cast<std::size_t>(i * channels + c)] = p[c % 3];
        }
    }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    Bytes bytes;
    if (tjCompress2(tj, pixels.data(), w, 0, h, pixelFormat, &out, &size, subsamp, 85, flags) ==
        0) {
        bytes.assign(out, out + size);
    }
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

Bytes QtPicture(const Bitmap& face, const char* format) {
    QImage image(static_cast<int>(face.width), static_cast<int>(face.height),
                 QImage::Format_BGR888);
    for (std::uint32_t y = 0; y < face.height; ++y) {
        std::copy_n(face.Row(y), face.stride, image.scanLine(static_cast<int>(y)));
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format)) {
        return {};
    }
    return Bytes(data.begin(), data.end());
}

// Little-endian integers of `count` bytes, written at `at` or read from it.
void PutLe(Bytes& bytes, std::size_t at, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t GetLe32(const Bytes& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
           std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

// An 8-bit RGB TIFF, little-endian, declaring w x h in strips of 2^32 - 1 rows: its one strip is
// said to lie far past the end of the file and to hold nearly 4 GB, after 16 bytes of pixels.
Bytes TiffStripPastEnd(std::uint32_t w, std::uint32_t h) {
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    constexpr std::uint16_t kShort = 3, kLong = 4;
    constexpr std::uint32_t kBitsAt = 8 + 2 + 10 * 12 + 4; // right after the directory
    const Entry entries[] = {
        {256, kLong, 1, w},  {257, kLong, 1, h},          {258, kShort, 3, kBitsAt},
        {259, kShort, 1, 1}, {262, kShort, 1, 2},         {273, kLong, 1, 0x7FFFFF00},
        {277, kShort, 1, 3}, {278, kLong, 1, 0xFFFFFFFF}, {279, kLong, 1, 0xFFFFFF00},
        {284, kShort, 1, 1},
    };
    Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto put = [&](std::uint32_t value, int count) {
        tiff.resize(tiff.size() + static_cast<std::size_t>(count));
        PutLe(tiff, tiff.size() - static_cast<std::size_t>(count), value, count);
    };
    put(static_cast<std::uint32_t>(std::size(entries)), 2);
    for (const Entry& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(e.count, 4);
        put(e.value, 4); // a short sits in the first two bytes
    }
    put(0, 4); // no further directory
    for (int sample = 0; sample < 3; ++sample) {
        put(8, 2);
    }
    tiff.resize(tiff.size() + 16, 0x80);
    return tiff;
}

// libwebp's own lossy or lossless WebP of the picture.
Bytes Webp(const Bitmap& bmp, bool lossless) {
    const int w = static_cast<int>(bmp.width), h = static_cast<int>(bmp.height);
    const int stride = static_cast<int>(bmp.stride);
    std::uint8_t* out = nullptr;
    const std::size_t size = lossless ? WebPEncodeLosslessBGR(bmp.pixels.data(), w, h, stride, &out)
                                      : WebPEncodeBGR(bmp.pixels.data(), w, h, stride, 80, &out);
    Bytes bytes(out, out + size);
    WebPFree(out);
    return bytes;
}

// The WebP with every size it states (the VP8X canvas, the VP8 frame header, the VP8L header)
// changed to w x h; its data stays that of the small picture it was.
Bytes WebpDeclaring(Bytes webp, std::uint32_t w, std::uint32_t h) {
    for (std::size_t at = 12; at + 8 <= webp.size();) {
        const std::string type(webp.begin() + static_cast<std::ptrdiff_t>(at),
                               webp.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::size_t data = at + 8, size = GetLe32(webp, at + 4);
        if (type == "VP8X") {
            PutLe(webp, data + 4, w - 1, 3);
            PutLe(webp, data + 7, h - 1, 3);
        } else if (type == "VP8 ") {
            PutLe(webp, data + 6, w, 2); // after the frame tag and the start code; no scaling
            PutLe(webp, data + 8, h, 2);
        } else if (type == "VP8L") {
            // After the signature byte: 14 bits of width - 1, 14 of height - 1, alpha, version.
            const std::uint32_t rest = GetLe32(webp, data + 1) & 0xF0000000u;
            PutLe(webp, data + 1, rest | (w - 1) | (h - 1) << 14, 4);
        }
        at = data + size + (size & 1);
    }
    return webp;
}

// The PNG with one more chunk right after its header, declaring `declared` bytes.
Bytes WithChunkAfterHeader(Bytes png, const char* type, const Bytes& data, std::uint32_t declared) {
    Bytes chunk;
    hostile::PutChunk(chunk, type, data, declared);
    png.insert(png.begin() + 33, chunk.begin(), chunk.end()); // signature 8, header chunk 25
    return png;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    for (const char* target : {"container", "photo", "pose_file", "file_base_name"}) {
        fs::create_directories(root / target);
    }

    // Containers: six pictures of one kind each, small enough for fast runs.
    using Encoder = std::function<Bytes(const Bitmap&)>;
    const std::vector<std::pair<std::string, Encoder>> kinds = {
        {"jpeg", [](const Bitmap& f) { return EncodeJpeg(f, 90); }},
        {"jpeg-grey", [](const Bitmap& f) { return TurboJpeg(f, TJPF_GRAY, TJSAMP_GRAY, 0); }},
        {"jpeg-cmyk", [](const Bitmap& f) { return TurboJpeg(f, TJPF_CMYK, TJSAMP_444, 0); }},
        {"jpeg-progressive",
         [](const Bitmap& f) { return TurboJpeg(f, TJPF_BGR, TJSAMP_420, TJFLAG_PROGRESSIVE); }},
    };
    std::vector<std::pair<std::string, Encoder>> all = kinds;
    // Every format the platform reader can also write, as the viewer would meet it.
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        const std::string name = format.toStdString();
        if (name == "jpeg" || name == "jpg") {
            continue;
        }
        all.emplace_back(name, [name](const Bitmap& f) { return QtPicture(f, name.c_str()); });
    }
    for (const auto& [name, encode] : all) {
        for (std::uint32_t edge : {8u, 17u}) {
            std::vector<Bytes> pictures;
            for (int k = 0; k < 6; ++k) {
                pictures.push_back(encode(Face(edge, k)));
            }
            if (pictures[0].empty()) {
                continue; // the writer refused this size or kind
            }
            testsupport::WriteBytes(root / "container" /
                                        (name + "-" + std::to_string(edge) + ".vrlpano"),
                                    BuildContainer(pictures));
        }
    }
    // One of each kind side by side, so that a mutation can carry structure across formats.
    std::vector<Bytes> mixed;
    for (std::size_t k = 0; k < 6; ++k) {
        mixed.push_back(all[k % all.size()].second(Face(8, static_cast<int>(k))));
    }
    testsupport::WriteBytes(root / "container" / "mixed-8.vrlpano", BuildContainer(mixed));
    // Faces whose headers declare sizes far beyond any face, each holding the scan data of 16 x 16
    // pixels: six of 16384 x 16384, and five true faces before one of 65535 x 65535.
    std::vector<Bytes> huge, lastHuge;
    for (int k = 0; k < 6; ++k) {
        const Bytes jpeg = EncodeJpeg(Face(16, k), 90);
        huge.push_back(hostile::JpegDeclaring(jpeg, 16384, 16384));
        lastHuge.push_back(k < 5 ? jpeg : hostile::JpegDeclaring(jpeg, 65535, 65535));
    }
    testsupport::WriteBytes(root / "container" / "jpeg-declaring-16384.vrlpano",
                            BuildContainer(huge));
    testsupport::WriteBytes(root / "container" / "jpeg-last-declaring-65535.vrlpano",
                            BuildContainer(lastHuge));

    // Photos: a whole sphere, a crop with its panorama metadata and a turned picture in every
    // photo format, a flat picture and a broken XMP packet. The viewer opens a photo where it
    // opens a container, so the container target starts from them too.
    const auto photoSeed = [&](const std::string& name, const Bytes& bytes) {
        for (const char* target : {"photo", "container"}) {
            testsupport::WriteBytes(root / target / name, bytes);
        }
    };
    const std::vector<std::pair<std::string, std::string>> crop = {
        {"ProjectionType", "equirectangular"},
        {"FullPanoWidthPixels", "64"},
        {"FullPanoHeightPixels", "32"},
        {"CroppedAreaImageWidthPixels", "48"},
        {"CroppedAreaImageHeightPixels", "16"},
        {"CroppedAreaLeftPixels", "40"},
        {"CroppedAreaTopPixels", "6"},
        {"InitialViewHeadingDegrees", "30"},
        {"InitialViewPitchDegrees", "-10"},
        {"InitialHorizontalFOVDegrees", "75"},
        {"PoseHeadingDegrees", "10"},
        {"PosePitchDegrees", "4"},
        {"PoseRollDegrees", "-3"},
    };
    auto photo = [](const char* format, std::uint32_t w, std::uint32_t h) {
        const Bitmap bmp = testsupport::EquirectPicture(testsupport::DirectionColours, w, h, w, h);
        return std::string(format) == "jpeg" ? EncodeJpeg(bmp, 90)
                                             : testsupport::SavedAs(bmp, format);
    };
    for (const std::string format : {"jpeg", "png", "tiff", "webp"}) {
        photoSeed(format + "-sphere", photo(format.c_str(), 64, 32));
        photoSeed(format + "-crop",
                  testsupport::WithMetadata(photo(format.c_str(), 48, 16), {crop, {}, 0}));
        photoSeed(format + "-turned",
                  testsupport::WithMetadata(photo(format.c_str(), 32, 64), {{}, {}, 6}));
    }
    photoSeed("flat", photo("jpeg", 40, 30));
    photoSeed("broken-xmp",
              testsupport::WithMetadata(photo("jpeg", 64, 32),
                                        {{}, "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF", 0}));

    // Photos whose headers declare far more than they hold, a few kilobytes each: the largest
    // size each format can state (refused from the header unless a JPEG), the largest sphere a
    // photo that is not a JPEG may be (on to the reduced decoders with pixels for a few rows),
    // strips and text chunks said to hold gigabytes.
    const Bitmap small = testsupport::EquirectPicture(testsupport::DirectionColours, 16, 8, 16, 8);
    const Bytes smallJpeg = EncodeJpeg(small, 90);
    const std::string_view keyword = "Raw profile type xmp"; // where exiv2 looks for XMP
    Bytes xmpText(keyword.begin(), keyword.end());
    xmpText.insert(xmpText.end(), {0, 0, 0x78, 0x9C, 3, 0, 0, 0, 0, 1}); // deflated: nothing
    const std::vector<std::pair<std::string, Bytes>> declaring = {
        {"png-65536x32768", hostile::DeclaredPng(65536, 32768)},
        {"png-16384x8192", hostile::DeclaredPng(16384, 8192)},
        {"png-itxt-2g", hostile::DeclaredPng(64, 32, 2'000'000'000u)},
        {"png-ztxt-2g",
         WithChunkAfterHeader(hostile::DeclaredPng(64, 32), "zTXt", xmpText, 2'000'000'000u)},
        {"jpeg-65500x32750", hostile::JpegDeclaring(smallJpeg, 65500, 32750)},
        {"jpeg-16384x8192", hostile::JpegDeclaring(smallJpeg, 16384, 8192)},
        {"tiff-60000x30000", TiffStripPastEnd(60000, 30000)},
        {"tiff-16384x8192", TiffStripPastEnd(16384, 8192)},
        {"tiff-64x32", TiffStripPastEnd(64, 32)},
        {"webp-vp8-16383x16383", WebpDeclaring(Webp(small, false), 16383, 16383)},
        {"webp-vp8l-16383x16383", WebpDeclaring(Webp(small, true), 16383, 16383)},
        {"webp-vp8x-16383x16383",
         WebpDeclaring(testsupport::WithMetadata(Webp(small, false),
                                                 {{{"ProjectionType", "equirectangular"}}, {}, 0}),
                       16383, 16383)},
        {"webp-vp8-16382x8191", WebpDeclaring(Webp(small, false), 16382, 8191)},
        {"webp-vp8l-16382x8191", WebpDeclaring(Webp(small, true), 16382, 8191)},
    };
    for (const auto& [name, bytes] : declaring) {
        testsupport::WriteBytes(root / "photo" / name, bytes);
    }
    // Panorama metadata far beyond any photograph: a full panorama of 1e9 x 5e8 pixels with a crop
    // of the picture's size inside it, running over its right edge, out of range and below it.
    const std::vector<std::array<const char*, 3>> farCrops = {
        {"inside", "500000000", "250000000"},
        {"over-the-edge", "999999990", "0"},
        {"out-of-range", "4e9", "-5e8"},
        {"below", "0", "499999990"},
    };
    for (const auto& [name, left, top] : farCrops) {
        testsupport::WriteBytes(root / "photo" / (std::string("gpano-1e9-") + name),
                                testsupport::WithMetadata(photo("jpeg", 64, 32),
                                                          {{{"ProjectionType", "equirectangular"},
                                                            {"FullPanoWidthPixels", "1e9"},
                                                            {"FullPanoHeightPixels", "5e8"},
                                                            {"CroppedAreaImageWidthPixels", "64"},
                                                            {"CroppedAreaImageHeightPixels", "32"},
                                                            {"CroppedAreaLeftPixels", left},
                                                            {"CroppedAreaTopPixels", top}},
                                                           {},
                                                           0}));
    }

    // Pose files as the camera writes them.
    const std::vector<std::array<float, 5>> poses = {
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {1.5f, -2.25f, 1e-30f, 359.5f, -90.0f},
        {3.4028235e38f, -1.17549435e-38f, 1.4e-45f, 0.1f, 90.0f},
    };
    int n = 0;
    for (const auto& p : poses) {
        TCamera camera({p[0], p[1], p[2]}, p[3], p[4]);
        camera.SaveToFile(root / "pose_file" / ("pose-" + std::to_string(n++) + ".txt"));
    }

    // Paths as the caption sees them.
    const std::vector<std::string> paths = {"/home/user/Panoramas/hall.vrlpano",
                                            "C:\\Users\\u\\pano.v1.vrlpano",
                                            "D:pano",
                                            ".hidden",
                                            "dir.d/name",
                                            "archive.tar.gz",
                                            "/"};
    n = 0;
    for (const std::string& p : paths) {
        testsupport::WriteFile(root / "file_base_name" / ("path-" + std::to_string(n++)), p);
    }
    return 0;
}
