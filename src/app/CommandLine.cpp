#include "app/CommandLine.h"

#include "app/Texts.h"
#include "app/Version.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <vector>

namespace balcora {

namespace {

enum class Arity {
    none,
    value,
};

// Exit status for a command line we cannot act on, as getopt-based tools use.
constexpr int usageStatus = 2;

} // namespace

// One row per option: a new option is one more row, an Action and its answer in respond().
struct CommandLineOptions {
    struct Option {
        std::string_view longName;
        std::string_view shortName;
        Arity arity;
        void (*apply)(CommandLine&, std::string_view value);
    };

    static void setAction(CommandLine& line, CommandLine::Action action)
    {
        // The first action asked for wins; a later usage error still wins over it.
        if (line.m_action == CommandLine::Action::run)
            line.m_action = action;
    }

    static void setDay(CommandLine& line, std::optional<std::string>& day, std::string_view name, std::string_view value)
    {
        if (!history::isDate(value))
            line.fail(std::string(texts::exportNeedsDate) + std::string(name) + " " + std::string(value));
        day = std::string(value);
        line.m_rangeGiven = true;
    }

    static constexpr std::array<Option, 5> table { {
        { "--help", "-h", Arity::none,
            [](CommandLine& line, std::string_view) { setAction(line, CommandLine::Action::printHelp); } },
        { "--version", "", Arity::none,
            [](CommandLine& line, std::string_view) { setAction(line, CommandLine::Action::printVersion); } },
        { "--export", "", Arity::value,
            [](CommandLine& line, std::string_view format) {
                if (format != "csv" && format != "json")
                    line.fail(std::string(texts::exportNeedsFormat) + std::string(format));
                line.m_export.format = format == "json" ? HistoryFormat::json : HistoryFormat::csv;
                setAction(line, CommandLine::Action::exportHistory);
            } },
        { "--from", "", Arity::value,
            [](CommandLine& line, std::string_view day) { setDay(line, line.m_export.range.from, "--from", day); } },
        { "--to", "", Arity::value,
            [](CommandLine& line, std::string_view day) { setDay(line, line.m_export.range.to, "--to", day); } },
    } };

    static const Option* find(std::string_view name)
    {
        for (const auto& option : table) {
            if (name == option.longName || (!option.shortName.empty() && name == option.shortName))
                return &option;
        }
        return nullptr;
    }
};

void CommandLine::fail(std::string message)
{
    if (m_action == Action::usageError)
        return;
    m_action = Action::usageError;
    m_error = std::move(message);
}

CommandLine CommandLine::parse(std::span<const std::string_view> arguments)
{
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto argument = arguments[i];
        if (argument == "--")
            break;
        const bool isLong = argument.starts_with("--");
        const auto equals = isLong ? argument.find('=') : std::string_view::npos;
        const auto name = argument.substr(0, equals);
        const auto* option = CommandLineOptions::find(name);
        if (!option) {
            if (isLong)
                line.fail(std::string(texts::unknownOption) + std::string(name));
            continue;
        }
        std::optional<std::string_view> value;
        if (equals != std::string_view::npos)
            value = argument.substr(equals + 1);
        if (option->arity == Arity::none) {
            if (value) {
                line.fail(std::string(texts::unexpectedValue) + std::string(name));
                continue;
            }
            option->apply(line, {});
            continue;
        }
        if (!value) {
            if (i + 1 >= arguments.size()) {
                line.fail(std::string(texts::missingValue) + std::string(name));
                continue;
            }
            value = arguments[++i];
        }
        option->apply(line, *value);
    }
    if (line.m_action != Action::exportHistory && line.m_rangeGiven)
        line.fail(std::string(texts::exportOnly) + "--from, --to");
    const auto& range = line.m_export.range;
    if (line.m_action == Action::exportHistory && range.from && range.to && *range.from > *range.to)
        line.fail(std::string(texts::exportEmptyRange));
    return line;
}

CommandLine CommandLine::parse(int argc, const char* const* argv)
{
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return parse(arguments);
}

int CommandLine::respond(std::ostream& out, std::ostream& err) const
{
    switch (m_action) {
    case Action::run:
    case Action::exportHistory:
        break;
    case Action::printVersion:
        out << "balcora " << version << '\n';
        return out.flush() ? EXIT_SUCCESS : EXIT_FAILURE;
    case Action::printHelp:
        out << texts::help;
        return out.flush() ? EXIT_SUCCESS : EXIT_FAILURE;
    case Action::usageError:
        err << "balcora: " << m_error << '\n' << texts::seeHelp;
        return usageStatus;
    }
    return EXIT_SUCCESS;
}

} // namespace balcora
