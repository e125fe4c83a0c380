#include "camera/CameraUnit.h"

#include "platform/InputFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegToRad = kPi / 180.0;

// " d.ddddddddddddddE+dddd": sign or space, 15 significant digits, a four-digit exponent. Built
// from std::to_chars, which ignores the locale, so the point stays a point everywhere.
std::string FormatPoseValue(float value) {
    char buffer[40];
    // The float widens to double exactly; to_chars then rounds the exact value to nearest.
    const auto done =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(static_cast<double>(value)),
                      std::chars_format::scientific, 14);
    const char* e = std::find(buffer, done.ptr, 'e');
    int exponent = 0;
    std::from_chars(e + 2, done.ptr, exponent);

    std::string line;
    line += value < 0.0f ? '-' : ' '; // -0 is zero, not negative
    line.append(static_cast<const char*>(buffer), e);
    line += 'E';
    line += e[1];
    char exponentDigits[5];
    std::snprintf(exponentDigits, sizeof exponentDigits, "%04d", exponent);
    line += exponentDigits;
    return line;
}

// One line of the pose file: optional spaces, optional sign, digits with an optional "." and
// fraction digits, an optional exponent (E or e, optional sign, digits), optional spaces.
// Returns nothing when the line is not such a number or its value is too large for a single;
// a value too small for a single becomes a zero of its sign.
std::optional<float> ParsePoseValue(std::string_view s) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, end = s.size();
    while (i < end && s[i] == ' ') {
        ++i;
    }
    while (end > i && s[end - 1] == ' ') {
        --end;
    }
    bool negative = false;
    if (i < end && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const std::size_t numberStart = i;

    // Power of ten of the first significant digit, to tell an overflow from an underflow.
    long long leadingPower = 0;
    bool seenNonZero = false;
    const std::size_t intStart = i;
    while (i < end && isDigit(s[i])) {
        if (!seenNonZero && s[i] != '0') {
            seenNonZero = true;
            leadingPower = 0;
        } else if (seenNonZero) {
            ++leadingPower;
        }
        ++i;
    }
    if (i == intStart) {
        return std::nullopt;
    }
    if (i < end && s[i] == '.') {
        ++i;
        const std::size_t fracStart = i;
        while (i < end && isDigit(s[i])) {
            if (!seenNonZero && s[i] != '0') {
                seenNonZero = true;
                leadingPower = -static_cast<long long>(i - fracStart) - 1;
            }
            ++i;
        }
        if (i == fracStart) {
            return std::nullopt;
        }
    }
    if (i < end && (s[i] == 'E' || s[i] == 'e')) {
        ++i;
        bool negativeExponent = false;
        if (i < end && (s[i] == '+' || s[i] == '-')) {
            negativeExponent = s[i] == '-';
            ++i;
        }
        const std::size_t expStart = i;
        long long exponent = 0;
        while (i < end && isDigit(s[i])) {
            exponent = std::min(exponent * 10 + (s[i] - '0'), 1000000LL);
            ++i;
        }
        if (i == expStart) {
            return std::nullopt;
        }
        leadingPower += negativeExponent ? -exponent : exponent;
    }
    if (i != end) {
        return std::nullopt;
    }

    float value = 0.0f;
    const auto parsed =
        std::from_chars(s.data() + numberStart, s.data() + end, value, std::chars_format::general);
    if (parsed.ptr != s.data() + end) {
        return std::nullopt;
    }
    if (parsed.ec == std::errc::result_out_of_range) {
        if (leadingPower >= 0) {
            return std::nullopt;
        }
        value = 0.0f;
    } else if (parsed.ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::string Describe(const std::filesystem::path& fileName) {
    return "pose file \"" + fileName.string() + "\"";
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

TCamera::TCamera(const TVector3& pos, float heading, float tilt)
    : heading(heading), tilt(tilt), posX(pos[0]), posY(pos[1]), posZ(pos[2]) {}

void TCamera::Rotate(std::int32_t sx, std::int32_t sy) {
    heading = static_cast<float>(static_cast<double>(heading) - static_cast<double>(sx) / 2.0);
    tilt = static_cast<float>(static_cast<double>(tilt) + static_cast<double>(sy) / 2.0);
    if (heading > 360.0f) {
        heading -= 360.0f;
    } else if (!(heading > 0.0f)) {
        heading += 360.0f;
    }
    if (tilt > 90.0f) {
        tilt = 90.0f;
    } else if (tilt < -90.0f) {
        tilt = -90.0f;
    }
}

void TCamera::MoveStrife(float move, float strife, float up, float factor) {
    const float m = move * factor, s = strife * factor, u = up * factor;
    const double h = heading * kDegToRad;
    const double h90 = (static_cast<double>(heading) + 90.0) * kDegToRad;
    posX = static_cast<float>(posX - std::sin(h) * m - std::sin(h90) * s);
    posZ = posZ + u;
    posY = static_cast<float>(posY + std::cos(h) * m + std::cos(h90) * s);
}

void TCamera::SetPerspective(TVector2u size, float fovy, float n, float f) {
    // An empty client area would divide by zero and leave non-finite matrices behind until the
    // next proper resize; the last usable frustum serves better meanwhile.
    if (size[0] == 0 || size[1] == 0) {
        return;
    }
    const float tanHalf = static_cast<float>(std::tan(static_cast<double>(fovy) / 2.0));
    const float aspect = static_cast<float>(static_cast<double>(size[0]) / size[1]);
    this->n = n;
    this->f = f;
    t = this->n * tanHalf;
    b = -t;
    r = t * aspect;
    l = -r;

    // Intermediates in double, each element rounded once to single.
    const double dl = l, dr = r, db = b, dt = t, dn = this->n, df = this->f;
    proj = TMatr4{};
    proj[0][0] = static_cast<float>(2.0 * dn / (dr - dl));
    proj[0][2] = static_cast<float>((dr + dl) / (dr - dl));
    proj[1][1] = static_cast<float>(2.0 * dn / (dt - db));
    proj[1][2] = static_cast<float>((dt + db) / (dt - db));
    proj[2][2] = static_cast<float>(-(df + dn) / (df - dn));
    proj[2][3] = static_cast<float>(-2.0 * df * dn / (df - dn));
    proj[3][2] = -1.0f;

    invProjMatr = TMatr4{};
    invProjMatr[0][0] = static_cast<float>((dr - dl) / 2.0 / dn);
    invProjMatr[0][3] = static_cast<float>((dr + dl) / 2.0 / dn);
    invProjMatr[1][1] = static_cast<float>((dt - db) / 2.0 / dn);
    invProjMatr[1][3] = static_cast<float>((dt + db) / 2.0 / dn);
    invProjMatr[2][3] = -1.0f;
    invProjMatr[3][2] = static_cast<float>((dn - df) / 2.0 / dn / df);
    invProjMatr[3][3] = static_cast<float>((dn + df) / 2.0 / dn / df);

    this->size = size;
    const std::uint32_t pixels = size[0] * size[1]; // wraps beyond 2^32 pixels
    resolution = static_cast<float>(static_cast<double>(pixels) * dn * dn / (dt - db) / (dr - dl));
}

void TCamera::ComputeMatrices() {
    TMatr4 c = TMatr4::Identity();

    const float a = static_cast<float>(tilt * kDegToRad + kPi / 2.0);
    const double ca = std::cos(static_cast<double>(a)), sa = std::sin(static_cast<double>(a));
    for (int k = 0; k < 4; ++k) {
        const double c1 = c[1][k], c2 = c[2][k];
        c[1][k] = static_cast<float>(ca * c1 - sa * c2);
        c[2][k] = static_cast<float>(sa * c1 + ca * c2);
    }

    const float h = static_cast<float>(heading * kDegToRad);
    const double ch = std::cos(static_cast<double>(h)), sh = std::sin(static_cast<double>(h));
    for (int k = 0; k < 4; ++k) {
        const double c0 = c[0][k], c1 = c[1][k];
        c[0][k] = static_cast<float>(ch * c0 - sh * c1);
        c[1][k] = static_cast<float>(sh * c0 + ch * c1);
    }

    const float pos[3] = {posX, posY, posZ};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 4; ++k) {
            c[i][k] = static_cast<float>(c[i][k] + static_cast<double>(pos[i]) * c[3][k]);
        }
    }

    // The rigid inverse: transposed rotation, translation carried back through it.
    TMatr4 v;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            v[i][j] = c[j][i];
        }
    }
    for (int i = 0; i < 3; ++i) {
        v[i][3] = static_cast<float>(-(static_cast<double>(v[i][0]) * c[0][3] +
                                       static_cast<double>(v[i][1]) * c[1][3] +
                                       static_cast<double>(v[i][2]) * c[2][3]));
    }
    v[3][3] = 1.0f;

    matr = Multiply(proj, v);
    invMatr = Multiply(c, invProjMatr);
}

