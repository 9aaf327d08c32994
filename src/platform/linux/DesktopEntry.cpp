#include "platform/linux/DesktopEntry.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace balcora {

namespace {

constexpr std::string_view group = "Desktop Entry";

std::string basename(std::string_view path)
{
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::fromKeyFile(const KeyFile& file, std::string id, std::string path)
{
    if (!file.hasGroup(group))
        return std::nullopt;
    if (file.string(group, "Type").value_or("") != "Application")
        return std::nullopt;
    DesktopEntry entry;
    entry.id = std::move(id);
    entry.path = std::move(path);
    entry.hidden = file.boolean(group, "Hidden").value_or(false);
    for (const auto* key : { "Name[pt_BR]", "Name[pt]", "Name" }) {
        if (auto name = file.string(group, key); name && !name->empty()) {
            entry.name = std::move(*name);
            break;
        }
    }
    if (entry.name.empty() && !entry.hidden)
        return std::nullopt;
    entry.exec = file.string(group, "Exec").value_or("");
    entry.tryExec = file.string(group, "TryExec");
    entry.startupWMClass = file.string(group, "StartupWMClass");
    entry.icon = file.string(group, "Icon");
    entry.mimeTypes = file.list(group, "MimeType");
    entry.noDisplay = file.boolean(group, "NoDisplay").value_or(false);
    entry.dbusActivatable = file.boolean(group, "DBusActivatable").value_or(false);
    entry.gnomeAutostartEnabled = file.boolean(group, "X-GNOME-Autostart-enabled");
    entry.flatpakID = file.string(group, "X-Flatpak");
    entry.snapName = file.string(group, "X-SnapInstanceName");
    if (const auto arguments = splitExec(entry.exec)) {
        const auto program = entry.program();
        const auto name = program.substr(program.rfind('/') + 1);
        if (program.starts_with("/snap/bin/") && !name.empty()) {
            // "/snap/bin/<snap>" runs the snap's app of its name, "/snap/bin/<snap>.<app>" another app.
            const auto dot = name.find('.');
            if (!entry.snapName)
                entry.snapName = name.substr(0, dot);
            entry.sandboxCommand = dot == std::string::npos ? name : name.substr(dot + 1);
        } else if (name == "flatpak") {
            bool run = false;
            for (const auto& argument : *arguments) {
                if (argument == "run") {
                    run = true;
                } else if (run && argument.starts_with("--command=")) {
                    entry.sandboxCommand = argument.substr(10);
                } else if (run && !argument.starts_with('-') && !argument.starts_with('@') && !argument.starts_with('%')) {
                    if (!entry.flatpakID)
                        entry.flatpakID = argument;
                    break;
                }
            }
        }
    }
    return entry;
}

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text, std::string id, std::string path)
{
    const auto file = KeyFile::parse(text);
    return file ? fromKeyFile(*file, std::move(id), std::move(path)) : std::nullopt;
}

std::optional<DesktopEntry> DesktopEntry::load(const std::string& path, std::string id)
{
    const auto file = KeyFile::load(path);
    return file ? fromKeyFile(*file, std::move(id), path) : std::nullopt;
}

bool DesktopEntry::declaresMimeType(std::string_view type) const
{
    return std::find(mimeTypes.begin(), mimeTypes.end(), type) != mimeTypes.end();
}

std::optional<std::vector<std::string>> splitExec(std::string_view exec)
{
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) {
                const char next = exec[i + 1];
                if (next == '"' || next == '`' || next == '$' || next == '\\') {
                    current += next;
                    ++i;
                    continue;
                }
            }
            if (c == '"') {
                quoted = false;
                continue;
            }
            current += c;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inArgument) {
                arguments.push_back(std::move(current));
                current.clear();
                inArgument = false;
            }
            continue;
        }
        inArgument = true;
        if (c == '"') {
            quoted = true;
            continue;
        }
        current += c;
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments.push_back(std::move(current));
    return arguments;
}

std::vector<std::string> DesktopEntry::commandLine() const
{
    auto arguments = splitExec(exec);
    if (!arguments || arguments->empty())
        return {};
    std::vector<std::string> result;
    for (const auto& argument : *arguments) {
        // A field code that stands alone and expands to nothing takes its argument with it.
        if (argument.size() == 2 && argument[0] == '%') {
            switch (argument[1]) {
            case 'f': case 'F': case 'u': case 'U': case 'd': case 'D': case 'n': case 'N': case 'v': case 'm':
                continue;
            case 'i':
                if (icon && !icon->empty()) {
                    result.emplace_back("--icon");
                    result.push_back(*icon);
                }
                continue;
            default: break;
            }
        }
        std::string expanded;
        for (std::size_t i = 0; i < argument.size(); ++i) {
            if (argument[i] != '%' || i + 1 == argument.size()) {
                expanded += argument[i];
                continue;
            }
            const char code = argument[++i];
            if (code == '%')
                expanded += '%';
            else if (code == 'c')
                expanded += name;
            else if (code == 'k')
                expanded += path;
            // Other codes expand to nothing without files.
        }
        result.push_back(std::move(expanded));
    }
    if (result.empty() || result.front().empty())
        return {};
    return result;
}

std::string DesktopEntry::program() const
{
    const auto arguments = splitExec(exec);
    if (!arguments || arguments->empty())
        return {};
    std::size_t index = 0;
    if (basename((*arguments)[0]) == "env") {
        index = 1;
        while (index < arguments->size()) {
            const auto& argument = (*arguments)[index];
            if (argument == "-u" || argument == "--unset" || argument == "-C" || argument == "--chdir")
                index += 2; // options that take the next argument
            else if (argument.find('=') != std::string::npos || argument.starts_with('-'))
                ++index;
            else
                break;
        }
    }
    return index < arguments->size() ? (*arguments)[index] : std::string();
}

std::optional<std::string> resolveProgram(std::string_view program)
{
    if (program.empty())
        return std::nullopt;
    const auto check = [](const std::string& candidate) -> std::optional<std::string> {
        if (access(candidate.c_str(), X_OK) != 0)
            return std::nullopt;
        char resolved[PATH_MAX];
        if (!realpath(candidate.c_str(), resolved))
            return std::nullopt;
        return std::string(resolved);
    };
    if (program.find('/') != std::string_view::npos)
        return check(std::string(program));
    const char* path = std::getenv("PATH");
    std::string_view directories = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!directories.empty()) {
        const auto colon = directories.find(':');
        auto directory = directories.substr(0, colon);
        directories = colon == std::string_view::npos ? std::string_view() : directories.substr(colon + 1);
        if (directory.empty())
            continue;
        if (auto found = check(std::string(directory) + '/' + std::string(program)))
            return found;
    }
    return std::nullopt;
}

} // namespace balcora
