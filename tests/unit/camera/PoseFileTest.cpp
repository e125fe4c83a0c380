#include "camera/CameraUnit.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

class PoseFile : public ::testing::Test {
  protected:
    testsupport::TempDir temp;
    const fs::path dir = temp.path();
};

using Pose = std::array<float, 5>; // posX, posY, posZ, heading, tilt

Pose PoseOf(const TCamera& c) {
    return {c.posX, c.posY, c.posZ, c.heading, c.tilt};
}

TCamera CameraAt(const Pose& p) {
    return TCamera({p[0], p[1], p[2]}, p[3], p[4]);
}

// Bit patterns, so that -0 and 0 differ.
std::array<std::uint32_t, 5> Bits(const Pose& p) {
    std::array<std::uint32_t, 5> bits;
    for (int i = 0; i < 5; ++i) {
        bits[i] = std::bit_cast<std::uint32_t>(p[i]);
    }
    return bits;
}

const char kSample[] = " 0.00000000000000E+0000\r\n"
                       " 0.00000000000000E+0000\r\n"
                       " 0.00000000000000E+0000\r\n"
                       " 9.00000000000000E+0001\r\n"
                       "-4.50000000000000E+0001\r\n";

TEST_F(PoseFile, SavesFiveFixedWidthLinesOverAnExistingFile) {
    const fs::path path = dir / "pose.txt";
    WriteFile(path, std::string(500, 'x'));
    CameraAt({0, 0, 0, 90, -45}).SaveToFile(path);
    EXPECT_EQ(ReadFile(path), std::string(kSample));
    EXPECT_EQ(ReadFile(path).value_or("").size(), 125u);

    TCamera loaded = CameraAt({7, 8, 9, 10, 11});
    loaded.LoadFromFile(path);
    EXPECT_EQ(Bits(PoseOf(loaded)), Bits({0, 0, 0, 90, -45}));
}

TEST_F(PoseFile, WritesFifteenRoundedDigitsAndAFourDigitExponent) {
    const struct {
        float value;
        const char* line;
    } rows[] = {
        {1.0f, " 1.00000000000000E+0000"},
        {-1.0f, "-1.00000000000000E+0000"},
        {-0.0f, " 0.00000000000000E+0000"}, // zero is written unsigned
        {0.1f, " 1.00000001490116E-0001"},
        {1.0f / 3, " 3.33333343267441E-0001"},
        {-2.5e-7f, "-2.49999999368811E-0007"},
        {1e10f, " 1.00000000000000E+0010"},
        {123456789.0f, " 1.23456792000000E+0008"},
        {FLT_MAX, " 3.40282346638529E+0038"},
        {-FLT_MAX, "-3.40282346638529E+0038"},
        {FLT_MIN, " 1.17549435082229E-0038"},
        {std::numeric_limits<float>::denorm_min(), " 1.40129846432482E-0045"},
    };
    const fs::path path = dir / "pose.txt";
    for (const auto& row : rows) {
        CameraAt({row.value, 0, 0, 0, 0}).SaveToFile(path);
        EXPECT_EQ(ReadFile(path).value_or("").substr(0, 25), std::string(row.line) + "\r\n")
            << row.value;
    }
}

// Every single-precision value written is read back bit for bit (-0 comes back as 0).
void ExpectRoundTrips(const fs::path& path, const std::vector<float>& values) {
    for (std::size_t i = 0; i < values.size(); i += 5) {
        Pose pose{};
        for (std::size_t k = 0; k < 5 && i + k < values.size(); ++k) {
            pose[k] = values[i + k];
        }
        CameraAt(pose).SaveToFile(path);
        TCamera loaded = CameraAt({1, 2, 3, 4, 5});
        loaded.LoadFromFile(path);
        Pose want = pose;
        for (float& v : want) {
            v = v == 0.0f ? 0.0f : v;
        }
        ASSERT_EQ(Bits(PoseOf(loaded)), Bits(want)) << "first value " << pose[0];
    }
}

std::vector<float> SampleValues() {
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 std::numeric_limits<float>::denorm_min(),
                                 -std::numeric_limits<float>::denorm_min(),
                                 std::bit_cast<float>(0x007fffffu), // largest denormal
                                 FLT_MIN,
                                 FLT_MAX,
                                 -FLT_MAX,
                                 std::nextafter(1.0f, 2.0f),
                                 std::nextafter(1.0f, 0.0f),
                                 16777217.0f,
                                 0.1f,
                                 -359.99997f};
    // A stride through all bit patterns, both signs, every exponent.
    for (std::uint64_t bits = 1; bits < (1ull << 32); bits += 1000003) {
        const float v = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        if (std::isfinite(v)) {
            values.push_back(v);
        }
    }
    return values;
}

TEST_F(PoseFile, EverySingleValueReadsBackExactly) {
    ExpectRoundTrips(dir / "pose.txt", SampleValues());
}

// A C++ global locale whose numbers use a decimal comma.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// Saving and loading under a locale whose numbers use a decimal comma: the same bytes, the
// same values, and a decimal comma still refused.
void ExpectLocaleChangesNothing(const fs::path& path) {
    CameraAt({0, 0, 0, 90, -45}).SaveToFile(path);
    EXPECT_EQ(ReadFile(path), std::string(kSample));
    ExpectRoundTrips(path, SampleValues());
    WriteFile(path, "1,5\r\n2\r\n3\r\n4\r\n5\r\n");
    TCamera camera = CameraAt({7, 8, 9, 10, 11});
    EXPECT_THROW(camera.LoadFromFile(path), PoseFileError);
    EXPECT_EQ(camera.posX, 7.0f);
}

