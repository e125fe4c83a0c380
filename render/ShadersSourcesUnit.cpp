#include "render/ShadersSourcesUnit.h"

// The ray's direction is worked out per vertex and interpolated. For the camera's matrices that
// is exact: invMatr x (pix, z, 1) is affine in pix, and its w depends on z alone (the last row of
// a perspective inverse has no x or y term), so v2.xyz/v2.w - v1.xyz/v1.w is affine in pix as
// well, and the screen triangle interpolates affine values exactly (every vertex has w = 1).
// The pixel program is then a single cube lookup, with no normalising: a cube lookup depends only
// on the direction, never on its length, and on a software driver the pixel program is where a
// frame's time goes.

std::string VertexShaderSource() {
    return R"(// The screen triangle (0, 0), (2, 0), (0, 2) lands at clip (-1, 1), (3, 1), (-1, -3):
// vertex 0 at the top-left corner, one triangle covering the whole viewport.
uniform mat4 invMatr;
VS_INPUT vec2 POSITION0;
VARYING vec3 texCoord;

struct TRay {
    vec3 source;
    vec3 direction;
};

// pix runs from -1 at the left/top edge to +1 at the right/bottom edge: y grows downwards.
TRay GetDir(vec2 pix) {
    // Row vector times the uploaded transpose: the camera's invMatr times a column vector.
    vec4 v1 = vec4(pix.x, pix.y, -1.0, 1.0) * invMatr;
    vec4 v2 = vec4(pix.x, pix.y, 1.0, 1.0) * invMatr;
    TRay ray;
    ray.source = v1.xyz / v1.w;
    ray.direction = v2.xyz / v2.w - ray.source;
    return ray;
}

void VS() {
    gl_Position = vec4(2.0 * POSITION0.x - 1.0, -2.0 * POSITION0.y + 1.0, 0.0, 1.0);
    // Interpolated without a clamp, each pixel gets the direction through its centre.
    TRay ray = GetDir(POSITION0 * 2.0 - 1.0);
    texCoord = vec3(ray.direction.x, -ray.direction.y, ray.direction.z);
}
)";
}

std::string PixelShaderSource() {
    return R"(// invMatr is the vertex program's: one constant of the linked pair, set through this table.
uniform mat4 invMatr;
uniform samplerCube s0;
VARYING vec3 texCoord;

void PS() {
    PS_COLOR = TEX_CUBE(s0, texCoord);
}
)";
}

namespace {

// What every lens program declares: the constants and the pixel's place, scaled for its road.
constexpr const char* kLensConstants = R"(uniform mat4 turnMatr;
uniform mat4 lensMatr;
VARYING vec2 place;
)";

// The part of the cube coordinate that is affine in pix, where a road has one: interpolated from
// the vertices exactly, like the rectilinear ray.
constexpr const char* kAffine = "VARYING vec3 affine;\n";

} // namespace

std::string LensVertexShaderSource(view::LensRoad road) {
    std::string source = kLensConstants;
    if (road == view::LensRoad::Stereographic || road == view::LensRoad::Pannini) {
        source += kAffine;
    }
    source += R"(VS_INPUT vec2 POSITION0;

void VS() {
    gl_Position = vec4(2.0 * POSITION0.x - 1.0, -2.0 * POSITION0.y + 1.0, 0.0, 1.0);
    place = (POSITION0 * 2.0 - 1.0) * lensMatr[1].xy;
)";
    if (road == view::LensRoad::Stereographic) {
        source += "    affine = 2.0 * (turnMatr[0].xyz * place.x + turnMatr[1].xyz * place.y) - "
                  "turnMatr[2].xyz;\n";
    } else if (road == view::LensRoad::Pannini) {
        source += "    affine = turnMatr[0].xyz * place.x + turnMatr[1].xyz * place.y - "
                  "turnMatr[2].xyz;\n";
    }
    return source + "}\n";
}

