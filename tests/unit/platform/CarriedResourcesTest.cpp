#include "platform/ModuleResources.h"

#include "data/CubeAddressing.h"
#include "data/PreparedFaces.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::span<const std::uint8_t>;

Bytes Carried() {
    const auto r = platform::FindResource("PANOTYPE", "PANO");
    return r ? *r : Bytes{};
}

struct Frame {
    int marker = 0; // the SOFn marker's second byte
    int precision = 0, width = 0, height = 0, components = 0;
    std::vector<int> sampling; // per component, horizontal << 4 | vertical
};

// The frame header of a JPEG picture, read by walking its marker segments up to the scan;
// nullopt when the picture does not start with SOI or its segments do not chain.
std::optional<Frame> ReadFrame(Bytes p) {
    if (p.size() < 4 || p[0] != 0xFF || p[1] != 0xD8) {
        return std::nullopt;
    }
    std::optional<Frame> frame;
    std::size_t at = 2;
    while (at + 4 <= p.size()) {
        if (p[at] != 0xFF) {
            return std::nullopt;
        }
        const int marker = p[at + 1];
        const std::size_t length = std::size_t{p[at + 2]} << 8 | p[at + 3];
        if (marker == 0xDA) {
            return frame;
        }
        const bool sof =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof && at + 2 + length <= p.size() && length >= 8) {
            Frame f;
            f.marker = marker;
            f.precision = p[at + 4];
            f.height = p[at + 5] << 8 | p[at + 6];
            f.width = p[at + 7] << 8 | p[at + 8];
            f.components = p[at + 9];
            for (int i = 0; i < f.components && at + 12 + 3 * i < p.size(); ++i) {
                f.sampling.push_back(p[at + 11 + 3 * static_cast<std::size_t>(i)]);
            }
            if (frame) {
                return std::nullopt; // two frames: not a single baseline picture
            }
            frame = f;
        }
        at += 2 + length;
    }
    return std::nullopt;
}

TEST(CarriedResources, ThePanoramaIsTheOnlyResourceOfItsType) {
    EXPECT_EQ(platform::ResourceNames("PANOTYPE"), std::vector<std::string>{"PANO"});
    EXPECT_TRUE(platform::ResourceNames("panotype").empty());
}

TEST(CarriedResources, LookupIsExactAndCaseSensitive) {
    struct Row {
        const char* type;
        const char* name;
        bool found;
    };
    const Row rows[] = {
        {"PANOTYPE", "PANO", true},  {"PANOTYPE", "pano", false},
        {"panotype", "PANO", false}, {"PANOTYPE", "PANO ", false},
        {"PANOTYPE", "PAN", false},  {"PANOTYP", "PANO", false},
        {"PANO", "PANOTYPE", false}, {"", "", false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(platform::FindResource(r.type, r.name).has_value(), r.found)
            << r.type << "/" << r.name;
    }
}

TEST(CarriedResources, HoldsASixPictureContainerOfBaselineJpegFaces) {
    const Bytes c = Carried();
    const ParseResult parsed = ParseContainer(c);
    ASSERT_TRUE(parsed.ok()) << parsed.error->message;
    EXPECT_EQ(parsed.view.length, c.size()) << "the pictures must fill the resource exactly";
    const std::vector<Bytes>& pictures = parsed.view.images;

    int edge = 0;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        const Bytes p = pictures[i];
        EXPECT_EQ(p[p.size() - 2], 0xFF);
        EXPECT_EQ(p[p.size() - 1], 0xD9);
        const std::optional<Frame> f = ReadFrame(p);
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->marker, 0xC0); // baseline
        EXPECT_EQ(f->precision, 8);
        EXPECT_EQ(f->components, 3);
        EXPECT_EQ(f->width, f->height);
        if (i == 0) {
            edge = f->width;
        }
        EXPECT_EQ(f->width, edge) << "all faces share one edge length";
#ifdef VRLPANO_CARRIES_SAMPLE
        EXPECT_EQ(f->width, 1920);
        EXPECT_EQ(f->sampling, (std::vector<int>{0x22, 0x11, 0x11})); // 4:2:0
#endif
    }
}

#ifdef VRLPANO_CARRIES_SAMPLE

// What a probe of the sample must show.
enum class Looks { Red, Green, White, Yellow, Dark, Sky, Ground, Sun };

const char* Name(Looks l) {
    constexpr std::array names{"red", "green", "white", "yellow", "dark", "sky", "ground", "sun"};
    return names[static_cast<std::size_t>(l)];
}

bool Matches(Looks l, int r, int g, int b) {
    switch (l) {
    case Looks::Red:
        return r > 170 && g < 90 && b < 90;
    case Looks::Green:
        return g > 150 && r < 100 && b < 110;
    case Looks::White:
        return r > 200 && g > 200 && b > 200;
    case Looks::Yellow:
        return r > 190 && g > 150 && b < 90;
    case Looks::Dark:
        return r < 130 && g < 130 && b < 130;
    case Looks::Sky:
        return b > 140 && b > r + 50;
    case Looks::Ground:
        return g > r + 15 && g > b + 30 && g < 180;
    case Looks::Sun:
        return r > 240 && g > 235 && b > 190;
    }
    return false;
}

constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;

// Directions of the sample's documented layout (world space, sky towards -z).
TVector3 AtHeading(float headingDeg, float elevationDeg) {
    const float h = headingDeg * kDeg, e = elevationDeg * kDeg;
    return {-std::sin(h) * std::cos(e), std::cos(h) * std::cos(e), -std::sin(e)};
}

