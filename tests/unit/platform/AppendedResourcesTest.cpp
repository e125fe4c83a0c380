/*
 * Checks how resources appended to the end of a program file are found again. The helpers build
 * trailers byte by byte, well formed or damaged. The first test scans such files in memory and
 * compares the entries and the place where the program ends; the second appends trailers to copies
 * of a real program, runs them and compares what they print.
 */
#include "platform/ModuleResources.h"

#include "platform/LittleEndian.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testsupport::Bytes;

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The data comes first and its footer after it, so a reader that starts at the end of the file
// learns from the footer how far back the data begins.
Bytes Entry(const std::string& type, const std::string& name, const std::string& data) {
    Bytes out = Text(data);
    const Bytes footer = platform::AppendedResourceFooter(type, name, data.size());
    out.insert(out.end(), footer.begin(), footer.end());
    return out;
}

// A footer whose sizes are written as given, for trailers that do not add up.
Bytes RawFooter(std::uint64_t dataSize, std::uint32_t typeSize, std::uint32_t nameSize) {
    // Only the fixed part is written: data size, type size, name size, magic. The type and name
    // texts belong in front of it, which is why rows put Text("TN") before sizes of 1 and 1. The
    // rows count this part as kAppendedFooterSize bytes, so the two must stay in step.
    Bytes out;
    platform::PutLe(out, dataSize);
    platform::PutLe(out, typeSize);
    platform::PutLe(out, nameSize);
    out.insert(out.end(), std::begin(platform::kAppendedMagic), std::end(platform::kAppendedMagic));
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// The literal is split because a hex escape takes in every hex digit that follows: joined up, the
// E of ELF would become part of the \x7f escape.
const Bytes kProgram = Text("\x7f"
                            "ELF program bytes that end without any trailer");

} // namespace

// Every row: a file, how many entries the walk keeps (last appended first, "type/name=data"),
// and where the program itself ends. A damaged footer is never an error, only the end of the walk.
TEST(AppendedResources, ScanTable) {
    const Bytes pano = Entry("PANOTYPE", "PANO", "container");
    struct Row {
        const char* what;
        Bytes file;
        std::vector<std::string> entries;
        std::size_t start;
    };
    Bytes cutFooter = Cat({kProgram, pano});
    // With its last byte gone the file no longer ends in the complete magic, so the otherwise
    // intact entry is not found and the whole file counts as program.
    cutFooter.pop_back();
    // In the wrap-around row, the largest 64-bit size plus the two bytes of "TN" comes to 1, so a
    // check that merely adds the sizes up would let it pass. The 2000-byte name really is in the
    // file, so only the limit on name length can refuse it. In the last row the walk keeps the
    // final entry, then stops at the damaged footer, so start lies behind that footer and not at
    // the end of kProgram.
    const Row rows[] = {
        {"no trailer", kProgram, {}, kProgram.size()},
        {"shorter than a footer", Text("tiny"), {}, 4},
        {"one entry", Cat({kProgram, pano}), {"PANOTYPE/PANO=container"}, kProgram.size()},
        {"two entries, the later first",
         Cat({kProgram, pano, Entry("PANOTYPE", "PANO", "newer")}),
         {"PANOTYPE/PANO=newer", "PANOTYPE/PANO=container"},
         kProgram.size()},
        {"empty data", Cat({kProgram, Entry("T", "N", "")}), {"T/N="}, kProgram.size()},
        {"footer cut by one byte", cutFooter, {}, cutFooter.size()},
        {"data larger than the file",
         Cat({kProgram, Text("TN"), RawFooter(1000, 1, 1)}),
         {},
         kProgram.size() + 2 + platform::kAppendedFooterSize},
        {"data size that wraps around",
         Cat({kProgram, Text("TN"), RawFooter(std::numeric_limits<std::uint64_t>::max(), 1, 1)}),
         {},
         kProgram.size() + 2 + platform::kAppendedFooterSize},
        {"name sizes beyond the file",
         Cat({Text("TN"), RawFooter(0, 0xffffffffu, 0xffffffffu)}),
         {},
         2 + platform::kAppendedFooterSize},
        {"name longer than allowed",
         Cat({kProgram, Bytes(2000, 'x'), RawFooter(0, 0, 2000)}),
         {},
         kProgram.size() + 2000 + platform::kAppendedFooterSize},
        {"valid entry after a damaged one",
         Cat({kProgram, Text("TN"), RawFooter(1u << 30, 1, 1), pano}),
         {"PANOTYPE/PANO=container"},
         kProgram.size() + 2 + platform::kAppendedFooterSize},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const platform::AppendedResources found = platform::ScanAppendedResources(row.file);
        std::vector<std::string> entries;
        for (const platform::AppendedResource& e : found.entries) {
            // This has to be an ASSERT: the string below is built from iterators at these offsets,
            // which must not go beyond the end of the file.
            ASSERT_LE(e.offset + e.size, row.file.size());
            entries.push_back(e.type + "/" + e.name + "=" +
                              std::string(row.file.begin() + static_cast<long>(e.offset),
                                          row.file.begin() + static_cast<long>(e.offset + e.size)));
        }
        EXPECT_EQ(entries, row.entries);
        EXPECT_EQ(found.start, row.start);
    }
}

// A copy of a built program finds what was appended to its own file; an appended resource wins
// over the compiled-in one of the same name; a damaged trailer leaves the compiled-in one.
TEST(AppendedResources, RunningCopiesFindTheirTrailer) {
    // A file that cannot be read becomes an empty vector, so the check below stops the test in
    // that case too.
    const Bytes program = testsupport::ReadBytes(VRLPANO_RESOURCE_PROBE).value_or(Bytes{});
    ASSERT_FALSE(program.empty());

    const testsupport::TempDir temp;
    const fs::path& dir = temp.path();

    struct Row {
        const char* what;
        Bytes trailer;
        std::string type;
        std::string output;
    };
    // The expected output has one "name=data" line for each resource of the type asked for,
    // appended ones first. A replaced PANO is listed once, with the appended data. The damaged
    // trailer claims 2^40 bytes of data, far more than the file holds.
    const Row rows[] = {
        {"no trailer", {}, "PANOTYPE", "PANO=compiled\n"},
        {"appended wins", Entry("PANOTYPE", "PANO", "appended"), "PANOTYPE", "PANO=appended\n"},
        {"appended beside compiled", Entry("PANOTYPE", "PANO2", "second"), "PANOTYPE",
         "PANO2=second\nPANO=compiled\n"},
        {"another type", Entry("OTHER", "X", "other"), "OTHER", "X=other\n"},
        {"damaged trailer", Cat({Text("TN"), RawFooter(1ull << 40, 1, 1)}), "PANOTYPE",
         "PANO=compiled\n"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path copy = dir / ("probe" + std::to_string(n++));
        testsupport::WriteBytes(copy, Cat({program, row.trailer}));
        // Writing the bytes does not carry over the program's permissions, and the shell can start
        // the copy only if it is executable.
        fs::permissions(copy, fs::perms::owner_all);
        FILE* pipe = ::popen((copy.string() + " " + row.type).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[256];
        // A line longer than 255 characters arrives in pieces, which the appending joins again.
        // Reading goes on to the end of the output before the pipe is closed.
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        // pclose waits for the command and returns its status, so a copy that prints the right
        // text but then fails is still caught.
        EXPECT_EQ(::pclose(pipe), 0);
        EXPECT_EQ(output, row.output);
    }
}
