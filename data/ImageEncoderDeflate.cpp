#include "data/ImageEncoderDeflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>
#include <tuple>

namespace {

constexpr int kLitLenCodes = 286;
constexpr int kLengthCodes = 19;

// Deflate's length codes: code 257 + i covers lengths kLengthBase[i] on, kLengthExtra[i] bits.
constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The order in which the code length code's lengths are sent.
constexpr std::array<int, kLengthCodes> kLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

// Per run length (3 to 258): its code's index in the tables above.
struct RunCodes {
    std::array<std::uint8_t, 259> index{};
    constexpr RunCodes() {
        for (int i = 0; i < 29; ++i) {
            const int end = i + 1 < 29 ? kLengthBase[static_cast<std::size_t>(i) + 1] : 259;
            for (int len = kLengthBase[static_cast<std::size_t>(i)]; len < end; ++len) {
                index[static_cast<std::size_t>(len)] = static_cast<std::uint8_t>(i);
            }
        }
        index[258] = 28;
    }
};
constexpr RunCodes kRunCodes;

// The lengths of a prefix code for `n` symbols of these frequencies (unused symbols 0), each at
// most `limit`: Huffman's, of the frequencies halved (rounded up) until it fits. One symbol used
// takes length 1. Ties are broken by the symbols' order, so the code is the same on any machine.
void CodeLengths(const std::uint32_t* freq, int n, int limit, std::uint8_t* lengths) {
    std::fill(lengths, lengths + n, 0);
    std::vector<std::uint32_t> weights(freq, freq + n);
    int used = 0, only = 0;
    for (int s = 0; s < n; ++s) {
        if (weights[static_cast<std::size_t>(s)] != 0) {
            ++used;
            only = s;
        }
    }
    if (used == 0) {
        return;
    }
    if (used == 1) {
        lengths[only] = 1;
        return;
    }
    for (;;) {
        // Nodes 0 .. n-1 are the symbols, the rest the tree's inner nodes.
        std::vector<int> parent(2 * static_cast<std::size_t>(n), -1);
        using Entry = std::tuple<std::uint64_t, int>; // weight, node
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
        for (int s = 0; s < n; ++s) {
            if (weights[static_cast<std::size_t>(s)] != 0) {
                queue.emplace(weights[static_cast<std::size_t>(s)], s);
            }
        }
        int next = n;
        while (queue.size() > 1) {
            const auto [wa, a] = queue.top();
            queue.pop();
            const auto [wb, b] = queue.top();
            queue.pop();
            parent[static_cast<std::size_t>(a)] = next;
            parent[static_cast<std::size_t>(b)] = next;
            queue.emplace(wa + wb, next++);
        }
        int longest = 0;
        for (int s = 0; s < n; ++s) {
            if (weights[static_cast<std::size_t>(s)] == 0) {
                continue;
            }
            int depth = 0;
            for (int node = s; parent[static_cast<std::size_t>(node)] >= 0;
                 node = parent[static_cast<std::size_t>(node)]) {
                ++depth;
            }
            lengths[s] = static_cast<std::uint8_t>(std::min(depth, 255));
            longest = std::max(longest, depth);
        }
        if (longest <= limit) {
            return;
        }
        for (std::uint32_t& w : weights) {
            w = (w + 1) / 2;
        }
    }
}

// The canonical codes of these lengths, bit-reversed: deflate sends a code's first bit first,
// and the bit writer sends the lowest bit first.
void Codes(const std::uint8_t* lengths, int n, std::uint16_t* codes) {
    std::array<int, 16> count{};
    for (int s = 0; s < n; ++s) {
        ++count[lengths[s]];
    }
    count[0] = 0;
    std::array<int, 16> next{};
    for (int len = 1, code = 0; len < 16; ++len) {
        code = (code + count[static_cast<std::size_t>(len) - 1]) << 1;
        next[static_cast<std::size_t>(len)] = code;
    }
    for (int s = 0; s < n; ++s) {
        const int len = lengths[s];
        if (len == 0) {
            codes[s] = 0;
            continue;
        }
        const int code = next[static_cast<std::size_t>(len)]++;
        int reversed = 0;
        for (int b = 0; b < len; ++b) {
            reversed |= ((code >> b) & 1) << (len - 1 - b);
        }
        codes[s] = static_cast<std::uint16_t>(reversed);
    }
}

// One code length sent: the symbol (0 to 18) and its extra bits.
struct LengthSymbol {
    std::uint8_t symbol, extra;
};

// The code lengths run-length coded as deflate's header codes them (16: the last length 3 to 6
// times more, 17: 3 to 10 zeros, 18: 11 to 138 zeros).
std::vector<LengthSymbol> LengthSymbols(const std::uint8_t* lengths, int n) {
    std::vector<LengthSymbol> out;
    for (int i = 0; i < n;) {
        const std::uint8_t v = lengths[i];
        int run = 1;
        while (i + run < n && lengths[i + run] == v) {
            ++run;
        }
        i += run;
        if (v == 0) {
            while (run >= 11) {
                const int k = std::min(run, 138);
                out.push_back({18, static_cast<std::uint8_t>(k - 11)});
                run -= k;
            }
            if (run >= 3) {
                out.push_back({17, static_cast<std::uint8_t>(run - 3)});
                run = 0;
            }
        } else {
            out.push_back({v, 0});
            --run;
            while (run >= 3) {
                const int k = std::min(run, 6);
                out.push_back({16, static_cast<std::uint8_t>(k - 3)});
                run -= k;
            }
        }
        for (; run > 0; --run) {
            out.push_back({v, 0});
        }
    }
    return out;
}

constexpr std::array<unsigned, 19> kLengthSymbolExtra = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                         0, 0, 0, 0, 0, 0, 2, 3, 7};

} // namespace

