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

std::string LensVertexShaderSource() {
    return R"(VS_INPUT vec2 POSITION0;
VARYING vec2 pix;

void VS() {
    gl_Position = vec4(2.0 * POSITION0.x - 1.0, -2.0 * POSITION0.y + 1.0, 0.0, 1.0);
    pix = POSITION0 * 2.0 - 1.0;
}
)";
}

std::string LensPixelShaderSource() {
    return R"(uniform mat4 turnMatr;
uniform mat4 lensMatr;
uniform samplerCube s0;
VARYING vec2 pix;

void PS() {
    // Rows of the constant, as a row vector times the matrix picks them.
    vec4 lens = vec4(1.0, 0.0, 0.0, 0.0) * lensMatr;
    vec4 frame = vec4(0.0, 1.0, 0.0, 0.0) * lensMatr;
    float k = lens.x;
    float equidistant = lens.y;
    float pannini = lens.z;
    float halfFov = lens.w;
    // The pixel's place in half heights, y up.
    vec2 place = vec2(pix.x * frame.x, -pix.y);
    float rho = length(place);
    vec3 ray = vec3(0.0, 0.0, -1.0);
    bool shown = true;
    if (pannini < 1.0 && rho > 0.0) {
        float theta = rho * halfFov;
        if (equidistant < 1.0) {
            float r = rho * frame.y;
            float reach = k * r / sqrt(1.0 + r * r);
            shown = frame.y > 0.0 && reach <= 1.0;
            float perspective = atan(r) + asin(min(reach, 1.0));
            theta = perspective + (theta - perspective) * equidistant;
        }
        // Beyond the back of the sphere nothing is shown; the ray stays a ray for the
        // neighbours' level of detail.
        shown = shown && theta <= 3.14159265;
        theta = min(theta, 3.14159265);
        ray = vec3(place * (sin(theta) / rho), -cos(theta));
    }
    if (pannini > 0.0) {
        vec2 xy = place * frame.z;
        float phi = 2.0 * atan(xy.x / 2.0);
        float lambda = atan(xy.y * (1.0 + cos(phi)) / 2.0);
        vec3 other = vec3(cos(lambda) * sin(phi), sin(lambda), -cos(lambda) * cos(phi));
        ray = normalize(mix(ray, other, pannini));
    }
    // The camera's own space has y down the screen, as clip space does.
    vec4 world = vec4(ray.x, -ray.y, ray.z, 0.0) * turnMatr;
    vec4 colour = TEX_CUBE(s0, vec3(world.x, -world.y, world.z));
    PS_COLOR = shown ? colour : vec4(0.0, 0.0, 0.0, 1.0);
}
)";
}
