// AheadDecoder: the faces of a prepared source decoded in decode order, on a thread of its own,
// each into memory of its own (32-bit rows, no padding), for a caller with other work meanwhile
// (Decoding::Ahead). The faces must outlive it.
#pragma once

#include "data/PreparedFaces.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class AheadDecoder {
  public:
    // Starts decoding `faces` at once.
    explicit AheadDecoder(PreparedFaces& faces);
    // Stops after the face under way and waits for the thread.
    ~AheadDecoder();
    AheadDecoder(const AheadDecoder&) = delete;
    AheadDecoder& operator=(const AheadDecoder&) = delete;

    // Waits for face `face`, writes it as rows `pitch` bytes apart and lets its memory go.
    // Returns PreparedFaces::DecodeFace's report.
    std::string CopyInto(int face, std::uint8_t* rows, std::size_t pitch);
    // Waits for the first face in decode order; empty, or why it could not be decoded.
    std::string FirstFaceError();
    // nullopt until every face is decoded (or failed), then the first failure in decode order.
    std::optional<std::string> Result();

  private:
    struct Face {
        bool decoded = false;
        std::unique_ptr<std::uint8_t[]> pixels; // null: left to CopyInto
        std::string error;
    };

    void Run();

    PreparedFaces& source;
    const std::uint32_t edge;
    std::array<Face, kCubeFaceCount> faces; // by cube face
    int decodedCount = 0;                   // faces Run has finished with
    std::string firstError;                 // the first of their errors
    std::mutex mutex;
    std::condition_variable decodedChanged;
    std::atomic<bool> cancelled{false};
    std::thread worker; // last: it starts once everything it uses exists
};
