// Photo metadata as exiv2 reads it from pictures written here the way photo tools write them.
#include "data/PhotoMetadata.h"
#include "data/ImageEncoder.h"

#include "tests/support/PhotoFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <map>
#include <optional>
#include <set>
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
        {"GPano crop field that is not finite",
         testsupport::WithMetadata(jpeg, {{{"CroppedAreaTopPixels", "inf"}}, {}, 0}),
         "GPano CroppedAreaTopPixels \"inf\" is not a number"},
        {"GPano crop field of two lines",
         testsupport::WithMetadata(jpeg, {{{"CroppedAreaLeftPixels", "12\nwide"}}, {}, 0}),
         "GPano CroppedAreaLeftPixels \"12 wide\" is not a number"},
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

// Every angle of the view and the pose within its range is taken as written (a heading of a full
// turn as 0); outside it, or not a finite number, the field is read as absent and a note names
// it, the value as written and the range, while the rest of the packet is read. Each value is
// written into all the fields of one photo.
TEST(ReadPhotoMetadata, AnglesOutsideTheirRangeAreAbsentWithANote) {
    struct Field {
        const char* name;
        std::optional<double> PanoMetadata::*value;
        const char* range;
        std::map<std::string, double> taken; // every other value below is ignored
    };
    const std::map<std::string, double> heading = {{"0", 0},
                                                   {"0.001", 0.001},
                                                   {"90", 90},
                                                   {"90.001", 90.001},
                                                   {"179.999", 179.999},
                                                   {"180", 180},
                                                   {"180.001", 180.001},
                                                   {"359.9", 359.9},
                                                   {"360", 0}};
    const std::map<std::string, double> pitch = {
        {"-90", -90}, {"-0.001", -0.001}, {"0", 0}, {"0.001", 0.001}, {"90", 90}};
    const std::map<std::string, double> roll = {{"-180", -180},
                                                {"-90.001", -90.001},
                                                {"-90", -90},
                                                {"-0.001", -0.001},
                                                {"0", 0},
                                                {"0.001", 0.001},
                                                {"90", 90},
                                                {"90.001", 90.001},
                                                {"179.999", 179.999},
                                                {"180", 180}};
    const std::map<std::string, double> fov = {
        {"0.001", 0.001}, {"90", 90}, {"90.001", 90.001}, {"179.999", 179.999}};
    const Field fields[] = {
        {"InitialViewHeadingDegrees", &PanoMetadata::initialViewHeadingDegrees, "0 to 360",
         heading},
        {"PoseHeadingDegrees", &PanoMetadata::poseHeadingDegrees, "0 to 360", heading},
        {"InitialViewPitchDegrees", &PanoMetadata::initialViewPitchDegrees, "-90 to 90", pitch},
        {"PosePitchDegrees", &PanoMetadata::posePitchDegrees, "-90 to 90", pitch},
        {"InitialViewRollDegrees", &PanoMetadata::initialViewRollDegrees, "-180 to 180", roll},
        {"PoseRollDegrees", &PanoMetadata::poseRollDegrees, "-180 to 180", roll},
        {"InitialHorizontalFOVDegrees", &PanoMetadata::initialHorizontalFOVDegrees,
         "above 0 and below 180", fov},
    };
    // The edges, just inside and just outside every range, and far beyond.
    const char* values[] = {"0",        "359.9",  "360",     "-90",    "90",      "180",
                            "-180",     "-0.001", "360.001", "90.001", "-90.001", "180.001",
                            "-180.001", "0.001",  "179.999", "1e308",  "-1e308",  "NaN",
                            "inf",      "abc",    ""};
    const std::set<std::string> notNumbers = {"NaN", "inf", "abc", ""};
    const PhotoBytes jpeg = Picture("jpeg", 32, 16);
    for (const char* text : values) {
        std::vector<std::pair<std::string, std::string>> gpano = {
            {"ProjectionType", "equirectangular"}};
        for (const Field& f : fields) {
            gpano.emplace_back(f.name, text);
        }
        const PhotoMetadata m = ReadPhotoMetadata(testsupport::WithMetadata(jpeg, {gpano, {}, 0}));
        ASSERT_EQ(m.error, "");
        EXPECT_EQ(m.pano.projectionType, "equirectangular");
        std::vector<std::string> notes;
        for (const Field& f : fields) {
            SCOPED_TRACE(std::string(f.name) + " \"" + text + "\"");
            const std::optional<double>& got = m.pano.*f.value;
            if (const auto it = f.taken.find(text); it != f.taken.end()) {
                EXPECT_EQ(got, it->second);
                continue;
            }
            EXPECT_EQ(got, std::nullopt);
            notes.push_back("GPano " + std::string(f.name) + " \"" + text + "\" " +
                            (notNumbers.count(text)
                                 ? std::string("is not a number")
                                 : "out of range (" + std::string(f.range) + " degrees)"));
        }
        std::vector<std::string> ignored = m.ignored;
        std::sort(ignored.begin(), ignored.end());
        std::sort(notes.begin(), notes.end());
        EXPECT_EQ(ignored, notes) << text;
    }
}

