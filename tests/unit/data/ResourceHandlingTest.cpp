#include "data/ResourceHandlingUnit.h"

#include "errors/ErrorHandlingUnit.h"
#include "platform/ModuleResources.h"

#include "ForeignPictures.h"
#include "tests/support/FatalRows.h"
#include "tests/support/HostilePictures.h"
#include "tests/support/MessageBoxes.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testpics::Bytes;

namespace {

using testsupport::ReadBytes;
using testsupport::ReadFile;
using testsupport::WriteBytes;

Bytes Carried() {
    const auto r = platform::FindResource("PANOTYPE", "PANO");
    return r ? Bytes(r->begin(), r->end()) : Bytes{};
}

// Every case in a fresh working directory that an unprivileged user may write to as well.
class ScratchDir : public testsupport::ScratchDir {
  public:
    ScratchDir() { fs::permissions(path(), fs::perms::all); }
    // Leftovers of an interrupted or failed save would show up here.
    std::vector<std::string> HiddenFiles() const {
        std::vector<std::string> hidden = testsupport::Listing(path());
        std::erase_if(hidden, [](const std::string& name) { return !name.starts_with("."); });
        return hidden;
    }
};

// Permission checks do not bind root; the child that needs them runs as nobody.
void DropPrivileges() {
    if (::geteuid() == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            std::_Exit(98);
        }
    }
}

// A broken header must not make the reader allocate what the header claims: with 1 GiB of
// address space, an attempt ends in a different report than the one the row expects. Under
// AddressSanitizer, whose shadow memory alone is far larger, scripts/sanitize.sh sets
// max_allocation_size_mb=1024 instead, and an attempt ends the child with the sanitizer's report.
void LimitAddressSpace() {
#if defined(__SANITIZE_ADDRESS__)
    return;
#endif
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = rlim_t{1} << 30;
    ::setrlimit(RLIMIT_AS, &limit);
}

// The panorama already on screen, if any, when a failure is reported.
const TResources* shown = nullptr;

// Records the box text and how many faces are still held when it is shown.
void InstallBoxRecorder() {
    testsupport::RecordBoxes([](const std::string& text, BoxIcon) {
        return text + "|faces=" + std::to_string(shown && shown->FacesPending() ? 6 : 0);
    });
}

// Grey levels of the grey-scale pictures, one per container position.
constexpr std::array<std::uint8_t, 6> kPictureGrey{30, 70, 110, 150, 190, 230};

// Every pending face of a source decoded as the renderer does it: in the source's decode order,
// each straight into 32-bit rows. Indexed by cube face.
using Faces = std::vector<std::vector<std::uint8_t>>;
Faces DecodePending(TResources& r) {
    Faces faces(6);
    const std::uint32_t edge = r.PendingFaceEdge();
    for (const int face : r.FaceDecodeOrder()) {
        auto& texels = faces[static_cast<std::size_t>(face)];
        texels.resize(std::size_t{edge} * edge * 4);
        if (std::string e = r.DecodeFace(face, texels.data(), std::size_t{edge} * 4); !e.empty()) {
            TResources::FaceDecodeFailed(e);
        }
    }
    return faces;
}

// Which fixture picture each cube face shows, found by the colour (or grey level) at its centre;
// -1 for a face that is not a square of the given edge whose every texel is opaque.
std::vector<int> PicturesOnFaces(const Faces& faces, std::uint32_t edge = 16, bool grey = false) {
    std::vector<int> seen;
    for (const auto& face : faces) {
        bool opaque = face.size() == std::size_t{edge} * edge * 4;
        for (std::size_t i = 3; opaque && i < face.size(); i += 4) {
            opaque = face[i] == 255;
        }
        if (!opaque) {
            seen.push_back(-1);
            continue;
        }
        const std::uint8_t* px = face.data() + (std::size_t{edge} * (edge / 2) + edge / 2) * 4;
        int found = -1;
        for (int i = 0; i < 6; ++i) {
            const std::uint8_t level = kPictureGrey[static_cast<std::size_t>(i)];
            const testpics::Bgr c = grey ? testpics::Bgr{level, level, level}
                                         : testpics::kPictureColour[static_cast<std::size_t>(i)];
            if (std::abs(px[0] - c.b) < 12 && std::abs(px[1] - c.g) < 12 &&
                std::abs(px[2] - c.r) < 12) {
                found = i;
            }
        }
        seen.push_back(found);
    }
    return seen;
}

