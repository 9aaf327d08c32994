#pragma once

#include "base/PlistValue.h"
#include "browser/EventDescriptor.h"

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace balcora {

class Workspace;

// The request families a readable browser answers, in the order they are tried.
enum class BrowserDialect { gecko, chromium };

// Rules that tell whether an application is a readable browser, and in which dialect.
namespace BrowserDialects {

// Every dialect, in the order they are tried.
inline constexpr std::array<BrowserDialect, 2> all { BrowserDialect::gecko, BrowserDialect::chromium };

// The property of a window that designates its current tab ("cTab", "acTa").
std::string_view tabPropertyName(BrowserDialect dialect);
// The property of a tab that holds its address ("pURL", "URL ").
std::string_view urlPropertyName(BrowserDialect dialect);
// The same two codes as numbers.
FourCharCode tabPropertyCode(BrowserDialect dialect);
FourCharCode urlPropertyCode(BrowserDialect dialect);

// The dialect whose two property codes the scripting definition declares, the first in case order.
std::optional<BrowserDialect> of(std::string_view scriptingDefinition);

// Whether the Info dictionary declares that the application opens web pages.
bool opensWebPages(const PlistDict& info);

// The dialect of the installed application with the identifier, cached for the life of the process;
// callable from any thread.
std::optional<BrowserDialect> of(const std::string& bundleIdentifier, Workspace& workspace);

// The lookup the tracker and the reader are given: of(bundleIdentifier, workspace) on the shared cache.
std::function<std::optional<BrowserDialect>(const std::string&)> lookup(Workspace& workspace);

} // namespace BrowserDialects

// The lock and the answers per bundle identifier behind BrowserDialects::of; one shared instance lives
// for the whole process, tests make their own.
class BrowserDialectCache final {
public:
    // The process-wide cache, created on first use and never released.
    static BrowserDialectCache& shared();

    // The cached answer, or examines the application once; an identifier with no application is not cached.
    std::optional<BrowserDialect> of(const std::string& bundleIdentifier, Workspace& workspace);

    // Whether an answer (a dialect or none) is held for the identifier.
    bool contains(const std::string& bundleIdentifier);

private:
    std::mutex m_lock;
    std::map<std::string, std::optional<BrowserDialect>> m_cache;
};

} // namespace balcora
