// orvane: runs the engine's main jobs from a terminal.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <json/json.h>

#include "commands/commands.h"
#include "logging/logging.h"

namespace
{
using namespace OrvaneHost;

// Options and their descriptions in two columns, the descriptions wrapped to
// a terminal's usual width.
class HelpFormatter : public CLI::Formatter
{
public:
    static constexpr size_t kColumn = 30;
    static constexpr size_t kWidth = 80;

    HelpFormatter()
    {
        column_width(kColumn);
        label("Positionals", "Arguments");
        label("Subcommands", "Commands");
        label("SUBCOMMAND", "COMMAND");
    }

    // Arguments without the type CLI11 names.
    std::string make_option_opts(const CLI::Option *option) const override
    {
        if (!option->get_positional())
            return CLI::Formatter::make_option_opts(option);
        return option->get_required() ? " REQUIRED" : "";
    }

    std::string make_option_desc(const CLI::Option *option) const override
    {
        std::string wrapped;
        size_t line = 0;
        std::istringstream words(option->get_description());
        std::string word;
        while (words >> word)
        {
            if (line > 0 && line + 1 + word.size() > kWidth - kColumn)
            {
                wrapped += '\n';
                line = 0;
            }
            else if (line > 0)
            {
                wrapped += ' ';
                ++line;
            }
            wrapped += word;
            line += word.size();
        }
        return wrapped;
    }
};

// The one line of a mistake CLI11 found, in the words of the commands' own.
std::string Problem(const CLI::ParseError &error, CLI::App &app)
{
    std::string what = error.what();
    if (dynamic_cast<const CLI::ExtrasError *>(&error) != nullptr)
    {
        const std::vector<std::string> extras = app.remaining(true);
        if (!extras.empty())
            return (extras[0].size() > 1 && extras[0][0] == '-' ? "unknown option " : "unexpected argument ") +
                   extras[0];
    }
    const size_t colon = what.find(": ");
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&error) != nullptr && colon != std::string::npos &&
        what.size() > 8 && what.compare(what.size() - 8, 8, " missing") == 0)
        return what.substr(0, colon) + (what[0] == '-' ? " needs a value" : " is missing values");
    // The validators' texts say what an option needs: "--series needs ...".
    if (dynamic_cast<const CLI::ValidationError *>(&error) != nullptr && colon != std::string::npos)
        return what.substr(0, colon) + " " + what.substr(colon + 2);
    return what;
}

const Command *Find(const std::vector<Command> &commands, const std::string &name)
{
    for (const Command &command : commands)
        if (command.app->get_name() == name)
            return &command;
    return nullptr;
}

// Every command's help as Markdown, for the manual to be checked against.
void PrintMarkdown(const std::vector<Command> &commands)
{
    for (const Command &command : commands)
        std::printf("## orvane %s\n\n```\n%s```\n\n", command.app->get_name().c_str(),
                    command.app->help("orvane").c_str());
}

// The first word a command was given that is not an option ("" for none).
std::string FirstPositional(const CLI::App &command)
{
    for (const CLI::Option *option : command.get_options())
        if (option->get_positional() && !option->results().empty())
            return option->results().front();
    return std::string();
}

