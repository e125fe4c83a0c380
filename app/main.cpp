// The program's start-up block.
#include "app/FrameSafeDialogs.h"
#include "app/MainFormUnit.h"
#include "app/QtMessages.h"
#include "app/QtTranslations.h"
#include "errors/ErrorHandlingUnit.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstring>
#include <exception>

#ifndef VRLPANO_VERSION
#define VRLPANO_VERSION "unknown"
#endif

namespace {

// The toolkit's default error report: an exception that escapes an event handler is shown
// and the program goes on.
class Application : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            ShowException(error);
        }
        return false;
    }
};

void ShowQtMessageBox(const std::string& text, BoxIcon icon) {
    TFrameSafe<QMessageBox> box(
        icon == BoxIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
        QString::fromStdString(ApplicationTitle()), QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
}

// Answered before Qt starts, so they work without a display and are never taken for a file.
bool AnswerInformationRequest(const char* argument) {
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
        std::printf("usage: vrlpano [FILE.vrlpano | PHOTO]\n"
                    "       vrlpano SYSTEMINFO\n"
                    "\n"
                    "Shows a cube-map panorama: the container FILE, a 360-degree PHOTO (JPEG,\n"
                    "PNG, TIFF or WebP: 2:1 equirectangular, or placed by its GPano metadata),\n"
                    "or without one the panorama the program carries. Drag with any mouse\n"
                    "button to look around, turn the wheel to zoom, double-click for full\n"
                    "screen, Escape to quit. The keys:\n"
                    "  arrows               turn the view while held\n"
                    "  + and -              zoom in and out (main keyboard or keypad)\n"
                    "  Home                 the start view, rectilinear\n"
                    "  F11                  full screen and back\n"
                    "  P                    the next projection\n"
                    "  L                    the little planet and back\n"
                    "  Page Down, Page Up   the next and the previous panorama of the folder\n"
                    "  Escape, Ctrl+Q       quit\n"
                    "  Ctrl+O, Ctrl+S       open, save as a container\n"
                    "  Ctrl+Shift+S         save the view as a picture\n"
                    "  F1                   the window listing every key and mouse action\n"
                    "While \"Выровнять горизонт\" is checked, the arrows and a drag level a\n"
                    "photo's horizon instead of turning the view.\n"
                    "SYSTEMINFO only checks that the graphics the viewer needs are there: exit\n"
                    "status 0 when they are, 1 without OpenGL, 2 without a usable device.\n"
                    "vrlpano-tool makes, inspects and bundles panorama containers.\n");
        return true;
    }
    if (std::strcmp(argument, "--version") == 0) {
        std::printf("vrlpano %s\n", VRLPANO_VERSION);
        return true;
    }
    return false;
}

// A Wayland session runs the viewer natively, with X (XWayland) as the fallback where Qt's
// Wayland plugin is missing or cannot connect. Qt 6.4 by itself takes X on GNOME's Wayland
// session; QT_QPA_PLATFORM, when set, still chooses.
void PreferWaylandInAWaylandSession() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ||
        qgetenv("XDG_SESSION_TYPE") != QByteArrayLiteral("wayland") ||
        !qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
        return;
    }
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("wayland;xcb"));
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && AnswerInformationRequest(argv[1])) {
        return 0;
    }
    std::optional<std::string> firstArgument;
    if (argc > 1) {
        firstArgument = argv[1];
    }
    InstallQtMessageHandler(firstArgument && SameString(*firstArgument, "SYSTEMINFO"));
    PreferWaylandInAWaylandSession();
    Application app(argc, argv);
    QtStarted();
    if (!InstallQtRussian(app)) {
        std::fprintf(stderr, "Qt's Russian translations (qt6-translations-l10n) are missing: "
                             "the dialogs' own texts stay English\n");
    }
    SetMessageBoxHandler(ShowQtMessageBox);

    TMainForm form(firstArgument);
    form.show();
    // The keyboard goes to the new window, also where no window manager gives it the focus.
    form.activateWindow();
    return app.exec();
}
