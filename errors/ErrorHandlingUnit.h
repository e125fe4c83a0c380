// Fatal error reporting: one log line, one short message for the user, one exit code.
#pragma once

#include <exception>
#include <functional>
#include <string>

// User text of every failure met while a panorama container is read or converted.
extern const std::string IncorrectDataMessage;

// Exit codes of the process.
inline constexpr int kExitOk = 0;
inline constexpr int kExitNoGraphics = 1; // no OpenGL at all (FatalSetupError)
inline constexpr int kExitNoDevice = 2;   // no usable device, or shaders too old in setup mode
inline constexpr int kExitFatal = 3;      // any FatalError

inline constexpr const char* kErrorLogName = "PanoramaErrorLog.txt";
inline constexpr const char* kSetupLogName = "ErrLogForSetup.txt";

// Writes the log text, shows the user text and ends the process with kExitFatal.
[[noreturn]] void FatalError(const std::string& logText, const std::string& userText);

// Writes the log text; in setup mode writes the user text to the setup log and shows nothing,
// otherwise shows it. Ends the process with exitCode in both modes.
[[noreturn]] void FatalSetupError(const std::string& logText, const std::string& userText,
                                  bool setup, int exitCode);

// Outside setup mode returns at once and does nothing; in setup mode writes both logs and ends
// the process with exitCode.
void SetupCheckFailed(const std::string& logText, const std::string& userText, bool setup,
                      int exitCode);

// Exact, case-sensitive equality (UTF-8 bytes compare as UTF-16 code units do for valid text).
bool SameString(const std::string& a, const std::string& b);

// One file, one line: created or truncated, the text in the locale's character set (characters
// it cannot hold replaced), CR LF. The file is in the working directory; where that cannot take
// it (not writable, or the name there is a symbolic link, a hard link or not a regular file), in
// $XDG_STATE_HOME/vrlpano (by default ~/.local/state/vrlpano, made with mode 0700), and a line on
// standard error names it. The text itself goes to standard error always, as one UTF-8 line.
// Returns false when no file could be written; the caller goes on either way.
bool WriteLogLine(const char* fileName, const std::string& utf8Text);

// The text converted to the locale's character set, each character it cannot hold replaced.
// A C/POSIX locale counts as UTF-8.
std::string ToLocaleCharset(const std::string& utf8Text);
// The same for a named character set (an iconv name such as "CP1251").
std::string ToCharset(const std::string& utf8Text, const std::string& codeset);

// The application's title: the executable's file name up to its first dot, every letter after
// the first in lower case. The caption of every message box.
std::string ApplicationTitle();

// Message boxes go through this seam: the shipped program shows a Qt box, tests record the call.
enum class BoxIcon { None, Error };
using MessageBoxHandler = std::function<void(const std::string& text, BoxIcon icon)>;
void SetMessageBoxHandler(MessageBoxHandler handler);
void ShowMessageBox(const std::string& text, BoxIcon icon);

// Runs before a fatal message box is shown: the window stops its frame timer and all frame work
// there, so nothing half-finished is drawn behind the box.
void SetBeforeFatalBoxHook(std::function<void()> hook);

// The toolkit's default error report for an exception that escaped an event handler: the text
// (a full stop appended unless it already ends with a character at or below the full stop) in a
// box with an error icon. The program goes on.
void ShowException(const std::exception& error);
std::string ExceptionReportText(const std::string& message);
