#include "platform/linux/browser/BrowserEngine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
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
        return BrowserDialect::safari;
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

// Absolute paths a launcher script names, with its plain NAME=value assignments expanded.
std::vector<fs::path> pathsNamedByScript(const fs::path& script)
{
    std::ifstream in(script, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.rfind("#!", 0) != 0 || text.size() > std::size_t { 256 } * 1024)
        return {};
    std::map<std::string, std::string> variables;
    static const std::regex assignment(R"(^\s*(?:export\s+)?([A-Za-z_][A-Za-z0-9_]*)=["']?([^"'\s;]*)["']?)");
    static const std::regex reference(R"(\$\{?([A-Za-z_][A-Za-z0-9_]*)\}?)");
    auto expand = [&](std::string value) {
        for (int round = 0; round < 4 && value.find('$') != std::string::npos; ++round) {
            std::string out;
            auto begin = std::sregex_iterator(value.begin(), value.end(), reference);
            std::size_t last = 0;
            for (auto it = begin; it != std::sregex_iterator(); ++it) {
                out += value.substr(last, static_cast<std::size_t>(it->position()) - last);
                const auto found = variables.find((*it)[1]);
                out += found == variables.end() ? std::string() : found->second;
                last = static_cast<std::size_t>(it->position() + it->length());
            }
            value = out.append(value, last);
        }
        return value;
    };
    std::vector<fs::path> paths;
    std::istringstream lines(text);
    std::string line;
    static const std::regex absolute(R"((?:^|[\s"'=:])((?:/|\$\{?[A-Za-z_])[^\s"';|&<>()`]*))");
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_search(line, match, assignment))
            variables[match[1]] = expand(match[2]);
        for (auto it = std::sregex_iterator(line.begin(), line.end(), absolute); it != std::sregex_iterator(); ++it) {
            const auto expanded = expand((*it)[1]);
            if (!expanded.empty() && expanded.front() == '/')
                paths.emplace_back(expanded);
        }
    }
    return paths;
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
    for (const auto& named : pathsNamedByScript(real)) {
        auto directory = fs::is_directory(named, error) ? named : named.parent_path();
        directory = fs::weakly_canonical(directory, error);
        if (error || !seen.insert(directory).second)
            continue;
        if (const auto dialect = dialectOfDirectory(directory))
            return dialect;
    }
    return std::nullopt;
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
