// A fatal message from Qt, through Qt's own qFatal: the report it becomes, before the toolkit has
// started and after, in the viewer and in setup mode (which never shows a box), and Qt's text on
// standard error in every case.
#include "app/QtMessages.h"
#include "errors/ErrorHandlingUnit.h"

#include "tests/support/FatalRows.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

std::function<void()> QtFatal(bool setup, bool started) {
    return [=] {
        InstallQtMessageHandler(setup);
        if (started) {
            QtStarted();
        }
        qFatal("the X server is gone");
    };
}

} // namespace

TEST(QtMessages, AFatalMessageBecomesTheProgramsReport) {
    const std::string noGl = "Отсутствует нужная версия directx";
    const std::string fatal = "Не удается воспроизвести панораму";
    // Qt's text on standard error once: while starting before the report's lines, later in the
    // report's own log line.
    const std::string starting = "^the X server is gone\nDirect3DCreate9\\(\\) Failed\n";
    const std::string started = "^Qt: the X server is gone\n";
    testsupport::RunFatalRows({
        {"starting, viewer",
         QtFatal(false, false),
         kExitNoGraphics,
         "Direct3DCreate9() Failed",
         std::nullopt,
         noGl,
         {},
         starting + "$"},
        {"starting, setup",
         QtFatal(true, false),
         kExitNoGraphics,
         "Direct3DCreate9() Failed",
         noGl,
         std::nullopt,
         {},
         starting + noGl + "\n$"},
        {"started, viewer",
         QtFatal(false, true),
         kExitFatal,
         "Qt: the X server is gone",
         std::nullopt,
         fatal,
         {},
         started + "$"},
        {"started, setup",
         QtFatal(true, true),
         kExitFatal,
         "Qt: the X server is gone",
         fatal,
         std::nullopt,
         {},
         started + fatal + "\n$"},
    });
}
