#include "app/CommandLine.h"
#include "app/Texts.h"
#include "app/Version.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace balcora::test {
namespace {

using Action = CommandLine::Action;

const std::string seeHelp(texts::seeHelp);

struct Case {
    const char* name;
    std::vector<std::string_view> arguments;
    Action action;
    int status;
    std::string out;
    std::string err;
};

TEST(CommandLineTest, AnswersEachCommandLine)
{
    const std::string versionLine = "balcora " + std::string(version) + "\n";
    const std::string help(texts::help);
    const Case cases[] = {
        { "no arguments start the program", {}, Action::run, 0, "", "" },
        { "version", { "--version" }, Action::printVersion, 0, versionLine, "" },
        { "help", { "--help" }, Action::printHelp, 0, help, "" },
        { "short help", { "-h" }, Action::printHelp, 0, help, "" },
        { "the first action asked for wins", { "--version", "--help" }, Action::printVersion, 0, versionLine, "" },
        { "an unknown long option is refused", { "--bogus" }, Action::usageError, 2, "",
            "balcora: opção desconhecida: --bogus\n" + seeHelp },
        { "an unknown option with a value is named without it", { "--bogus=1" }, Action::usageError, 2, "",
            "balcora: opção desconhecida: --bogus\n" + seeHelp },
        { "a usage error wins over an action before it", { "--help", "--bogus" }, Action::usageError, 2, "",
            "balcora: opção desconhecida: --bogus\n" + seeHelp },
        { "the first usage error is the one reported", { "--a", "--b" }, Action::usageError, 2, "",
            "balcora: opção desconhecida: --a\n" + seeHelp },
        { "an option without value refuses one", { "--version=2" }, Action::usageError, 2, "",
            "balcora: a opção não aceita valor: --version\n" + seeHelp },
        { "Qt's own options are left to Qt", { "-platform", "xcb", "-session", "1a2b" }, Action::run, 0, "", "" },
        { "nothing after -- is read", { "--", "--bogus", "--version" }, Action::run, 0, "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto line = CommandLine::parse(c.arguments);
        EXPECT_EQ(line.action(), c.action);
        if (line.action() == Action::run)
            continue;
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(line.respond(out, err), c.status);
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
}

TEST(CommandLineTest, ReadsTheExportAndItsRange)
{
    const struct {
        const char* name;
        std::vector<std::string_view> arguments;
        Action action;
        HistoryFormat format;
        std::optional<std::string> from, to;
        std::string err;
    } cases[] = {
        { "csv, whole history", { "--export", "csv" }, Action::exportHistory, HistoryFormat::csv, {}, {}, "" },
        { "json with a range in any order", { "--to", "2024-03-05", "--export=json", "--from", "2024-03-01" },
            Action::exportHistory, HistoryFormat::json, "2024-03-01", "2024-03-05", "" },
        { "one day", { "--export", "csv", "--from=2024-02-29", "--to=2024-02-29" }, Action::exportHistory,
            HistoryFormat::csv, "2024-02-29", "2024-02-29", "" },
        { "no such format", { "--export", "xml" }, Action::usageError, HistoryFormat::csv, {}, {},
            "balcora: o formato de --export é csv ou json: xml\n" + seeHelp },
        { "no format", { "--export" }, Action::usageError, HistoryFormat::csv, {}, {},
            "balcora: falta o valor da opção: --export\n" + seeHelp },
        { "no such day", { "--export", "csv", "--from", "2023-02-29" }, Action::usageError, HistoryFormat::csv, {}, {},
            "balcora: a data deve ser AAAA-MM-DD: --from 2023-02-29\n" + seeHelp },
        { "a range that ends before it starts", { "--export", "csv", "--from", "2024-03-05", "--to", "2024-03-01" },
            Action::usageError, HistoryFormat::csv, {}, {}, "balcora: a data de --from vem depois da de --to\n" + seeHelp },
        { "a range without the export", { "--from", "2024-03-05" }, Action::usageError, HistoryFormat::csv, {}, {},
            "balcora: a opção só vale com --export: --from, --to\n" + seeHelp },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto line = CommandLine::parse(c.arguments);
        EXPECT_EQ(line.action(), c.action);
        if (line.action() == Action::exportHistory) {
            EXPECT_EQ(line.exportRequest().format, c.format);
            EXPECT_EQ(line.exportRequest().range.from, c.from);
            EXPECT_EQ(line.exportRequest().range.to, c.to);
            continue;
        }
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(line.respond(out, err), 2);
        EXPECT_EQ(err.str(), c.err);
    }
}

TEST(CommandLineTest, ReadsTheProcessArgumentsAfterTheProgramName)
{
    const char* argv[] = { "--bogus", "--version", nullptr };
    EXPECT_EQ(CommandLine::parse(2, argv).action(), Action::printVersion);
}

TEST(CommandLineTest, AnOutputThatCannotBeWrittenIsAFailure)
{
    // As with "balcora --version > /dev/full": the answer did not reach the user.
    for (const char* option : { "--version", "--help" }) {
        SCOPED_TRACE(option);
        const std::vector<std::string_view> arguments { option };
        std::ostringstream out;
        std::ostringstream err;
        out.setstate(std::ios::badbit);
        EXPECT_NE(CommandLine::parse(arguments).respond(out, err), 0);
    }
}

} // namespace
} // namespace balcora::test
