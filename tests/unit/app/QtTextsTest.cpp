// Qt's own texts in the program's file dialogs are Russian whatever the system's locale (the
// test runs under an English one): the dialogs driven through the window's menu handlers, every
// label, button, tool tip and title a user reads on them checked, and the box the open dialog
// shows for a missing file with them.
#include "app/MainFormUnit.h"
#include "app/QtTranslations.h"
#include "tests/support/ModalDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using testsupport::Close;
using testsupport::WhileModal;

// What a user reads on a dialog, apart from what the file system names (the folder, the files
// and the typed name) and the filter the program names itself: those are not Qt's texts.
QStringList ReadableTexts(const QWidget& dialog) {
    QStringList texts{dialog.windowTitle()};
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->isVisible()) {
            texts << label->text();
        }
    }
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        if (button->isVisible()) {
            texts << button->text() << button->toolTip();
        }
    }
    texts.removeAll(QString());
    return texts;
}

// The texts with a Latin letter in them, one " | " between two, for the failure message.
std::string WithLatinLetters(const QStringList& texts) {
    QStringList latin;
    for (const QString& text : texts) {
        if (std::any_of(text.begin(), text.end(),
                        [](QChar c) { return c.unicode() < 128 && c.isLetter(); })) {
            latin << text;
        }
    }
    return latin.join(QStringLiteral(" | ")).toStdString();
}

class QtOwnTexts : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(InstallQtRussian(*QCoreApplication::instance())); }
};

TEST_F(QtOwnTexts, SaveDialogIsRussian) {
    TMainForm form(std::nullopt);
    QStringList texts;
    int buttons = 0;
    WhileModal([&] { form.SaveFieldClick(); },
               [&](QWidget& dialog) {
                   texts = ReadableTexts(dialog);
                   buttons = dialog.findChild<QDialogButtonBox*>()->buttons().size();
                   Close(dialog, "reject");
               });
    EXPECT_EQ(buttons, 2);
    EXPECT_GE(texts.size(), 6) << texts.join(" | ").toStdString(); // title, 3 labels, 2 buttons
    EXPECT_EQ(WithLatinLetters(texts), "");
}

TEST_F(QtOwnTexts, OpenDialogAndItsMissingFileBoxAreRussian) {
    TMainForm form(std::nullopt);
    QStringList dialogTexts, boxTexts;
    QString boxOk;
    WhileModal([&] { form.OpenFieldClick(); },
               [&](QWidget& modal) {
                   if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
                       boxTexts = ReadableTexts(*box);
                       boxOk = box->button(QMessageBox::Ok)->text();
                       Close(*box, "accept");
                   } else if (dialogTexts.isEmpty()) {
                       dialogTexts = ReadableTexts(modal);
                       // A name with no Latin letters, so the box's sentence can be checked whole.
                       modal.findChild<QLineEdit*>()->setText(QStringLiteral("нет_такой_панорамы"));
                       Close(modal, "accept");
                   } else {
                       Close(modal, "reject");
                   }
               });
    EXPECT_GE(dialogTexts.size(), 6) << dialogTexts.join(" | ").toStdString();
    EXPECT_EQ(WithLatinLetters(dialogTexts), "");
    EXPECT_EQ(boxOk.toStdString(), "ОК");
    EXPECT_EQ(WithLatinLetters(boxTexts), "");
}

} // namespace
