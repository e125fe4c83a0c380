// "Сохранить как..." and "Сохранить вид..." chosen from the window's menu when the file cannot be
// made: the failure comes back as the toolkit's default error report (a box with an error icon
// and the reason, which names the file), the target stays as it was and the window goes on. And
// the name "Сохранить вид..." proposes.
#include "app/MainFormUnit.h"
#include "data/ImageEncoder.h"
#include "errors/ErrorHandlingUnit.h"
#include "tests/support/MenuItems.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/PhotoFixtures.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace testsupport;

struct Box {
    std::string text;
    BoxIcon icon;
};

} // namespace

TEST(SaveMenu, AFailedSaveIsReportedAndTheWindowGoesOn) {
    struct Row {
        const char* name;
        std::function<void()> spoil; // after the window has read shown.vrlpano
        const char* target;
        std::optional<std::string> targetBefore; // nullopt: no such file
        std::string reason;                      // "@" stands for the scratch folder
    };
    const std::vector<Row> rows = {
        {"the shown file is gone", [] { fs::remove("shown.vrlpano"); }, "copy.vrlpano", "old",
         "не удалось открыть @/shown.vrlpano: нет такого файла или папки"},
        {"the shown file is gone, no target yet", [] { fs::remove("shown.vrlpano"); },
         "copy.vrlpano", std::nullopt,
         "не удалось открыть @/shown.vrlpano: нет такого файла или папки"},
        {"the target's folder is a file", [] { WriteFile("folder", "x"); }, "folder/copy.vrlpano",
         std::nullopt, "в пути вместо папки стоит файл"},
        {"the target has another hard link", [] { fs::create_hard_link("copy.vrlpano", "also"); },
         "copy.vrlpano", "old", "у файла есть другие жёсткие ссылки, и он оставлен как был"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        fs::copy_file(VRLPANO_TEST_CONTAINER, "shown.vrlpano");
        if (row.targetBefore) {
            WriteFile(row.target, *row.targetBefore);
        }
        std::vector<Box> boxes;
        SetMessageBoxHandler([&](const std::string& text, BoxIcon icon) {
            boxes.push_back({text, icon});
        });
        TMainForm form((dir.path() / "shown.vrlpano").string());
        row.spoil();
        QAction* save = MenuItem(form, QStringLiteral("Сохранить как..."));
        ASSERT_NE(save, nullptr);
        const std::string target = (dir.path() / row.target).string();
        WhileModal([&] { save->trigger(); },
                   [&](QWidget& modal) {
                       if (qobject_cast<QFileDialog*>(&modal)) {
                           modal.findChild<QLineEdit*>()->setText(QString::fromStdString(target));
                           Close(modal, "accept");
                       } else {
                           ADD_FAILURE() << "an unexpected dialog";
                           Close(modal, "reject");
                       }
                   });
        SetMessageBoxHandler(nullptr);

        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].icon, BoxIcon::Error);
        std::string reason = row.reason;
        if (const std::size_t at = reason.find('@'); at != std::string::npos) {
            reason.replace(at, 1, dir.path().string());
        }
        EXPECT_EQ(boxes[0].text, "Не удалось сохранить файл " + target + " (" + reason + ")");
        EXPECT_EQ(ReadFile(target), row.targetBefore);
        EXPECT_EQ(ReadFile("also"), fs::exists("also") ? row.targetBefore : std::nullopt);
        EXPECT_EQ(form.panoramaName(), "shown");
        form.SystemTimerTimer(); // the frame loop goes on
        EXPECT_GT(form.framesDrawn(), 0);
    }
}

