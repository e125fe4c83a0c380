// A photo's road to the six faces: face edge and decoding scale, then the faces of generated
// photos (full, cropped, turned by EXIF, levelled, reduced while decoded) against the scene the
// photo shows, sampled directly at each texel's direction. Also a container's faces kept within
// the same texture budget.
#include "data/CubeAddressing.h"
#include "data/Equirect.h"
#include "data/EquirectResampler.h"
#include "data/ImageEncoder.h"
#include "data/PhotoSphere.h"
#include "data/PreparedFaces.h"
#include "data/picture/Jpeg.h"
#include "data/picture/PictureDecoder.h"

#include "tests/support/HostilePictures.h"
#include "tests/support/PhotoFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using testsupport::PhotoBytes;

namespace {

constexpr double kPi = std::numbers::pi;

PhotoSphere FullSphere(double fullWidth) {
    PhotoSphere s;
    s.width = static_cast<std::uint32_t>(fullWidth);
    s.height = static_cast<std::uint32_t>(fullWidth / 2);
    s.placement.fullWidth = fullWidth;
    s.placement.fullHeight = fullWidth / 2;
    return s;
}

} // namespace

TEST(PhotoFaceEdge, WidthOverPiLoweredOnlyByTheDeviceAndTheBudget) {
    struct Row {
        const char* name;
        double fullWidth;
        std::uint32_t maxCubeEdge;
        std::uint64_t budget;
        std::uint32_t edge;
    };
    const std::vector<Row> rows = {
        {"phone sphere", 8192, 16384, kTextureBudget, 2608},
        {"16384 wide fits 1 GiB", 16384, 16384, kTextureBudget, 5216},
        // 6 faces x 4 bytes x the chain of 5792 = 1 073 508 648 bytes; of 5808, more than 1 GiB.
        {"32768 wide: the budget decides", 32768, 16384, kTextureBudget, 5792},
        {"a smaller budget", 32768, 16384, std::uint64_t{256} << 20, 2896},
        {"the device decides", 16384, 4096, kTextureBudget, 4096},
        {"the device's limit in whole blocks", 16384, 4100, kTextureBudget, 4096},
        {"a small photo", 100, 16384, kTextureBudget, 32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PhotoFaceEdge(FullSphere(row.fullWidth), row.maxCubeEdge, row.budget), row.edge);
    }
    // A crop counts by the full panorama it belongs to, in the picture's pixels.
    PhotoSphere crop = FullSphere(4000);
    crop.width = 2000;
    crop.height = 500;
    EXPECT_EQ(PhotoFaceEdge(crop, 16384), 1280u);
}

// Six faces of 6000 would take 1.07 GiB with their mip levels: they are shown at 3000, each the
// means of its picture's boxes, which picture goes where unchanged, while the device's limit
// still speaks of the edge the pictures have.
TEST(ContainerFaces, AboveTheTextureBudgetTheyAreShownAtHalfTheirEdge) {
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int i = 0; i < kContainerImageCount; ++i) {
        pictures.push_back(hostile::FlatPng(6000, 6000, static_cast<std::uint8_t>(20 + 40 * i)));
    }
    const std::vector<std::uint8_t> container = BuildContainer(pictures);
    PrepareResult prepared = PrepareFaces(PanoramaSourceOf(container), kLargestFaceEdge);
    ASSERT_TRUE(prepared.ok()) << prepared.error->message;
    PreparedFaces& faces = *prepared.faces;
    EXPECT_EQ(faces.Edge(), 3000u);
    EXPECT_EQ(faces.StoredEdge(), 6000u);
    std::vector<std::uint8_t> rows(std::size_t{3000} * 3000 * 4);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(faces.DecodeFace(faceOrder[i], rows.data(), std::size_t{3000} * 4), "");
        for (const std::size_t texel :
             {std::size_t{0}, std::size_t{1500} * 3000 + 1500, std::size_t{3000} * 3000 - 1}) {
            EXPECT_EQ(rows[texel * 4], 20 + 40 * i);
        }
    }
    EXPECT_NE(PrepareFaces(PanoramaSourceOf(container), 4096).error,
              std::nullopt); // the stored 6000 is too large
}