TEST_F(PoseFile, DecimalCommaInTheGlobalCppLocaleChangesNothing) {
    std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    ExpectLocaleChangesNothing(dir / "pose.txt");
    std::locale::global(std::locale::classic());
}

TEST_F(PoseFile, DecimalCommaInTheCLocaleChangesNothing) {
    const char* found = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) && *std::localeconv()->decimal_point == ',') {
            found = name;
            break;
        }
    }
    if (!found) {
        std::setlocale(LC_ALL, "C");
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    ExpectLocaleChangesNothing(dir / "pose.txt");
    std::setlocale(LC_ALL, "C");
}

TEST_F(PoseFile, ReadsNumbersLineByLineAndKeepsWhatWasReadBeforeABadLine) {
    const Pose before = {10, 20, 30, 40, 50};
    const float tiny = std::numeric_limits<float>::denorm_min();
    const struct {
        const char* text;
        bool fails;
        Pose want;
    } rows[] = {
        {" 1.5E+0001\r\n-2\r\n+3.25\r\n4e2\r\n  5.0e-1  \r\n", false, {15, -2, 3.25f, 400, 0.5f}},
        {"1\n2\n3\n4\n5", false, {1, 2, 3, 4, 5}}, // bare LF, no final line end
        {"00012.500e+0002\n0.0\n-0\n1E-0050\n1.40129846432482E-0045\n",
         false,
         {1250, 0, -0.0f, 0, tiny}},
        {"1\n2\n3\n4\n5\ntrailing text\n", false, {1, 2, 3, 4, 5}},
        {"1,5\r\n2\r\n3\r\n4\r\n5\r\n", true, before},
        {"1\r\n2\r\nabc\r\n4\r\n5\r\n", true, {1, 2, 30, 40, 50}},
        {"1\r\n2\r\n3\r\n\r\n5\r\n", true, {1, 2, 3, 40, 50}}, // empty line
        {"1\r\n2\r\n3\r\n", true, {1, 2, 3, 40, 50}},          // file ends early
        {"", true, before},
        {"1\n2\n3\n4\n1E+0039\n", true, {1, 2, 3, 4, 50}}, // beyond single precision
    };
    const fs::path path = dir / "pose.txt";
    for (const auto& row : rows) {
        WriteFile(path, row.text);
        TCamera camera = CameraAt(before);
        if (row.fails) {
            EXPECT_THROW(camera.LoadFromFile(path), PoseFileError) << row.text;
        } else {
            EXPECT_NO_THROW(camera.LoadFromFile(path)) << row.text;
        }
        EXPECT_EQ(Bits(PoseOf(camera)), Bits(row.want)) << row.text;
    }
}

TEST_F(PoseFile, RejectsAnythingButAPlainDecimalNumber) {
    const char* const lines[] = {"1.",        ".5",       "1e",  "1e+", "--1",  "+-1",  "1 000",
                                 "1.000,5",   "0x10",     "inf", "nan", "1.5x", " ",    "1\t",
                                 "1.5E+01.0", "\xd9\xa1", "+",   "E5",  "1 e5", "1e5 5"};
    const fs::path path = dir / "pose.txt";
    for (const char* line : lines) {
        WriteFile(path, std::string(line) + "\r\n2\r\n3\r\n4\r\n5\r\n");
        TCamera camera = CameraAt({10, 20, 30, 40, 50});
        EXPECT_THROW(camera.LoadFromFile(path), PoseFileError) << '"' << line << '"';
        EXPECT_EQ(camera.posX, 10.0f) << line;
    }
}

TEST_F(PoseFile, MissingFileChangesNothingUnreadableOneIsAnError) {
    TCamera camera = CameraAt({10, 20, 30, 40, 50});
    EXPECT_NO_THROW(camera.LoadFromFile(dir / "absent.txt"));
    EXPECT_NO_THROW(camera.LoadFromFile(dir / "absent" / "deeper.txt"));
    EXPECT_THROW(camera.LoadFromFile(dir), PoseFileError); // a directory, not a file
    EXPECT_EQ(Bits(PoseOf(camera)), Bits({10, 20, 30, 40, 50}));
}

TEST_F(PoseFile, SaveFailuresAreReported) {
    const TCamera camera = CameraAt({1, 2, 3, 4, 5});
    EXPECT_THROW(camera.SaveToFile(dir / "absent" / "pose.txt"), PoseFileError);
    EXPECT_THROW(camera.SaveToFile(dir), PoseFileError);

    // A value the format cannot spell is refused before the file is touched.
    const fs::path path = dir / "pose.txt";
    WriteFile(path, "keep");
    const float inf = std::numeric_limits<float>::infinity();
    for (const Pose& pose : {Pose{inf, 0, 0, 0, 0}, Pose{0, 0, -inf, 0, 0},
                             Pose{0, 0, 0, 0, std::numeric_limits<float>::quiet_NaN()}}) {
        EXPECT_THROW(CameraAt(pose).SaveToFile(path), PoseFileError);
        EXPECT_EQ(ReadFile(path), "keep");
    }
}

} // namespace
