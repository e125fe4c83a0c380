#include "tools/samplegen/SampleScene.h"

#include "data/CubeAddressing.h"
#include "tools/samplegen/Glyphs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace samplegen {

namespace {

constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;

float Dot(const TVector3& a, const TVector3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Blend(Rgb& c, const Rgb& over, float alpha) {
    c.r += (over.r - c.r) * alpha;
    c.g += (over.g - c.g) * alpha;
    c.b += (over.b - c.b) * alpha;
}

Rgb Mix(const Rgb& a, const Rgb& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// How much of a texel a line covers, from the texel's angular distance to the line's middle.
float LineCoverage(float distance, float halfWidthTexels, float footprint) {
    return std::clamp(halfWidthTexels + 0.5f - distance / footprint, 0.0f, 1.0f);
}

std::uint8_t ToByte(float v) {
    return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

constexpr Rgb kRed{230, 35, 35};
constexpr Rgb kGreen{40, 200, 60};
constexpr Rgb kWhite{250, 250, 250};
constexpr Rgb kYellow{250, 205, 0};
constexpr Rgb kPanel{25, 25, 30};
constexpr float kPanelAlpha = 0.65f;

// Whether glyph cell coordinate (gx, gy) of a text (gy = 0 at the top of the glyphs) is ink.
bool TextInk(const char* text, int columns, float gx, float gy) {
    if (gx < 0.0f || gy < 0.0f || gx >= static_cast<float>(columns) ||
        gy >= static_cast<float>(kGlyphHeight)) {
        return false;
    }
    const int cx = static_cast<int>(gx), cy = static_cast<int>(gy);
    const int col = cx % kGlyphAdvance;
    if (col >= kGlyphWidth) {
        return false;
    }
    const Glyph* g = FindGlyph(text[cx / kGlyphAdvance]);
    return g != nullptr && g->rows[static_cast<std::size_t>(cy)][col] == 'X';
}

// Arrow along +y in glyph cells: a shaft up to kArrowShaft, then a head up to kArrowLength.
constexpr float kArrowShaft = 12.0f;
constexpr float kArrowLength = 16.0f;
constexpr float kArrowStart = 1.5f; // cells between the text's edge and the arrow's tail
constexpr float kMargin = 1.0f;     // cells of panel around the glyphs

bool ArrowInk(float x, float y) {
    if (y >= 0.0f && y < kArrowShaft) {
        return std::fabs(x) < 0.6f;
    }
    if (y >= kArrowShaft && y < kArrowLength) {
        return std::fabs(x) < 2.0f * (kArrowLength - y) / (kArrowLength - kArrowShaft);
    }
    return false;
}

} // namespace

SampleScene::SampleScene() {
    const float sh = kSunHeading * kDeg, se = kSunElevation * kDeg;
    sun_ = {-std::sin(sh) * std::cos(se), std::cos(sh) * std::cos(se), -std::sin(se)};

    const TVector3 up{0.0f, 0.0f, -1.0f}; // the sky
    auto horizon = [&](float headingDeg, float y, float height, const char* text, Rgb ink) {
        const float h = headingDeg * kDeg;
        const TVector3 centre{-std::sin(h), std::cos(h), 0.0f};
        const TVector3 right{std::cos(h), std::sin(h), 0.0f};
        decals_.push_back({centre, right, up, 0.0f, y, height / kGlyphHeight, text, ink, 0});
    };
    horizon(0.0f, 0.185f, 0.25f, "N", kRed);
    horizon(90.0f, 0.185f, 0.25f, "W", kGreen);
    horizon(180.0f, 0.185f, 0.25f, "S", kWhite);
    horizon(270.0f, 0.185f, 0.25f, "E", kYellow);
    horizon(0.0f, -0.12f, 0.1f, "0", kWhite);
    horizon(90.0f, -0.12f, 0.1f, "90", kWhite);
    horizon(180.0f, -0.12f, 0.1f, "180", kWhite);
    horizon(270.0f, -0.12f, 0.1f, "270", kWhite);
    horizon(45.0f, 0.09f, 0.08f, "45", kWhite);
    horizon(135.0f, 0.09f, 0.08f, "135", kWhite);
    horizon(225.0f, 0.09f, 0.08f, "225", kWhite);
    horizon(315.0f, 0.09f, 0.08f, "315", kWhite);

    // Looking up from heading 0 the top of the screen points to world -y, looking down to +y;
    // in both views +x stays on the right. The arrows point to heading 0 (world +y).
    const float cell = 0.1f / kGlyphHeight;
    const TVector3 zenith{0.0f, 0.0f, -1.0f}, nadir{0.0f, 0.0f, 1.0f}, east{1.0f, 0.0f, 0.0f};
    const TVector3 minusY{0.0f, -1.0f, 0.0f}, plusY{0.0f, 1.0f, 0.0f};
    decals_.push_back({zenith, east, minusY, 0.0f, 0.0f, cell, "UP", kWhite, -1});
    decals_.push_back({zenith, east, minusY, 0.0f, -0.38f, cell, "N", kRed, 0});
    decals_.push_back({nadir, east, plusY, 0.0f, 0.0f, cell, "DOWN", kWhite, +1});
    decals_.push_back({nadir, east, plusY, 0.0f, 0.38f, cell, "N", kRed, 0});

    // Most directions are far from every decal: a cone around each one rejects them cheaply.
    for (Decal& d : decals_) {
        const float columns = static_cast<float>(std::strlen(d.text) * kGlyphAdvance - 1);
        const float across = std::fabs(d.x) + (0.5f * columns + kMargin + 1.0f) * d.cell;
        float along = 0.5f * kGlyphHeight + kMargin + 1.0f;
        if (d.arrow != 0) {
            along += kArrowStart + kArrowLength;
        }
        along = std::fabs(d.y) + along * d.cell;
        d.minCos = 1.0f / std::sqrt(1.0f + across * across + along * along);
    }
}

void SampleScene::ApplyDecal(const Decal& d, const TVector3& dir, float footprint, Rgb& c) const {
    const float k = Dot(dir, d.centre);
    if (k < d.minCos) {
        return;
    }
    // Position in glyph cells: gx to the right from the text's left edge, gy down from its top.
    const int columns = static_cast<int>(std::strlen(d.text)) * kGlyphAdvance - 1;
    const float half = 0.5f * static_cast<float>(columns);
    const float gx = (Dot(dir, d.right) / k - d.x) / d.cell + half;
    const float gy = 0.5f * kGlyphHeight - (Dot(dir, d.up) / k - d.y) / d.cell;
    const float step = footprint / (k * d.cell); // one texel, in cells

    // The panel reaches one cell past the glyphs; the arrow starts 1.5 cells past the text and
    // runs along +-up (arrow units: ax across, ay along, in cells).
    const float reach = kMargin + step;
    const bool nearPanel =
        gx >= -reach && gx < columns + reach && gy >= -reach && gy < kGlyphHeight + reach;
    const float ax = gx - half;
    const float ay = static_cast<float>(d.arrow) * (0.5f * kGlyphHeight - gy) -
                     0.5f * kGlyphHeight - kArrowStart;
    const bool nearArrow =
        d.arrow != 0 && ay > -1.0f && ay < kArrowLength + 1.0f && std::fabs(ax) < 3.0f;
    if (!nearPanel && !nearArrow) {
        return;
    }
    // Bit 0 panel, bit 1 glyph ink, bit 2 arrow, at an offset (in cells) from the texel centre.
    auto sample = [&](float ox, float oy) {
        const float sx = gx + ox, sy = gy + oy;
        int bits = 0;
        if (sx >= -kMargin && sx < columns + kMargin && sy >= -kMargin &&
            sy < kGlyphHeight + kMargin) {
            bits |= 1;
        }
        if (TextInk(d.text, columns, sx, sy)) {
            bits |= 2;
        }
        if (nearArrow && ArrowInk(ax + ox, ay - static_cast<float>(d.arrow) * oy)) {
            bits |= 4;
        }
        return bits;
    };
    // Strokes are many texels wide: where the four corners agree the texel is all inside or all
    // outside, and only texels on an edge take 4 x 4 samples.
    const float e = 0.5f * step;
    const int corner = sample(-e, -e);
    float cover[3];
    if (corner == sample(e, -e) && corner == sample(-e, e) && corner == sample(e, e)) {
        for (int b = 0; b < 3; ++b) {
            cover[b] = (corner >> b) & 1 ? 1.0f : 0.0f;
        }
    } else {
        int count[3] = {0, 0, 0};
        for (int j = 0; j < 4; ++j) {
            for (int i = 0; i < 4; ++i) {
                const int bits = sample((static_cast<float>(i) - 1.5f) * 0.25f * step,
                                        (static_cast<float>(j) - 1.5f) * 0.25f * step);
                for (int b = 0; b < 3; ++b) {
                    count[b] += (bits >> b) & 1;
                }
            }
        }
        for (int b = 0; b < 3; ++b) {
            cover[b] = static_cast<float>(count[b]) / 16.0f;
        }
    }
    Blend(c, kPanel, kPanelAlpha * cover[0]);
    Blend(c, d.ink, cover[1]);
    Blend(c, kRed, cover[2]);
}

Rgb SampleScene::Colour(const TVector3& dir, float footprint) const {
    const float elevation = std::asin(std::clamp(-dir[2], -1.0f, 1.0f)); // radians, + = sky
    float heading = std::atan2(-dir[0], dir[1]) / kDeg;                  // degrees
    if (heading < 0.0f) {
        heading += 360.0f;
    }
    const float elevDeg = elevation / kDeg;

    Rgb c;
    if (elevation > 0.0f) {
        const float t = elevDeg / 90.0f;
        c = Mix(Rgb{200, 222, 245}, Rgb{30, 75, 165}, t * (2.0f - t));
    } else {
        const int i = static_cast<int>(heading / 15.0f);
        const int j = static_cast<int>(-elevDeg / 15.0f);
        c = ((i + j) % 2 == 0) ? Rgb{112, 146, 72} : Rgb{84, 116, 52};
        const float shade = 1.0f + 0.3f * elevDeg / 90.0f; // darker towards the nadir
        c = {c.r * shade, c.g * shade, c.b * shade};
    }

    // Grid: tilt lines and heading lines every 15 degrees; white in the sky, dark on the ground.
    const Rgb lineInk = elevation > 0.0f ? Rgb{255, 255, 255} : Rgb{30, 40, 20};
    const float nearestTilt = std::round(elevDeg / 15.0f) * 15.0f;
    if (nearestTilt != 0.0f && std::fabs(nearestTilt) <= 75.0f) {
        Blend(c, lineInk,
              0.5f * LineCoverage(std::fabs(elevDeg - nearestTilt) * kDeg, 1.0f, footprint));
    }
    if (std::fabs(elevDeg) <= 75.0f) {
        const float nearestHeading = std::round(heading / 15.0f) * 15.0f;
        const float dist = std::fabs(heading - nearestHeading) * kDeg * std::cos(elevation);
        const bool cardinal = std::fmod(nearestHeading, 90.0f) == 0.0f;
        Blend(c, lineInk,
              (cardinal ? 0.8f : 0.5f) * LineCoverage(dist, cardinal ? 1.5f : 1.0f, footprint));
    }
    Blend(c, Rgb{40, 40, 40}, 0.9f * LineCoverage(std::fabs(elevation), 2.0f, footprint));
    // Rings 10 degrees from the zenith and the nadir.
    Blend(c, Rgb{255, 140, 0},
          LineCoverage(std::fabs(80.0f - std::fabs(elevDeg)) * kDeg, 2.0f, footprint) *
              (std::fabs(elevDeg) > 75.0f ? 1.0f : 0.0f));

    // The sun: a bright disc of 3 degrees radius in a glow of 20 degrees.
    const float cosSun = Dot(dir, sun_);
    if (cosSun > std::cos(20.0f * kDeg)) {
        const float a = std::acos(std::min(cosSun, 1.0f));
        const float glow = 1.0f - a / (20.0f * kDeg);
        Blend(c, Rgb{255, 236, 170}, 0.7f * glow * glow);
        Blend(c, Rgb{255, 250, 220}, std::clamp((3.0f * kDeg - a) / footprint + 0.5f, 0.0f, 1.0f));
    }

    for (const Decal& d : decals_) {
        ApplyDecal(d, dir, footprint, c);
    }
    return c;
}

void SampleScene::RenderRows(int face, Bitmap& bmp, std::uint32_t y0, std::uint32_t y1) const {
    const float w = static_cast<float>(bmp.width), h = static_cast<float>(bmp.height);
    for (std::uint32_t y = y0; y < y1; ++y) {
        std::uint8_t* row = bmp.Row(y);
        const float t = (static_cast<float>(y) + 0.5f) / h;
        for (std::uint32_t x = 0; x < bmp.width; ++x) {
            const float s = (static_cast<float>(x) + 0.5f) / w;
            const TVector3 world = CubeToWorld(CubeDirection(face, s, t));
            const float len2 = Dot(world, world);
            const float len = std::sqrt(len2);
            const TVector3 dir{world[0] / len, world[1] / len, world[2] / len};
            // A texel of the face spans 2/w at distance len, seen at an angle ~ 1/len^1.5 of it.
            const float footprint = 2.0f / w / (len * std::sqrt(len));
            const Rgb c = Colour(dir, footprint);
            row[3 * x + 0] = ToByte(c.b);
            row[3 * x + 1] = ToByte(c.g);
            row[3 * x + 2] = ToByte(c.r);
        }
    }
}

} // namespace samplegen
