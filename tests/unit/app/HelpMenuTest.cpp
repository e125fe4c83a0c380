// "Справка": "Управление" lists every key and mouse action, the menus' keys as the menus show them
// among them, in a window beside the panorama that the item shows again when it is asked for
// while open or after it was closed, and that closes before the program ends; "О программе" names
// the program, its version and licence.
#include "app/MainFormUnit.h"
#include "tests/support/MenuItems.h"
#include "tests/support/ModalDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace {

using namespace testsupport;

// The rows of the window's table: what is done, and what it does.
std::map<std::string, std::string> ControlRows(const QDialog& window) {
    std::map<std::string, std::string> rows;
    const QFormLayout* table = window.findChild<QFormLayout*>();
    for (int row = 0; table && row < table->rowCount(); ++row) {
        const QLayoutItem* label = table->itemAt(row, QFormLayout::LabelRole);
        const QLayoutItem* field = table->itemAt(row, QFormLayout::FieldRole);
        if (label && field) {
            rows[qobject_cast<QLabel*>(label->widget())->text().toStdString()] =
                qobject_cast<QLabel*>(field->widget())->text().toStdString();
        }
    }
    return rows;
}

// Runs the event loop until `done` holds, for at most 5 s (a closing dialog on Wayland waits
// for its frame).
bool Eventually(const std::function<bool()>& done) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

} // namespace

TEST(HelpMenu, TheControlsWindowListsEveryKeyAndMouseAction) {
    struct Row {
        const char* what;
        const char* does; // a part of what the row says
    };
    const Row rows[] = {
        {"Перетаскивание с любой кнопкой", "поворачивает взгляд"},
        {"Колесо", "приближает и отдаляет"},
        {"Двойной щелчок левой кнопкой", "полный экран"},
        {"Файл, брошенный на окно", "открывается"},
        {"Стрелки", "поворачивают взгляд"},
        {"+ и − (также на цифровой клавиатуре)", "приближают и отдаляют"},
        {"Home", "начальный вид"},
        {"P", "следующая проекция"},
        {"L", "маленькая планета"},
        {"Page Down и Page Up", "следующая и предыдущая панорама"},
        {"Escape", "выход"},
        {"Перетаскивание и стрелки", "выравнивают горизонт"},
        // The menus' keys, as the menus show them.
        {"Ctrl+O", "Файл → Открыть..."},
        {"Ctrl+S", "Файл → Сохранить как..."},
        {"Ctrl+Shift+S", "Файл → Сохранить вид..."},
        {"Ctrl+Q", "Файл → Выход"},
        {"F11", "Вид → Полный экран"},
        {"F1", "Справка → Управление"},
    };
    TMainForm form(std::nullopt);
    form.show();
    QAction* item = MenuItem(form, QStringLiteral("Управление"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    ASSERT_EQ(form.findChildren<QDialog*>().size(), 1);
    QDialog* window = form.findChild<QDialog*>();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isModal()); // the panorama can be tried beside it
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Управление"));
    const std::map<std::string, std::string> listed = ControlRows(*window);
    EXPECT_EQ(listed.size(), std::size(rows));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(listed.count(row.what), 1u);
        EXPECT_NE(listed.at(row.what).find(row.does), std::string::npos) << listed.at(row.what);
    }

    // Asked for again while open, and after its button closed it: the same window, shown.
    item->trigger();
    EXPECT_EQ(form.findChildren<QDialog*>().size(), 1);
    window->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
    EXPECT_TRUE(Eventually([&] { return !window->isVisible(); }));
    item->trigger();
    EXPECT_EQ(form.findChildren<QDialog*>(), QList<QDialog*>{window});
    EXPECT_TRUE(window->isVisible());
    // Ending the program closes it first, as its button does: it would not be destroyed with a
    // frame in flight. The program's event loop ends with 0 once it is closed (else after 5 s
    // with 1).
    QTimer::singleShot(0, &form, [&form] { form.ExitFieldClick(); });
    QTimer late;
    late.setSingleShot(true);
    QObject::connect(&late, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    late.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window->isVisible());
}

TEST(HelpMenu, TheAboutBoxNamesTheProgramItsVersionAndItsLicence) {
    TMainForm form(std::nullopt);
    QAction* item = MenuItem(form, QStringLiteral("О программе"));
    ASSERT_NE(item, nullptr);
    QString title, text;
    WhileModal([&] { item->trigger(); },
               [&](QWidget& modal) {
                   auto* box = qobject_cast<QMessageBox*>(&modal);
                   ASSERT_NE(box, nullptr);
                   title = box->windowTitle();
                   text = box->text();
                   Close(modal, "accept");
               });
    EXPECT_EQ(title, QStringLiteral("О программе"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("vrlpano " VRLPANO_VERSION "\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("GPL-3.0-or-later"))) << text.toStdString();
}
