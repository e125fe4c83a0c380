#include "data/ResourceHandlingUnit.h"

#include "data/AheadDecoder.h"
#include "data/FaceRules.h"
#include "data/PanoContainer.h"
#include "data/PanoramaSource.h"
#include "data/PhotoContainer.h"
#include "data/SaveFailure.h"
#include "errors/ErrorHandlingUnit.h"
#include "platform/AtomicFile.h"
#include "platform/InputFile.h"
#include "platform/ModuleResources.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// A container file is a regular file (or a link to one); a directory is not.
bool FileExists(const std::string& name) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(name, ec));
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

[[noreturn]] void Fatal(const std::string& place, const std::string& detail,
                        const std::string& userText) {
    FatalError(place + detail, userText);
}

[[noreturn]] void SaveFailed(const std::string& saveFileName, const std::string& why) {
    throw std::runtime_error(SaveFailureText(saveFileName, why));
}

// Writes the container of the faces the photo `source` is shown with, faces of the edge the
// viewer gives them within `faceLimit`.
void WritePhotoAsContainer(const std::string& photoFile, PanoramaSource source,
                           const std::string& saveFileName, std::uint32_t faceLimit) {
    if (source.readError != 0) {
        throw std::runtime_error("не удалось прочитать " + photoFile + ": " +
                                 SystemErrorReason({source.readError, std::generic_category()}));
    }
    if (!source.sphere) {
        throw std::runtime_error("некорректные данные в " + photoFile);
    }
    PhotoContainerOptions options;
    options.edge = PhotoFaceEdge(*source.sphere, faceLimit);
    options.quality = 90;
    if (!WritePhotoContainer(std::move(source), saveFileName, options).written) {
        throw std::runtime_error("некорректные данные в " + photoFile);
    }
}

} // namespace

