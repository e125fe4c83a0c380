#include "data/PanoramaSource.h"

#include "data/picture/PictureDecoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The kind the first bytes tell, the one place a file's signature decides between a photo and a
// container: a refusal's words for a file of another kind.
PanoramaKind Tell(std::span<const std::uint8_t> head, PictureFormat& format, std::string& foreign) {
    format = SignatureFormat(head);
    if (IsPhotoFormat(format)) {
        return PanoramaKind::Photo;
    }
    foreign = ForeignFileRefusal(format, head);
    return foreign.empty() ? PanoramaKind::Container : PanoramaKind::Foreign;
}

// A photo's header and sphere, from its bytes read (a JPEG's head alone when s.headOnly).
void DecidePhoto(PanoramaSource& s) {
    s.picture = ProbePicture(s.bytes);
    SphereDecision d = ProbePhoto(s.bytes, s.picture, s.fileBytes);
    if (d.sphere) {
        s.sphere = std::move(d.sphere);
    } else {
        s.error = ContainerError{ContainerStage::Photo, std::move(d.refusal), std::move(d.reason)};
    }
}

// What the source is, from the bytes it holds, as far as `read` took them.
void Decide(PanoramaSource& s, SourceRead read, const std::string& foreign) {
    switch (s.kind) {
    case PanoramaKind::Foreign:
        s.error = ContainerError{ContainerStage::Header, foreign};
        return;
    case PanoramaKind::Photo:
        if (!s.tooLarge) {
            DecidePhoto(s);
        }
        return;
    case PanoramaKind::Container:
        if (read == SourceRead::Whole) {
            ParseResult parsed = ParseContainer(s.bytes);
            s.container = std::move(parsed.view);
            s.error = std::move(parsed.error);
        }
        return;
    }
}

// The source as far as it was read when step `step` failed with `error`: what its first bytes
// told, if they were read, and nothing of them.
PanoramaSource ReadFailure(PanoramaSource s, int error, const char* step) {
    s.readError = error;
    s.readStep = step;
    s.error = ContainerError{ContainerStage::Header,
                             std::string("cannot be ") + step + " (" + std::strerror(error) + ")"};
    s.owned.clear();
    s.bytes = {};
    s.file.reset();
    return s;
}

// A photo read for its metadata: a JPEG's head, read in ever larger pieces until its first
// scan's header, or the whole photo when that cannot be had and it is small enough. 0, or the
// errno of the read that failed.
int ReadForMetadata(PanoramaSource& s, platform::InputFile& in) {
    std::vector<std::uint8_t>& read = s.owned;
    JpegHead head = s.format == PictureFormat::Jpeg ? WalkJpegHead(read) : JpegHead{};
    while (head.state == JpegHead::State::Short && read.size() < in.Size() &&
           read.size() < kLargestStreamedJpegHead) {
        const std::uint64_t more = std::min<std::uint64_t>(
            std::max<std::size_t>(read.size() * 2, 64 << 10), kLargestStreamedJpegHead);
        if (const int error = in.Read(read, more); error != 0) {
            return error;
        }
        head = WalkJpegHead(read);
    }
    s.headOnly = head.state == JpegHead::State::Whole;
    if (s.headOnly) {
        s.bytes = std::span<const std::uint8_t>(read).first(head.length);
        s.fileBytes = in.Size();
        return 0;
    }
    if (in.Size() > kLargestPhotoInMemory) {
        const std::string what = s.format == PictureFormat::Jpeg
                                     ? "a jpeg whose head does not end within " +
                                           std::to_string(kLargestStreamedJpegHead) + " bytes"
                                     : std::string("a ") + FormatName(s.format) + " photo";
        s.tooLarge = true;
        s.error = ContainerError{ContainerStage::Photo,
                                 std::to_string(in.Size()) + " bytes: " + what +
                                     " is rewritten in memory and may have at most " +
                                     std::to_string(kLargestPhotoInMemory)};
        return 0;
    }
    if (const int error = in.Read(read); error != 0) {
        return error;
    }
    s.bytes = read;
    s.fileBytes = read.size();
    return 0;
}

} // namespace

PanoramaSource ReadPanoramaSource(const std::filesystem::path& file, SourceRead read) {
    PanoramaSource s;
    auto in = std::make_unique<platform::InputFile>(file);
    if (in->OpenError() != 0) {
        return ReadFailure(std::move(s), in->OpenError(), "opened");
    }
    if (!in->IsRegular()) {
        s.notAFile = true;
        s.error = ContainerError{ContainerStage::Header, "not a file"};
        return s;
    }
    std::string foreign;
    int error = 0;
    try {
        error = in->Read(s.owned, kForeignHeadBytes);
        if (error == 0) {
            s.kind = Tell(s.owned, s.format, foreign);
            if (s.kind == PanoramaKind::Photo && read == SourceRead::Metadata) {
                error = ReadForMetadata(s, *in);
            } else if (s.kind == PanoramaKind::Photo) {
                error = in->Read(s.owned);
            } else if (s.kind == PanoramaKind::Container && read == SourceRead::Whole) {
                error = in->Read(s.owned, ContainerLength(s.owned));
            }
        }
    } catch (const std::bad_alloc&) {
        if (read == SourceRead::Metadata) {
            throw;
        }
        error = ENOMEM;
    }
    if (error != 0) {
        return ReadFailure(std::move(s), error, "read");
    }
    if (read != SourceRead::Metadata || s.kind != PanoramaKind::Photo) {
        s.bytes = s.owned;
        s.fileBytes = s.owned.size();
    }
    if (read == SourceRead::Metadata) {
        s.file = std::move(in);
    }
    Decide(s, read, foreign);
    return s;
}

PanoramaSource PanoramaSourceOf(std::span<const std::uint8_t> bytes) {
    PanoramaSource s;
    std::string foreign;
    s.kind = Tell(bytes.first(std::min(bytes.size(), kForeignHeadBytes)), s.format, foreign);
    s.bytes = bytes;
    s.fileBytes = bytes.size();
    Decide(s, SourceRead::Whole, foreign);
    return s;
}
