#include "browser/BrowserDialect.h"

#include "platform/Workspace.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace balcora {

namespace {

bool isUTF8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

bool declaresCode(std::string_view text, std::string_view code)
{
    std::string needle = "code=\"";
    needle += code;
    needle += '"';
    return text.find(needle) != std::string_view::npos;
}

// The strings under the key of each dictionary in the array under the key, tolerating any other type.
std::vector<std::string> nestedStrings(const PlistDict& info, const std::string& arrayKey, const std::string& stringsKey)
{
    std::vector<std::string> result;
    const auto it = info.find(arrayKey);
    if (it == info.end())
        return result;
    const auto* entries = it->second.get<PlistArray>();
    // Like the strings below, an array with one entry of another type counts as absent.
    if (!entries || !std::all_of(entries->begin(), entries->end(), [](const PlistValue& v) { return v.is<PlistDict>(); }))
        return result;
    for (const auto& entry : *entries) {
        const auto* dict = entry.get<PlistDict>();
        const auto inner = dict->find(stringsKey);
        if (inner == dict->end())
            continue;
        const auto* strings = inner->second.get<PlistArray>();
        if (!strings)
            continue;
        // An array holding anything but strings is not an array of strings.
        if (!std::all_of(strings->begin(), strings->end(), [](const PlistValue& v) { return v.is<std::string>(); }))
            continue;
        for (const auto& value : *strings)
            result.push_back(*value.get<std::string>());
    }
    return result;
}

} // namespace

namespace BrowserDialects {

std::string_view tabPropertyName(BrowserDialect dialect)
{
    return dialect == BrowserDialect::gecko ? "cTab" : "acTa";
}

std::string_view urlPropertyName(BrowserDialect dialect)
{
    return dialect == BrowserDialect::gecko ? "pURL" : "URL ";
}

FourCharCode tabPropertyCode(BrowserDialect dialect) { return fourCharCode(tabPropertyName(dialect)); }

FourCharCode urlPropertyCode(BrowserDialect dialect) { return fourCharCode(urlPropertyName(dialect)); }

std::optional<BrowserDialect> of(std::string_view scriptingDefinition)
{
    for (const auto dialect : all) {
        if (declaresCode(scriptingDefinition, tabPropertyName(dialect))
            && declaresCode(scriptingDefinition, urlPropertyName(dialect)))
            return dialect;
    }
    return std::nullopt;
}

bool opensWebPages(const PlistDict& info)
{
    std::set<std::string> schemes;
    for (auto scheme : nestedStrings(info, "CFBundleURLTypes", "CFBundleURLSchemes")) {
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        schemes.insert(std::move(scheme));
    }
    const auto contentTypes = nestedStrings(info, "CFBundleDocumentTypes", "LSItemContentTypes");
    const bool html = std::find(contentTypes.begin(), contentTypes.end(), "public.html") != contentTypes.end();
    return schemes.count("http") && schemes.count("https") && (schemes.count("file") || html);
}

std::optional<BrowserDialect> of(const std::string& bundleIdentifier, Workspace& workspace)
{
    return BrowserDialectCache::shared().of(bundleIdentifier, workspace);
}

std::function<std::optional<BrowserDialect>(const std::string&)> lookup(Workspace& workspace)
{
    return [&workspace](const std::string& bundleIdentifier) { return of(bundleIdentifier, workspace); };
}

} // namespace BrowserDialects

BrowserDialectCache& BrowserDialectCache::shared()
{
    static auto* cache = new BrowserDialectCache;
    return *cache;
}

bool BrowserDialectCache::contains(const std::string& bundleIdentifier)
{
    std::lock_guard guard(m_lock);
    return m_cache.count(bundleIdentifier) > 0;
}

std::optional<BrowserDialect> BrowserDialectCache::of(const std::string& bundleIdentifier, Workspace& workspace)
{
    std::lock_guard guard(m_lock);
    if (const auto it = m_cache.find(bundleIdentifier); it != m_cache.end())
        return it->second;
    const auto path = workspace.applicationPath(bundleIdentifier);
    if (!path)
        return std::nullopt;
    auto examine = [&]() -> std::optional<BrowserDialect> {
        const auto info = workspace.infoDictionary(*path);
        if (!info || !BrowserDialects::opensWebPages(*info))
            return std::nullopt;
        const auto definition = workspace.scriptingDefinition(*path);
        if (!definition || !isUTF8(*definition))
            return std::nullopt;
        return BrowserDialects::of(*definition);
    };
    const auto result = examine();
    m_cache.emplace(bundleIdentifier, result);
    return result;
}

} // namespace balcora
