// PhotoSharpener: a photo's own faces on their way into a cube of their own while its preview is
// shown. One face at a time is decoded on a worker into the level locked for it and uploaded on
// the caller's thread, so the window's ticks go on meanwhile; the finished cube then takes the
// preview's place.
#pragma once

#include "data/ResourceHandlingUnit.h"
#include "render/EngineUnit.h"
#include "render/gfx/Gfx.h"

#include <cstddef>
#include <future>
#include <string>

class PhotoSharpener {
  public:
    // Starts at once: the photo's pixels decode on a worker while the cube's memory is made
    // here, then the first face in decode order is locked and decoded. A cube that cannot be
    // made or a face that cannot be locked ends the process. `own.faces` must not be null.
    PhotoSharpener(TEngine& engine, SharperFaces own);
    // Waits for the face under way (it writes into the cube's memory) and for the pixels, then
    // lets the faces and the cube go.
    ~PhotoSharpener();
    PhotoSharpener(const PhotoSharpener&) = delete;
    PhotoSharpener& operator=(const PhotoSharpener&) = delete;

    // One step, on each tick: when the face under way is decoded it is uploaded and the next one
    // started. Returns the whole cube once the last face is in (the sharpener then holds nothing
    // more), else null. A face that cannot be decoded ends the process with the report a read
    // gives for it.
    gfx::CubeTexturePtr Step();

  private:
    void DecodeNextFace();

    TEngine& engine;
    SharperFaces own;
    gfx::CubeTexturePtr cube;
    std::size_t next = 0;          // the face under way, by its place in the decode order
    std::future<std::string> face; // its decoding: PreparedFaces::DecodeFace's report
    std::future<void> pixels;      // the photo's pixels, decoded while the cube is made
};
