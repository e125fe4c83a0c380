#include "tools/vrlpanotool/Commands.h"

#include "tools/common/CommandLine.h"
#include "tools/vrlpanotool/ToolError.h"
#include "tools/vrlpanotool/commands/Command.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#ifndef VRLPANO_VERSION
#define VRLPANO_VERSION "unknown"
#endif

namespace vrltool {

namespace {

const Command* const kCommands[] = {&kPack, &kFromEquirect, &kToEquirect, &kSetView, &kFromCube,
                                    &kInfo, &kExtract,      &kBundle,     &kRender,  &kThumbnail};

// What every command with a form for several inputs does with them.
constexpr const char* kBatchDetails =
    "With several inputs, or -o naming a directory, each input is written into DIR under its\n"
    "own name with the output's extension: .vrlpano, or the picture format --format names\n"
    "(to-equirect's default jpg, render's and thumbnail's png). An output already there is\n"
    "kept unless --overwrite is given, so a batch run again resumes; one that is not whole\n"
    "(empty or cut short) is written again. Several inputs are converted at a time, at most\n"
    "one a core and as many as the memory their headers call for allows within 2.5 GiB\n"
    "together. On a terminal a progress bar on stderr tells the files done, the current one,\n"
    "the rate and the time left; each failure is one line naming the file and why, and a\n"
    "summary line (converted, skipped, redone, failed, and of those written the damaged) ends\n"
    "the batch.\n"
    "The exit status is the first failed input's, 0 when none failed.";

// What every command that converts pictures does with a damaged one.
constexpr const char* kStrictDetails =
    "An input whose picture data its decoder finds damaged (cut short, corrupt) is taken as\n"
    "far as it decodes, the part missing grey or blurred, with a warning line on stderr naming\n"
    "the file and the damage. With --strict such an input is refused (status 65) and nothing\n"
    "is written for it.";

// The list of commands; with `batches` (the help asked for), what their batches do as well, once
// for every command with a form for several inputs.
std::string Listing(bool batches) {
    std::string text = "usage: vrlpano-tool COMMAND ARGUMENTS...\n\ncommands:\n";
    std::vector<std::string> batchCommands;
    for (const Command* c : kCommands) {
        text += "  " + std::string(c->synopsis) + "\n";
        if (c->batch) {
            text += "  " + std::string(c->batch) + "\n";
            batchCommands.push_back(c->name);
        }
    }
    if (batches) {
        std::string names;
        for (std::size_t i = 0; i < batchCommands.size(); ++i) {
            names += (i == 0                          ? ""
                      : i + 1 == batchCommands.size() ? " and "
                                                      : ", ") +
                     batchCommands[i];
        }
        text += "\nbatches (the second form of " + names + "):\n" + kBatchDetails + "\n";
    }
    return text + "\n`vrlpano-tool COMMAND --help` tells more about one command.\n";
}

// One command's help: its forms, what it does, and where its batch is told.
std::string CommandHelp(const Command& c) {
    std::string text = "usage: vrlpano-tool " + std::string(c.synopsis) + "\n";
    if (c.batch) {
        text += "       vrlpano-tool " + std::string(c.batch) + "\n";
    }
    text += "\n" + std::string(c.details) + "\n";
    if (c.strict) {
        text += "\n" + std::string(kStrictDetails) + "\n";
    }
    if (c.batch) {
        text += "\nWith several inputs, or -o naming a directory, it runs as a batch: see "
                "vrlpano-tool --help.\n";
    }
    return text;
}

const Command* Named(const std::string& name) {
    for (const Command* c : kCommands) {
        if (name == c->name) {
            return c;
        }
    }
    return nullptr;
}

// What a command other than render refuses before it runs: an option it does not have, a
// positional before "--" that starts with "-" (CLI11 leaves "-5" one when no option has that
// name), a last option without its value.
void RefuseStrayWords(const Command& c, const Arguments& a) {
    if (!a.unknown.empty()) {
        Usage(c.name, "unknown option " + a.unknown.front());
    }
    for (std::size_t i = 0; i < a.beforeOptionsEnd; ++i) {
        if (a.positional[i].size() > 1 && a.positional[i][0] == '-') {
            Usage(c.name, "unknown option " + a.positional[i]);
        }
    }
    if (a.valueless) {
        Usage(c.name, *a.valueless + " needs a value");
    }
}

} // namespace

int RunTool(std::span<const std::string> args) {
    CLI::App tool("", "vrlpano-tool");
    // Set before the commands are added, which take it over.
    tool.formatter_fn([](const CLI::App* app, const std::string&, CLI::AppFormatMode) {
        const Command* c = Named(app->get_name());
        return c ? CommandHelp(*c) : Listing(true);
    });
    tool.set_version_flag("--version", std::string("vrlpano-tool ") + VRLPANO_VERSION);
    tool.allow_extras();
    // One command a line: another command's name after it is one of its words.
    tool.require_subcommand(0, 1);
    // `vrlpano-tool help` is --help.
    tool.add_subcommand("help")->group("")->allow_extras()->callback(
        [] { throw CLI::CallForHelp(); });
    for (const Command* c : kCommands) {
        CLI::App& command = *tool.add_subcommand(c->name);
        toolcommon::TakeWords(command);
        c->declare(command);
    }
    const toolcommon::Reading r = toolcommon::Read(tool, args);
    if (r.answer) {
        std::fputs(r.answer->c_str(), stdout);
        return 0;
    }
    if (args.empty()) {
        std::fputs(Listing(false).c_str(), stderr);
        return kExitUsage;
    }
    // The command is the first word.
    const Command* c = Named(r.command->get_name());
    if (!c || args[0] != c->name) {
        std::fprintf(stderr, "vrlpano-tool: unknown command '%s' (see vrlpano-tool --help)\n",
                     args[0].c_str());
        return kExitUsage;
    }
    try {
        try {
            if (!c->ownWords) {
                RefuseStrayWords(*c, r.arguments);
            }
            return c->run(r.arguments);
        } catch (const toolcommon::ArgumentError& e) {
            Usage(c->name, e.what());
        }
    } catch (const ToolError& e) {
        std::fprintf(stderr, "vrlpano-tool: %s\n", e.what());
        return e.ExitCode();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vrlpano-tool: %s: not enough memory\n", c->name);
        return kExitFailure;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vrlpano-tool: %s: %s\n", c->name, e.what());
        return kExitFailure;
    }
}

} // namespace vrltool