TEST(PhotoDecodeScale, SmallestReductionKeepingTheFacesDetail) {
    struct Row {
        double fullWidth;
        std::uint32_t edge;
        int num, denom;
        bool detailKept = true;
    };
    const std::vector<Row> rows = {
        {8192, 2608, 1, 1},  // the face edge needs every pixel
        {24576, 4096, 5, 8}, // needs 0.524 of the width
        {16384, 4096, 7, 8}, // needs 0.785: 3/4 is too little
        {1024, 64, 1, 4},    // needs 0.196
        {1024, 16, 1, 8},    // needs 0.049: the smallest there is
        // Needs 0.555, but 5/8 would decode 20480 x 10240: the largest reduction within
        // 16384 x 8192 instead.
        {32768, 5792, 1, 2, false},
        {65500, 5792, 1, 4, false},
    };
    const std::vector<DecodeScale> offered = JpegScales();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fullWidth);
        const DecodeScale s = PhotoDecodeScale(FullSphere(row.fullWidth), row.edge, offered);
        EXPECT_EQ(s.num * row.denom, row.num * s.denom) << s.num << "/" << s.denom;
        if (s.num < s.denom && row.detailKept) {
            EXPECT_GE(row.fullWidth * s.num / s.denom, kPi * row.edge);
        }
    }
}