std::vector<Bytes> SixGreyJpegs() {
    std::vector<Bytes> pictures;
    for (std::uint8_t level : kPictureGrey) {
        pictures.push_back(testpics::FlatTurboJpeg(TJPF_GRAY, TJSAMP_GRAY, {level}, 95));
    }
    return pictures;
}

// CMYK as JPEG writers store it (inverted): ink values equal to red, green, blue under a black of
// 255 show that colour.
std::vector<Bytes> SixCmykJpegs() {
    std::vector<Bytes> pictures;
    for (const testpics::Bgr& c : testpics::kPictureColour) {
        pictures.push_back(
            testpics::FlatTurboJpeg(TJPF_CMYK, TJSAMP_444, {c.r, c.g, c.b, 255}, 95));
    }
    return pictures;
}

std::vector<Bytes> SixFlatJpegsOfEdge(std::uint32_t edge) {
    std::vector<Bytes> pictures;
    for (int i = 0; i < 6; ++i) {
        pictures.push_back(testpics::FlatJpeg(i, edge, edge));
    }
    return pictures;
}

// The third and fourth pictures change places; the rest keep their position.
const std::vector<int> kExpectedFaces{0, 1, 3, 2, 4, 5};

Bytes FlatPng(int picture) {
    const testpics::Bgr c = testpics::kPictureColour[static_cast<std::size_t>(picture)];
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(qRgb(c.r, c.g, c.b));
    return testpics::Saved(img, "PNG");
}

// A JPEG cut right after its scan header: it announces w x h and holds no pixel data at all.
Bytes JpegHeaderOnly(std::uint16_t w, std::uint16_t h) {
    Bytes j = testpics::FlatJpeg(0);
    std::size_t i = 2;
    while (j[i + 1] != 0xDA) {
        if (j[i + 1] == 0xC0) {
            j[i + 5] = static_cast<std::uint8_t>(h >> 8);
            j[i + 6] = static_cast<std::uint8_t>(h);
            j[i + 7] = static_cast<std::uint8_t>(w >> 8);
            j[i + 8] = static_cast<std::uint8_t>(w);
        }
        i += 2 + (std::size_t{j[i + 2]} << 8 | j[i + 3]);
    }
    j.resize(i + 2 + (std::size_t{j[i + 2]} << 8 | j[i + 3]));
    return j;
}