std::string LensPixelShaderSource(view::LensRoad road) {
    std::string source = kLensConstants;
    source += "uniform samplerCube s0;\n";
    switch (road) {
    case view::LensRoad::Stereographic:
        // The ray (2x, 2y, x^2 + y^2 - 1) of the place scaled by tan(v/4): the quadratic term is
        // the one left to the pixel.
        return source + kAffine + R"(
void PS() {
    PS_COLOR = TEX_CUBE(s0, affine + turnMatr[2].xyz * dot(place, place));
}
)";
    case view::LensRoad::Pannini:
        // The ray (x, y, x^2/4 - 1) of the place scaled by tan(v/2).
        return source + kAffine + R"(
void PS() {
    PS_COLOR = TEX_CUBE(s0, affine + turnMatr[2].xyz * (0.25 * place.x * place.x));
}
)";
    case view::LensRoad::Fisheye:
        // theta = rho v/2 of the place in half heights; nothing beyond the back of the sphere.
        return source + R"(
void PS() {
    float rho = length(place);
    float theta = rho * lensMatr[0].w;
    float across = rho > 0.0 ? sin(theta) / rho : lensMatr[0].w;
    vec3 coord = (turnMatr[0].xyz * place.x + turnMatr[1].xyz * place.y) * across -
                 turnMatr[2].xyz * cos(theta);
    vec4 colour = TEX_CUBE(s0, coord);
    PS_COLOR = theta <= 3.14159265 ? colour : vec4(0.0, 0.0, 0.0, 1.0);
}
)";
    case view::LensRoad::Rectilinear:
    case view::LensRoad::Between:
        break;
    }
    return source + R"(
void PS() {
    vec4 lens = lensMatr[0];
    vec4 more = lensMatr[2];
    float k = lens.y;
    float halfFov = lens.w;
    float rho = length(place);
    vec3 ray = vec3(0.0, 0.0, -1.0);
    bool shown = true;
    if (more.y < 1.0 && rho > 0.0) {
        float theta = rho * halfFov;
        if (more.x < 1.0) {
            // The general perspective r ~ sin(theta) / (k + cos(theta)), scaled so that rho = 1
            // is v/2, solved for theta.
            float r = rho * more.z;
            float reach = k * r / sqrt(1.0 + r * r);
            shown = more.z > 0.0 && reach <= 1.0;
            float perspective = atan(r) + asin(min(reach, 1.0));
            theta = perspective + (theta - perspective) * more.x;
        }
        // Beyond the back of the sphere nothing is shown; the ray stays a ray for the
        // neighbours' level of detail.
        shown = shown && theta <= 3.14159265;
        theta = min(theta, 3.14159265);
        ray = vec3(place * (sin(theta) / rho), -cos(theta));
    }
    if (more.y > 0.0) {
        vec2 xy = place * more.w;
        float phi = 2.0 * atan(xy.x / 2.0);
        float lambda = atan(xy.y * (1.0 + cos(phi)) / 2.0);
        vec3 other = vec3(cos(lambda) * sin(phi), sin(lambda), -cos(lambda) * cos(phi));
        ray = normalize(mix(normalize(ray), other, more.y));
    }
    vec3 coord = turnMatr[0].xyz * ray.x + turnMatr[1].xyz * ray.y + turnMatr[2].xyz * ray.z;
    vec4 colour = TEX_CUBE(s0, coord);
    PS_COLOR = shown ? colour : vec4(0.0, 0.0, 0.0, 1.0);
}
)";
}

std::string LevelLineVertexShaderSource() {
    return R"(uniform mat4 lineMatr;
VS_INPUT vec2 POSITION0;
VARYING float shade;

void VS() {
    gl_Position = vec4(POSITION0.x, mix(lineMatr[0].x, lineMatr[0].y, POSITION0.y), 0.0, 1.0);
    shade = POSITION0.y;
}
)";
}

std::string LevelLinePixelShaderSource() {
    return R"(uniform mat4 lineMatr;
VARYING float shade;

void PS() {
    PS_COLOR = vec4(vec3(1.0 - step(0.5, shade)), 1.0);
}
)";
}