namespace {

// Right, ahead, up.
struct Dir {
    double r, a, u;
};

// The inverse of testsupport::PosedScene's turn: a world direction as the photo sees it.
Dir WorldToPhoto(Dir d, double pitchDegrees, double rollDegrees) {
    const double p = pitchDegrees * kPi / 180, r = rollDegrees * kPi / 180;
    d = {d.r, std::cos(p) * d.a + std::sin(p) * d.u, -std::sin(p) * d.a + std::cos(p) * d.u};
    return {std::cos(r) * d.r - std::sin(r) * d.u, d.a, std::sin(r) * d.r + std::cos(r) * d.u};
}

testsupport::Colour SceneAt(Dir d) {
    return testsupport::DirectionColours(std::atan2(d.r, d.a),
                                         std::atan2(d.u, std::hypot(d.r, d.a)));
}

struct PhotoRow {
    const char* name;
    const char* format;
    // The sphere and the picture's part of it, upright.
    std::uint32_t fullWidth, width, height;
    std::uint32_t left, top;
    int orientation; // EXIF, 0: none written
    double pitch, roll;
    bool gpano;       // GPano crop and pose written
    double resizedTo; // the picture is a copy resized by this factor (1: as cropped)
    std::uint32_t maxCubeEdge;
    std::uint32_t decodedWidth; // the width the picture is decoded at (stored, unturned)
    int tolerance;              // largest channel difference from the scene
};

PhotoBytes MakePhoto(const PhotoRow& row) {
    const double full = row.fullWidth, fullH = full / 2;
    const Bitmap upright = testsupport::EquirectPicture(
        testsupport::PosedScene(testsupport::DirectionColours, row.pitch, row.roll),
        static_cast<std::uint32_t>(std::lround(row.width * row.resizedTo)),
        static_cast<std::uint32_t>(std::lround(row.height * row.resizedTo)), full * row.resizedTo,
        fullH * row.resizedTo, row.left * row.resizedTo, row.top * row.resizedTo);
    const Bitmap stored = testsupport::StoredForOrientation(upright, row.orientation);
    const PhotoBytes bytes = std::string(row.format) == "jpeg"
                                 ? EncodeJpeg(stored, 95)
                                 : testsupport::SavedAs(stored, row.format);
    testsupport::PhotoMetadataFixture m;
    m.orientation = row.orientation;
    if (row.gpano) {
        auto text = [](double v) { return std::to_string(static_cast<long long>(v)); };
        m.gpano = {{"ProjectionType", "equirectangular"},
                   {"FullPanoWidthPixels", text(full)},
                   {"FullPanoHeightPixels", text(fullH)},
                   {"CroppedAreaImageWidthPixels", text(row.width)},
                   {"CroppedAreaImageHeightPixels", text(row.height)},
                   {"CroppedAreaLeftPixels", text(row.left)},
                   {"CroppedAreaTopPixels", text(row.top)},
                   {"PosePitchDegrees", std::to_string(row.pitch)},
                   {"PoseRollDegrees", std::to_string(row.roll)}};
    }
    return m.orientation == 0 && m.gpano.empty() ? bytes : testsupport::WithMetadata(bytes, m);
}

struct Comparison {
    int worst = 0;   // largest channel difference where the picture is
    int lit = 0;     // texels off the picture that are not black
    int inside = 0;  // texels compared with the scene
    int outside = 0; // texels checked for black
};

// Every third texel of every face: its direction seen from the photo; well inside the picture
// it must show the scene, well outside black; texels within a few pixels of the picture's
// edge are left out (they blend the two).
Comparison Compare(const std::array<Bitmap, 6>& faces, const PhotoRow& row) {
    Comparison c;
    const double full = row.fullWidth, fullH = full / 2;
    const std::uint32_t n = faces[0].width;
    for (int face = 0; face < 6; ++face) {
        for (std::uint32_t y = 1; y < n; y += 3) {
            for (std::uint32_t x = 1; x < n; x += 3) {
                const TVector3 w = CubeToWorld(CubeDirection(face, (x + 0.5f) / n, (y + 0.5f) / n));
                const double len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
                const Dir world{w[0] / len, w[1] / len, -w[2] / len};
                const Dir seen = WorldToPhoto(world, row.pitch, row.roll);
                const double longitude = std::atan2(seen.r, seen.a);
                const double latitude = std::asin(std::clamp(seen.u, -1.0, 1.0));
                // Position in the picture, in full-sphere pixels, longitude wrapped so that the
                // picture starts at 0.
                double px = (longitude / (2 * kPi) + 0.5) * full - row.left;
                px -= full * std::floor(px / full);
                const double py = (0.5 - latitude / kPi) * fullH - row.top;
                // How far a texel reaches in the picture, plus the bilinear blend.
                const double reach = 4 + full / (kPi * n) / std::max(std::cos(latitude), 0.05);
                double insideX = 1e9, insideY = 1e9;
                if (row.width < row.fullWidth) {
                    insideX = px <= row.width ? std::min(px, row.width - px)
                                              : -std::min(px - row.width, full - px);
                }
                if (row.top > 0 || row.height < fullH) {
                    insideY = std::min(py, row.height - py);
                }
                const std::uint8_t* t = faces[static_cast<std::size_t>(face)].Row(y) + 3 * x;
                if (std::min(insideX, insideY) > reach) {
                    const testsupport::Colour want = SceneAt(world);
                    const double expect[3] = {want.b, want.g, want.r};
                    for (int k = 0; k < 3; ++k) {
                        c.worst = std::max(
                            c.worst, static_cast<int>(std::lround(std::fabs(t[k] - expect[k]))));
                    }
                    ++c.inside;
                } else if (std::min(insideX, insideY) < -reach) {
                    c.lit += t[0] != 0 || t[1] != 0 || t[2] != 0;
                    ++c.outside;
                }
            }
        }
    }
    return c;
}

} // namespace

