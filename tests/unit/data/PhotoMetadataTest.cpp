// Photo metadata as exiv2 reads it from pictures written here the way photo tools write them.
#include "data/PhotoMetadata.h"
#include "data/ImageEncoder.h"

#include "tests/support/PhotoFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using testsupport::PhotoBytes;

namespace {

const std::vector<std::pair<std::string, std::string>> kCroppedFields = {
    {"ProjectionType", "equirectangular"},
    {"FullPanoWidthPixels", "64"},
    {"FullPanoHeightPixels", "32"},
    {"CroppedAreaImageWidthPixels", "48"},
    {"CroppedAreaImageHeightPixels", "16"},
    {"CroppedAreaLeftPixels", "8"},
    {"CroppedAreaTopPixels", "+6"},
    {"InitialViewHeadingDegrees", "12.5"},
    {"InitialViewPitchDegrees", "-7"},
    {"InitialHorizontalFOVDegrees", "80"},
    {"PoseHeadingDegrees", "2.5"},
    {"PosePitchDegrees", "1.25"},
    {"PoseRollDegrees", "-0.5"},
};

PhotoBytes Picture(const char* format, std::uint32_t w, std::uint32_t h) {
    const Bitmap bmp = testsupport::EquirectPicture(testsupport::DirectionColours, w, h, w, h);
    return std::string(format) == "jpeg" ? EncodeJpeg(bmp, 90) : testsupport::SavedAs(bmp, format);
}

} // namespace

// What photo tools write, read back from each format: every GPano field and the orientation.
TEST(ReadPhotoMetadata, GPanoFieldsAndOrientationFromEveryPhotoFormat) {
    for (const char* format : {"jpeg", "png", "tiff", "webp"}) {
        SCOPED_TRACE(format);
        const PhotoBytes photo =
            testsupport::WithMetadata(Picture(format, 48, 16), {kCroppedFields, {}, 6});
        const PhotoMetadata m = ReadPhotoMetadata(photo);
        ASSERT_EQ(m.error, "");
        const PanoMetadata& p = m.pano;
        EXPECT_TRUE(p.present);
        EXPECT_EQ(p.projectionType, "equirectangular");
        EXPECT_EQ(p.fullPanoWidthPixels, 64);
        EXPECT_EQ(p.fullPanoHeightPixels, 32);
        EXPECT_EQ(p.croppedAreaImageWidthPixels, 48);
        EXPECT_EQ(p.croppedAreaImageHeightPixels, 16);
        EXPECT_EQ(p.croppedAreaLeftPixels, 8);
        EXPECT_EQ(p.croppedAreaTopPixels, 6);
        EXPECT_EQ(p.initialViewHeadingDegrees, 12.5);
        EXPECT_EQ(p.initialViewPitchDegrees, -7);
        EXPECT_EQ(p.initialHorizontalFOVDegrees, 80);
        EXPECT_EQ(p.poseHeadingDegrees, 2.5);
        EXPECT_EQ(p.posePitchDegrees, 1.25);
        EXPECT_EQ(p.poseRollDegrees, -0.5);
        EXPECT_EQ(m.orientation, 6);
    }
}

namespace {

// What the process writes to its standard error while `work` runs.
template <typename Work> std::string StandardErrorOf(const Work& work) {
    std::fflush(stderr);
    std::FILE* capture = std::tmpfile();
    const int saved = dup(2);
    dup2(fileno(capture), 2);
    work();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::rewind(capture);
    std::string text;
    for (int c; (c = std::fgetc(capture)) != EOF;) {
        text += static_cast<char>(c);
    }
    std::fclose(capture);
    return text;
}

} // namespace

// Metadata that cannot be read is a reason to refuse, said in one line; nothing escapes as an
// exception and exiv2 prints nothing of its own.
TEST(ReadPhotoMetadata, BrokenMetadataIsAReasonNotACrashNorANoise) {
    const PhotoBytes jpeg = Picture("jpeg", 32, 16);
    PhotoBytes cutSegment = testsupport::WithMetadata(jpeg, {kCroppedFields, {}, 0});
    cutSegment.resize(60); // the XMP segment announces more bytes than follow
    struct Row {
        const char* name;
        PhotoBytes picture;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"packet that is not XML",
         testsupport::WithMetadata(jpeg, {{}, "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF", 0}),
         "broken XMP packet (not well-formed)"},
        {"GPano field that is not a number",
         testsupport::WithMetadata(jpeg, {{{"FullPanoWidthPixels", "wide"}}, {}, 0}),
         "GPano FullPanoWidthPixels \"wide\" is not a number"},
        {"GPano field that is not finite",
         testsupport::WithMetadata(jpeg, {{{"PosePitchDegrees", "inf"}}, {}, 0}),
         "GPano PosePitchDegrees \"inf\" is not a number"},
        {"picture cut inside its metadata", cutSegment, "metadata cannot be read"},
        {"no metadata at all", jpeg, ""},
        {"a packet without properties",
         testsupport::WithMetadata(
             jpeg, {{},
                    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                    "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></x:xmpmeta>",
                    0}),
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PhotoMetadata m;
        const std::string noise = StandardErrorOf([&] { m = ReadPhotoMetadata(row.picture); });
        EXPECT_EQ(noise, "");
        EXPECT_EQ(m.error.substr(0, row.error.size()), row.error);
        EXPECT_EQ(m.error.find('\n'), std::string::npos);
        EXPECT_EQ(row.error.empty(), m.error.empty()) << m.error;
    }
}
