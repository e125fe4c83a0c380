// What every road of a picture through data/ shares: its format told by its signature, what its
// header says, what a decode gives back, and its size as every message words it. Each format's
// decoder has a file of its own beside this one (Jpeg, Png, Webp, Tiff, and Qt's reader for the
// rest); PictureDecoder.h is the one table from a format to its decoder that everyone calls.
#pragma once

#include "data/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The formats a file's signature tells. Jpeg to Webp are the pictures the decoders take: a
// picture never goes to whatever image plugin happens to be installed, since some trust the sizes
// in their headers and ask for gigabytes for a picture of a few bytes (Qt's ICNS reader does).
// The rest are pictures and videos that nothing here reads, told apart to be named.
enum class PictureFormat {
    Unknown,
    Jpeg,
    Png,
    Gif,
    Bmp,
    Tiff,
    Ico,
    Webp,
    OpenExr,
    RadianceHdr,
    Avif,
    Heif,
    JpegXl,
    QuickTime, // MP4, MOV, 3GP and the other ISO media files that are no AVIF or HEIF
    Matroska,  // WebM too
};

// The format told by a file's first bytes alone (twelve are enough for every one); Unknown for
// anything else, containers included. A file's signature is read once: by ProbePicture for a
// picture, by the panorama source (data/PanoramaSource.h) for a file that is a photo or a
// container.
PictureFormat SignatureFormat(std::span<const std::uint8_t> head);

// The decoders' name of a format they take: "jpeg", "png", "gif", "bmp", "tiff", "ico" or
// "webp"; nullptr for a format nothing here reads, and for Unknown. Only ever printed (and named
// to Qt's reader): code compares formats as PictureFormat.
const char* FormatName(PictureFormat format);

// What a file of this format is called in a message: "a JPEG picture", "an OpenEXR picture",
// "an MP4/QuickTime video", ...; nullptr for Unknown.
const char* FormatKind(PictureFormat format);

// Whether 360-degree photographs come in this format (JPEG, PNG, TIFF, WebP): a file that begins
// with such a signature is a photo, anything else is taken for a container.
bool IsPhotoFormat(PictureFormat format);

// The bytes at a file's start that ForeignFileRefusal looks at: a container's header's, which
// every reader of a panorama file has read before it knows what the file is.
inline constexpr std::size_t kForeignHeadBytes = 28;

// Why a file that is neither a container nor a photo is refused, one wording for every reader,
// told by its first bytes (`head`, whose signature tells `format`, no photo's) before anything
// else is made of them: it begins with the signature of a picture that is no photo's or of a
// video, or its first kForeignHeadBytes bytes are text (which a container's never are). "an
// OpenEXR picture, neither a container nor a photo this program reads (photos are JPEG, PNG, TIFF
// or WebP)", "a text file, neither ...". Empty for anything else, which a container's header
// judges.
std::string ForeignFileRefusal(PictureFormat format, std::span<const std::uint8_t> head);

// How far a JPEG's marker segments lead from its start of image to its first scan. Its head is
// everything before the scan's compressed data: the start of image, every marker segment and the
// scan's own header (SOS); the rest of the file is entropy-coded data and whatever follows it.
struct JpegHead {
    enum class State {
        Whole,  // the head lies within the bytes given
        Short,  // the bytes end inside the head: more of the file may complete it
        Broken, // not a JPEG, a byte where a marker should stand is none, or the image ends first
    };
    State state = State::Broken;
    std::size_t scan = 0;   // Whole: where the SOS marker stands
    std::size_t length = 0; // Whole: the head's length, through the end of the SOS segment
    int frameMarker = 0;    // the first frame marker (SOF0 to SOF15) met on the way, 0 when none
};
JpegHead WalkJpegHead(std::span<const std::uint8_t> bytes);

// How many of a picture's last bytes PictureIsWhole needs.
inline constexpr std::size_t kPictureEndBytes = 12;

