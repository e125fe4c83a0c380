// A 360-degree photo opened in the window, chosen in "Открыть..." or dropped onto the window: it
// shows from the view it asks for, and Home returns there.
#include "app/MainFormUnit.h"
#include "camera/Horizon.h"
#include "camera/View.h"
#include "data/ImageEncoder.h"
#include "errors/ErrorHandlingUnit.h"
#include "tests/support/MenuItems.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/PhotoFixtures.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace testsupport;

using Fields = std::vector<std::pair<std::string, std::string>>;

// A 2:1 photo's GPano fields that ask for it to be seen 60 degrees right of its centre (compass
// 100 against a pose of 40), 15 degrees up, 70 degrees wide.
const Fields kOwnView = {{"ProjectionType", "equirectangular"},
                         {"InitialViewHeadingDegrees", "100"},
                         {"PoseHeadingDegrees", "40"},
                         {"InitialViewPitchDegrees", "15"},
                         {"InitialHorizontalFOVDegrees", "70"}};

// A 2:1 photo, 256 x 128, with GPano fields (none: a plain picture).
void WritePhoto(const fs::path& file, const Fields& gpano = kOwnView) {
    const Bytes pixels = EncodeJpeg(EquirectPicture(DirectionColours, 256, 128, 256, 128), 90);
    ASSERT_TRUE(WriteBytes(file, gpano.empty() ? pixels : WithMetadata(pixels, {gpano, {}, 0})));
}

QAction* OpenAction(const TMainForm& form) {
    return MenuItem(form, QStringLiteral("Открыть..."));
}

void ExpectThePhotosView(const TMainForm& form) {
    EXPECT_EQ(form.panoramaName(), "photo");
    EXPECT_FLOAT_EQ(form.camera().heading, -60);
    EXPECT_FLOAT_EQ(form.camera().tilt, -15);
    const QSize size = form.clientSize();
    EXPECT_EQ(form.zoomStep(),
              view::NearestZoomStep(70, static_cast<double>(size.width()) / size.height()));
    EXPECT_NE(form.zoomStep(), view::kStartZoom);
}

// The arrows held for `ticks` ticks of the window's timer.
void Hold(TMainForm& form, int key, int ticks) {
    form.FormKeyDown(key);
    for (int tick = 0; tick < ticks; ++tick) {
        form.SystemTimerTimer();
    }
    form.FormKeyUp(key);
}

// "Записать вид в фото" chosen and its box answered with `button`; the box's text.
std::string WriteViewAnswering(TMainForm& form, QMessageBox::StandardButton button) {
    std::string asked;
    WhileModal([&] { MenuItem(form, QStringLiteral("Записать вид в фото"))->trigger(); },
               [&](QWidget& modal) {
                   if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
                       asked = box->text().toStdString();
                       box->button(button)->click();
                   }
               });
    return asked;
}

} // namespace

// The dialog's entries: containers and photos together first, then the container entry, then
// photos alone; a photo opens through the photos' entry.
TEST(PhotoWindow, OpenedThroughTheMenuWithTheEntryShowingBothFirst) {
    ScratchDir dir;
    WritePhoto("photo.jpg");
    TMainForm form(std::nullopt);
    QAction* open = OpenAction(form);
    ASSERT_NE(open, nullptr);
    QStringList filters;
    WhileModal([&] { open->trigger(); },
               [&](QWidget& modal) {
                   auto* dialog = qobject_cast<QFileDialog*>(&modal);
                   ASSERT_NE(dialog, nullptr);
                   filters = dialog->nameFilters();
                   dialog->selectNameFilter(filters.value(2));
                   modal.findChild<QLineEdit*>()->setText(
                       QString::fromStdString((dir.path() / "photo.jpg").string()));
                   Close(modal, "accept");
               });
    const QString photos = QStringLiteral(
        "*.jpg *.JPG *.jpeg *.JPEG *.png *.PNG *.tif *.TIF *.tiff *.TIFF *.webp *.WEBP");
    EXPECT_EQ(filters,
              QStringList({QStringLiteral("Панорамы и фотографии 360° (*.vrlpano %1)").arg(photos),
                           QStringLiteral("Varnelle panorama (*.vrlpano)"),
                           QStringLiteral("Фотографии 360° (%1)").arg(photos)}));
    ExpectThePhotosView(form);
}

