#include "Cli.h"

#include "BuildCommand.h"
#include "CheckCommand.h"
#include "ImportCommand.h"
#include "NewCommand.h"
#include "RenderCommand.h"
#include "Usage.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <iostream>
#include <map>
#include <regex>

namespace nusk::cli
{

namespace
{

const char* const overview =
    "SUBCOMMAND [options] ...\n"
    "  A maker's tools for instruments of the family: from a sample library to an installed\n"
    "  plug-in and a package.\n"
    "  import SOURCE FOLDER       make an instrument folder from an SFZ file, a Hydrogen drumkit,\n"
    "                             a SoundFont preset or a folder of recordings\n"
    "  check FOLDER|BUNDLE        say what the plug-in will load, change or leave out\n"
    "  render FOLDER|BUNDLE [MIDI]  play a MIDI file (or a demo phrase) through it into a WAV "
    "file\n"
    "  build FOLDER               build it as a VST3 bundle, an LV2 bundle and an app; --install,\n"
    "                             --package DIR\n"
    "  new FOLDER                 write a starting folder with every file an instrument needs\n"
    "  -h, --help                 this text; SUBCOMMAND --help tells more of each\n"
    "  --version                  the engine's version\n"
    "  Exit status: 0 done, 1 failed or problems found, 2 bad usage. See also nusk(1).\n";

// Prints the usage texts kept beside each subcommand instead of CLI11's generated help, which
// would word and order them differently from the manual page.
class UsageTexts : public CLI::Formatter
{
public:
    void add(const CLI::App* app, std::string text) { texts[app] = std::move(text); }

    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override
    {
        const auto found = texts.find(app);
        return found == texts.end() ? std::string{} : found->second;
    }

private:
    std::map<const CLI::App*, std::string> texts;
};

// Everything one run may have parsed, each subcommand's own part.
struct Parsed
{
    ImportArguments import;
    CheckOptions check;
    std::vector<std::string> checkPaths;
    RenderArguments render;
    BuildArguments build;
    std::vector<std::string> buildPaths;
    std::vector<std::string> newPaths;
};

// An option with one value, left empty when it is not given.
void addValue(CLI::App& app, const std::string& name, std::optional<std::string>& value)
{
    app.add_option_function<std::string>(name,
                                         [&value](const std::string& given) { value = given; });
}

void addValue(CLI::App& app, const std::string& name, std::string& value)
{
    app.add_option(name, value);
}

void describeImport(CLI::App& app, ImportArguments& arguments)
{
    for (const auto& [name, value] :
         std::initializer_list<std::pair<const char*, std::optional<std::string>*>>{
             {"--name", &arguments.name},
             {"--code", &arguments.code},
             {"--velocity", &arguments.velocity},
             {"--layers", &arguments.layers},
             {"--round-robins", &arguments.roundRobins},
             {"--library", &arguments.library},
             {"--preset", &arguments.preset},
             {"--roots", &arguments.roots},
             {"--rate", &arguments.rate},
             {"--peak", &arguments.peak},
             {"--language", &arguments.language},
             {"--plot", &arguments.plot}})
        addValue(app, name, *value);
    app.add_flag("--json", arguments.json);
    app.add_flag("--force", arguments.force);
    app.add_flag("--one-per-slot", arguments.onePerSlot);
    app.add_option("paths", arguments.paths);
}

void describeCheck(CLI::App& app, Parsed& parsed)
{
    app.add_flag("--json", parsed.check.json);
    app.add_option_function<std::string>("--plot", [&parsed](const std::string& folder)
                                         { parsed.check.plotFolder = fileArgument(folder); });
    app.add_option("paths", parsed.checkPaths);
}

void describeRender(CLI::App& app, RenderArguments& arguments, bool withBundleOption)
{
    if (withBundleOption)
        addValue(app, "--bundle", arguments.bundle);
    for (const auto& [name, value] : std::initializer_list<std::pair<const char*, std::string*>>{
             {"--out", &arguments.out},
             {"--rate", &arguments.rate},
             {"--block", &arguments.block},
             {"--bits", &arguments.bits},
             {"--state", &arguments.state},
             {"--save-state", &arguments.saveState},
             {"--max-tail", &arguments.maxTail},
             {"--snapshot", &arguments.snapshot}})
        addValue(app, name, *value);
    // One value each time it is given, so that a MIDI file after it stays a path.
    app.add_option("--set", arguments.settings)
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("paths", arguments.paths);
}

void describeBuild(CLI::App& app, Parsed& parsed)
{
    addValue(app, "--build-dir", parsed.build.buildDir);
    addValue(app, "--package", parsed.build.package);
    addValue(app, "--maintainer", parsed.build.maintainer);
    app.add_flag("--strict", parsed.build.strict);
    app.add_flag("--install", parsed.build.install);
    app.add_option("paths", parsed.buildPaths);
}

// One path: the subcommand's only argument. `what` names it for the message when it is missing.
juce::File onlyPath(const std::vector<std::string>& paths, const char* what)
{
    if (paths.empty())
        throw UsageError{juce::String("no ") + what + " given"};
    if (paths.size() > 1)
        throw UsageError{"one instrument at a time: " + juce::String::fromUTF8(paths[1].c_str()) +
                         " is one too many"};
    return fileArgument(paths.front());
}

// What the parser left over: an option none of the subcommand's, or a word too many.
void refuseLeftovers(const CLI::App& app)
{
    const auto left = app.remaining();
    if (left.empty())
        return;
    const auto first = juce::String::fromUTF8(left.front().c_str());
    if (first.startsWith("-"))
        throw UsageError{"unknown option " + first};
    throw UsageError{"unexpected argument " + first};
}

// CLI11's messages in the tools' own words, on one line.
juce::String parseErrorMessage(const CLI::ParseError& error)
{
    const std::string message = error.what();
    static const std::regex missingValue{R"(^(\S+): \d+ required \S+ missing$)"};
    std::smatch match;
    if (std::regex_match(message, match, missingValue))
        return juce::String(match[1].str()) + " needs a value";
    static const std::regex notExpected{
        R"(^The following arguments? (was|were) not expected: (.*)$)"};
    if (std::regex_match(message, match, notExpected))
        return "unknown subcommand or argument " + juce::String(match[2].str());
    if (message == "A subcommand is required")
        return "a subcommand is needed: import, check, render, build or new";
    return juce::String(message).replace("\n", " ");
}

struct Command
{
    Subcommand which;
    const char* word;
    CLI::App* app = nullptr;
};

} // namespace

int run(int argc, char** argv, const Entry& entry)
{
    Parsed parsed;
    const auto formatter = std::make_shared<UsageTexts>();
    CLI::App root{"", entry.program.toStdString()};
    root.formatter(formatter);
    root.allow_windows_style_options(false);

    std::vector<Command> commands{{Subcommand::import, "import"},
                                  {Subcommand::check, "check"},
                                  {Subcommand::render, "render"},
                                  {Subcommand::build, "build"},
                                  {Subcommand::create, "new"}};
    const auto prefix = "usage: " + entry.program.toStdString() + " ";
    if (!entry.only)
    {
        root.set_version_flag("--version", "nusk " NUSK_VERSION);
        formatter->add(&root, prefix + overview);
    }
    for (auto& command : commands)
    {
        if (entry.only && *entry.only != command.which)
            continue;
        command.app = entry.only ? &root : root.add_subcommand(command.word);
        command.app->allow_extras();
        const auto label = entry.only ? prefix : prefix + command.word + " ";
        switch (command.which)
        {
        case Subcommand::import:
            describeImport(*command.app, parsed.import);
            formatter->add(command.app, label + importUsage);
            break;
        case Subcommand::check:
            describeCheck(*command.app, parsed);
            formatter->add(command.app, label + checkUsage);
            break;
        case Subcommand::render:
            describeRender(*command.app, parsed.render, entry.only.has_value());
            formatter->add(command.app, label + renderUsage(entry.only.has_value()));
            break;
        case Subcommand::build:
            describeBuild(*command.app, parsed);
            formatter->add(command.app, label + buildUsage);
            break;
        case Subcommand::create:
            command.app->add_option("paths", parsed.newPaths);
            formatter->add(command.app, label + newUsage);
            break;
        }
    }

    // The name a message and the pointer to --help give: the subcommand's, once it is known.
    const auto chosen = [&]() -> const Command*
    {
        for (const auto& command : commands)
            if (command.app != nullptr && (entry.only || command.app->parsed()))
                return &command;
        return nullptr;
    };
    const auto program = [&]
    {
        const auto* command = chosen();
        return entry.only || command == nullptr ? entry.program
                                                : entry.program + " " + command->word;
    };
    const auto refuse = [&](const juce::String& message)
    {
        std::cerr << program() << ": " << message << "\n"
                  << "Try '" << program() << " --help' for more information.\n";
        return badUsage;
    };

    try
    {
        root.parse(argc, argv);
        const auto* command = chosen();
        if (command == nullptr)
            return refuse("a subcommand is needed: import, check, render, build or new");
        refuseLeftovers(*command->app);
        switch (command->which)
        {
        case Subcommand::import:
            return importLibrary(importOptions(parsed.import), program(), std::cout, std::cerr);
        case Subcommand::check:
        {
            parsed.check.instrument = onlyPath(parsed.checkPaths, "instrument");
            checkArguments(parsed.check);
            return checkInstrument(parsed.check, program(), std::cout, std::cerr);
        }
        case Subcommand::render:
            return renderInstrument(renderOptions(parsed.render, entry.only.has_value()), program(),
                                    argc, argv, std::cout, std::cerr);
        case Subcommand::build:
        {
            parsed.build.folder =
                onlyPath(parsed.buildPaths, "instrument folder").getFullPathName().toStdString();
            return buildInstrument(buildOptions(parsed.build), program());
        }
        case Subcommand::create:
        {
            const auto folder = onlyPath(parsed.newPaths, "folder");
            newArguments(folder);
            return newInstrument(folder, program(), std::cout, std::cerr);
        }
        }
        return failed;
    }
    catch (const CLI::CallForHelp&)
    {
        const auto* command = chosen();
        std::cout << formatter->make_help(command != nullptr ? command->app : &root, "",
                                          CLI::AppFormatMode::Normal);
        return done;
    }
    catch (const CLI::CallForVersion& version)
    {
        std::cout << version.what() << "\n";
        return done;
    }
    catch (const CLI::ParseError& error)
    {
        return refuse(parseErrorMessage(error));
    }
    catch (const UsageError& error)
    {
        return refuse(error.message);
    }
}

} // namespace nusk::cli
