#pragma once

#include "base/PlistValue.h"

#include <string>
#include <vector>

namespace balcora::test {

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
