// Writes the seed corpora of the fuzz targets with the program's own encoders and writers:
// small containers of every picture kind the reader takes, small photos in every photo format
// with panorama metadata as photo tools write it, a pose file from TCamera::SaveToFile and a
// handful of paths. Usage: fuzz_seeds <directory>; one folder per target is made in it.
#include "camera/CameraUnit.h"
#include "data/Bitmap.h"
#include "data/ImageEncoder.h"
#include "data/PanoContainer.h"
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
#include <turbojpeg.h>
#include <vector>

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

    // Photos: a whole sphere, a crop with its panorama metadata and a turned picture in every
    // photo format, a flat picture and a broken XMP packet.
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
    for (const char* format : {"jpeg", "png", "tiff", "webp"}) {
        const std::string name = root / "photo" / format;
        testsupport::WriteBytes(name + "-sphere", photo(format, 64, 32));
        testsupport::WriteBytes(name + "-crop",
                                testsupport::WithMetadata(photo(format, 48, 16), {crop, {}, 0}));
        testsupport::WriteBytes(name + "-turned",
                                testsupport::WithMetadata(photo(format, 32, 64), {{}, {}, 6}));
    }
    testsupport::WriteBytes(root / "photo" / "flat", photo("jpeg", 40, 30));
    testsupport::WriteBytes(
        root / "photo" / "broken-xmp",
        testsupport::WithMetadata(photo("jpeg", 64, 32),
                                  {{}, "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF", 0}));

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