// The whole road as the viewer takes it: header and metadata, face edge, decoding (reduced where
// the faces need less), resampling. Measure: the largest channel difference between a texel and
// the scene at the texel's direction, over every third texel of every face that lies at least
// a texel's reach plus two pixels inside the picture; texels as far outside must be black.
TEST(PhotoFaces, ShowTheSceneWhereThePictureLiesAndBlackElsewhere) {
    const std::vector<PhotoRow> rows = {
        {"full sphere, PNG", "png", 512, 512, 256, 0, 0, 0, 0, 0, false, 1, 16384, 512, 3},
        {"full sphere, JPEG", "jpeg", 512, 512, 256, 0, 0, 0, 0, 0, false, 1, 16384, 512, 6},
        {"full sphere, TIFF", "tiff", 512, 512, 256, 0, 0, 0, 0, 0, false, 1, 16384, 512, 3},
        {"full sphere, WebP", "webp", 512, 512, 256, 0, 0, 0, 0, 0, false, 1, 16384, 512, 3},
        {"cropped in latitude", "png", 512, 512, 128, 0, 64, 0, 0, 0, true, 1, 16384, 512, 3},
        {"cropped in longitude", "png", 512, 256, 160, 60, 40, 0, 0, 0, true, 1, 16384, 256, 3},
        {"crop across the seam", "png", 512, 200, 100, 400, 90, 0, 0, 0, true, 1, 16384, 200, 3},
        {"resized copy of a crop", "png", 1024, 512, 200, 300, 100, 0, 0, 0, true, 0.5, 16384, 256,
         3},
        {"EXIF: turned a quarter", "jpeg", 512, 512, 256, 0, 0, 6, 0, 0, false, 1, 16384, 256, 6},
        {"EXIF: turned the other way", "jpeg", 512, 512, 256, 0, 0, 8, 0, 0, false, 1, 16384, 256,
         6},
        {"EXIF: turned half and a crop", "jpeg", 512, 512, 128, 0, 30, 3, 0, 0, true, 1, 16384, 512,
         6},
        {"EXIF: mirrored and turned", "png", 512, 512, 256, 0, 0, 5, 0, 0, false, 1, 16384, 256, 3},
        {"levelled: pitched and rolled", "jpeg", 512, 512, 256, 0, 0, 0, 12, -8, true, 1, 16384,
         512, 6},
        {"levelled crop", "png", 512, 512, 160, 0, 40, 0, -20, 15, true, 1, 16384, 512, 3},
        {"decoded at a quarter", "jpeg", 1024, 1024, 512, 0, 0, 0, 0, 0, false, 1, 64, 256, 6},
    };
    for (const PhotoRow& row : rows) {
        SCOPED_TRACE(row.name);
        const PhotoBytes bytes = MakePhoto(row);
        const ProbeResult header = ProbePicture(bytes);
        const SphereDecision d = ProbePhoto(bytes, header, bytes.size());
        ASSERT_TRUE(d.sphere) << d.refusal;
        const std::uint32_t edge = PhotoFaceEdge(*d.sphere, row.maxCubeEdge);
        const DecodeResult decoded = DecodePhoto(bytes, header.header, *d.sphere, edge);
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        EXPECT_EQ(decoded.bitmap->width, row.decodedWidth);
        const std::array<Bitmap, 6> faces =
            EquirectToCube(PhotoSource(*d.sphere, *decoded.bitmap), edge);
        const Comparison c = Compare(faces, row);
        EXPECT_GT(c.inside, 100);
        EXPECT_LE(c.worst, row.tolerance);
        if (row.width < row.fullWidth || row.height < row.fullWidth / 2) {
            EXPECT_GT(c.outside, 100);
        }
        EXPECT_EQ(c.lit, 0);
    }
}

