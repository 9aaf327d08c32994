#pragma once

#include "platform/Workspace.h"

#include <map>
#include <string>
#include <vector>

namespace balcora::test {

// A workspace where one identifier may sit at several paths, and that counts how often it is asked.
class FakeWorkspace final : public Workspace {
public:
    struct Bundle {
        PlistDict info;
        std::optional<std::string> scriptingDefinition;
        std::string displayName;
    };

    void addBundle(const std::string& path, Bundle bundle) { bundles[path] = std::move(bundle); }
    void locate(const std::string& identifier, const std::string& path) { locations[identifier] = path; }

    std::optional<FrontmostApplication> frontmostApplication() override { return std::nullopt; }
    std::string ownBundleIdentifier() const override { return "com.corvanth.balcora"; }
    std::optional<std::string> applicationPath(const std::string& identifier) override
    {
        ++pathQueries;
        const auto it = locations.find(identifier);
        return it == locations.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<PlistDict> infoDictionary(const std::string& path) override
    {
        const auto it = bundles.find(path);
        return it == bundles.end() ? std::nullopt : std::optional(it->second.info);
    }
    std::optional<std::string> scriptingDefinition(const std::string& path) override
    {
        ++definitionReads;
        const auto it = bundles.find(path);
        return it == bundles.end() ? std::nullopt : it->second.scriptingDefinition;
    }
    URLHandlers applicationsForScheme(const std::string& scheme) override
    {
        schemesAsked.push_back(scheme);
        return handlers;
    }
    std::string displayName(const std::string& path) override
    {
        const auto it = bundles.find(path);
        return it == bundles.end() ? std::string() : it->second.displayName;
    }
    std::vector<RunningInstance> runningInstances(const std::string& identifier) override
    {
        const auto it = instances.find(identifier);
        return it == instances.end() ? std::vector<RunningInstance> {} : it->second;
    }
    void launchHidden(const std::string&, std::function<void()> completion) override { completion(); }
    void openURL(const std::string&) override {}

    std::map<std::string, Bundle> bundles;
    std::map<std::string, std::string> locations;
    std::map<std::string, std::vector<RunningInstance>> instances;
    URLHandlers handlers;
    std::vector<std::string> schemesAsked;
    int pathQueries = 0;
    int definitionReads = 0;
};

// An Info dictionary declaring the schemes and content types.
inline PlistDict infoDeclaring(const std::string& identifier, std::vector<std::string> schemes,
                               std::vector<std::string> contentTypes = {})
{
    PlistArray schemeValues(schemes.begin(), schemes.end());
    PlistArray typeValues(contentTypes.begin(), contentTypes.end());
    PlistDict info { { "CFBundleIdentifier", identifier },
                     { "CFBundleURLTypes", PlistArray { PlistDict { { "CFBundleURLSchemes", schemeValues } } } } };
    if (!contentTypes.empty())
        info["CFBundleDocumentTypes"] = PlistArray { PlistDict { { "LSItemContentTypes", typeValues } } };
    return info;
}

inline const std::string geckoDefinition = R"(<dictionary><suite><class code="bTab"><property name="URL" code="pURL"/></class>
<class code="cwin"><property name="current tab" code="cTab"/></class></suite></dictionary>)";
inline const std::string chromiumDefinition = R"(<dictionary><class code="CrWn"><property name="active tab" code="acTa"/></class>
<class code="CrTb"><property name="URL" code="URL "/></class></dictionary>)";

} // namespace balcora::test
