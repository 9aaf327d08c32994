#include "platform/linux/browser/BrowserEngine.h"

#include "platform/linux/Processes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace balcora::BrowserEngine {

namespace fs = std::filesystem;

namespace {

bool hasAll(const fs::path& directory, std::initializer_list<const char*> names)
{
    std::error_code error;
    for (const char* name : names) {
        if (!fs::exists(directory / name, error))
            return false;
    }
    return true;
}

std::optional<BrowserDialect> dialectOfDirectory(const fs::path& directory)
{
    // Gecko keeps its engine in libxul next to the packed chrome; Chromium's engine leaves its V8
    // snapshot and resource packs there.
    if (hasAll(directory, { "libxul.so", "omni.ja" }))
        return BrowserDialect::gecko;
    if (hasAll(directory, { "resources.pak", "icudtl.dat" })
        && (hasAll(directory, { "v8_context_snapshot.bin" }) || hasAll(directory, { "snapshot_blob.bin" })))
        return BrowserDialect::chromium;
    return std::nullopt;
}

std::optional<fs::path> resolve(const std::string& program)
{
    std::error_code error;
    if (program.find('/') != std::string::npos)
        return fs::exists(program, error) ? std::optional(fs::path(program)) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::stringstream directories(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        if (directory.empty())
            continue;
        const auto candidate = fs::path(directory) / program;
        if (fs::exists(candidate, error) && !fs::is_directory(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

std::optional<BrowserDialect> dialectOfProgram(const std::string& program)
{
    const auto path = resolve(program);
    if (!path)
        return std::nullopt;
    std::error_code error;
    const auto real = fs::canonical(*path, error);
    if (error)
        return std::nullopt;
    if (const auto dialect = dialectOfDirectory(real.parent_path()))
        return dialect;
    std::set<fs::path> seen;
    for (const fs::path named : processes::pathsNamedByScript(real.string())) {
        auto directory = fs::is_directory(named, error) ? named : named.parent_path();
        directory = fs::weakly_canonical(directory, error);
        if (error || !seen.insert(directory).second)
            continue;
        if (const auto dialect = dialectOfDirectory(directory))
            return dialect;
    }
    return std::nullopt;
}

std::optional<BrowserDialect> dialectOfEntry(const DesktopEntry& entry, const processes::Sandboxes& sandboxes)
{
    if (!entry.flatpakID && !entry.snapName)
        return dialectOfProgram(entry.program());
    for (const auto& [shown, file] : processes::sandboxedPrograms(entry, sandboxes)) {
        if (const auto dialect = dialectOfDirectory(fs::path(file).parent_path()))
            return dialect;
    }
    return std::nullopt;
}

std::optional<std::string> scriptingDefinition(const DesktopEntry& entry)
{
    const auto dialect = dialectOfEntry(entry);
    if (!dialect)
        return std::nullopt;
    return scriptingDefinitionFor(*dialect);
}

std::string scriptingDefinitionFor(BrowserDialect dialect)
{
    const auto tab = BrowserDialects::tabPropertyName(dialect);
    const auto url = BrowserDialects::urlPropertyName(dialect);
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dictionary title=\"Tab reading\">\n"
                       "  <suite name=\"Tab reading\" code=\"core\">\n"
                       "    <class name=\"window\" code=\"cwin\">\n"
                       "      <property name=\"current tab\" code=\"";
    text += tab;
    text += "\" type=\"tab\" access=\"r\"/>\n    </class>\n    <class name=\"tab\" code=\"bTab\">\n"
            "      <property name=\"URL\" code=\"";
    text += url;
    text += "\" type=\"text\" access=\"r\"/>\n    </class>\n  </suite>\n</dictionary>\n";
    return text;
}

std::optional<std::string> scriptingDefinition(const std::string& program)
{
    const auto dialect = dialectOfProgram(program);
    if (!dialect)
        return std::nullopt;
    return scriptingDefinitionFor(*dialect);
}

} // namespace balcora::BrowserEngine