// The viewer's road writes the same texels straight into 32-bit rows.
TEST(PhotoFaces, IntoTextureRowsAsIntoBitmaps) {
    const Bitmap photo =
        testsupport::EquirectPicture(testsupport::DirectionColours, 256, 128, 256, 128);
    EquirectSource source = WholeSphere(photo);
    source.placement.pitch = 5;
    const std::array<Bitmap, 6> faces = EquirectToCube(source, 48);
    for (int face = 0; face < 6; ++face) {
        const std::size_t pitch = 48 * 4 + 12;
        std::vector<std::uint8_t> rows(pitch * 48, 7);
        EquirectFaceInto(source, face, 48, rows.data(), pitch);
        for (std::uint32_t y = 0; y < 48; ++y) {
            for (std::uint32_t x = 0; x < 48; ++x) {
                const std::uint8_t* want = faces[static_cast<std::size_t>(face)].Row(y) + 3 * x;
                const std::uint8_t* got = rows.data() + y * pitch + 4 * x;
                ASSERT_EQ(std::vector<int>({got[0], got[1], got[2], got[3]}),
                          std::vector<int>({want[0], want[1], want[2], 255}))
                    << face << " " << x << " " << y;
            }
            EXPECT_EQ(rows[y * pitch + 48 * 4], 7) << "past the row";
        }
    }
}

namespace {

// Pixels of noise: any texel read from the wrong pixel or with the wrong weights shows.
Bitmap Noise(std::uint32_t width, std::uint32_t height) {
    Bitmap bmp(width, height, 24);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::uint8_t& b : bmp.pixels) {
        b = static_cast<std::uint8_t>(byte(random));
    }
    return bmp;
}

// The largest channel difference between two sets of faces.
int Worst(const std::array<Bitmap, 6>& a, const std::array<Bitmap, 6>& b) {
    int worst = 0;
    for (std::size_t f = 0; f < 6; ++f) {
        for (std::size_t i = 0; i < a[f].pixels.size(); ++i) {
            worst = std::max(worst, std::abs(a[f].pixels[i] - b[f].pixels[i]));
        }
    }
    return worst;
}

} // namespace

// Texels whose samples all lie well inside the picture are fetched by a quicker road than
// those near its edges, its seam and its poles. The same picture stored turned or mirrored
// (EXIF) reads the same pixels with the same weights on either road: the faces are the same
// to the byte. Sizes: the photo denser than the faces (several samples a texel) and not, with
// a last column of cells narrower than the rest.
TEST(PhotoFaces, SameFacesWhateverTheStoredOrientation) {
    const Bitmap noise = Noise(400, 200);
    struct Row {
        const char* name;
        double fullWidth, fullHeight, left, top, pitch, roll;
    };
    const std::vector<Row> rows = {
        {"whole sphere", 400, 200, 0, 0, 0, 0},
        {"whole sphere, levelled", 400, 200, 0, 0, 25, -10},
        {"a crop", 700, 350, 150, 70, 0, 0},
        {"a crop across the seam, levelled", 600, 300, 450, 30, -15, 20},
    };
    for (const Row& row : rows) {
        for (const std::uint32_t edge : {40u, 164u}) {
            SCOPED_TRACE(std::string(row.name) + ", edge " + std::to_string(edge));
            EquirectSource source = WholeSphere(noise);
            source.placement = {row.fullWidth, row.fullHeight, row.left,
                                row.top,       row.pitch,      row.roll};
            const std::array<Bitmap, 6> upright = EquirectToCube(source, edge);
            for (int orientation = 2; orientation <= 8; ++orientation) {
                const Bitmap stored = testsupport::StoredForOrientation(noise, orientation);
                source.pixels = &stored;
                source.orientation = orientation;
                EXPECT_EQ(Worst(EquirectToCube(source, edge), upright), 0) << orientation;
            }
        }
    }
}