// A bash completion of the program: its commands, each command's own
// options, and file names for arguments and the values options take.
void PrintBashCompletion(const CLI::App &app, const std::vector<Command> &commands)
{
    std::string names;
    for (const Command &command : commands)
        names += command.app->get_name() + " ";
    names += "help";
    auto optionsOf = [](const CLI::App &of, bool valuesOnly) {
        std::string words;
        for (const CLI::Option *option : of.get_options())
        {
            if (option->get_positional() || (valuesOnly && option->get_items_expected_max() == 0))
                continue;
            for (const std::string &name : option->get_lnames())
                words += "--" + name + " ";
            for (const std::string &name : option->get_snames())
                words += "-" + name + " ";
        }
        if (!words.empty())
            words.pop_back();
        return words;
    };
    std::printf("# bash completion for orvane, as `orvane help --bash-completion` writes it.\n"
                "_orvane()\n"
                "{\n"
                "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                "    local commands=\"%s\"\n"
                "    # The command is the first word that is not an option of the program's.\n"
                "    local at=1\n"
                "    while [ \"$at\" -lt \"$COMP_CWORD\" ] && [ \"${COMP_WORDS[at]}\" = --verbose ]; do at=$((at + 1)); done\n"
                "    if [ \"$at\" -eq \"$COMP_CWORD\" ]; then\n"
                "        COMPREPLY=($(compgen -W \"$commands %s\" -- \"$cur\"))\n"
                "        return\n"
                "    fi\n"
                "    local options='' values=''\n"
                "    case \"${COMP_WORDS[at]}\" in\n"
                "    help)\n"
                "        COMPREPLY=($(compgen -W \"$commands --markdown --bash-completion --check\" -- \"$cur\"))\n"
                "        return ;;\n",
                names.c_str(), optionsOf(app, false).c_str());
    for (const Command &command : commands)
        std::printf("    %s)\n        options='%s'\n        values='%s' ;;\n", command.app->get_name().c_str(),
                    optionsOf(*command.app, false).c_str(), optionsOf(*command.app, true).c_str());
    std::printf("    *) return ;;\n"
                "    esac\n"
                "    case \" $values \" in\n"
                "    *\" $prev \"*)\n"
                "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
                "        return ;;\n"
                "    esac\n"
                "    if [[ \"$cur\" == -* ]]; then\n"
                "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
                "    else\n"
                "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
                "    fi\n"
                "}\n"
                "complete -o filenames -o bashdefault -F _orvane orvane\n");
}

// Whether a word is an option's name (not a value such as -3 or -0.5,1).
bool OptionWord(const std::string &word)
{
    return word.size() > 1 && word[0] == '-' && !std::isdigit(static_cast<unsigned char>(word[1])) &&
           word[1] != '.';
}

std::vector<Command> AddProgram(CLI::App &app);

// What is wrong with one command line (the words after "orvane"), as the
// program would refuse it before running anything: parsed by the program's
// own parser with its validators, and the verb looked up in the command's
// list. Empty when nothing is. Parsing runs no command.
std::string LineProblem(std::vector<std::string> words)
{
    // A placeholder's brackets: [--stitch], [-o FILE].
    for (std::string &word : words)
    {
        while (!word.empty() && word.front() == '[')
            word.erase(0, 1);
        while (!word.empty() && word.back() == ']')
            word.pop_back();
    }
    CLI::App app("", "orvane");
    const std::vector<Command> commands = AddProgram(app);
    const Command *command = nullptr;
    for (const std::string &word : words)
    {
        if (OptionWord(word))
            continue;
        if (word == "help")
            return std::string(); // help takes command names, checked by its own test
        command = Find(commands, word);
        if (command == nullptr)
            return "unknown command " + word;
        break;
    }
    if (command == nullptr && !words.empty() && words[0] != "--version" && words[0] != "--help" && words[0] != "-h")
        return "no command";
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try
    {
        app.parse(reversed);
    }
    catch (const CLI::CallForHelp &)
    {
        return std::string();
    }
    catch (const CLI::ParseError &error)
    {
        return Problem(error, app);
    }
    if (command == nullptr || command->verbs.empty())
        return std::string();
    std::vector<std::string> positional;
    for (const CLI::Option *option : command->app->get_options())
        if (option->get_positional())
            positional.insert(positional.end(), option->results().begin(), option->results().end());
    const std::string name = command->app->get_name();
    if (positional.size() <= command->verbAt)
        return name + " needs a verb";
    const std::string &verb = positional[command->verbAt];
    if (!IsVerb(command->verbs, verb))
        return "unknown verb " + verb + " of " + name;
    return std::string();
}

// For the manual's test: reads command lines, one JSON array of the words
// after "orvane" a line, and prints "ok" for each that the program would
// take, else what it would refuse.
int CheckLines()
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    char buffer[65536];
    while (std::fgets(buffer, sizeof buffer, stdin))
    {
        const std::string line(buffer);
        Json::Value words;
        std::string error;
        if (!reader->parse(line.data(), line.data() + line.size(), &words, &error) || !words.isArray())
        {
            std::printf("not a JSON array of words\n");
            continue;
        }
        std::vector<std::string> given;
        for (const Json::Value &value : words)
            given.push_back(value.isString() ? value.asString() : std::string());
        const std::string problem = LineProblem(given);
        std::printf("%s\n", problem.empty() ? "ok" : problem.c_str());
    }
    return kStatusDone;
}

