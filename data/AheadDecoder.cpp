#include "data/AheadDecoder.h"

#include <cstring>
#include <exception>
#include <new>

AheadDecoder::AheadDecoder(PreparedFaces& faces)
    : source(faces), edge(faces.Edge()), worker([this] { Run(); }) {}

AheadDecoder::~AheadDecoder() {
    cancelled = true;
    worker.join();
}

std::string AheadDecoder::CopyInto(int face, std::uint8_t* rows, std::size_t pitch) {
    Face done;
    {
        std::unique_lock lock(mutex);
        const auto slot = static_cast<std::size_t>(face);
        decodedChanged.wait(lock, [&] { return faces[slot].decoded; });
        done = std::move(faces[slot]);
    }
    if (!done.error.empty()) {
        return done.error;
    }
    if (!done.pixels) {
        // There was no memory for it ahead: decoded here, straight into the rows.
        return source.DecodeFace(face, rows, pitch);
    }
    const std::size_t row = std::size_t{edge} * 4;
    for (std::uint32_t y = 0; y < edge; ++y) {
        std::memcpy(rows + y * pitch, done.pixels.get() + y * row, row);
    }
    return {};
}

std::string AheadDecoder::FirstFaceError() {
    const auto first = static_cast<std::size_t>(source.DecodeOrder()[0]);
    std::unique_lock lock(mutex);
    decodedChanged.wait(lock, [&] { return faces[first].decoded; });
    return faces[first].error;
}

std::optional<std::string> AheadDecoder::Result() {
    std::lock_guard lock(mutex);
    if (decodedCount < kCubeFaceCount) {
        return std::nullopt;
    }
    return firstError;
}

void AheadDecoder::Run() {
    const std::size_t row = std::size_t{edge} * 4;
    for (const int face : source.DecodeOrder()) {
        if (cancelled) {
            return;
        }
        Face done;
        // Not cleared first: the decoder writes every byte.
        done.pixels.reset(new (std::nothrow) std::uint8_t[row * edge]);
        if (done.pixels) {
            // An exception here would end the program: it is the face's error instead.
            try {
                done.error = source.DecodeFace(face, done.pixels.get(), row);
            } catch (const std::exception& e) {
                done.error = e.what();
            }
        }
        done.decoded = true;
        {
            std::lock_guard lock(mutex);
            if (firstError.empty()) {
                firstError = done.error;
            }
            ++decodedCount;
            faces[static_cast<std::size_t>(face)] = std::move(done);
        }
        decodedChanged.notify_all();
    }
}
