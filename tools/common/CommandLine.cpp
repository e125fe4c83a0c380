#include "tools/common/CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iterator>

namespace toolcommon {

namespace {

// The positionals' option. A count of values no command line reaches keeps CLI11 from reading a
// positional "[a,b]" as a list, which it does for an option of any number of values.
constexpr const char* kWords = "words";
constexpr int kEveryWord = 1 << 24;

// The long name of an option as the commands look it up: "--output".
std::string LongName(const CLI::Option& option) {
    return "--" + option.get_lnames().front();
}

Arguments Collect(const CLI::App& command, std::span<const std::string> operands) {
    Arguments a;
    if (const CLI::Option* words = command.get_option_no_throw(kWords)) {
        a.positional = words->results();
    }
    a.beforeOptionsEnd = a.positional.size();
    a.positional.insert(a.positional.end(), operands.begin(), operands.end());
    // Each occurrence of an option is one of its results, in the order given.
    std::map<const CLI::Option*, std::size_t> seen;
    for (const CLI::Option* option : command.parse_order()) {
        if (option->get_positional() || option == command.get_help_ptr()) {
            continue;
        }
        const std::size_t n = seen[option]++;
        const std::string value =
            option->get_expected_max() == 0 ? std::string() : option->results().at(n);
        a.given.emplace_back(LongName(*option), value);
        a.values[LongName(*option)] = value;
    }
    a.unknown = command.remaining();
    return a;
}

} // namespace

void TakeWords(CLI::App& command) {
    command.allow_extras();
    command.add_option(kWords)
        ->expected(kEveryWord)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void AddValueOption(CLI::App& command, const std::string& names) {
    command.add_option(names)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void AddFlag(CLI::App& command, const std::string& name) {
    command.add_flag(name);
}

Reading Read(CLI::App& program, std::span<const std::string> args) {
    const auto end = std::find(args.begin(), args.end(), "--");
    // CLI11 takes the words last first. An option with its value joined by "=" it would split,
    // and at "++" it would end a subcommand's words: those words it never sees.
    const bool commands = !program.get_subcommands({}).empty();
    std::vector<std::string> words, refused;
    for (auto word = std::make_reverse_iterator(end); word != args.rend(); ++word) {
        if ((word->starts_with("-") && word->find('=') != std::string::npos) ||
            (commands && *word == "++")) {
            refused.insert(refused.begin(), *word);
        } else {
            words.push_back(*word);
        }
    }
    const std::string last = words.empty() ? std::string() : words.front();
    Reading r;
    std::optional<std::string> valueless;
    try {
        program.parse(words);
    } catch (const CLI::CallForHelp&) {
        r.answer = program.help();
    } catch (const CLI::CallForVersion& e) {
        r.answer = std::string(e.what()) + "\n";
    } catch (const CLI::ArgumentMismatch&) {
        // The one mismatch the options can have: the last word wants a value.
        valueless = last;
    }
    const std::vector<CLI::App*> chosen = program.get_subcommands();
    const CLI::App& command = chosen.empty() ? program : *chosen.front();
    if (valueless && command.get_help_ptr()->count() != 0) {
        r.answer = program.help();
    }
    r.command = &command;
    r.arguments = Collect(command, std::span(end == args.end() ? end : std::next(end), args.end()));
    r.arguments.unknown.insert(r.arguments.unknown.begin(), refused.begin(), refused.end());
    r.arguments.valueless = valueless;
    return r;
}

} // namespace toolcommon
