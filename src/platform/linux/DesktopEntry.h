#pragma once

#include "platform/linux/KeyFile.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace balcora {

// One application's desktop entry: the "[Desktop Entry]" group of a .desktop file.
struct DesktopEntry {
    std::string id;   // the desktop-file id without ".desktop", e.g. "org.example.Editor"
    std::string path; // the file
    std::string name; // Name[pt_BR], then Name[pt], then Name
    std::string exec; // the Exec value, string escapes resolved
    std::optional<std::string> tryExec;
    std::optional<std::string> startupWMClass;
    std::optional<std::string> icon;
    std::vector<std::string> mimeTypes;
    bool hidden = false;
    bool noDisplay = false;
    bool dbusActivatable = false;
    std::optional<bool> gnomeAutostartEnabled; // X-GNOME-Autostart-enabled
    // A sandboxed application: X-Flatpak or the id "flatpak run" names, X-SnapInstanceName or the snap
    // "/snap/bin/<name>" runs, and the command it runs inside (--command=, or the snap's app).
    std::optional<std::string> flatpakID;
    std::optional<std::string> snapName;
    std::optional<std::string> sandboxCommand;

    // The application entry in the text; none for files that are malformed, lack the group,
    // are not of type Application or have no Name. Hidden entries are returned, marked hidden.
    static std::optional<DesktopEntry> parse(std::string_view text, std::string id, std::string path);
    static std::optional<DesktopEntry> load(const std::string& path, std::string id);
    static std::optional<DesktopEntry> fromKeyFile(const KeyFile& file, std::string id, std::string path);

    // The command line of Exec as arguments, field codes expanded for a launch without files;
    // empty when Exec is missing or its quoting is broken.
    std::vector<std::string> commandLine() const;

    // The program Exec runs, skipping a leading "env VAR=value"; empty when there is none.
    std::string program() const;

    bool declaresMimeType(std::string_view type) const;
};

// Splits an Exec value into arguments by the desktop-entry quoting rules; none when malformed.
std::optional<std::vector<std::string>> splitExec(std::string_view exec);

// The absolute path a program name resolves to through PATH (or as given, when it holds a "/"),
// if that file exists and is executable; symbolic links are resolved.
std::optional<std::string> resolveProgram(std::string_view program);

} // namespace balcora
