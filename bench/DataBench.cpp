// Loading a panorama's six faces: the parallel decode next to one thread decoding the same
// pictures one after another, plus the whole load from a file as the viewer does it. And writing a
// rendered view as PNG: our writer next to Qt's at its fastest level.
//
//   data_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Pictures: the jordan-pond cube faces (6 x 1584^2) when the shared test data is there, and
// generated photograph-like faces of 1920^2 (the carried panorama's size) always. With
// VRLPANO_BENCH_PHOTO, a 360-degree photo: its decode, its load as the viewer's, its own faces.
#include "data/Equirect.h"
#include "data/ImageEncoder.h"
#include "data/PanoContainer.h"
#include "data/PhotoSphere.h"
#include "data/ResourceHandlingUnit.h"
#include "data/picture/PictureDecoder.h"
#include "platform/InputFile.h"

#include <QBuffer>
#include <QImage>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Smooth shading, edges and fine grain, so that the JPEG carries as much detail per block as a
// photograph does (a flat picture decodes several times faster than a real one).
Bitmap PhotoLike(std::uint32_t edge, unsigned seed) {
    Bitmap bmp(edge, edge, 24);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grain(-12, 12);
    const double f = 6.2831853 / edge;
    for (std::uint32_t y = 0; y < edge; ++y) {
        std::uint8_t* p = bmp.Row(y);
        for (std::uint32_t x = 0; x < edge; ++x, p += 3) {
            const double sky = 0.5 + 0.5 * std::sin(f * (x + 2.0 * y + seed * 97));
            const double leaves = std::sin(f * 37 * x) * std::cos(f * 53 * y);
            const double ridge = (y + 40 * std::sin(f * 5 * x)) > edge * 0.6 ? 60.0 : 0.0;
            for (int c = 0; c < 3; ++c) {
                const double v = 70 + 90 * sky + 40 * leaves * (c + 1) / 3 - ridge + grain(random);
                p[c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        }
    }
    return bmp;
}

struct PictureSet {
    std::string name;
    std::vector<Bytes> pictures;
    Bytes container;
    fs::path file;
};

std::vector<PictureSet>& Sets() {
    static std::vector<PictureSet> sets;
    return sets;
}

void AddSet(std::string name, std::vector<Bytes> pictures) {
    PictureSet set{std::move(name), std::move(pictures), {}, {}};
    set.container = BuildContainer(set.pictures);
    set.file = fs::temp_directory_path() / ("vrlpano-bench-" + set.name + ".vrlpano");
    std::ofstream(set.file, std::ios::binary)
        .write(reinterpret_cast<const char*>(set.container.data()),
               static_cast<std::streamsize>(set.container.size()));
    Sets().push_back(std::move(set));
}

// A picture decoded as a load decodes one: its header read, then the pixels.
DecodeResult Decoded(std::span<const std::uint8_t> picture, std::uint32_t maxEdge) {
    return DecodePicture(picture, ProbePicture(picture).header, maxEdge);
}

std::vector<std::span<const std::uint8_t>> Spans(const PictureSet& set) {
    return {set.pictures.begin(), set.pictures.end()};
}

// Process CPU time is reported next to real time: on a busy machine it tells the work apart from
// the waiting.
void OneThread(benchmark::State& state, const PictureSet* set) {
    for (auto _ : state) {
        // All six are held at once, as a load holds them.
        std::vector<DecodeResult> r;
        for (const Bytes& p : set->pictures) {
            r.push_back(Decoded(p, kLargestFaceEdge));
        }
        benchmark::DoNotOptimize(r);
    }
}

void Parallel(benchmark::State& state, const PictureSet* set) {
    const auto spans = Spans(*set);
    for (auto _ : state) {
        // Each header read, as a load reads them before it decodes.
        std::vector<PictureHeader> headers;
        for (const std::span<const std::uint8_t> p : spans) {
            headers.push_back(ProbePicture(p).header);
        }
        std::vector<DecodeResult> r = DecodePictures(spans, headers, kLargestFaceEdge);
        benchmark::DoNotOptimize(r);
    }
}

// As the viewer loads: the file read and checked, then the faces decoded one after another,
// each straight into its share of a cube's memory.
void LoadAsTheViewer(const std::string& file, std::vector<std::uint8_t>& cube) {
    TResources r(file);
    const std::size_t pitch = std::size_t{r.PendingFaceEdge()} * 4;
    const std::size_t faceBytes = pitch * r.PendingFaceEdge();
    cube.resize(faceBytes * 6);
    for (const int face : r.FaceDecodeOrder()) {
        benchmark::DoNotOptimize(
            r.DecodeFace(face, cube.data() + faceBytes * static_cast<std::size_t>(face), pitch));
    }
}

void LoadFile(benchmark::State& state, const PictureSet* set) {
    std::vector<std::uint8_t> cube;
    for (auto _ : state) {
        LoadAsTheViewer(set->file.string(), cube);
    }
}

// A 1920 x 1080 view's worth of photograph: the top of the set's first face.
Bitmap Frame(const PictureSet& set) {
    DecodeResult face = Decoded(set.pictures[0], kLargestFaceEdge);
    Bitmap frame(std::min(face.bitmap->width, 1920u), std::min(face.bitmap->height, 1080u), 24);
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        std::copy_n(face.bitmap->Row(y), frame.stride, frame.Row(y));
    }
    return frame;
}

void PngOurs(benchmark::State& state, const PictureSet* set) {
    const Bitmap frame = Frame(*set);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EncodePng(frame));
    }
}

