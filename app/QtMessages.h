// Qt's own messages. Each is written to standard error as it comes; a fatal one, after which Qt
// would abort, becomes the program's own report instead.
#pragma once

// Installs the handler. `setup`: the program runs as the setup probe ("SYSTEMINFO"), which
// never shows a box and reports through its log files and exit code only.
// Until QtStarted, a fatal message means the toolkit could not start (no display to open, no
// platform plugin with OpenGL): the no-OpenGL report, exit kExitNoGraphics. Afterwards it is a
// fatal error: "Qt: " and the message in the error log, exit kExitFatal.
void InstallQtMessageHandler(bool setup);
void QtStarted();