// Cell (col, row) of the big letter at a cardinal heading: a 5 x 7 glyph, 0.25 tall in the
// plane tangent to the horizon there, centred 0.185 above it; right = (cos h, sin h, 0).
TVector3 BigLetterCell(float headingDeg, int col, int row) {
    const float h = headingDeg * kDeg, cell = 0.25f / 7.0f;
    const float x = static_cast<float>(col - 2) * cell;
    const float y = 0.185f + static_cast<float>(3 - row) * cell;
    return {-std::sin(h) + x * std::cos(h), std::cos(h) + x * std::sin(h), -y};
}

// Cell (col, row) of the 11-column "UP" at the zenith, 0.1 tall; seen from heading 0 the top
// of the screen is world -y there.
TVector3 ZenithTextCell(int col, int row) {
    const float cell = 0.1f / 7.0f;
    return {(static_cast<float>(col) - 5.0f) * cell, -static_cast<float>(3 - row) * cell, -1.0f};
}

class SampleFaces : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        PrepareResult prepared = PrepareFaces(PanoramaSourceOf(Carried()), kLargestFaceEdge);
        ASSERT_TRUE(prepared.ok());
        ASSERT_EQ(prepared.faces->Edge(), 1920u);
        for (int face = 0; face < kCubeFaceCount; ++face) {
            DecodeResult decoded = prepared.faces->DecodeFaceBitmap(face);
            ASSERT_TRUE(decoded.ok()) << decoded.error;
            faces_[static_cast<std::size_t>(face)] = std::move(*decoded.bitmap);
        }
    }

    // Red, green, blue of the texel the renderer shows in world direction d (nearest texel).
    static std::array<int, 3> Seen(const TVector3& d) {
        const CubePoint p = CubeLookup(WorldToCube(d));
        const auto x = static_cast<std::uint32_t>(std::min(static_cast<int>(p.s * 1920), 1919));
        const auto y = static_cast<std::uint32_t>(std::min(static_cast<int>(p.t * 1920), 1919));
        const std::uint8_t* t = faces_[static_cast<std::size_t>(p.face)].Row(y) + 3 * x;
        return {t[2], t[1], t[0]};
    }

    static inline std::array<Bitmap, kCubeFaceCount> faces_;
};

// Each row is placed so that a face stored in the wrong slot, mirrored or turned shows the
// wrong colour there: the asymmetric strokes of N, E and S, the W against an M, the arrows.
TEST_F(SampleFaces, ShowTheDocumentedLayout) {
    struct Probe {
        const char* what;
        TVector3 dir;
        Looks looks;
    };
    const Probe probes[] = {
        {"sky above heading 100", AtHeading(100, 50), Looks::Sky},
        {"ground below heading 100", AtHeading(100, -50), Looks::Ground},
        {"ground below heading 200", AtHeading(200, -20), Looks::Ground},
        {"sun at heading 45, 30 up", AtHeading(45, 30), Looks::Sun},
        {"N diagonal (col 1, row 2)", BigLetterCell(0, 1, 2), Looks::Red},
        {"N gap (col 3, row 2)", BigLetterCell(0, 3, 2), Looks::Dark},
        {"N right stem (col 4, row 6)", BigLetterCell(0, 4, 6), Looks::Red},
        {"W foot (col 1, row 5)", BigLetterCell(90, 1, 5), Looks::Green},
        {"W top gap (col 1, row 1)", BigLetterCell(90, 1, 1), Looks::Dark},
        {"S upper stroke (col 0, row 1)", BigLetterCell(180, 0, 1), Looks::White},
        {"S upper gap (col 4, row 1)", BigLetterCell(180, 4, 1), Looks::Dark},
        {"E stem (col 0, row 1)", BigLetterCell(270, 0, 1), Looks::Yellow},
        {"E gap (col 4, row 1)", BigLetterCell(270, 4, 1), Looks::Dark},
        {"zenith arrow towards heading 0", {0.0f, 0.13f, -1.0f}, Looks::Red},
        {"zenith, away from heading 0", {0.0f, -0.13f, -1.0f}, Looks::Sky},
        {"nadir arrow towards heading 0", {0.0f, 0.13f, 1.0f}, Looks::Red},
        {"nadir, away from heading 0", {0.0f, -0.13f, 1.0f}, Looks::Ground},
        {"P of UP, stem (col 6, row 5)", ZenithTextCell(6, 5), Looks::White},
        {"P of UP, gap (col 10, row 5)", ZenithTextCell(10, 5), Looks::Dark},
    };
    for (const Probe& p : probes) {
        const float n = std::sqrt(p.dir[0] * p.dir[0] + p.dir[1] * p.dir[1] + p.dir[2] * p.dir[2]);
        const auto [r, g, b] = Seen({p.dir[0] / n, p.dir[1] / n, p.dir[2] / n});
        EXPECT_TRUE(Matches(p.looks, r, g, b))
            << p.what << ": expected " << Name(p.looks) << ", got " << r << "," << g << "," << b;
    }
}

// The build must be reproducible: the generator gives the carried bytes again, byte for byte
// (its work is spread over threads, so a race would show here).
TEST(SampleGenerator, RegeneratesTheCarriedBytes) {
    const testsupport::TempDir temp;
    const fs::path& dir = temp.path();
    const fs::path out = dir / "again.vrlpano";
    const std::string command =
        std::string("\"") + VRLPANO_SAMPLEGEN + "\" \"" + out.string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<std::uint8_t> again =
        testsupport::ReadBytes(out).value_or(std::vector<std::uint8_t>{});
    const Bytes carried = Carried();
    EXPECT_TRUE(again.size() == carried.size() &&
                std::equal(again.begin(), again.end(), carried.begin()));
    // Written through a temporary file: nothing else may be left beside the output.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

#endif

} // namespace
