#pragma once

#include "browser/BrowserDialect.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/Processes.h"

#include <optional>
#include <string>

namespace balcora::BrowserEngine {

// The dialect our event transport can answer for the browser that the program runs, judged by the
// engine files next to its executable (a launcher script is followed to the directories it names).
std::optional<BrowserDialect> dialectOfProgram(const std::string& program);

// The scripting definition that stands in for the one Linux browsers do not ship: the codes of the
// program's dialect, or none when it is no browser we can read.
std::optional<std::string> scriptingDefinition(const std::string& program);

// The same for an installed application: a snap's or a flatpak's engine is looked for inside its sandbox.
std::optional<BrowserDialect> dialectOfEntry(const DesktopEntry& entry,
                                            const processes::Sandboxes& sandboxes = processes::Sandboxes::current());
std::optional<std::string> scriptingDefinition(const DesktopEntry& entry);

// A minimal scripting definition declaring the dialect's codes.
std::string scriptingDefinitionFor(BrowserDialect dialect);

} // namespace balcora::BrowserEngine
