#include "browser/Browser.h"

#include "browser/BrowserDialect.h"
#include "platform/Workspace.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <cstdint>
#include <set>
#include <string>

namespace balcora {

namespace {

struct CollatorCloser {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};

std::unique_ptr<UCollator, CollatorCloser> openCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCollator, CollatorCloser> collator(ucol_open(uloc_getDefault(), &status));
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(ucol_open("", &status));
    }
    if (!collator)
        return collator;
    // Secondary strength keeps accents apart but not case; numeric collation orders "2" before "10".
    ucol_setStrength(collator.get(), UCOL_SECONDARY);
    status = U_ZERO_ERROR;
    ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    return collator;
}

// Opening a collator costs more than a whole pass of the setup, which sorts every second while
// it waits: each thread keeps one for the default locale, opened again when that changes.
const UCollator* collatorForDefaultLocale()
{
    struct Kept {
        std::string locale;
        std::unique_ptr<UCollator, CollatorCloser> collator;
    };
    thread_local std::optional<Kept> kept;
    const std::string locale = uloc_getDefault();
    if (!kept || kept->locale != locale)
        kept = Kept { locale, openCollator() };
    return kept->collator.get();
}

std::optional<std::string> bundleIdentifier(Workspace& workspace, const std::string& path)
{
    const auto info = workspace.infoDictionary(path);
    if (!info)
        return std::nullopt;
    const auto it = info->find("CFBundleIdentifier");
    if (it == info->end())
        return std::nullopt;
    const auto* identifier = it->second.get<std::string>();
    if (!identifier || identifier->empty())
        return std::nullopt;
    return *identifier;
}

} // namespace

int compareNaturally(const std::string& a, const std::string& b)
{
    const auto* collator = collatorForDefaultLocale();
    if (!collator)
        return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const auto result = ucol_strcollUTF8(collator, a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                                         static_cast<std::int32_t>(b.size()), &status);
    if (U_FAILURE(status))
        return a.compare(b);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

std::vector<Browser> Browser::installed(Workspace& workspace)
{
    return installed(workspace, BrowserDialectCache::shared());
}

namespace {

// The handlers' browsers, and whether every answer they came from can be kept.
std::vector<Browser> findInstalled(Workspace& workspace, BrowserDialectCache& dialects, bool& keepable);

} // namespace

std::vector<Browser> Browser::installed(Workspace& workspace, BrowserDialectCache& dialects)
{
    // Asked every second while the setup waits: the list is built again only when the applications,
    // the handlers or the locale changed.
    struct Kept {
        std::uint64_t generation = 0;
        const BrowserDialectCache* dialects = nullptr;
        std::string locale;
        std::vector<Browser> browsers;
    };
    static std::mutex keptMutex;
    static std::optional<Kept> kept;
    const auto generation = workspace.applicationsGeneration();
    std::string locale = uloc_getDefault();
    if (generation) {
        std::lock_guard lock(keptMutex);
        if (kept && kept->generation == *generation && kept->dialects == &dialects && kept->locale == locale)
            return kept->browsers;
    }
    bool keepable = true;
    auto browsers = findInstalled(workspace, dialects, keepable);
    if (generation && keepable) {
        std::lock_guard lock(keptMutex);
        kept = Kept { *generation, &dialects, std::move(locale), browsers };
    }
    return browsers;
}

namespace {

std::vector<Browser> findInstalled(Workspace& workspace, BrowserDialectCache& dialects, bool& keepable)
{
    const auto handlers = workspace.applicationsForScheme("https");
    std::optional<std::string> defaultIdentifier;
    if (handlers.defaultApplication)
        defaultIdentifier = bundleIdentifier(workspace, *handlers.defaultApplication);

    std::vector<Browser> browsers;
    std::set<std::string> seen;
    for (const auto& path : handlers.applications) {
        const auto identifier = bundleIdentifier(workspace, path);
        if (!identifier)
            continue;
        // The first location of an identifier decides, even when it is not a browser.
        if (!seen.insert(*identifier).second)
            continue;
        if (!dialects.of(*identifier, workspace)) {
            // An application that could not be examined is looked at again next time.
            keepable = keepable && dialects.contains(*identifier);
            continue;
        }
        auto name = workspace.displayName(path);
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".app") == 0)
            name.erase(name.size() - 4);
        browsers.push_back(Browser { *identifier, std::move(name), identifier == defaultIdentifier });
    }

    if (browsers.size() < 2)
        return browsers;
    const auto* collator = collatorForDefaultLocale();
    auto ascending = [&](const Browser& a, const Browser& b) {
        if (a.isDefault != b.isDefault)
            return a.isDefault;
        if (!collator)
            return a.name < b.name;
        UErrorCode status = U_ZERO_ERROR;
        return ucol_strcollUTF8(collator, a.name.data(), static_cast<std::int32_t>(a.name.size()),
                                b.name.data(), static_cast<std::int32_t>(b.name.size()), &status)
            == UCOL_LESS;
    };
    std::stable_sort(browsers.begin(), browsers.end(), ascending);
    return browsers;
}

} // namespace

} // namespace balcora
