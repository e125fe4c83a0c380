#include "render/PhotoSharpener.h"

#include <chrono>
#include <cstdint>
#include <utility>

PhotoSharpener::PhotoSharpener(TEngine& engine, SharperFaces own)
    : engine(engine), own(std::move(own)) {
    PreparedFaces* faces = this->own.faces.get();
    pixels = std::async(std::launch::async, [faces] { faces->DecodePhotoPixels(); });
    engine.NewCube(faces->Edge(), cube);
    DecodeNextFace();
}

PhotoSharpener::~PhotoSharpener() {
    if (face.valid()) {
        face.wait();
    }
    if (pixels.valid()) {
        pixels.wait();
    }
}

gfx::CubeTexturePtr PhotoSharpener::Step() {
    if (!face.valid() || face.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return nullptr;
    }
    if (const std::string e = face.get(); !e.empty()) {
        TResources::FaceDecodeFailed(e, true);
    }
    cube->UnlockRect(own.faces->DecodeOrder()[next], 0);
    if (++next < kCubeFaceCount) {
        DecodeNextFace();
        return nullptr;
    }
    pixels.wait();
    own = {};
    return std::move(cube);
}

void PhotoSharpener::DecodeNextFace() {
    PreparedFaces* faces = own.faces.get();
    const int index = faces->DecodeOrder()[next];
    const std::uint32_t edge = faces->Edge();
    const gfx::LockedRect rect = engine.LockFace(cube, index, edge, edge);
    face = std::async(std::launch::async, [faces, index, rect] {
        return faces->DecodeFace(index, static_cast<std::uint8_t*>(rect.bits),
                                 static_cast<std::size_t>(rect.pitch));
    });
}
