#include "render/ShadersSourcesUnit.h"

std::string VertexShaderSource() {
    return R"(// The screen triangle (0, 0), (2, 0), (0, 2) lands at clip (-1, 1), (3, 1), (-1, -3):
// vertex 0 at the top-left corner, one triangle covering the whole viewport.
VS_INPUT vec2 POSITION0;
VARYING vec2 screenPos;

void VS() {
    gl_Position = vec4(2.0 * POSITION0.x - 1.0, -2.0 * POSITION0.y + 1.0, 0.0, 1.0);
    // Interpolated without a clamp: 0 at the left/top edge, 1 at the right/bottom edge of the
    // viewport, evaluated at each pixel's centre.
    screenPos = POSITION0;
}
)";
}

std::string PixelShaderSource() {
    return R"(uniform mat4 invMatr;
uniform samplerCube s0;
VARYING vec2 screenPos;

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
    ray.direction = normalize(v2.xyz / v2.w - ray.source);
    return ray;
}

void PS() {
    TRay ray = GetDir(screenPos * 2.0 - 1.0);
    vec3 texCoord = vec3(ray.direction.x, -ray.direction.y, ray.direction.z);
    PS_COLOR = TEX_CUBE(s0, texCoord);
}
)";
}
