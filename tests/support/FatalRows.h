// Death-test tables for the fatal reports: each row runs in a fresh working directory, in a forked
// child that records its message box, and the parent checks exit code, log files and box
// together.
#pragma once

#include "errors/ErrorHandlingUnit.h"
#include "tests/support/MessageBoxes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct FatalRow {
    std::string name;
    std::function<void()> run; // runs in the child, after the seams are installed
    int exitCode;
    std::optional<std::string> errorLog; // the line, without CR LF; nullopt: no file
    std::optional<std::string> setupLog; // nullopt: the file must not exist
    std::optional<std::string> box;      // nullopt: no box shown
    std::function<void()> prepare = {};  // runs in the parent, in the row's directory, first
    std::string stderrPattern = {};      // a regex that the child's standard error must match
};

// `seams` runs in each child before the row and installs what records its box: by default the
// box's text alone. A log the row's directory cannot take goes to state/vrlpano there, never to
// the user's own state folder.
inline void RunFatalRows(
    const std::vector<FatalRow>& rows, const std::function<void()>& seams = [] { RecordBoxes(); }) {
    for (const FatalRow& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        if (row.prepare) {
            row.prepare();
        }
        EXPECT_EXIT(
            {
                ::setenv("XDG_STATE_HOME", (fs::current_path() / "state").c_str(), 1);
                seams();
                row.run();
                std::exit(99); // the failure did not end the process
            },
            ::testing::ExitedWithCode(row.exitCode), row.stderrPattern);
        EXPECT_EQ(ReadFile(kErrorLogName),
                  row.errorLog ? std::optional(*row.errorLog + "\r\n") : std::nullopt);
        EXPECT_EQ(ReadFile(kSetupLogName),
                  row.setupLog ? std::optional(*row.setupLog + "\r\n") : std::nullopt);
        EXPECT_EQ(RecordedBox(), row.box);
    }
}

} // namespace testsupport
