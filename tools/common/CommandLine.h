// The command lines of vrlpano-tool and vrlpano-render, split by CLI11: a command's words as its
// options and positionals, which the commands then read with their own wording.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
}

namespace toolcommon {

// A mistake in the arguments, worded without the program's name ("--tilt must be between -90 and
// 90"); each program puts its own name and pointers around it.
class ArgumentError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A command's words, as CLI11 split them.
struct Arguments {
    std::vector<std::string> positional; // in the order given, those after "--" last
    // Of the positionals, how many came before "--": those may still be a mistyped option ("-5",
    // which CLI11 leaves a positional since no option has that name).
    std::size_t beforeOptionsEnd = 0;
    // The last value of each option given, by its long name ("-o" is "--output"); a flag's value
    // is empty.
    std::map<std::string, std::string> values;
    std::vector<std::pair<std::string, std::string>> given; // every option given, in order
    // The words in an option's form that the command does not take ("--bogus", "-x",
    // "--quality=50"), in the order given.
    std::vector<std::string> unknown;
    // The last word, when it is an option that takes a value and has none.
    std::optional<std::string> valueless;
};

// Makes `command` (a program, or one of its subcommands) take positionals and keep the words it
// does not know for Arguments::unknown.
void TakeWords(CLI::App& command);

// Declares an option that takes a value ("-o,--output"), or a flag ("--strict"), on a command.
// Given twice, the last one counts.
void AddValueOption(CLI::App& command, const std::string& names);
void AddFlag(CLI::App& command, const std::string& name);

// What a command line asks for.
struct Reading {
    const CLI::App* command = nullptr; // the subcommand named, or else the program itself
    Arguments arguments;               // the command's
    std::optional<std::string> answer; // the help or the version asked for, for stdout
};

// Splits `args` (the words after the program's name) with `program`, as the tools always took
// their words: an option's value is the next word, whatever it looks like ("--heading -40"),
// options and positionals mix in any order, and "--" ends the options. A word "--NAME=VALUE" (or
// "-o=VALUE") is an unknown option, as it always was, and so is "++" in a program of subcommands
// (CLI11 would end the subcommand there). -h or --help asks for the help of the command it follows.
Reading Read(CLI::App& program, std::span<const std::string> args);

} // namespace toolcommon