void TCamera::SaveToFile(const std::filesystem::path& fileName) const {
    const float values[5] = {posX, posY, posZ, heading, tilt};
    static const char* const names[5] = {"posX", "posY", "posZ", "heading", "tilt"};
    std::string text;
    for (int i = 0; i < 5; ++i) {
        // The format has no spelling for these, and nothing written must fail to read back.
        if (!std::isfinite(values[i])) {
            throw PoseFileError("cannot save " + Describe(fileName) + ": " + names[i] +
                                " is not a finite number");
        }
        text += FormatPoseValue(values[i]);
        text += "\r\n";
    }

    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName.c_str(), "wb"));
    if (!file) {
        throw PoseFileError("cannot create " + Describe(fileName) + ": " + std::strerror(errno));
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    const int writeError = errno;
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) {
        throw PoseFileError("cannot write " + Describe(fileName) + ": " +
                            std::strerror(written ? errno : writeError));
    }
}

void TCamera::LoadFromFile(const std::filesystem::path& fileName) {
    std::error_code ec;
    if (std::filesystem::status(fileName, ec).type() == std::filesystem::file_type::not_found) {
        return;
    }

    platform::InputFile file(fileName);
    if (file.OpenError() != 0) {
        throw PoseFileError("cannot open " + Describe(fileName) + ": " +
                            std::strerror(file.OpenError()));
    }
    if (!file.IsRegular()) {
        throw PoseFileError("cannot open " + Describe(fileName) + ": not a file");
    }
    std::string text;
    std::array<std::uint8_t, 4096> chunk;
    for (std::size_t got = chunk.size(); got != 0;) {
        if (const int error = file.ReadChunk(chunk, got); error != 0) {
            throw PoseFileError("cannot read " + Describe(fileName) + ": " + std::strerror(error));
        }
        text.append(reinterpret_cast<const char*>(chunk.data()), got);
    }

    float* const fields[5] = {&posX, &posY, &posZ, &heading, &tilt};
    std::size_t pos = 0;
    for (int i = 0; i < 5; ++i) {
        const std::string where = Describe(fileName) + ", line " + std::to_string(i + 1);
        if (pos >= text.size()) {
            throw PoseFileError(where + ": missing");
        }
        std::size_t lineEnd = text.find('\n', pos);
        if (lineEnd == std::string::npos) {
            lineEnd = text.size();
        }
        std::string_view line(text.data() + pos, lineEnd - pos);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::optional<float> value = ParsePoseValue(line);
        if (!value) {
            throw PoseFileError(where + ": not a number: \"" + std::string(line) + "\"");
        }
        *fields[i] = *value;
        pos = lineEnd + 1;
    }
}