TResources::TResources(const std::string& dataFileName, const std::string& nameRes,
                       const std::string& typeRes, bool& bmpReady, Decoding decoding,
                       std::uint32_t faceLimit)
    : nameRes(nameRes), typeRes(typeRes), decoding(decoding) {
    SetFaceLimit(faceLimit);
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

TResources::TResources(Decoding decoding, std::uint32_t faceLimit) : decoding(decoding) {
    SetFaceLimit(faceLimit);
}

void TResources::SetFaceLimit(std::uint32_t edge) {
    faceLimit = std::min(edge, kLargestFaceEdge);
}

TResources::~TResources() {
    DropFaces();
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
    // Carried bytes live as long as the process.
    if (const std::optional<ReadFailure> f = FillPanoData(PanoramaSourceOf(*bytes))) {
        Fatal(f->place, f->detail, f->userText);
    }
}

void TResources::ReadDataFromFile(const std::string& fileName) {
    if (const std::optional<ReadFailure> f = ReadFile(fileName)) {
        Fatal(f->place, f->detail, f->userText);
    }
}

std::string TResources::TryReadDataFromFile(const std::string& fileName) {
    const std::optional<ReadFailure> f = ReadFile(fileName);
    return f ? f->detail : std::string();
}

std::optional<TResources::ReadFailure> TResources::ReadFile(const std::string& fileName) {
    // The reader opens nothing but a regular file (a FIFO never holds it up); a name that is
    // anything else, or nothing, is a file that does not exist.
    PanoramaSource source = ReadPanoramaSource(fileName);
    if (source.notAFile || (source.readError != 0 && !FileExists(fileName))) {
        return ReadFailure{"ReadDataDromFile-> ", fileName + " not FileExists", "DATA_MESS"};
    }
    if (source.readError != 0) {
        // The file is there but its bytes cannot be had: the same user text as a missing file,
        // since the container itself was never looked at.
        return ReadFailure{"ReadDataDromFile-> ",
                           fileName + " cannot be " + source.readStep + ": " +
                               std::strerror(source.readError),
                           "DATA_MESS"};
    }
    return FillPanoData(std::move(source));
}

std::optional<TResources::ReadFailure> TResources::FillPanoData(PanoramaSource source) {
    PrepareResult prepared = PrepareFaces(source, faceLimit);
    if (!prepared.ok()) {
        const ContainerError& e = *prepared.error;
        switch (e.stage) {
        case ContainerStage::Header:
            return ReadFailure{"TResorces.Create->FillPanoData->block(try): ", e.message,
                               IncorrectDataMessage};
        case ContainerStage::Image:
            return ReadFailure{"TResorces.Create->FillPanoData->block(try try): ", e.message,
                               IncorrectDataMessage};
        case ContainerStage::Picture:
            return FaceFailure(e.message);
        case ContainerStage::Photo:
            return ReadFailure{"TResorces.Create->FillPanoData->photo: ", e.message,
                               IncorrectDataMessage + "\n" + e.reason};
        }
    }
    // Checked before the faces shown so far go: a failure never leaves half a panorama.
    DropFaces();
    // The faces borrow from the source's bytes, which are its own buffer for a file: moving a
    // vector keeps its buffer where it is.
    pendingBytes = std::move(source.owned);
    pending = std::move(prepared.faces);
    damage.clear();
    startView.reset();
    if (const PhotoSphere* sphere = pending->Sphere()) {
        startView = sphere->view;
    }
    if (decoding == Decoding::Ahead) {
        ahead = std::make_unique<AheadDecoder>(*pending);
    } else if (std::unique_ptr<PreparedFaces> preview = pending->Preview()) {
        sharper = std::move(pending);
        pending = std::move(preview);
    }
    return std::nullopt;
}

std::uint32_t TResources::PendingFaceEdge() const {
    return pending ? pending->Edge() : 0;
}

const std::array<int, kCubeFaceCount>& TResources::FaceDecodeOrder() const {
    return pending->DecodeOrder();
}

std::string TResources::DecodeFace(int face, std::uint8_t* rows, std::size_t pitch) {
    if (!pending || face < 0 || face >= kCubeFaceCount) {
        return {};
    }
    return ahead ? ahead->CopyInto(face, rows, pitch) : ImgToBmp(face, rows, pitch);
}

std::string TResources::ImgToBmp(int face, std::uint8_t* rows, std::size_t pitch) {
    return pending->DecodeFace(face, rows, pitch);
}

TResources::ReadFailure TResources::FaceFailure(const std::string& error, bool photo) {
    return {"TResorces.Create->ImgToBmp->block(try): ", error,
            photo ? IncorrectDataMessage + "\n" + kDamagedPhoto : IncorrectDataMessage};
}

void TResources::FaceDecodeFailed(const std::string& error, bool photo) {
    const ReadFailure f = FaceFailure(error, photo);
    Fatal(f.place, f.detail, f.userText);
}

void TResources::PendingFaceDecodeFailed(const std::string& error) const {
    FaceDecodeFailed(error, pending && pending->Sphere() != nullptr);
}

std::optional<std::string> TResources::AheadDecodeResult() const {
    return ahead ? ahead->Result() : std::string();
}

bool IsPanoramaFileName(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(kPanoramaExtensions.begin(), kPanoramaExtensions.end(), extension) !=
           kPanoramaExtensions.end();
}

void TResources::CheckPendingFaceEdge() const {
    if (pending && pending->StoredEdge() > faceLimit) {
        FaceDecodeFailed(PictureError(
            0, FaceEdgeError(pending->StoredEdge(), pending->StoredEdge(), faceLimit)));
    }
}

void TResources::FreeBitmaps() {
    ahead.reset(); // stops and waits for the thread before its pictures go
    if (pending) {
        damage = pending->Damage();
    }
    pending.reset();
    if (!sharper) {
        pendingBytes = {}; // the photo's own faces, still to come, read from these
    }
}

void TResources::DropFaces() {
    FreeBitmaps();
    sharper.reset();
    pendingBytes = {};
}

SharperFaces TResources::TakeSharperFaces() {
    if (!sharper || pending) {
        return {};
    }
    // The preview's faces are gone, so the bytes serve the photo's own faces alone.
    return {std::move(pendingBytes), std::move(sharper)};
}

std::string TResources::FirstFaceError() {
    if (ahead) {
        return ahead->FirstFaceError();
    }
    return pending ? pending->DecodePhotoPixels() : std::string();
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
            SaveFailed(saveFileName, SaveFailureReason(e));
        }
        return;
    }
    // A photo is read whole to be turned into faces; a container is copied from the file as it
    // comes, never read whole.
    PanoramaSource source = ReadPanoramaSource(openFileName, SourceRead::PhotoWhole);
    if (source.kind == PanoramaKind::Photo) {
        if (SameFile(openFileName, saveFileName)) {
            SaveFailed(saveFileName, "показанную фотографию нельзя заменить");
        }
        try {
            WritePhotoAsContainer(openFileName, std::move(source), saveFileName, faceLimit);
        } catch (const std::exception& e) {
            SaveFailed(saveFileName, SaveFailureReason(e));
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
        SaveFailed(saveFileName, "не удалось открыть " + openFileName + ": " +
                                     SystemErrorReason({in.OpenError(), std::generic_category()}));
    }
    try {
        platform::AtomicFile out(saveFileName);
        std::vector<std::uint8_t> chunk(1 << 20);
        for (;;) {
            std::size_t got = 0;
            if (const int error = in.ReadChunk(chunk, got); error != 0) {
                throw std::runtime_error("не удалось прочитать " + openFileName + ": " +
                                         SystemErrorReason({error, std::generic_category()}));
            }
            if (got == 0) {
                break;
            }
            out.Write(std::span<const std::uint8_t>(chunk.data(), got));
        }
        out.Commit();
    } catch (const std::exception& e) {
        SaveFailed(saveFileName, SaveFailureReason(e));
    }
}
