#include "data/ResourceHandlingUnit.h"

#include "data/PanoContainer.h"
#include "errors/ErrorHandlingUnit.h"
#include "platform/AtomicFile.h"
#include "platform/InputFile.h"
#include "platform/ModuleResources.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint32_t> maxFaceEdge{kLargestFaceEdge};

// A container file is a regular file (or a link to one); a directory is not.
bool FileExists(const std::string& name) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(name, ec));
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

[[noreturn]] void SaveFailed(const std::string& saveFileName, const std::string& why) {
    throw std::runtime_error("Не удалось сохранить файл " + saveFileName + " (" + why + ")");
}

} // namespace

// The pictures of a prepared container decoded in container order, on a thread of its own, each
// into memory of its own (32-bit rows, no padding).
class TResources::AheadDecoder {
  public:
    explicit AheadDecoder(PreparedPictures& pictures)
        : pictures(pictures), faces(pictures.images.size()), worker([this] { Run(); }) {}
    ~AheadDecoder() {
        cancelled = true;
        worker.join();
    }
    AheadDecoder(const AheadDecoder&) = delete;
    AheadDecoder& operator=(const AheadDecoder&) = delete;

    // Waits for picture `position`, writes it as rows `pitch` bytes apart and lets its memory go.
    // Returns DecodePreparedPicture's report.
    std::string CopyInto(std::size_t position, std::uint8_t* rows, std::size_t pitch) {
        Face face;
        {
            std::unique_lock lock(mutex);
            decodedChanged.wait(lock, [&] { return decoded > position; });
            face = std::move(faces[position]);
        }
        if (!face.error.empty()) {
            return face.error;
        }
        if (!face.pixels) {
            // There was no memory for it ahead: decoded here, straight into the rows.
            return DecodePreparedPicture(pictures, position, rows, pitch);
        }
        const std::size_t row = std::size_t{pictures.edge} * 4;
        for (std::uint32_t y = 0; y < pictures.edge; ++y) {
            std::memcpy(rows + y * pitch, face.pixels.get() + y * row, row);
        }
        return {};
    }

  private:
    struct Face {
        std::unique_ptr<std::uint8_t[]> pixels; // null: left to CopyInto
        std::string error;
    };

    void Run() {
        const std::size_t row = std::size_t{pictures.edge} * 4;
        for (std::size_t i = 0; i < faces.size() && !cancelled; ++i) {
            Face face;
            // Not cleared first: the decoder writes every byte.
            face.pixels.reset(new (std::nothrow) std::uint8_t[row * pictures.edge]);
            if (face.pixels) {
                face.error = DecodePreparedPicture(pictures, i, face.pixels.get(), row);
            }
            {
                std::lock_guard lock(mutex);
                faces[i] = std::move(face);
                decoded = i + 1;
            }
            decodedChanged.notify_all();
        }
    }

    PreparedPictures& pictures;
    std::vector<Face> faces;
    std::mutex mutex;
    std::condition_variable decodedChanged;
    std::size_t decoded = 0; // pictures 0 .. decoded-1 are in `faces`
    std::atomic<bool> cancelled{false};
    std::thread worker; // last: it starts once everything it uses exists
};

void SetMaxFaceEdge(std::uint32_t edge) {
    maxFaceEdge = std::min(edge, kLargestFaceEdge);
}

std::uint32_t MaxFaceEdge() {
    return maxFaceEdge;
}

TResources::TResources(const std::string& dataFileName, const std::string& nameRes,
                       const std::string& typeRes, bool& bmpReady, Decoding decoding)
    : nameRes(nameRes), typeRes(typeRes), decoding(decoding) {
    bmpReady = true;
    if (!dataFileName.empty()) {
        // A named file never falls back to the carried container.
        ReadDataFromFile(dataFileName);
    } else if (ExistResource(nameRes, typeRes)) {
        ExtractResource(nameRes, typeRes);
    } else {
        bmpReady = false;
    }
}

TResources::TResources(const std::string& dataFileName) {
    ReadDataFromFile(dataFileName);
}

TResources::~TResources() {
    FreeBitmaps();
}

std::vector<std::string> TResources::CollectResourceNames(const std::string& type) const {
    return platform::ResourceNames(type);
}

bool TResources::ExistResource(const std::string& nameRes, const std::string& typeRes) const {
    const std::vector<std::string> names = CollectResourceNames(typeRes);
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return SameString(name, nameRes); });
}

void TResources::ExtractResource(const std::string& nameRes, const std::string& typeRes) {
    const auto bytes = platform::FindResource(typeRes, nameRes);
    if (!bytes) {
        throw std::runtime_error("no resource " + nameRes + " of type " + typeRes);
    }
    if (decoding != Decoding::Whole) {
        PreparePanoData(*bytes, {}); // carried bytes live as long as the process
        return;
    }
    auto faces = FillPanoData(*bytes);
    FreeBitmaps();
    bmps = std::move(faces);
}

