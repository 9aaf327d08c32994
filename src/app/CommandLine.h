#pragma once

#include "app/ExportCommand.h"

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace balcora {

// The program's own command-line options. Single-dash arguments and plain words are left to Qt
// (-platform, -session from the session manager…), so only unknown "--" options are refused.
class CommandLine final {
public:
    enum class Action {
        run,
        printVersion,
        printHelp,
        exportHistory,
        usageError,
    };

    // Reads the arguments after the program name.
    static CommandLine parse(std::span<const std::string_view> arguments);
    static CommandLine parse(int argc, const char* const* argv);

    Action action() const { return m_action; }
    // What was wrong, for usageError.
    const std::string& error() const { return m_error; }
    // What to export, for exportHistory.
    const ExportRequest& exportRequest() const { return m_export; }

    // Answers an action other than run and exportHistory on the given streams; returns the process's exit status.
    int respond(std::ostream& out, std::ostream& err) const;

private:
    friend struct CommandLineOptions;

    void fail(std::string message);

    Action m_action = Action::run;
    std::string m_error;
    ExportRequest m_export;
    bool m_rangeGiven = false;
};

} // namespace balcora