namespace {

// Where the faces of two resamplers first differ, `BytesPerPixel` bytes a texel; "" where they
// do not.
template <std::size_t BytesPerPixel>
std::string FirstDifference(const equirect::Resampler& a, const equirect::Resampler& b, int face,
                            std::uint32_t edge) {
    const std::size_t pitch = std::size_t{edge} * BytesPerPixel;
    std::vector<std::uint8_t> rows[2] = {std::vector<std::uint8_t>(pitch * edge),
                                         std::vector<std::uint8_t>(pitch * edge)};
    for (std::uint32_t y0 = 0; y0 < edge; y0 += equirect::Resampler::kCell) {
        a.Rows<BytesPerPixel>(face, y0, edge, rows[0].data(), pitch);
        b.Rows<BytesPerPixel>(face, y0, edge, rows[1].data(), pitch);
    }
    const auto at = static_cast<std::size_t>(
        std::mismatch(rows[0].begin(), rows[0].end(), rows[1].begin()).first - rows[0].begin());
    if (at == rows[0].size()) {
        return "";
    }
    return "face " + std::to_string(face) + ", texel " +
           std::to_string(at % pitch / BytesPerPixel) + ", " + std::to_string(at / pitch);
}

} // namespace

// Where the processor has AVX2, texels whose samples all lie well inside the picture are made
// eight at a time; elsewhere, and where the tests ask, one at a time. Both roads give the same
// texels to the byte, in bitmaps and in texture rows: pictures denser than the faces and not,
// stored turned, cropped and levelled, with a last column of cells narrower than the rest.
TEST(PhotoFaces, EightLanesGiveTheTexelsOfTheScalarRoad) {
    if (!__builtin_cpu_supports("avx2")) {
        GTEST_SKIP() << "no AVX2 here: the scalar road is the only one";
    }
    const Bitmap noise = Noise(400, 200);
    const Bitmap turned = testsupport::StoredForOrientation(noise, 6);
    struct Row {
        const char* name;
        const Bitmap* pixels;
        int orientation;
        SpherePlacement placement;
    };
    const std::vector<Row> rows = {
        {"whole sphere", &noise, 1, {400, 200, 0, 0, 0, 0}},
        {"stored turned, levelled", &turned, 6, {400, 200, 0, 0, 25, -10}},
        {"a crop across the seam, levelled", &noise, 1, {600, 300, 450, 30, -15, 20}},
    };
    for (const Row& row : rows) {
        for (const std::uint32_t edge : {40u, 164u, 300u}) {
            SCOPED_TRACE(std::string(row.name) + ", edge " + std::to_string(edge));
            const EquirectSource source{row.pixels, row.orientation, row.placement};
            const equirect::Resampler lanes(source, edge), scalar(source, edge, true);
            for (int face = 0; face < 6; ++face) {
                EXPECT_EQ(FirstDifference<3>(lanes, scalar, face, edge), "");
                EXPECT_EQ(FirstDifference<4>(lanes, scalar, face, edge), "");
            }
        }
    }
}

// A whole sphere's picture turned round by some columns and placed that many pixels to the
// right shows the same sphere, with its seam (where the picture wraps) elsewhere: texels read
// across the seam on one side and well inside the picture on the other. Measure: the largest
// channel difference, at most 1 (rounding).
TEST(PhotoFaces, SameFacesWhereverTheSeamLies) {
    const Bitmap noise = Noise(400, 200);
    for (const std::uint32_t shift : {1u, 57u, 200u, 399u}) {
        for (const std::uint32_t edge : {40u, 164u}) {
            SCOPED_TRACE("shift " + std::to_string(shift) + ", edge " + std::to_string(edge));
            Bitmap turned(400, 200, 24);
            for (std::uint32_t y = 0; y < 200; ++y) {
                for (std::uint32_t x = 0; x < 400; ++x) {
                    std::memcpy(turned.Row(y) + 3 * x, noise.Row(y) + 3 * ((x + shift) % 400), 3);
                }
            }
            EquirectSource source = WholeSphere(noise);
            source.placement.pitch = 10;
            const std::array<Bitmap, 6> faces = EquirectToCube(source, edge);
            source.pixels = &turned;
            source.placement.left = shift;
            EXPECT_LE(Worst(EquirectToCube(source, edge), faces), 1);
        }
    }
}