void TResources::ReadDataFromFile(const std::string& fileName) {
    if (!FileExists(fileName)) {
        FatalError("ReadDataDromFile-> " + fileName + " not FileExists", "DATA_MESS");
    }
    FileBytes file = ReadContainerFile(fileName);
    if (file.error != 0) {
        // The file is there but its bytes cannot be had: the same user text as a missing file,
        // since the container itself was never looked at.
        FatalError("ReadDataDromFile-> " + fileName + " cannot be " + file.step + ": " +
                       std::strerror(file.error),
                   "DATA_MESS");
    }
    if (decoding != Decoding::Whole) {
        const std::span<const std::uint8_t> data = file.bytes;
        PreparePanoData(data, std::move(file.bytes));
        return;
    }
    // Decoded whole before the faces shown so far go: a failure never leaves half a panorama.
    auto faces = FillPanoData(file.bytes);
    FreeBitmaps();
    bmps = std::move(faces);
}

ContainerView TResources::ParsedView(std::span<const std::uint8_t> data) const {
    ParseResult parsed = ParseContainer(data);
    if (!parsed.ok()) {
        const char* prefix = parsed.error->stage == ContainerStage::Header
                                 ? "TResorces.Create->FillPanoData->block(try): "
                                 : "TResorces.Create->FillPanoData->block(try try): ";
        FatalError(prefix + parsed.error->message, IncorrectDataMessage);
    }
    return std::move(parsed.view);
}

std::vector<std::unique_ptr<Bitmap>>
TResources::FillPanoData(std::span<const std::uint8_t> data) const {
    std::vector<std::unique_ptr<Bitmap>> pictures = ImgToBmp(ParsedView(data));
    std::vector<std::unique_ptr<Bitmap>> faces(pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        faces[static_cast<std::size_t>(faceOrder[i])] = std::move(pictures[i]);
    }
    return faces;
}

std::vector<std::unique_ptr<Bitmap>> TResources::ImgToBmp(const ContainerView& view) const {
    PicturesResult decoded = DecodeContainerPictures(view, MaxFaceEdge());
    if (!decoded.ok()) {
        FatalError("TResorces.Create->ImgToBmp->block(try): " + decoded.error,
                   IncorrectDataMessage);
    }
    return std::move(decoded.pictures);
}

void TResources::PreparePanoData(std::span<const std::uint8_t> data,
                                 std::vector<std::uint8_t> owned) {
    auto prepared = std::make_unique<PreparedPictures>(
        PrepareContainerPictures(ParsedView(data), MaxFaceEdge()));
    if (!prepared->ok()) {
        FaceDecodeFailed(prepared->error);
    }
    FreeBitmaps();
    // The pictures borrow from `data`, which is `owned`'s buffer for a file: moving a vector
    // keeps its buffer where it is.
    pendingBytes = std::move(owned);
    pending = std::move(prepared);
    if (decoding == Decoding::Ahead) {
        ahead = std::make_unique<AheadDecoder>(*pending);
    }
}

std::uint32_t TResources::PendingFaceEdge() const {
    return pending ? pending->edge : 0;
}

std::string TResources::DecodeFace(int face, std::uint8_t* rows, std::size_t pitch) {
    if (!pending || face < 0 || face >= kContainerImageCount) {
        return {};
    }
    const auto picture = static_cast<std::size_t>(
        std::find(faceOrder.begin(), faceOrder.end(), face) - faceOrder.begin());
    return ahead ? ahead->CopyInto(picture, rows, pitch)
                 : DecodePreparedPicture(*pending, picture, rows, pitch);
}

void TResources::FaceDecodeFailed(const std::string& error) {
    FatalError("TResorces.Create->ImgToBmp->block(try): " + error, IncorrectDataMessage);
}

void TResources::CheckPendingFaceEdge() const {
    if (pending && pending->edge > MaxFaceEdge()) {
        FaceDecodeFailed(TooLargeError(0, pending->edge, pending->edge, MaxFaceEdge()));
    }
}

void TResources::ReleasePendingFaces() {
    ahead.reset(); // stops and waits for the thread before its pictures go
    pending.reset();
    pendingBytes = {};
}

void TResources::FreeBitmaps() {
    bmps.clear();
    ReleasePendingFaces();
}

void TResources::SaveData(const std::string& openFileName, const std::string& saveFileName) {
    if (openFileName.empty()) {
        if (!ExistResource(nameRes, typeRes)) {
            return;
        }
        const auto bytes = platform::FindResource(typeRes, nameRes);
        try {
            platform::WriteFileAtomically(saveFileName, *bytes);
        } catch (const std::exception& e) {
            SaveFailed(saveFileName, e.what());
        }
        return;
    }
    if (SameFile(openFileName, saveFileName)) {
        return; // already holds exactly these bytes; replacing it would only risk them
    }
    // A source gone since it was shown is a failed copy like any other: the user learns that
    // nothing was saved.
    platform::InputFile in(openFileName);
    if (in.OpenError() != 0) {
        SaveFailed(saveFileName,
                   "cannot open " + openFileName + ": " + std::strerror(in.OpenError()));
    }
    try {
        platform::AtomicFile out(saveFileName);
        std::vector<std::uint8_t> chunk(1 << 20);
        for (;;) {
            std::size_t got = 0;
            if (const int error = in.ReadChunk(chunk, got); error != 0) {
                throw std::runtime_error("cannot read " + openFileName + ": " +
                                         std::strerror(error));
            }
            if (got == 0) {
                break;
            }
            out.Write(std::span<const std::uint8_t>(chunk.data(), got));
        }
        out.Commit();
    } catch (const std::exception& e) {
        SaveFailed(saveFileName, e.what());
    }
}