// The dialog starts beside the file shown, not in the working folder, and on the entry that shows
// containers and photos alike, whatever is shown: the files beside a photo may be containers.
TEST(PhotoWindow, TheOpenDialogStartsBesideTheShownFileShowingBothKinds) {
    ScratchDir dir;
    fs::create_directories("tour");
    fs::copy_file(VRLPANO_TEST_CONTAINER, "tour/shown.vrlpano");
    fs::create_directories("photos");
    WritePhoto("photos/photo.jpg");
    struct Row {
        const char* shown; // in the working folder; empty: none
        const char* folder;
    };
    const Row rows[] = {
        {"", nullptr},
        {"tour/shown.vrlpano", "tour"},
        {"photos/photo.jpg", "photos"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        TMainForm form(*row.shown ? std::optional((dir.path() / row.shown).string())
                                  : std::nullopt);
        QString folder, selected;
        QStringList filters;
        WhileModal([&] { OpenAction(form)->trigger(); },
                   [&](QWidget& modal) {
                       auto* dialog = qobject_cast<QFileDialog*>(&modal);
                       ASSERT_NE(dialog, nullptr);
                       folder = dialog->directory().absolutePath();
                       selected = dialog->selectedNameFilter();
                       filters = dialog->nameFilters();
                       Close(modal, "reject");
                   });
        if (row.folder) {
            EXPECT_EQ(folder.toStdString(), (dir.path() / row.folder).string());
        }
        ASSERT_EQ(filters.size(), 3);
        EXPECT_TRUE(selected.startsWith(QStringLiteral("Панорамы и фотографии 360° (*.vrlpano ")))
            << selected.toStdString();
        EXPECT_EQ(selected, filters.first());
    }
}

TEST(PhotoWindow, DroppedOntoTheWindowAndHomeReturnsToItsView) {
    ScratchDir dir;
    WritePhoto("photo.jpg");
    TMainForm form(std::nullopt);
    QMimeData mime;
    mime.setUrls(
        {QUrl::fromLocalFile(QString::fromStdString((dir.path() / "photo.jpg").string()))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    ExpectThePhotosView(form);

    form.FormKeyDown(Qt::Key_Plus);
    form.FormKeyDown(Qt::Key_Home);
    ExpectThePhotosView(form);
}

// "Выровнять горизонт": only for a photo; while it is on, the arrows (as a drag) level the
// horizon and leave the view; off, the correction stays; a panorama shown anew starts without
// one, and Home keeps it.
TEST(PhotoWindow, LevellingTurnsThePhotosHorizonUntilAnotherPanoramaIsShown) {
    ScratchDir dir;
    WritePhoto("photo.jpg");
    WritePhoto("other.jpg");
    TMainForm form(std::nullopt);
    QAction* level = MenuItem(form, QStringLiteral("Выровнять горизонт"));
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(level->isCheckable());
    EXPECT_FALSE(level->isEnabled()); // no photo shown
    const auto hold = [&](int key, int ticks) {
        form.FormKeyDown(key);
        for (int tick = 0; tick < ticks; ++tick) {
            form.SystemTimerTimer();
        }
        form.FormKeyUp(key);
    };

    form.OpenPanorama((dir.path() / "photo.jpg").string());
    ASSERT_TRUE(level->isEnabled());
    level->trigger();
    EXPECT_TRUE(form.isLevelling());
    EXPECT_TRUE(level->isChecked());
    hold(Qt::Key_Right, 3); // a drag of 6 pixels right: the photo turned 3 degrees clockwise
    hold(Qt::Key_Up, 4);    // 8 pixels up: raised 4 degrees
    EXPECT_EQ(form.horizon(), (view::HorizonPose{4, 3}));
    ExpectThePhotosView(form);
    hold(Qt::Key_Down, 100); // held at the bound
    EXPECT_EQ(form.horizon().pitch, -view::kLargestPosePitch);

    form.FormKeyDown(Qt::Key_Home);
    EXPECT_EQ(form.horizon(), (view::HorizonPose{-90, 3}));
    level->trigger();
    EXPECT_FALSE(form.isLevelling());
    hold(Qt::Key_Left, 2);
    EXPECT_EQ(form.horizon(), (view::HorizonPose{-90, 3}));
    EXPECT_FLOAT_EQ(form.camera().heading, 360 - 60 + 2); // turned, brought into (0, 360]

    level->trigger();
    form.OpenPanorama((dir.path() / "other.jpg").string());
    EXPECT_EQ(form.horizon(), view::HorizonPose{});
    EXPECT_FALSE(form.isLevelling());
    EXPECT_FALSE(level->isChecked());
    EXPECT_TRUE(level->isEnabled());
    form.OpenPanorama(VRLPANO_TEST_CONTAINER);
    EXPECT_FALSE(level->isEnabled());
}

TEST(PhotoWindow, TheViewAndTheHorizonAreWrittenIntoThePhotoOnceTheUserAgrees) {
    ScratchDir dir;
    WritePhoto("photo.jpg");
    const std::optional<Bytes> original = ReadBytes("photo.jpg");
    ASSERT_TRUE(original);
    TMainForm form(std::nullopt);
    QAction* write = MenuItem(form, QStringLiteral("Записать вид в фото"));
    ASSERT_NE(write, nullptr);
    EXPECT_FALSE(write->isEnabled()); // no photo shown
    form.OpenPanorama(VRLPANO_TEST_CONTAINER);
    EXPECT_FALSE(write->isEnabled());
    const std::string file = (dir.path() / "photo.jpg").string();
    form.OpenPanorama(file);
    ASSERT_TRUE(write->isEnabled());

    // Level the horizon by 4 degrees of pitch and 3 of roll, and turn the view.
    MenuItem(form, QStringLiteral("Выровнять горизонт"))->trigger();
    Hold(form, Qt::Key_Right, 3);
    Hold(form, Qt::Key_Up, 4);
    MenuItem(form, QStringLiteral("Выровнять горизонт"))->trigger();
    Hold(form, Qt::Key_Left, 5);
    ASSERT_EQ(form.horizon(), (view::HorizonPose{4, 3}));
    const float heading = form.camera().heading, tilt = form.camera().tilt;

    const std::string asked = WriteViewAnswering(form, QMessageBox::No);
    EXPECT_NE(asked.find(file), std::string::npos);
    EXPECT_NE(asked.find("Само изображение не изменится"), std::string::npos);
    EXPECT_EQ(ReadBytes("photo.jpg"), original); // nothing written
    EXPECT_EQ(form.horizon(), (view::HorizonPose{4, 3}));

    WriteViewAnswering(form, QMessageBox::Yes);
    const std::map<std::string, std::string> tags = MetadataTags("photo.jpg");
    EXPECT_EQ(std::stod(tags.at("Xmp.GPano.PosePitchDegrees")), 4);
    EXPECT_EQ(std::stod(tags.at("Xmp.GPano.PoseRollDegrees")), 3);
    // Shown anew from what was written: the same view, the horizon now the photo's own.
    EXPECT_EQ(form.horizon(), view::HorizonPose{});
    EXPECT_NEAR(std::remainder(form.camera().heading - heading, 360.0), 0, 1e-3);
    EXPECT_NEAR(form.camera().tilt, tilt, 1e-3);
}

// A photo with a second hard link is not written: replacing it would leave the other name the
// old photo. The failure box says why, as other failed saves do, and both names keep the photo.
// A shown photo that has since become a directory or a FIFO is worded as one that is gone.
TEST(PhotoWindow, APhotoThatCannotBeWrittenIsLeftAndTheBoxSaysWhy) {
    const std::string gone = "нет такого файла или папки";
    const struct {
        const char* name;
        void (*change)(); // done to photo.jpg once it is shown
        std::string reason;
    } rows[] = {
        {"a second hard link", [] { ASSERT_EQ(::link("photo.jpg", "also.jpg"), 0); },
         "у файла есть другие жёсткие ссылки, и он оставлен как был"},
        {"now a directory",
         [] {
             fs::remove("photo.jpg");
             fs::create_directory("photo.jpg");
         },
         gone},
        {"now a FIFO",
         [] {
             fs::remove("photo.jpg");
             ASSERT_EQ(::mkfifo("photo.jpg", 0600), 0);
         },
         gone},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        WritePhoto("photo.jpg");
        const std::optional<Bytes> original = ReadBytes("photo.jpg");
        TMainForm form(std::nullopt);
        const std::string file = (dir.path() / "photo.jpg").string();
        form.OpenPanorama(file);
        QAction* write = MenuItem(form, QStringLiteral("Записать вид в фото"));
        ASSERT_TRUE(write != nullptr && write->isEnabled());
        row.change();

        std::vector<std::pair<std::string, BoxIcon>> boxes;
        SetMessageBoxHandler(
            [&](const std::string& text, BoxIcon icon) { boxes.emplace_back(text, icon); });
        WhileModal([&] { write->trigger(); },
                   [&](QWidget& modal) {
                       if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
                           box->button(QMessageBox::Yes)->click();
                       }
                   });
        SetMessageBoxHandler(nullptr);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].second, BoxIcon::Error);
        EXPECT_EQ(boxes[0].first,
                  "Не удалось записать вид в фото " + file + " (" + row.reason + ")");
        if (fs::is_regular_file("also.jpg")) {
            EXPECT_EQ(ReadBytes("photo.jpg"), original);
            EXPECT_EQ(ReadBytes("also.jpg"), original);
            EXPECT_EQ(fs::hard_link_count("photo.jpg"), 2u);
            EXPECT_EQ(testsupport::Listing("."),
                      (std::vector<std::string>{"also.jpg", "photo.jpg"}));
        } else {
            EXPECT_EQ(testsupport::Listing("."), (std::vector<std::string>{"photo.jpg"}));
        }
    }
}