std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// A real 16 x 16 PNG whose header is changed to announce w x h; its data stays that of 16 x 16.
Bytes PngHeaderClaiming(std::uint32_t w, std::uint32_t h) {
    Bytes b = FlatPng(0);
    // Signature (8), IHDR length (4) and type (4), then width and height big-endian.
    for (int k = 0; k < 4; ++k) {
        b[16 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(w >> (24 - 8 * k));
        b[20 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(h >> (24 - 8 * k));
    }
    const std::uint32_t crc = Crc32(b.data() + 12, 4 + 13);
    for (int k = 0; k < 4; ++k) {
        b[29 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
    }
    return b;
}

// A real PNG whose image data chunk fails its checksum.
Bytes PngWithBadCrc(int picture) {
    Bytes b = FlatPng(picture);
    std::size_t i = 8; // after the signature: length, type, data, CRC per chunk
    while (i + 8 <= b.size()) {
        const std::size_t length = std::size_t{b[i]} << 24 | std::size_t{b[i + 1]} << 16 |
                                   std::size_t{b[i + 2]} << 8 | b[i + 3];
        if (std::string(b.begin() + static_cast<std::ptrdiff_t>(i + 4),
                        b.begin() + static_cast<std::ptrdiff_t>(i + 8)) == "IDAT") {
            b[i + 8 + length] ^= 0xFF;
            return b;
        }
        i += 12 + length;
    }
    ADD_FAILURE() << "no IDAT chunk";
    return b;
}

// A JPEG of 64 x 64 with detail, so that its scan is long enough to be cut in the middle.
Bytes DetailedJpeg(int picture) {
    Bitmap bmp =
        testpics::Flat(testpics::kPictureColour[static_cast<std::size_t>(picture)], 64, 64);
    for (std::uint32_t y = 0; y < 64; y += 2) {
        for (std::uint32_t x = 0; x < 64; x += 3) {
            bmp.Row(y)[3 * x] = static_cast<std::uint8_t>(x * 4);
        }
    }
    return EncodeJpeg(bmp, 95);
}

// Each cut a quarter before its end, well inside the entropy-coded data.
std::vector<Bytes> SixDetailedJpegsCutInTheirScans() {
    std::vector<Bytes> pictures;
    for (int i = 0; i < 6; ++i) {
        Bytes j = DetailedJpeg(i);
        const std::size_t cut = j.size() - j.size() / 4;
        std::size_t scan = 2; // walk the segments to the scan header
        while (scan + 4 < j.size() && j[scan + 1] != 0xDA) {
            scan += 2 + (std::size_t{j[scan + 2]} << 8 | j[scan + 3]);
        }
        EXPECT_GT(cut, scan + 2 + (std::size_t{j[scan + 2]} << 8 | j[scan + 3]) + 64);
        j.resize(cut);
        pictures.push_back(std::move(j));
    }
    return pictures;
}

// An Apple icon file as Qt writes it, its table of contents changed to claim 1.6 GB for the
// first entry: Qt's reader for the format asks for 2 GiB before reading a byte (found by
// fuzz_container).
Bytes IcnsClaimingGigabytes() {
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(qRgb(1, 2, 3));
    Bytes b = testpics::Saved(img, "ICNS");
    // "icns", length, "TOC ", length, then the first entry's type and length.
    EXPECT_GE(b.size(), 24u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "TOC ");
    const Bytes claim = {0x63, 0x34, 0x73, 0x00};
    std::copy(claim.begin(), claim.end(), b.begin() + 20);
    return b;
}

std::vector<Bytes> SixWith(int position, Bytes picture) {
    std::vector<Bytes> pictures = testpics::SixFlatJpegs();
    pictures[static_cast<std::size_t>(position)] = std::move(picture);
    return pictures;
}

enum class Content { Colours, Greys, Unchecked };

struct LoadRow {
    const char* name = "";
    std::optional<Bytes> file = {}; // written as pano.vrlpano; nullopt: no such file
    std::string log = {};           // empty: the container loads; else the log line
    bool logIsPrefix = false;       // the decoder's own words follow
    std::string box = IncorrectDataMessage;
    std::function<void()> setup = {}; // extra preparation in the working directory
    bool overShownPanorama = false;   // read over a panorama already shown
    std::uint32_t maxEdge = kLargestFaceEdge;
    bool unprivileged = false;
    std::uint32_t edge = 16;            // of the faces of a container that loads
    Content content = Content::Colours; // what those faces show
};

} // namespace

TEST(ReadDataFromFile, ContainersLoadOrEndTheProgramWithTheirReport) {
    using testpics::Container;
    const auto six = testpics::SixFlatJpegs();
    const Bytes good = Container(six);
    Bytes trailing = good;
    trailing.insert(trailing.end(), 1000, 0xAB);
    Bytes lastCut = good;
    lastCut.resize(good.size() - 10);
    std::vector<Bytes> pngs;
    for (int i = 0; i < 6; ++i) {
        pngs.push_back(FlatPng(i));
    }
    const std::string header = "TResorces.Create->FillPanoData->block(try): ";
    const std::string image = "TResorces.Create->FillPanoData->block(try try): ";
    const std::string picture = "TResorces.Create->ImgToBmp->block(try): ";
    const std::int32_t last = static_cast<std::int32_t>(six[5].size());

    const std::vector<LoadRow> rows = {
        {"good container", good, ""},
        {"bytes after the last image are ignored", trailing, ""},
        {"PNG faces", Container(pngs), ""},
        {"count -1", Container(six, -1), header + "image count -1, expected 6"},
        {"count 0", Container(six, 0), header + "image count 0, expected 6"},
        {"count 5", Container(six, 5), header + "image count 5, expected 6"},
        {"count 7", Container(six, 7), header + "image count 7, expected 6"},
        {"two bytes", Bytes{6, 0}, header + "header cut short: 2 of 4 bytes"},
        {"size table cut short", Bytes(good.begin(), good.begin() + 17),
         header + "header cut short: 17 of 28 bytes"},
        {"size 0", Container(six, {}, {10, 10, 0, 10, 10, 10}), image + "image 2: size 0"},
        {"negative size", Container(six, {}, {10, INT32_MIN, 10, 10, 10, 10}),
         image + "image 1: size -2147483648"},
        {"size far beyond the data", Container(six, {}, {INT32_MAX, 1, 1, 1, 1, 1}),
         image + "image 0: 2147483647 bytes announced, " + std::to_string(good.size() - 28) +
             " left in the container"},
        {"last image cut short", lastCut,
         image + "image 5: " + std::to_string(last) + " bytes announced, " +
             std::to_string(last - 10) + " left in the container"},
        {"picture that no reader knows", Container(SixWith(3, Bytes(100, 0x42))),
         picture + "picture 3: cannot be decoded (unknown picture format)"},
        {"picture not square", Container(SixWith(3, testpics::FlatJpeg(3, 16, 8))),
         picture + "picture 3: not square (16 x 8)"},
        {"picture of another size", Container(SixWith(4, testpics::FlatJpeg(4, 32, 32))),
         picture + "picture 4: 32 x 32 differs from picture 0 (16 x 16)"},
        {"picture of height 0", Container(SixWith(2, JpegHeaderOnly(16, 0))),
         picture + "picture 2: ", true},
        {"JPEG header beyond any decoder, no data",
         Container(SixWith(0, JpegHeaderOnly(65535, 65535))),
         picture + "picture 0: cannot be decoded (", true},
        {"JPEG header above 16384, no data", Container(SixWith(0, JpegHeaderOnly(20000, 20000))),
         picture + "picture 0: 20000 x 20000 is larger than the largest face edge 16384"},
        {"PNG header above 16384", Container(SixWith(1, PngHeaderClaiming(20000, 20000))),
         picture + "picture 1: 20000 x 20000 is larger than the largest face edge 16384"},
        {"TIFF header above 16384", Container(SixWith(2, hostile::DeclaredTiff(60000, 30000))),
         picture + "picture 2: 60000 x 30000 is larger than the largest face edge 16384"},
        {"faces above what the graphics layer takes", good,
         picture + "picture 0: 16 x 16 is larger than the largest face edge 8", false,
         IncorrectDataMessage, nullptr, false, 8},
        {"bad picture read over a shown panorama keeps it until the report",
         Container(SixWith(5, Bytes(10, 0))),
         picture + "picture 5: cannot be decoded (unknown picture format)", false,
         IncorrectDataMessage, nullptr, true},
        {"empty file", Bytes{}, header + "header cut short: 0 of 4 bytes"},
        {"4-byte file", Bytes{6, 0, 0, 0}, header + "header cut short: 4 of 28 bytes"},
        {"sizes summing past 4 GB",
         Container(six, {},
                   {static_cast<std::int32_t>(six[0].size()), static_cast<std::int32_t>(six[1].size()),
                    static_cast<std::int32_t>(six[2].size()), static_cast<std::int32_t>(six[3].size()),
                    INT32_MAX, INT32_MAX}),
         image + "image 4: 2147483647 bytes announced, " +
             std::to_string(six[4].size() + six[5].size()) + " left in the container"},
        {"JPEG cut inside its header",
         Container(SixWith(2, Bytes(six[2].begin(), six[2].begin() + 100))),
         picture + "picture 2: empty picture (0 x 0)"},
        {"a format the viewer does not take (ICNS, claiming gigabytes)",
         Container(SixWith(1, IcnsClaimingGigabytes())),
         picture + "picture 1: cannot be decoded (unknown picture format)"},
        {"PNG with a bad checksum", Container(SixWith(1, PngWithBadCrc(1))),
         picture + "picture 1: cannot be decoded (", true},
        {"faces of 1 x 1", Container(SixFlatJpegsOfEdge(1)), "", false, IncorrectDataMessage,
         nullptr, false, kLargestFaceEdge, false, 1},
        {"faces of 1920 x 1920", Container(SixFlatJpegsOfEdge(1920)), "", false,
         IncorrectDataMessage, nullptr, false, kLargestFaceEdge, false, 1920},
        {"faces of 1921 x 1921", Container(SixFlatJpegsOfEdge(1921)), "", false,
         IncorrectDataMessage, nullptr, false, kLargestFaceEdge, false, 1921},
        {"grey-scale JPEGs become grey colour faces", Container(SixGreyJpegs()), "", false,
         IncorrectDataMessage, nullptr, false, kLargestFaceEdge, false, 16, Content::Greys},
        {"CMYK JPEGs become colour faces", Container(SixCmykJpegs()), ""},
        {"JPEGs cut inside their scans show what is there, as other viewers do",
         Container(SixDetailedJpegsCutInTheirScans()), "", false, IncorrectDataMessage, nullptr,
         false, kLargestFaceEdge, false, 64, Content::Unchecked},
        {"no such file", std::nullopt, "ReadDataDromFile-> pano.vrlpano not FileExists", false,
         "DATA_MESS"},
        {"symbolic link loop", std::nullopt, "ReadDataDromFile-> pano.vrlpano not FileExists",
         false, "DATA_MESS",
         [] {
             fs::create_symlink("loop.vrlpano", "pano.vrlpano");
             fs::create_symlink("pano.vrlpano", "loop.vrlpano");
         }},
        {"a directory", std::nullopt, "ReadDataDromFile-> pano.vrlpano not FileExists", false,
         "DATA_MESS", [] { fs::create_directory("pano.vrlpano"); }},
        // Never opened: no writer is waited for, no endless bytes are read.
        {"a FIFO", std::nullopt, "ReadDataDromFile-> pano.vrlpano not FileExists", false,
         "DATA_MESS", [] { ASSERT_EQ(mkfifo("pano.vrlpano", 0600), 0); }},
        {"a device", std::nullopt, "ReadDataDromFile-> pano.vrlpano not FileExists", false,
         "DATA_MESS", [] { fs::create_symlink("/dev/zero", "pano.vrlpano"); }},
        {"a file that cannot be opened", good,
         "ReadDataDromFile-> pano.vrlpano cannot be opened: Permission denied", false, "DATA_MESS",
         [] { fs::permissions("pano.vrlpano", fs::perms::none); }, false, kLargestFaceEdge, true},
    };
    for (const LoadRow& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        if (row.file) {
            WriteBytes("pano.vrlpano", *row.file);
        }
        if (row.setup) {
            row.setup();
        }
        if (row.log.empty()) {
            // Decoded on demand or ahead: the very same pixels.
            Faces onDemand;
            for (const Decoding decoding : {Decoding::OnDemand, Decoding::Ahead}) {
                SCOPED_TRACE(decoding == Decoding::Ahead ? "ahead" : "on demand");
                bool ready = false;
                TResources r("pano.vrlpano", "", "", ready, decoding);
                ASSERT_TRUE(ready);
                ASSERT_EQ(r.PendingFaceEdge(), row.edge);
                const Faces faces = DecodePending(r);
                if (row.content != Content::Unchecked) {
                    EXPECT_EQ(PicturesOnFaces(faces, row.edge, row.content == Content::Greys),
                              kExpectedFaces);
                }
                if (decoding == Decoding::OnDemand) {
                    onDemand = faces;
                } else {
                    EXPECT_TRUE(faces == onDemand);
                }
                r.FreeBitmaps();
                EXPECT_FALSE(r.FacesPending());
            }
            EXPECT_FALSE(fs::exists(kErrorLogName));
            continue;
        }
        WriteBytes("shown.vrlpano", good);
        // Either way of decoding ends with the same report.
        for (const Decoding decoding : {Decoding::OnDemand, Decoding::Ahead}) {
            SCOPED_TRACE(decoding == Decoding::Ahead ? "ahead" : "on demand");
            fs::remove(kErrorLogName);
            EXPECT_EXIT(
                {
                    InstallBoxRecorder();
                    LimitAddressSpace();
                    bool ready = false;
                    std::optional<TResources> old;
                    if (row.overShownPanorama) {
                        old.emplace("shown.vrlpano", "", "", ready, decoding, row.maxEdge);
                        shown = &*old;
                    }
                    if (row.unprivileged) {
                        DropPrivileges();
                    }
                    if (old) {
                        old->ReadDataFromFile("pano.vrlpano");
                        DecodePending(*old);
                    } else {
                        TResources r("pano.vrlpano", "", "", ready, decoding, row.maxEdge);
                        DecodePending(r);
                    }
                    std::exit(0);
                },
                ::testing::ExitedWithCode(kExitFatal), "");
            const std::string log = ReadFile(kErrorLogName).value_or("(no log)");
            if (row.logIsPrefix) {
                EXPECT_TRUE(log.starts_with(row.log) && log.ends_with(")\r\n")) << log;
            } else {
                EXPECT_EQ(log, row.log + "\r\n");
            }
            EXPECT_EQ(testsupport::RecordedBox(),
                      row.box + "|faces=" + (row.overShownPanorama ? "6" : "0"));
        }
    }
}

// A file of another kind named on the command line, a picture no photo comes in or text, gets
// the box of incorrect data alone, as a damaged container does; the log line and standard error
// say what the file is.
TEST(ReadDataFromFile, AFileOfAnotherKindIsIncorrectDataNamedInTheLog) {
    const std::string header = "TResorces.Create->FillPanoData->block(try): ";
    const std::string neither =
        ", neither a container nor a photo this program reads (photos are JPEG, PNG, TIFF or WebP)";
    const auto row = [&](const std::string& kind, Bytes file) {
        return testsupport::FatalRow{kind,
                                     [] { TResources source("sphere.exr"); },
                                     kExitFatal,
                                     header + kind + neither,
                                     std::nullopt,
                                     IncorrectDataMessage,
                                     [file] { WriteBytes("sphere.exr", file); },
                                     kind + neither.substr(0, neither.find(" (photos"))};
    };
    Bytes exr(64, 0);
    std::copy_n("\x76\x2F\x31\x01", 4, exr.begin());
    const std::string text = "no picture in here\n";
    testsupport::RunFatalRows(
        {row("an OpenEXR picture", exr), row("a text file", Bytes(text.begin(), text.end()))});
}

// The renderer reads ahead before the graphics layer tells its largest face; a limit lowered
// afterwards refuses the faces with the report a read under that limit gives.
TEST(TResources, FacesReadAheadAreRefusedByALimitLoweredAfterwards) {
    ScratchDir dir;
    WriteBytes("pano.vrlpano", testpics::Container(testpics::SixFlatJpegs()));
    EXPECT_EXIT(
        {
            InstallBoxRecorder();
            bool ready = false;
            TResources r("pano.vrlpano", "", "", ready, Decoding::Ahead);
            r.CheckPendingFaceEdge(); // 16 fits the default limit
            r.SetFaceLimit(8);
            r.CheckPendingFaceEdge();
            std::exit(0);
        },
        ::testing::ExitedWithCode(kExitFatal), "");
    EXPECT_EQ(ReadFile(kErrorLogName).value_or("(no log)"),
              "TResorces.Create->ImgToBmp->block(try): picture 0: 16 x 16 is larger than the "
              "largest face edge 8\r\n");
    EXPECT_EQ(testsupport::RecordedBox(), std::string(IncorrectDataMessage) + "|faces=0");
}

TEST(TResources, CarriedContainerIsFoundByExactTypeAndName) {
    bool ready = false;
    TResources carried("", "PANO", "PANOTYPE", ready);
    EXPECT_TRUE(ready);
    EXPECT_EQ(PicturesOnFaces(DecodePending(carried)), kExpectedFaces);

    ScratchDir dir;
    TResources none("", "pano", "PANOTYPE", ready);
    EXPECT_FALSE(ready);
    EXPECT_FALSE(none.FacesPending());
    EXPECT_FALSE(fs::exists(kErrorLogName));

    EXPECT_TRUE(none.ExistResource("PANO2", "PANOTYPE"));
    EXPECT_TRUE(none.ExistResource("PANO", "OTHERTYPE"));
    EXPECT_FALSE(none.ExistResource("PANO2", "OTHERTYPE"));
    EXPECT_FALSE(none.ExistResource("PAN", "PANOTYPE"));
    EXPECT_FALSE(none.ExistResource("PANO", "panotype"));
    EXPECT_THROW(none.ExtractResource("pano", "PANOTYPE"), std::runtime_error);
    none.ExtractResource("PANO2", "PANOTYPE");
    EXPECT_EQ(PicturesOnFaces(DecodePending(none)), kExpectedFaces);
}

TEST(SaveData, WritesAByteForByteCopyOverTheTarget) {
    const Bytes carried = Carried();
    ASSERT_FALSE(carried.empty());
    Bytes fromFile = testpics::Container(testpics::SixFlatJpegs());
    fromFile.insert(fromFile.end(), {1, 2, 3}); // trailing bytes travel with the copy
    struct Row {
        const char* name;
        std::string source; // empty: the carried container
        std::string target;
        std::function<void()> setup;
        std::string written; // the file that must hold the copy afterwards
    };
    const std::vector<Row> rows = {
        {"from the carried container", "", "out.vrlpano", nullptr, "out.vrlpano"},
        {"from a file", "src.vrlpano", "out.vrlpano", nullptr, "out.vrlpano"},
        {"over a longer existing file", "src.vrlpano", "out.vrlpano",
         [] { WriteBytes("out.vrlpano", Bytes(100000, 7)); }, "out.vrlpano"},
        {"carried, over an existing file", "", "out.vrlpano",
         [] { WriteBytes("out.vrlpano", Bytes(100000, 7)); }, "out.vrlpano"},
        {"through a link to another file", "src.vrlpano", "link.vrlpano",
         [] {
             WriteBytes("real.vrlpano", Bytes(5, 7));
             fs::create_symlink("real.vrlpano", "link.vrlpano");
         },
         "real.vrlpano"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        WriteBytes("src.vrlpano", fromFile);
        if (row.setup) {
            row.setup();
        }
        bool ready = false;
        TResources r("", "PANO", "PANOTYPE", ready);
        r.SaveData(row.source, row.target);
        EXPECT_EQ(ReadBytes(row.written), row.source.empty() ? carried : fromFile);
        EXPECT_EQ(ReadBytes("src.vrlpano"), fromFile);
        EXPECT_TRUE(dir.HiddenFiles().empty());
    }
}

TEST(SaveData, SavingOntoTheFileShownLeavesItIntact) {
    const Bytes shownBytes = testpics::Container(testpics::SixFlatJpegs());
    const std::vector<std::pair<const char*, std::function<std::string()>>> rows = {
        {"same name", [] { return std::string("shown.vrlpano"); }},
        {"another spelling",
         [] {
             fs::create_directory("sub");
             return std::string("sub/../shown.vrlpano");
         }},
        {"absolute path", [] { return fs::absolute("shown.vrlpano").string(); }},
        {"hard link",
         [] {
             fs::create_hard_link("shown.vrlpano", "hard.vrlpano");
             return std::string("hard.vrlpano");
         }},
        {"symbolic link",
         [] {
             fs::create_symlink("shown.vrlpano", "soft.vrlpano");
             return std::string("soft.vrlpano");
         }},
    };
    for (const auto& [name, makeTarget] : rows) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        WriteBytes("shown.vrlpano", shownBytes);
        TResources r("shown.vrlpano");
        const std::string target = makeTarget();
        r.SaveData("shown.vrlpano", target);
        EXPECT_EQ(ReadBytes("shown.vrlpano"), shownBytes);
        EXPECT_EQ(ReadBytes(target), shownBytes);
        EXPECT_TRUE(dir.HiddenFiles().empty());
    }
}

TEST(SaveData, AFailedWriteThrowsNamingTheFileAndKeepsTheTarget) {
    const Bytes before(50, 9);
    for (const std::string source : {"src.vrlpano", ""}) {
        SCOPED_TRACE(source.empty() ? "carried" : "file");
        ScratchDir dir;
        WriteBytes("src.vrlpano", testpics::Container(testpics::SixFlatJpegs()));
        WriteBytes("out.vrlpano", before);
        bool ready = false;
        TResources r("", "PANO", "PANOTYPE", ready);
        // A file-size limit makes the write itself fail half way, as a full disk would.
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 1000;
        auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &small);
        std::string message;
        try {
            r.SaveData(source, "out.vrlpano");
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldSignal);
        EXPECT_NE(message.find("out.vrlpano"), std::string::npos) << message;
        EXPECT_EQ(ReadBytes("out.vrlpano"), before);
        EXPECT_TRUE(dir.HiddenFiles().empty());
    }
}

TEST(SaveData, AnUnreadableSourceThrows) {
    ScratchDir dir;
    WriteBytes("src.vrlpano", testpics::Container(testpics::SixFlatJpegs()));
    fs::permissions("src.vrlpano", fs::perms::none);
    EXPECT_EXIT(
        {
            bool ready = false;
            TResources r("", "none", "none", ready);
            DropPrivileges();
            try {
                r.SaveData("src.vrlpano", "out.vrlpano");
            } catch (const std::runtime_error& e) {
                std::exit(std::string(e.what()).find("out.vrlpano") != std::string::npos ? 7 : 8);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_FALSE(fs::exists("out.vrlpano"));
}

// The shown file deleted since it was read: the save fails naming it, and no target is made or
// touched. With nothing carried, an empty name has nothing to copy and is no failure.
TEST(SaveData, AGoneSourceThrowsNamingItAndLeavesTheTarget) {
    const std::vector<std::pair<const char*, std::optional<Bytes>>> rows = {
        {"new target", std::nullopt},
        {"existing target", Bytes(3, 1)},
    };
    for (const auto& [name, target] : rows) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        WriteBytes("src.vrlpano", testpics::Container(testpics::SixFlatJpegs()));
        TResources r("src.vrlpano");
        fs::remove("src.vrlpano");
        if (target) {
            WriteBytes("out.vrlpano", *target);
        }
        std::string message;
        try {
            r.SaveData("src.vrlpano", "out.vrlpano");
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_NE(message.find("src.vrlpano"), std::string::npos) << message;
        EXPECT_EQ(ReadBytes("out.vrlpano"), target);
        EXPECT_TRUE(dir.HiddenFiles().empty());
    }
    ScratchDir dir;
    bool ready = true;
    TResources none("", "none", "none", ready);
    EXPECT_NO_THROW(none.SaveData("", "new.vrlpano"));
    EXPECT_FALSE(fs::exists("new.vrlpano"));
    EXPECT_FALSE(fs::exists(kErrorLogName));
}