// Nothing outside its field's range is written: a number given outside it leaves its field out,
// the one there too, and a field already in the picture that the reader would ignore is dropped
// while the sane ones stay.
TEST(WithSphereMetadata, WritesNoValueOutsideItsRange) {
    const PhotoBytes photo =
        testsupport::WithMetadata(Picture("jpeg", 32, 16), {{{"ProjectionType", "equirectangular"},
                                                             {"PoseHeadingDegrees", "20"},
                                                             {"PosePitchDegrees", "5"},
                                                             {"PoseRollDegrees", "-1e308"},
                                                             {"InitialViewRollDegrees", "abc"},
                                                             {"InitialViewPitchDegrees", "NaN"}},
                                                            {},
                                                            0});
    SphereMetadata write;
    write.pano.poseHeadingDegrees = 1e308;
    write.pano.initialHorizontalFOVDegrees = 1e300;
    write.pano.initialViewHeadingDegrees = 360;
    write.pano.fullPanoWidthPixels = -64;
    const PhotoBytes written = WithSphereMetadata(photo, PictureFormat::Jpeg, write);
    const PhotoMetadata m = ReadPhotoMetadata(written);
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.ignored, std::vector<std::string>{});
    std::map<std::string, std::string> gpano = testsupport::MetadataTags(written);
    std::erase_if(gpano, [](const auto& t) { return t.first.rfind("Xmp.GPano.", 0) != 0; });
    EXPECT_EQ(gpano,
              (std::map<std::string, std::string>{{"Xmp.GPano.ProjectionType", "equirectangular"},
                                                  {"Xmp.GPano.PosePitchDegrees", "5"},
                                                  {"Xmp.GPano.InitialViewHeadingDegrees", "0"}}));
}

// Each number is written as it reads back: to the millionth, in plain decimals (no trailing point,
// no exponent, no "-0"); a heading that rounds to a full turn is 0, and a number that rounds out
// of its field's range is not written.
TEST(WithSphereMetadata, WritesEachNumberRoundedInPlainDecimals) {
    const PhotoBytes photo = Picture("jpeg", 32, 16);
    const struct {
        std::string field;
        double value;
        const char* written; // nullptr: left out
    } rows[] = {
        {"InitialViewHeadingDegrees", 359.9999999, "0"},
        {"InitialViewHeadingDegrees", 359.9999994, "359.999999"},
        {"InitialViewHeadingDegrees", 0.0000001, "0"},
        {"InitialViewHeadingDegrees", -0.0000001, "0"},
        {"InitialViewHeadingDegrees", 0.0001, "0.0001"},
        {"InitialViewHeadingDegrees", 90, "90"},
        {"PoseHeadingDegrees", 359.99999951, "0"},
        {"InitialViewPitchDegrees", -0.0000001, "0"},
        {"InitialViewPitchDegrees", -12.3456789, "-12.345679"},
        {"InitialViewPitchDegrees", 0.00001, "0.00001"},
        {"PosePitchDegrees", 90.0000004, "90"},
        {"PosePitchDegrees", 90.000001, nullptr},
        {"PoseRollDegrees", -180.0000004, "-180"},
        {"InitialHorizontalFOVDegrees", 12.5, "12.5"},
        {"InitialHorizontalFOVDegrees", 179.9999999, nullptr},
        {"InitialHorizontalFOVDegrees", 0.0000001, nullptr},
        {"FullPanoWidthPixels", 1073741824, "1073741824"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.field << " " << std::setprecision(12) << row.value);
        SphereMetadata write;
        for (const GPanoNumberField& f : kGPanoNumberFields) {
            if (f.name == row.field) {
                write.pano.*f.value = row.value;
            }
        }
        const std::map<std::string, std::string> tags =
            testsupport::MetadataTags(WithSphereMetadata(photo, PictureFormat::Jpeg, write));
        const auto it = tags.find("Xmp.GPano." + row.field);
        if (row.written == nullptr) {
            EXPECT_EQ(it, tags.end());
        } else {
            ASSERT_NE(it, tags.end());
            EXPECT_EQ(it->second, row.written);
        }
    }
}