// What "Записать вид в фото" writes is what other programs read, through exiv2 and through
// exiftool when the machine has it: the whole GPano set (the picture's sizes for a photo without
// them, the initial view whole), each heading 0 to 360 once rounded, every number in plain
// decimals, after a levelled horizon too.
TEST(PhotoWindow, TheViewWrittenIsTheWholeGPanoSetInPlainDecimals) {
    ScratchDir dir;
    using Tags = std::map<std::string, std::string>;
    // A 256 x 128 photo levelled by 4 degrees of pitch and 3 of roll.
    const Tags written = {{"ProjectionType", "equirectangular"},
                          {"FullPanoWidthPixels", "256"},
                          {"FullPanoHeightPixels", "128"},
                          {"CroppedAreaImageWidthPixels", "256"},
                          {"CroppedAreaImageHeightPixels", "128"},
                          {"CroppedAreaLeftPixels", "0"},
                          {"CroppedAreaTopPixels", "0"},
                          {"PosePitchDegrees", "4"},
                          {"PoseRollDegrees", "3"}};
    const auto with = [&](const Tags& more) {
        Tags m = written;
        m.insert(more.begin(), more.end());
        return m;
    };
    const struct {
        const char* what;
        Fields gpano;
        Tags expected; // but for the field of view, checked against the window's
    } rows[] = {
        {"a plain 2:1 photo",
         {},
         with({{"UsePanoramaViewer", "True"},
               {"InitialViewHeadingDegrees", "0"},
               {"InitialViewPitchDegrees", "0"}})},
        {"a pose heading just under a full turn",
         {{"ProjectionType", "equirectangular"}, {"PoseHeadingDegrees", "359.9999999"}},
         with({{"PoseHeadingDegrees", "0"},
               {"InitialViewHeadingDegrees", "0"},
               {"InitialViewPitchDegrees", "0"}})},
        {"a pose heading just over 0",
         {{"ProjectionType", "equirectangular"}, {"PoseHeadingDegrees", "0.0000001"}},
         with({{"PoseHeadingDegrees", "0"},
               {"InitialViewHeadingDegrees", "0"},
               {"InitialViewPitchDegrees", "0"}})},
        {"the photo's own view", kOwnView,
         with({{"PoseHeadingDegrees", "40"},
               {"InitialViewHeadingDegrees", "100"},
               {"InitialViewPitchDegrees", "15"}})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        WritePhoto("photo.jpg", row.gpano);
        TMainForm form(std::nullopt);
        form.OpenPanorama((dir.path() / "photo.jpg").string());
        MenuItem(form, QStringLiteral("Выровнять горизонт"))->trigger();
        Hold(form, Qt::Key_Right, 3);
        Hold(form, Qt::Key_Up, 4);
        MenuItem(form, QStringLiteral("Выровнять горизонт"))->trigger();
        ASSERT_EQ(form.horizon(), (view::HorizonPose{4, 3}));
        const QSize size = form.clientSize();
        const double fov =
            view::HorizontalFieldOfView(view::FieldOfView(static_cast<float>(form.zoomStep())),
                                        static_cast<double>(size.width()) / size.height());
        WriteViewAnswering(form, QMessageBox::Yes);

        std::vector<std::pair<const char*, Tags>> reads = {{"exiv2", GPanoTags("photo.jpg")}};
        if (const std::optional<Tags> seen = ExiftoolGPanoTags("photo.jpg")) {
            reads.emplace_back("exiftool", *seen);
        }
        for (auto& [reader, tags] : reads) {
            SCOPED_TRACE(reader);
            for (const auto& [field, value] : tags) {
                EXPECT_TRUE(testsupport::PlainDecimal(value) || field == "ProjectionType" ||
                            field == "UsePanoramaViewer")
                    << field << " " << value;
            }
            ASSERT_EQ(tags.count("InitialHorizontalFOVDegrees"), 1u);
            EXPECT_NEAR(std::stod(tags["InitialHorizontalFOVDegrees"]), fov, 1e-6);
            tags.erase("InitialHorizontalFOVDegrees");
            EXPECT_EQ(tags, row.expected);
        }
    }
}