void PngQt(benchmark::State& state, const PictureSet* set) {
    const Bitmap frame = Frame(*set);
    for (auto _ : state) {
        QImage image(static_cast<int>(frame.width), static_cast<int>(frame.height),
                     QImage::Format_BGR888);
        for (std::uint32_t y = 0; y < frame.height; ++y) {
            std::copy_n(frame.Row(y), frame.stride, image.scanLine(static_cast<int>(y)));
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG", 80); // quality 80 is zlib level 1
        benchmark::DoNotOptimize(bytes);
    }
}

// A 360-degree photo decoded whole on this one thread: the yardstick of the open goal.
void DecodePhotoOneCore(benchmark::State& state, const Bytes* photo) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Decoded(*photo, 1 << 16));
    }
}

// As the viewer loads a photo for its first frame: header, metadata and decision, the decode,
// each face resampled into its share of a cube's memory. A large JPEG's first frame is its
// preview (decoded at a reduction, faces of 640); Photo/sharp_faces is the rest of its way.
void LoadPhoto(benchmark::State& state, const std::string* file) {
    std::vector<std::uint8_t> cube;
    for (auto _ : state) {
        LoadAsTheViewer(*file, cube);
    }
}

// The photo's own six faces at its full face edge, each resampled into its share of a cube's
// memory as the viewer sharpens it, from the photo decoded once beforehand.
void SharpFaces(benchmark::State& state, const Bytes* photo) {
    const ProbeResult header = ProbePicture(*photo);
    const SphereDecision d = ProbePhoto(*photo, header, photo->size());
    const std::uint32_t edge = PhotoFaceEdge(*d.sphere, kLargestFaceEdge);
    const DecodeResult decoded = DecodePhoto(*photo, header.header, *d.sphere, edge);
    const std::size_t pitch = std::size_t{edge} * 4, faceBytes = pitch * edge;
    std::vector<std::uint8_t> cube(faceBytes * 6);
    for (auto _ : state) {
        for (int face = 0; face < 6; ++face) {
            EquirectFaceInto(PhotoSource(*d.sphere, *decoded.bitmap), face, edge,
                             cube.data() + faceBytes * static_cast<std::size_t>(face), pitch);
        }
        benchmark::DoNotOptimize(cube.data());
    }
}

} // namespace

int main(int argc, char** argv) {
    const fs::path jordan = fs::path(VRLPANO_SHARED_TESTDATA) / "jordan-pond/cube";
    if (fs::exists(jordan / "examplepanocube5.jpg")) {
        std::vector<Bytes> faces;
        for (int i = 0; i < 6; ++i) {
            platform::ReadWholeFile(jordan / ("examplepanocube" + std::to_string(i) + ".jpg"),
                                    faces.emplace_back());
        }
        AddSet("jordan1584", std::move(faces));
    }
    // The reference job of bench/run.sh: its six pictures, split out of the container.
    if (const char* reference = std::getenv("VRLPANO_BENCH_PANORAMA"); reference != nullptr) {
        Bytes container;
        platform::ReadWholeFile(reference, container); // unreadable: empty, and skipped below
        const ParseResult parsed = ParseContainer(container);
        if (parsed.ok()) {
            std::vector<Bytes> faces;
            for (const auto& picture : parsed.view.images) {
                faces.emplace_back(picture.begin(), picture.end());
            }
            AddSet("reference", std::move(faces));
        }
    }
    std::vector<Bytes> generated;
    for (unsigned i = 0; i < 6; ++i) {
        generated.push_back(EncodeJpeg(PhotoLike(1920, i), 90));
    }
    AddSet("generated1920", std::move(generated));

    // A 360-degree photo of bench/run.sh.
    static Bytes photo;
    static std::string photoFile;
    if (const char* file = std::getenv("VRLPANO_BENCH_PHOTO"); file != nullptr) {
        photoFile = file;
        platform::ReadWholeFile(photoFile, photo);
        if (!photo.empty()) {
            benchmark::RegisterBenchmark("Photo/decode_one_core", DecodePhotoOneCore, &photo)
                ->Unit(benchmark::kMillisecond)
                ->MeasureProcessCPUTime()
                ->UseRealTime();
            benchmark::RegisterBenchmark("Photo/load_as_the_viewer", LoadPhoto, &photoFile)
                ->Unit(benchmark::kMillisecond)
                ->MeasureProcessCPUTime()
                ->UseRealTime();
            benchmark::RegisterBenchmark("Photo/sharp_faces", SharpFaces, &photo)
                ->Unit(benchmark::kMillisecond)
                ->MeasureProcessCPUTime()
                ->UseRealTime();
        }
    }
    for (const PictureSet& set : Sets()) {
        // Real time: the parallel decode and the PNG writer work on other threads than the one
        // measured.
        const std::pair<const char*, void (*)(benchmark::State&, const PictureSet*)> cases[] = {
            {"DecodeSix/one_thread/", OneThread},
            {"DecodeSix/parallel/", Parallel},
            {"LoadContainerFile/", LoadFile},
            {"WritePng/ours/", PngOurs},
            {"WritePng/qt_level1/", PngQt}};
        for (const auto& [name, run] : cases) {
            benchmark::RegisterBenchmark((name + set.name).c_str(), run, &set)
                ->Unit(benchmark::kMillisecond)
                ->MeasureProcessCPUTime()
                ->UseRealTime();
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const PictureSet& set : Sets()) {
        fs::remove(set.file);
    }
    return 0;
}
