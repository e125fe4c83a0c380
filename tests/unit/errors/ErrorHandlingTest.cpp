#include "errors/ErrorHandlingUnit.h"

#include "tests/support/FatalRows.h"
#include "tests/support/MessageBoxes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testsupport::FatalRow;
using testsupport::ScratchDir;

// In the child, boxes are recorded with their icon, and the before-box hook leaves a mark in
// hook.txt, so the parent sees what was shown and in which order.
void InstallRecordingSeams() {
    SetBeforeFatalBoxHook([] { std::ofstream("hook.txt") << "stopped"; });
    testsupport::RecordBoxes([](const std::string& text, BoxIcon icon) {
        return text + "|" + (icon == BoxIcon::Error ? "error" : "none") + "|" +
               (fs::exists("hook.txt") ? "after-hook" : "before-hook");
    });
}

// Leftovers of an earlier run are replaced, never appended to.
void OlderLog() {
    testsupport::WriteFile(kErrorLogName, "an older failure\r\n");
}

} // namespace

TEST(FatalReports, EachRoutineWritesItsFilesShowsItsBoxAndEndsWithItsCode) {
    const std::string dx = "Отсутствует нужная версия directx";
    const std::string drv = "Пожалуйста обновите драйвер видеокарты";
    const std::vector<FatalRow> rows = {
        {"FatalError",
         [] {
             FatalError("device.Reset(1024, 768): D3DERR_INVALIDCALL",
                        "Не удается воспроизвести панораму");
         },
         kExitFatal, "device.Reset(1024, 768): D3DERR_INVALIDCALL", std::nullopt,
         "Не удается воспроизвести панораму|none|after-hook", OlderLog,
         "^device.Reset\\(1024, 768\\): D3DERR_INVALIDCALL\n$"},
        {"FatalError with empty texts", [] { FatalError("", ""); }, kExitFatal, "", std::nullopt,
         "|none|after-hook", OlderLog, "^\n$"},
        {"FatalSetupError in setup mode",
         [&] { FatalSetupError("Direct3DCreate9() Failed", dx, true, 1); }, kExitNoGraphics,
         "Direct3DCreate9() Failed", dx, std::nullopt, OlderLog,
         "^Direct3DCreate9\\(\\) Failed\n" + dx + "\n$"},
        {"FatalSetupError outside setup mode",
         [&] { FatalSetupError("CreateDevice", drv, false, 2); }, kExitNoDevice, "CreateDevice",
         std::nullopt, drv + "|none|after-hook", OlderLog, "^CreateDevice\n$"},
        {"SetupCheckFailed in setup mode",
         [&] { SetupCheckFailed("GetDeviceCaps.VertexShaderVersion < 2.0", drv, true, 2); },
         kExitNoDevice, "GetDeviceCaps.VertexShaderVersion < 2.0", drv, std::nullopt, OlderLog,
         "^GetDeviceCaps.VertexShaderVersion < 2.0\n" + drv + "\n$"},
        // The log's name is a directory: the log goes to the state folder, and standard error
        // says so.
        {"log that cannot be written still shows the box and exits",
         [] { FatalError("ReadDataDromFile-> x not FileExists", "DATA_MESS"); }, kExitFatal,
         std::nullopt, std::nullopt, "DATA_MESS|none|after-hook",
         [] { fs::create_directory(kErrorLogName); },
         "^ReadDataDromFile-> x not FileExists\nlog written to /.*/state/vrlpano/"
         "PanoramaErrorLog.txt\n$"},
    };
    testsupport::RunFatalRows(rows, InstallRecordingSeams);
}

TEST(FatalReports, SetupCheckFailedOutsideSetupModeDoesNothing) {
    ScratchDir dir;
    const testsupport::BoxCount boxes;
    SetupCheckFailed("GetDeviceCaps.VertexShaderVersion < 2.0", "x", false, 2);
    EXPECT_EQ(boxes.shown(), 0);
    EXPECT_FALSE(fs::exists(kErrorLogName));
    EXPECT_FALSE(fs::exists(kSetupLogName));
}

TEST(LogText, CharactersOutsideTheCharsetAreReplaced) {
    struct Row {
        const char* codeset;
        std::string in;
        std::string out;
    };
    const std::vector<Row> rows = {
        {"UTF-8", "ReadDataDromFile-> /tmp/панорама.vrlpano",
         "ReadDataDromFile-> /tmp/панорама.vrlpano"},
        {"CP1251", "Некорректные", "\xCD\xE5\xEA\xEE\xF0\xF0\xE5\xEA\xF2\xED\xFB\xE5"},
        {"CP1251", "a 日本 b", "a ?? b"},
        {"ISO-8859-1", "x Ж y", "x ? y"},
        {"ISO-8859-1", "caf\xC3\xA9 \xFF", "caf\xE9 ?"}, // a broken byte is replaced as well
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.codeset + std::string(" ") + r.in);
        EXPECT_EQ(ToCharset(r.in, r.codeset), r.out);
    }
}

TEST(ExceptionReport, FullStopAppendedOnlyAfterCharactersAboveIt) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Access denied", "Access denied."},
        {"Already done.", "Already done."},
        {"Ends with space ", "Ends with space "},
        {"Ends with comma,", "Ends with comma,"},
        {"Ends with colon:", "Ends with colon:."},
        {"Ошибка", "Ошибка."},
        {"", ""},
    };
    for (const auto& [in, out] : rows) {
        EXPECT_EQ(ExceptionReportText(in), out) << in;
    }
}

TEST(SameString, ExactAndCaseSensitive) {
    EXPECT_TRUE(SameString("SYSTEMINFO", "SYSTEMINFO"));
    EXPECT_TRUE(SameString("", ""));
    EXPECT_FALSE(SameString("systeminfo", "SYSTEMINFO"));
    EXPECT_FALSE(SameString("SYSTEMINFO ", "SYSTEMINFO"));
    EXPECT_FALSE(SameString("PANO", std::string("PANO\0", 5)));
}
