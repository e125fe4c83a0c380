#pragma once

class QCoreApplication;

// Qt's own texts (the file dialogs' labels, buttons and warnings, message boxes' buttons, the
// edit fields' context menus) in Russian whatever the system's locale, like the program's own
// texts; dates and sizes in the file dialogs follow Russian conventions too. The translator
// lives as long as the application. Returns false when Qt's Russian catalogue (Debian's
// qt6-translations-l10n) is not installed: Qt's texts stay English then.
bool InstallQtRussian(QCoreApplication& app);
