// The program's start-up block.
#include "app/MainFormUnit.h"
#include "errors/ErrorHandlingUnit.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>

namespace {

bool g_setup = false;
bool g_toolkitStarting = true;

// Qt ends the process itself when no platform (no display, no OpenGL-capable plugin) can be
// had. Turn that into the program's own report instead of an abort.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        if (g_toolkitStarting) {
            FatalSetupError("Direct3DCreate9() Failed", "Отсутствует нужная версия directx",
                            g_setup, kExitNoGraphics);
        }
        FatalError("Qt: " + message.toStdString(), "Не удается воспроизвести панораму");
    }
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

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
    QMessageBox box(icon == BoxIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QString::fromStdString(ApplicationTitle()), QString::fromStdString(text),
                    QMessageBox::Ok);
    box.exec();
}

} // namespace

int main(int argc, char* argv[]) {
    std::optional<std::string> firstArgument;
    if (argc > 1) {
        firstArgument = argv[1];
    }
    g_setup = firstArgument && SameString(*firstArgument, "SYSTEMINFO");

    qInstallMessageHandler(QtMessages);
    Application app(argc, argv);
    g_toolkitStarting = false;
    SetMessageBoxHandler(ShowQtMessageBox);

    TMainForm form(firstArgument);
    form.show();
    return app.exec();
}