// "Сохранить вид..." when the picture cannot be written, or when no panorama is shown: the same
// default error report naming the target, nothing written, and the window goes on.
TEST(SaveMenu, AFailedViewSaveIsReportedAndTheWindowGoesOn) {
    struct Row {
        const char* name;
        bool panorama; // a container is shown (else nothing: this build carries none)
        const char* target;
        const char* reason;
    };
    const Row rows[] = {
        {"the target's folder is a file", true, "folder/view.png",
         "в пути вместо папки стоит файл"},
        {"nothing is shown", false, "view.png", "панорама не показана"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        fs::copy_file(VRLPANO_TEST_CONTAINER, "shown.vrlpano");
        WriteFile("folder", "x");
        std::vector<Box> boxes;
        SetMessageBoxHandler([&](const std::string& text, BoxIcon icon) {
            boxes.push_back({text, icon});
        });
        TMainForm form(row.panorama ? std::optional((dir.path() / "shown.vrlpano").string())
                                    : std::nullopt);
        QAction* save = MenuItem(form, QStringLiteral("Сохранить вид..."));
        ASSERT_NE(save, nullptr);
        const std::string target = (dir.path() / row.target).string();
        WhileModal([&] { save->trigger(); },
                   [&](QWidget& modal) {
                       modal.findChild<QLineEdit*>()->setText(QString::fromStdString(target));
                       Close(modal, "accept");
                   });
        SetMessageBoxHandler(nullptr);

        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].icon, BoxIcon::Error);
        EXPECT_EQ(boxes[0].text, "Не удалось сохранить файл " + target + " (" + row.reason + ")");
        EXPECT_FALSE(fs::exists(target));
        form.SystemTimerTimer(); // the frame loop goes on
        EXPECT_GT(form.framesDrawn(), 0);
    }
}

// "Сохранить вид..." proposes NAME-PROJECTION.jpg, with the projection as vrlpano-render names
// it, on the JPEG entry and in the shown file's folder. The rectilinear view is named so too: a
// photo's view is never proposed under the photo's own name.
TEST(SaveMenu, TheViewDialogProposesThePanoramasAndTheProjectionsNameBesideTheShownFile) {
    struct Row {
        const char* name;
        const char* shown; // in the scratch folder; nullptr: nothing (this build carries none)
        std::vector<int> keys;
        const char* proposed; // in the scratch folder
    };
    const Row rows[] = {
        {"a container, rectilinear",
         "tour/jordan-pond.vrlpano",
         {},
         "tour/jordan-pond-rectilinear.jpg"},
        {"stereographic",
         "tour/jordan-pond.vrlpano",
         {Qt::Key_P},
         "tour/jordan-pond-stereographic.jpg"},
        {"fisheye",
         "tour/jordan-pond.vrlpano",
         {Qt::Key_P, Qt::Key_P},
         "tour/jordan-pond-fisheye.jpg"},
        {"pannini",
         "tour/jordan-pond.vrlpano",
         {Qt::Key_P, Qt::Key_P, Qt::Key_P},
         "tour/jordan-pond-pannini.jpg"},
        {"the little planet is stereographic",
         "tour/jordan-pond.vrlpano",
         {Qt::Key_L},
         "tour/jordan-pond-stereographic.jpg"},
        {"a photo, rectilinear", "photos/sphere.jpg", {}, "photos/sphere-rectilinear.jpg"},
        {"nothing shown: the program's name in the working folder",
         nullptr,
         {},
         "mainform_test-rectilinear.jpg"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        fs::create_directories("tour");
        fs::copy_file(VRLPANO_TEST_CONTAINER, "tour/jordan-pond.vrlpano");
        fs::create_directories("photos");
        ASSERT_TRUE(
            WriteBytes("photos/sphere.jpg",
                       EncodeJpeg(EquirectPicture(DirectionColours, 256, 128, 256, 128), 90)));
        TMainForm form(row.shown ? std::optional((dir.path() / row.shown).string()) : std::nullopt);
        for (int key : row.keys) {
            form.FormKeyDown(key);
        }
        QString proposed, filter, suffix;
        WhileModal([&] { MenuItem(form, QStringLiteral("Сохранить вид..."))->trigger(); },
                   [&](QWidget& modal) {
                       auto* dialog = qobject_cast<QFileDialog*>(&modal);
                       ASSERT_NE(dialog, nullptr);
                       proposed = dialog->selectedFiles().value(0);
                       filter = dialog->selectedNameFilter();
                       suffix = dialog->defaultSuffix();
                       Close(modal, "reject");
                   });
        EXPECT_EQ(proposed.toStdString(), (dir.path() / row.proposed).string());
        EXPECT_EQ(filter, QStringLiteral("JPEG (*.jpg *.jpeg)"));
        EXPECT_EQ(suffix, QStringLiteral("jpg"));
    }
}
