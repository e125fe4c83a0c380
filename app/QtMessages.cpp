#include "app/QtMessages.h"

#include "errors/ErrorHandlingUnit.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace {

bool g_setup = false;
bool g_starting = true;

void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // A fatal message while starting too: the report names no cause, and this is where the
    // underlying one (Qt's, the X server's, GLX's or EGL's) reaches the user. Later the report's
    // log line carries the message, and that goes to standard error itself.
    if (type != QtFatalMsg || g_starting) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
    if (type != QtFatalMsg) {
        return;
    }
    if (g_starting) {
        FatalSetupError("Direct3DCreate9() Failed", "Отсутствует нужная версия directx", g_setup,
                        kExitNoGraphics);
    }
    FatalSetupError("Qt: " + message.toStdString(), "Не удается воспроизвести панораму", g_setup,
                    kExitFatal);
}

} // namespace

void InstallQtMessageHandler(bool setup) {
    g_setup = setup;
    g_starting = true;
    qInstallMessageHandler(QtMessages);
}

void QtStarted() {
    g_starting = false;
}
