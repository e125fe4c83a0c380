#include "errors/ErrorHandlingUnit.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

const std::string IncorrectDataMessage = "Некорректные данные";

namespace {

MessageBoxHandler& BoxHandler() {
    static MessageBoxHandler handler;
    return handler;
}

std::function<void()>& BeforeFatalBoxHook() {
    static std::function<void()> hook;
    return hook;
}

// The character set of the user's locale, whatever the program itself has set.
std::string LocaleCodeset() {
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) {
        return "UTF-8";
    }
    std::string codeset = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII") {
        return "UTF-8"; // the C/POSIX locale counts as C.UTF-8
    }
    return codeset;
}

// Length of the UTF-8 sequence that starts with byte b (1 for a stray byte).
size_t Utf8SequenceLength(unsigned char b) {
    if (b >= 0xF0 && b < 0xF8) {
        return 4;
    }
    if (b >= 0xE0) {
        return b < 0xF0 ? 3 : 1;
    }
    if (b >= 0xC0) {
        return 2;
    }
    return 1;
}

[[noreturn]] void EndProcess(int exitCode) {
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void ShowFatalBox(const std::string& text) {
    if (auto& hook = BeforeFatalBoxHook()) {
        hook();
    }
    ShowMessageBox(text, BoxIcon::None);
}

// The file `name` in the folder dirFd, open for writing and emptied: never reached through a
// symbolic link, never anything but a regular file of one name (a FIFO is not waited on, a hard
// link to a file elsewhere is not overwritten); -1 otherwise.
int OpenLogFile(int dirFd, const char* name) {
    const int fd = ::openat(
        dirFd, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WriteLogFile(int dirFd, const char* name, const std::string& utf8Text) {
    const int fd = OpenLogFile(dirFd, name);
    if (fd < 0) {
        return false;
    }
    const std::string line = ToLocaleCharset(utf8Text) + "\r\n";
    bool ok = true;
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 && ok;
}

// Where the logs go when the working directory cannot take them: $XDG_STATE_HOME/vrlpano, by
// default ~/.local/state/vrlpano. Empty when neither is known (a relative path counts as unset).
std::string StateLogDir() {
    std::string dir;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        dir = state;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        dir = std::string(home) + "/.local/state";
    } else {
        return {};
    }
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    return dir + "/vrlpano";
}

// The folder opened, each missing part of its path made first with mode 0700; -1 when it cannot
// be had.
int OpenMadeDir(const std::string& dir) {
    for (size_t slash = dir.find('/', 1); slash != std::string::npos;
         slash = dir.find('/', slash + 1)) {
        ::mkdir(dir.substr(0, slash).c_str(), 0700);
    }
    ::mkdir(dir.c_str(), 0700);
    return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void PrintLine(const std::string& text) {
    // A reader of standard error that has gone away must not turn the exit code into a signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::fprintf(stderr, "%s\n", text.c_str());
}

} // namespace

std::string ToLocaleCharset(const std::string& utf8Text) {
    return ToCharset(utf8Text, LocaleCodeset());
}

std::string ToCharset(const std::string& utf8Text, const std::string& codeset) {
    if (codeset == "UTF-8" || codeset == "utf8") {
        return utf8Text;
    }
    iconv_t cd = iconv_open(codeset.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return utf8Text;
    }
    std::string out;
    char buffer[64];
    char* in = const_cast<char*>(utf8Text.data());
    size_t inLeft = utf8Text.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            // A character the locale cannot hold (or a broken sequence): one replacement mark.
            out.push_back('?');
            const size_t skip =
                std::min(inLeft, Utf8SequenceLength(static_cast<unsigned char>(*in)));
            in += skip;
            inLeft -= skip;
        }
    }
    iconv_close(cd);
    return out;
}

bool WriteLogLine(const char* fileName, const std::string& utf8Text) {
    PrintLine(utf8Text);
    if (WriteLogFile(AT_FDCWD, fileName, utf8Text)) {
        return true;
    }
    const std::string dir = StateLogDir();
    if (dir.empty()) {
        return false;
    }
    const int dirFd = OpenMadeDir(dir);
    if (dirFd < 0) {
        return false;
    }
    const bool written = WriteLogFile(dirFd, fileName, utf8Text);
    ::close(dirFd);
    if (written) {
        PrintLine("log written to " + dir + "/" + fileName);
    }
    return written;
}

bool SameString(const std::string& a, const std::string& b) {
    return a == b;
}

std::string ApplicationTitle() {
    std::error_code ec;
    std::string name = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
    if (ec || name.empty()) {
        name = "vrlpano";
    }
    name = name.substr(0, name.find('.'));
    // Lower-case every ASCII letter after the first; other characters stay as they are.
    for (size_t i = 1; i < name.size(); ++i) {
        if (name[i] >= 'A' && name[i] <= 'Z') {
            name[i] = static_cast<char>(name[i] - 'A' + 'a');
        }
    }
    return name;
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    BoxHandler() = std::move(handler);
}

void ShowMessageBox(const std::string& text, BoxIcon icon) {
    if (auto& handler = BoxHandler()) {
        handler(text, icon);
        return;
    }
    // No window toolkit running (yet): the user still gets the text.
    std::fprintf(stderr, "%s: %s\n", ApplicationTitle().c_str(), text.c_str());
}

void SetBeforeFatalBoxHook(std::function<void()> hook) {
    BeforeFatalBoxHook() = std::move(hook);
}

void FatalError(const std::string& logText, const std::string& userText) {
    // A log that cannot be written must not keep the user from the message or the exit.
    WriteLogLine(kErrorLogName, logText);
    ShowFatalBox(userText);
    EndProcess(kExitFatal);
}

void FatalSetupError(const std::string& logText, const std::string& userText, bool setup,
                     int exitCode) {
    WriteLogLine(kErrorLogName, logText);
    if (setup) {
        WriteLogLine(kSetupLogName, userText);
    } else {
        ShowFatalBox(userText);
    }
    EndProcess(exitCode);
}

void SetupCheckFailed(const std::string& logText, const std::string& userText, bool setup,
                      int exitCode) {
    if (!setup) {
        return;
    }
    WriteLogLine(kErrorLogName, logText);
    WriteLogLine(kSetupLogName, userText);
    EndProcess(exitCode);
}

std::string ExceptionReportText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        return message + ".";
    }
    return message;
}

void ShowException(const std::exception& error) {
    ShowMessageBox(ExceptionReportText(error.what()), BoxIcon::Error);
}
