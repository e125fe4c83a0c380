// Inside data/: the PNG writer's compressor, a raw deflate stream of filtered rows coded in two
// passes over each block: literals and runs of the byte before (matches at distance 1), counted,
// then written under the block's own Huffman code (or stored, where that is smaller). The Paeth
// filter leaves a photograph's rows with little for longer matches to find: this keeps what
// zlib's run-length mode keeps in a third of its time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class RunDeflater {
  public:
    // Writes into out, `capacity` bytes: DeflatedRoom of everything given is enough. `tokens`:
    // room for a block's literals and runs, the caller's to keep between streams.
    RunDeflater(std::uint8_t* out, std::size_t capacity, std::vector<std::uint16_t>& tokens)
        : out(out), capacity(capacity), tokens(tokens) {}

    // The next block of the stream: `size` bytes (at most kBlockBytes); `last` sets the final
    // block's mark. Runs start only after the first byte given since the stream began. False
    // when out of room (never expected).
    bool Block(const std::uint8_t* data, std::size_t size, bool last);
    // After the last block of a piece that others follow: an empty stored block, so that the
    // next piece begins on a byte, as zlib's sync flush ends one. False when out of room.
    bool Flush();
    // After the final block: the last byte filled out. The stream's length.
    std::size_t Finish();

    static constexpr std::size_t kBlockBytes = 1 << 16;

  private:
    // `count` bits of value (at most 32), the lowest first. Eight bytes are always written and
    // the whole ones kept: no branch to mispredict (the room has the eight).
    void Put(std::uint64_t value, unsigned count) {
        static_assert(std::endian::native == std::endian::little);
        bits |= value << pending;
        pending += count;
        std::memcpy(out + length, &bits, sizeof bits);
        const unsigned whole = pending / 8;
        length += whole;
        bits >>= 8 * whole;
        pending %= 8;
    }
    void Align();
    bool Room(std::size_t bytes) const { return length + 8 + bytes <= capacity; }
    void Stored(const std::uint8_t* data, std::size_t size, bool last);

    std::uint8_t* out;
    std::size_t capacity;
    std::size_t length = 0; // whole bytes written
    std::uint64_t bits = 0; // not yet written, the first in the lowest
    unsigned pending = 0;
    bool started = false;               // a byte precedes the next block
    std::uint8_t previous = 0;          // that byte
    std::vector<std::uint16_t>& tokens; // a byte, or 256 + a run's length - 3
};

// Room enough for `raw` bytes through RunDeflater, whatever they hold, ended by a flush.
std::size_t DeflatedRoom(std::size_t raw);