// Whether a picture of this format whose first bytes are `head` and last bytes `tail` is whole as
// the encoders here write one: it begins with the format's signature and ends with a JPEG's EOI
// marker (FF D9) or a PNG's IEND chunk, nothing after either. A picture cut short ends
// otherwise. False for the other formats.
bool PictureIsWhole(PictureFormat format, std::span<const std::uint8_t> head,
                    std::span<const std::uint8_t> tail);

// A picture's size as every message words it: "<width> x <height>".
std::string SizeText(std::uint64_t width, std::uint64_t height);

// A reduction a decoder makes while decoding: each side times num / denom, rounded up.
struct DecodeScale {
    int num = 1;
    int denom = 1;
};

// The PNG, WebP and TIFF decoders reduce while decoding by whole factors up to this one.
inline constexpr int kLargestReductionFactor = 32;

// 1/1 to 1/kLargestReductionFactor: the reductions of a decoder that reduces by whole factors.
std::vector<DecodeScale> WholeFactorScales();

// What a picture's header says, read once (ProbePicture) without decoding a pixel. Every decode
// and every limit takes it instead of reading the picture's first bytes again.
struct PictureHeader {
    PictureFormat format = PictureFormat::Unknown;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 0; // 1 grey or palette, 3 colour, 4 colour with alpha or CMYK; 0 not told
    // The reductions DecodePicture makes of it while decoding, 1/1 first (no enlargements): 1/1
    // alone for a picture decoded whole, which Qt's reader does.
    std::vector<DecodeScale> scales = std::vector<DecodeScale>(1);
    // A progressive JPEG: its coefficients are held whole while it is decoded.
    bool progressive = false;
    // The fewest bytes a file can hold this picture's data in: a bit for each 8 x 8 block of a
    // Huffman-coded JPEG's brightness; 0 when its format says nothing of it.
    std::uint64_t leastBytes = 0;
};

// What kind of fault a picture's error is, for the words a user reads about it.
enum class PictureFault { Damaged, UnknownFormat, TooLarge };

// A refusal of a picture: empty when there is none.
struct PictureRefusal {
    std::string error; // English, no trailing full stop
    PictureFault fault = PictureFault::Damaged;
    bool refused() const { return !error.empty(); }
};

struct ProbeResult {
    PictureHeader header;
    std::string error; // empty when the header was read
    PictureFault fault = PictureFault::Damaged;
    bool ok() const { return error.empty(); }
};

struct DecodeResult {
    std::unique_ptr<Bitmap> bitmap; // 24 bits per pixel, blue, green, red, rows top first
    std::string error;              // empty on success; English, no trailing full stop
    // A picture decoded although its decoder found it damaged (libjpeg's warnings: data cut
    // short, stray bytes; libpng's: a chunk's checksum, a file cut short after its pixels), as
    // the decoder words it: "damaged (Premature end of JPEG file)". Its rows are what the
    // decoder made of the data (the part a JPEG lacks is grey, or blurred for a progressive
    // one). Empty for a picture decoded whole, and for one not decoded.
    std::string damage = {};
    bool ok() const { return bitmap != nullptr; }
};

struct DecodeIntoResult {
    std::uint32_t width = 0; // the picture's size, also when it was not written
    std::uint32_t height = 0;
    std::string error; // as DecodePicture reports it; empty when the picture was read
    bool written = false;
    std::string damage = {}; // as DecodePicture reports it, for a picture written
};

// "empty picture (<width> x <height>)" when a side is 0, the one wording of a picture without
// pixels; else empty.
std::string EmptyPictureError(std::uint64_t w, std::uint64_t h);

// Empty when a decoder may decode a picture of w x h under its edge limit maxEdge; else why not.
// Callers refuse what their own rules refuse before they decode, so this is the decoders' guard
// of memory, not a rule of faces or photos.
std::string DecodeEdgeError(std::uint64_t w, std::uint64_t h, std::uint32_t maxEdge);

// For the decoders: a 24-bit bitmap of w x h left unwritten, every row of which the decoder
// writes; and the one wording of the memory lacking for a picture of w x h.
std::unique_ptr<Bitmap> NewDecodedBitmap(std::uint32_t w, std::uint32_t h);
std::string NoMemoryError(std::uint64_t w, std::uint64_t h);
