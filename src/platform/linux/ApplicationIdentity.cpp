#include "platform/linux/ApplicationIdentity.h"

namespace balcora {

ApplicationIdentifier::ApplicationIdentifier(DesktopEntryIndex& index, Own own, ExecutableLookup executable)
    : m_index(index), m_own(std::move(own)), m_executable(std::move(executable))
{
}

const DesktopEntry* ApplicationIdentifier::entryFor(const WindowIdentity& window,
                                                    const std::optional<std::string>& executable)
{
    if (window.applicationID) {
        if (const auto* entry = m_index.byID(*window.applicationID))
            return entry;
    }
    for (const auto& name : { window.wmClass, window.wmInstance }) {
        if (name) {
            if (const auto* entry = m_index.byStartupWMClass(*name))
                return entry;
        }
    }
    for (const auto& name : { window.wmClass, window.wmInstance }) {
        if (name) {
            if (const auto* entry = m_index.byIDIgnoringCase(*name))
                return entry;
        }
    }
    if (executable)
        return m_index.byExecutable(*executable);
    return nullptr;
}

std::optional<FrontmostApplication> ApplicationIdentifier::identify(const WindowIdentity& window)
{
    if (window.pid && *window.pid == m_own.pid)
        return FrontmostApplication { m_own.bundleIdentifier, m_own.name, m_executable(m_own.pid), false };
    m_index.refreshIfChanged();
    const auto executable = window.pid && *window.pid > 0 ? m_executable(*window.pid) : std::nullopt;
    if (const auto* entry = entryFor(window, executable))
        return FrontmostApplication { entry->id, entry->name, entry->path, window.systemWindow };
    std::optional<std::string> identifier;
    for (const auto& name : { window.wmClass, window.wmInstance, window.applicationID }) {
        if (name && !name->empty()) {
            identifier = name;
            break;
        }
    }
    if (!identifier)
        return std::nullopt;
    return FrontmostApplication { *identifier, *identifier, executable, window.systemWindow };
}

} // namespace balcora