// orvane help [COMMAND | --markdown | --bash-completion | --check].
int Help(const CLI::App &app, const std::vector<Command> &commands, int argc, char **argv)
{
    if (argc == 2)
    {
        std::fputs(app.help().c_str(), stdout);
        return kStatusDone;
    }
    if (argc == 3 && std::strcmp(argv[2], "--markdown") == 0)
    {
        PrintMarkdown(commands);
        return kStatusDone;
    }
    if (argc == 3 && std::strcmp(argv[2], "--bash-completion") == 0)
    {
        PrintBashCompletion(app, commands);
        return kStatusDone;
    }
    if (argc == 3 && std::strcmp(argv[2], "--check") == 0)
        return CheckLines();
    const Command *command = argc == 3 ? Find(commands, argv[2]) : nullptr;
    if (command == nullptr)
        return UsageError("", argc == 3 ? "unknown command %s" : "help takes one command", argv[2]);
    std::fputs(command->app->help("orvane").c_str(), stdout);
    return kStatusDone;
}
// The program's own options and its commands, added to app.
std::vector<Command> AddProgram(CLI::App &app)
{
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_help_flag("-h,--help", "print this help");
    // As the commands always did: an option given twice, the last one counts.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_flag("--version", "print the build number and source revision");
    app.add_flag("--verbose", g_verbose,
                 "show the engine's messages on the terminal (before the command) instead of writing them to the "
                 "log beside the project (PROJECT.log)");
    app.footer("`orvane COMMAND --help` or `orvane help COMMAND` prints a command's options.");
    std::vector<Command> commands = {
        AddConvert(app),   AddInfo(app),      AddMasks(app), AddMesh(app),   AddAnnotations(app),
        AddMolecules(app), AddLibrary(app),   AddView(app),  AddRender(app), AddLive(app),
        AddCombine(app),   AddVoxelSize(app), AddPack(app),  AddUnpack(app), AddPacs(app), AddServer(app),
        AddServers(app),   AddPresentations(app), AddNarrations(app), AddKeyFrames(app), AddSettings(app),
    };
    app.add_subcommand("help", "print the commands, or one command's options (orvane help COMMAND)");
    return commands;
}
} // namespace

int main(int argc, char **argv)
{
    LoggingFunc = &LogToStderr;

    CLI::App app("Runs the engine's main jobs from a terminal.", "orvane");
    const std::vector<Command> commands = AddProgram(app);
    if (argc < 2)
        return UsageError("", "no command given");
    const std::string first = argv[1];
    if (first == "--version" || first == "version")
        return PrintVersion();
    if (first == "help")
        return Help(app, commands, argc, argv);
    const Command *named = Find(commands, first);
    if (named == nullptr && first[0] != '-')
        return UsageError("", "unknown command %s", first.c_str());
    g_argv = argv;
    // render decides once it knows the project's size.
    if (first == "view")
        StartWithHugePages(argv);

    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::CallForHelp &)
    {
        const CLI::App *asked = app.get_subcommands().empty() ? &app : app.get_subcommands().front();
        std::fputs(asked == &app ? app.help().c_str() : asked->help("orvane").c_str(), stdout);
        return kStatusDone;
    }
    catch (const CLI::ParseError &error)
    {
        return UsageError(named ? named->app->get_name() : "", "%s", Problem(error, app).c_str());
    }
    for (const Command &command : commands)
        if (command.app->parsed())
        {
            // The engine's messages go to the log beside the command's first
            // file; conversions, render and view keep logs of their own.
            const std::string name = command.app->get_name();
            std::unique_ptr<EngineLog> log;
            // pacs, server, presentations, narrations and settings name no
            // project: their logs are in the temporary folder.
            const bool noProject =
                name == "pacs" || name == "server" || name == "presentations" || name == "narrations" ||
                name == "settings";
            if (!g_verbose && name != "convert" && name != "render" && name != "view")
                log = LogBeside(noProject ? std::string() : FirstPositional(*command.app), name);
            const FailLogScope failLog(log.get());
            return command.run();
        }
    return UsageError("", "no command given");
}