std::size_t DeflatedRoom(std::size_t raw) {
    // No block is larger than stored, two stored parts and a byte more than its bytes, and at
    // most one block in each kBlockBytes but the last; then the flush.
    return raw + 16 * (raw / RunDeflater::kBlockBytes + 2) + 64;
}

void RunDeflater::Align() {
    while (pending > 0) {
        out[length++] = static_cast<std::uint8_t>(bits);
        bits >>= 8;
        pending = pending > 8 ? pending - 8 : 0;
    }
    bits = 0;
}

void RunDeflater::Stored(const std::uint8_t* data, std::size_t size, bool last) {
    do {
        const std::size_t part = std::min<std::size_t>(size, 65535);
        Put(last && part == size ? 1 : 0, 3); // the final mark, type 0
        Align();
        const auto len = static_cast<std::uint16_t>(part);
        const auto nlen = static_cast<std::uint16_t>(~len);
        const std::uint8_t header[4] = {
            static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
            static_cast<std::uint8_t>(nlen), static_cast<std::uint8_t>(nlen >> 8)};
        std::memcpy(out + length, header, 4);
        std::memcpy(out + length + 4, data, part);
        length += 4 + part;
        data += part;
        size -= part;
    } while (size > 0);
}

bool RunDeflater::Block(const std::uint8_t* data, std::size_t size, bool last) {
    if (size == 0 || size > kBlockBytes) {
        return false;
    }
    // The first pass: the block as literals and runs, counted.
    std::array<std::uint32_t, kLitLenCodes> freq{};
    tokens.resize(size);
    std::size_t count = 0;
    std::uint64_t runs = 0, extraBits = 0;
    std::size_t i = 0;
    if (!started) {
        tokens[count++] = data[0];
        ++freq[data[0]];
        i = 1;
    }
    std::uint8_t before = started ? previous : data[0];
    while (i < size) {
        const std::uint8_t b = data[i];
        if (b == before) {
            std::size_t run = 1;
            const std::size_t most = std::min<std::size_t>(258, size - i);
            while (run < most && data[i + run] == b) {
                ++run;
            }
            if (run >= 3) {
                const int code = kRunCodes.index[run];
                tokens[count++] = static_cast<std::uint16_t>(256 + run - 3);
                ++freq[257 + static_cast<std::size_t>(code)];
                extraBits +=
                    static_cast<std::uint64_t>(kLengthExtra[static_cast<std::size_t>(code)]);
                ++runs;
                i += run;
                continue;
            }
        }
        tokens[count++] = b;
        ++freq[b];
        before = b;
        ++i;
    }
    freq[256] = 1; // the end of the block
    started = true;
    previous = data[size - 1];

    // The block's code, and the header that sends it.
    std::array<std::uint8_t, kLitLenCodes + 1> lengths{}; // then the one distance code's
    CodeLengths(freq.data(), kLitLenCodes, 15, lengths.data());
    int litLen = kLitLenCodes;
    while (litLen > 257 && lengths[static_cast<std::size_t>(litLen) - 1] == 0) {
        --litLen;
    }
    lengths[static_cast<std::size_t>(litLen)] = 1; // distance 1, the runs' only one
    const std::vector<LengthSymbol> header = LengthSymbols(lengths.data(), litLen + 1);
    std::array<std::uint32_t, kLengthCodes> headerFreq{};
    for (const LengthSymbol& s : header) {
        ++headerFreq[s.symbol];
    }
    // A code of one length only would be incomplete, which decoders refuse for this code.
    if (std::count_if(headerFreq.begin(), headerFreq.end(), [](auto f) { return f != 0; }) == 1) {
        ++headerFreq[headerFreq[0] != 0 ? 1 : 0];
    }
    std::array<std::uint8_t, kLengthCodes> headerLengths{};
    CodeLengths(headerFreq.data(), kLengthCodes, 7, headerLengths.data());
    int sent = kLengthCodes;
    while (
        sent > 4 &&
        headerLengths[static_cast<std::size_t>(kLengthOrder[static_cast<std::size_t>(sent) - 1])] ==
            0) {
        --sent;
    }
    std::uint64_t cost = 3 + 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(sent);
    for (const LengthSymbol& s : header) {
        cost += headerLengths[s.symbol] + kLengthSymbolExtra[s.symbol];
    }
    for (int s = 0; s < kLitLenCodes; ++s) {
        cost +=
            std::uint64_t{freq[static_cast<std::size_t>(s)]} * lengths[static_cast<std::size_t>(s)];
    }
    cost += extraBits + runs; // each run's distance code is one bit
    const std::uint64_t storedCost = 8 * (size + 5 * (size / 65535 + 1)) + 10;
    if (!Room(std::min<std::uint64_t>(cost, storedCost) / 8 + 16)) {
        return false;
    }
    if (cost >= storedCost) {
        Stored(data, size, last);
        return true;
    }

    std::array<std::uint16_t, kLitLenCodes + 1> codes{};
    Codes(lengths.data(), litLen, codes.data());
    std::array<std::uint16_t, kLengthCodes> headerCodes{};
    Codes(headerLengths.data(), kLengthCodes, headerCodes.data());
    Put(last ? 1 : 0, 1);
    Put(2, 2); // dynamic Huffman codes
    Put(static_cast<std::uint64_t>(litLen - 257), 5);
    Put(0, 5); // one distance code
    Put(static_cast<std::uint64_t>(sent - 4), 4);
    for (int k = 0; k < sent; ++k) {
        Put(headerLengths[static_cast<std::size_t>(kLengthOrder[static_cast<std::size_t>(k)])], 3);
    }
    for (const LengthSymbol& s : header) {
        Put(headerCodes[s.symbol], headerLengths[s.symbol]);
        Put(s.extra, kLengthSymbolExtra[s.symbol]);
    }
    // The second pass: the block under its code. A run's length code, its extra bits and the
    // distance code (a single 0 bit) in one.
    for (std::size_t t = 0; t < count; ++t) {
        const std::uint16_t token = tokens[t];
        if (token < 256) {
            Put(codes[token], lengths[token]);
            continue;
        }
        const int run = token - 256 + 3;
        const auto code = static_cast<std::size_t>(kRunCodes.index[static_cast<std::size_t>(run)]);
        const unsigned len = lengths[257 + code];
        const auto extra = static_cast<unsigned>(kLengthExtra[code]);
        Put(codes[257 + code] | static_cast<std::uint64_t>(run - kLengthBase[code]) << len,
            len + extra + 1);
    }
    Put(codes[256], lengths[256]);
    return true;
}

bool RunDeflater::Flush() {
    if (!Room(8)) {
        return false;
    }
    Put(0, 3);
    Align();
    const std::uint8_t empty[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(out + length, empty, 4);
    length += 4;
    return true;
}

std::size_t RunDeflater::Finish() {
    Align();
    return length;
}
