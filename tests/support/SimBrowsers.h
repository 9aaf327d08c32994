#pragma once

#include "platform/sim/SimWorkspace.h"

#include <string>
#include <utility>

namespace balcora::test {

// A browser installed where the desktop lists applications: a desktop entry named after its id.
inline void installBrowser(SimWorkspace& workspace, const std::string& id, const std::string& name)
{
    SimWorkspace::Application application;
    application.bundleIdentifier = id;
    application.path = "/usr/share/applications/" + id + ".desktop";
    application.displayName = name;
    workspace.install(std::move(application));
}

} // namespace balcora::test
