#include "platform/linux/Processes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace balcora::processes {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readExecutable(const std::string& link)
{
    char buffer[PATH_MAX];
    const auto length = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (length <= 0)
        return std::nullopt;
    std::string path(buffer, static_cast<std::size_t>(length));
    // An executable replaced by an update is still the same program.
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted))
        path.erase(path.size() - deleted.size());
    return path;
}

// Launcher scripts and environments are small; anything larger is not one.
constexpr std::size_t scriptLimit = std::size_t { 256 } * 1024;

bool isZombie(const std::string& statPath)
{
    std::ifstream stream(statPath);
    std::string line;
    if (!std::getline(stream, line))
        return true; // gone while we looked
    // The command name in parentheses may itself hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size())
        return false;
    const char state = line[close + 2];
    return state == 'Z' || state == 'X';
}

std::optional<std::string> environmentValue(const std::string& environ, std::string_view name)
{
    std::size_t at = 0;
    while (at < environ.size()) {
        const auto end = std::min(environ.find('\0', at), environ.size());
        const std::string_view entry(environ.data() + at, end - at);
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
            return std::string(entry.substr(name.size() + 1));
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> nonEmpty(const char* value)
{
    return value && *value ? std::optional<std::string>(value) : std::nullopt;
}

bool isPathDirectory(const fs::path& directory)
{
    std::set<fs::path> directories { "/bin", "/sbin", "/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin", "/usr/games" };
    std::stringstream path(nonEmpty(std::getenv("PATH")).value_or(""));
    std::string entry;
    while (std::getline(path, entry, ':')) {
        std::error_code error;
        if (!entry.empty())
            directories.insert(fs::weakly_canonical(entry, error));
    }
    std::error_code error;
    return directories.count(fs::weakly_canonical(directory, error)) > 0 || directories.count(directory) > 0;
}

bool isMachineProgram(const fs::path& path)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error) || ::access(path.c_str(), X_OK) != 0)
        return false;
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    return in && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

std::string readText(const fs::path& path, std::size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    std::string text(limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

} // namespace

std::optional<std::string> executable(int pid, const std::string& procRoot)
{
    return readExecutable(procRoot + '/' + std::to_string(pid) + "/exe");
}

bool terminated(int pid, const std::string& procRoot) { return isZombie(procRoot + '/' + std::to_string(pid) + "/stat"); }

Session Session::current()
{
    return Session { ::getuid(), nonEmpty(std::getenv("DISPLAY")), nonEmpty(std::getenv("WAYLAND_DISPLAY")) };
}

bool inSession(int pid, const Session& session, const std::string& procRoot)
{
    const auto base = procRoot + '/' + std::to_string(pid);
    struct stat info {};
    if (::stat(base.c_str(), &info) != 0 || info.st_uid != session.uid)
        return false;
    if (!session.display && !session.waylandDisplay)
        return true;
    const auto environ = readText(base + "/environ", scriptLimit);
    for (const auto& [name, ours] : { std::pair { "DISPLAY", session.display }, std::pair { "WAYLAND_DISPLAY", session.waylandDisplay } }) {
        const auto theirs = environmentValue(environ, name);
        if (ours && theirs && *theirs != *ours)
            return false;
    }
    return true;
}

namespace {

// The processes whose resolved executable the filter keeps, in pid order; a zombie counts as terminated.
template <typename Keep>
std::vector<RunningInstance> scan(const std::string& procRoot, Keep&& keep)
{
    std::vector<RunningInstance> instances;
    DIR* directory = opendir(procRoot.c_str());
    if (!directory)
        return instances;
    while (const dirent* item = readdir(directory)) {
        char* end = nullptr;
        const long pid = std::strtol(item->d_name, &end, 10);
        if (!end || *end != '\0' || pid <= 0 || pid > INT_MAX)
            continue;
        const auto base = procRoot + '/' + item->d_name;
        const auto path = readExecutable(base + "/exe");
        if (!path || !keep(*path, static_cast<int>(pid)))
            continue;
        instances.push_back({ static_cast<std::int32_t>(pid), isZombie(base + "/stat") });
    }
    closedir(directory);
    std::sort(instances.begin(), instances.end(),
              [](const RunningInstance& a, const RunningInstance& b) { return a.processID < b.processID; });
    return instances;
}

} // namespace

std::vector<RunningInstance> running(const std::string& executable, const std::string& procRoot)
{
    if (executable.empty())
        return {};
    return scan(procRoot, [&](const std::string& path, int) { return path == executable; });
}

std::vector<RunningInstance> running(const std::set<std::string>& executables, const Session& session,
                                     const std::string& procRoot)
{
    if (executables.empty())
        return {};
    return scan(procRoot, [&](const std::string& path, int pid) {
        return executables.count(path) && inSession(pid, session, procRoot);
    });
}

std::vector<int> children(int pid, const std::string& procRoot)
{
    std::vector<int> result;
    const auto tasks = procRoot + '/' + std::to_string(pid) + "/task";
    DIR* directory = opendir(tasks.c_str());
    if (!directory)
        return result;
    while (const dirent* item = readdir(directory)) {
        if (item->d_name[0] == '.')
            continue;
        std::ifstream in(tasks + '/' + item->d_name + "/children");
        int child = 0;
        while (in >> child)
            result.push_back(child);
    }
    closedir(directory);
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

std::vector<std::string> pathsNamedByScript(const std::string& script, const std::map<std::string, std::string>& given)
{
    const auto text = readText(script, scriptLimit);
    if (text.rfind("#!", 0) != 0 || text.size() > scriptLimit)
        return {};
    std::map<std::string, std::string> variables = given;
    static const std::regex assignment(R"(^\s*(?:export\s+)?([A-Za-z_][A-Za-z0-9_]*)=["']?([^"'\s;]*)["']?)");
    static const std::regex reference(R"(\$\{?([A-Za-z_][A-Za-z0-9_]*)\}?)");
    auto expand = [&](std::string value) {
        for (int round = 0; round < 4 && value.find('$') != std::string::npos; ++round) {
            std::string out;
            std::size_t last = 0;
            for (auto it = std::sregex_iterator(value.begin(), value.end(), reference); it != std::sregex_iterator(); ++it) {
                out += value.substr(last, static_cast<std::size_t>(it->position()) - last);
                const auto found = variables.find((*it)[1]);
                out += found == variables.end() ? std::string() : found->second;
                last = static_cast<std::size_t>(it->position() + it->length());
            }
            value = out.append(value, last);
        }
        return value;
    };
    std::vector<std::string> paths;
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
                paths.push_back(expanded);
        }
    }
    return paths;
}

std::set<std::string> programsRunBy(const std::string& program)
{
    std::set<std::string> programs;
    std::error_code error;
    const auto real = fs::canonical(program, error);
    if (error)
        return programs;
    programs.insert(real.string());
    if (isMachineProgram(real))
        return programs;
    const auto text = readText(real, scriptLimit);
    if (text.rfind("#!", 0) != 0)
        return programs;
    for (const auto& named : pathsNamedByScript(real.string())) {
        const auto resolved = fs::weakly_canonical(named, error);
        if (error || isPathDirectory(resolved.parent_path()) || !isMachineProgram(resolved))
            continue;
        programs.insert(resolved.string());
    }
    // A script in the program's own folder ("$HERE/chrome") names its program by its file name.
    const auto folder = real.parent_path();
    if (!isPathDirectory(folder)) {
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            const auto name = entry.path().filename().string();
            static const std::regex word(R"([A-Za-z0-9_.+-]+)");
            if (name.empty() || !std::regex_match(name, word) || !isMachineProgram(entry.path()))
                continue;
            const std::regex mention("/" + std::regex_replace(name, std::regex(R"([.+])"), R"(\$&)") + R"((?:["'\s]|$))");
            if (std::regex_search(text, mention))
                programs.insert(fs::weakly_canonical(entry.path(), error).string());
        }
    }
    return programs;
}

Sandboxes Sandboxes::current()
{
    Sandboxes sandboxes;
    if (const auto data = nonEmpty(std::getenv("XDG_DATA_HOME")); data && data->front() == '/')
        sandboxes.flatpakInstallations.push_back(*data + "/flatpak");
    else if (const auto home = nonEmpty(std::getenv("HOME")))
        sandboxes.flatpakInstallations.push_back(*home + "/.local/share/flatpak");
    sandboxes.flatpakInstallations.emplace_back("/var/lib/flatpak");
    return sandboxes;
}

namespace {

// Follows a sandboxed command to the machine programs it runs: through symbolic links and launcher
// scripts, with paths inside the sandbox ("inside" prefix) found on this side under "outside".
void followSandboxed(const fs::path& insidePath, const std::string& inside, const fs::path& outside,
                     const std::map<std::string, std::string>& variables, std::map<std::string, std::string>& found,
                     int depth)
{
    if (depth > 6)
        return;
    auto toOutside = [&](const fs::path& path) -> std::optional<fs::path> {
        const auto text = path.lexically_normal().string();
        if (text == inside || text.starts_with(inside + "/"))
            return outside / text.substr(std::min(text.size(), inside.size() + 1));
        return std::nullopt;
    };
    const auto host = toOutside(insidePath);
    if (!host)
        return;
    std::error_code error;
    if (fs::is_symlink(*host, error)) {
        const auto target = fs::read_symlink(*host, error);
        if (!error)
            followSandboxed(target.is_absolute() ? target : insidePath.parent_path() / target, inside, outside, variables, found,
                            depth + 1);
        return;
    }
    if (isMachineProgram(*host)) {
        // A snap's side and inside are the same tree: its processes show the real, revision path.
        const auto shown = inside.starts_with("/snap/") ? fs::weakly_canonical(*host, error).string()
                                                        : insidePath.lexically_normal().string();
        found.emplace(shown, fs::weakly_canonical(*host, error).string());
        return;
    }
    for (const auto& named : pathsNamedByScript(host->string(), variables)) {
        if (toOutside(named))
            followSandboxed(named, inside, outside, variables, found, depth + 1);
    }
}

// The command of a snap's app in its meta/snap.yaml, relative to the snap.
std::optional<std::string> snapCommand(const fs::path& snap, const std::string& app)
{
    std::ifstream in(snap / "meta" / "snap.yaml");
    std::string line;
    bool inApps = false;
    bool inApp = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != ' ') {
            inApps = line.rfind("apps:", 0) == 0;
            inApp = false;
            continue;
        }
        if (!inApps)
            continue;
        const auto indent = line.find_first_not_of(' ');
        if (indent == std::string::npos)
            continue;
        const auto text = line.substr(indent);
        if (indent == 2) {
            inApp = text == app + ":";
        } else if (inApp && text.rfind("command:", 0) == 0) {
            std::istringstream value(text.substr(8));
            std::string command;
            value >> command;
            if (command.size() > 1 && (command.front() == '"' || command.front() == '\''))
                command = command.substr(1, command.size() - 2);
            return command.empty() ? std::nullopt : std::optional(command);
        }
    }
    return std::nullopt;
}

// The command of a flatpak from its metadata.
std::optional<std::string> flatpakCommand(const fs::path& deploy)
{
    std::ifstream in(deploy / "metadata");
    std::string line;
    bool application = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[')
            application = line == "[Application]";
        else if (application && line.rfind("command=", 0) == 0)
            return line.substr(8);
    }
    return std::nullopt;
}

} // namespace

std::map<std::string, std::string> sandboxedPrograms(const DesktopEntry& entry, const Sandboxes& sandboxes)
{
    std::map<std::string, std::string> found;
    std::error_code error;
    if (entry.snapName && !entry.snapName->empty() && entry.snapName->find('/') == std::string::npos) {
        const auto snap = fs::path(sandboxes.snapRoot) / *entry.snapName / "current";
        const auto real = fs::canonical(snap, error);
        const auto app = entry.sandboxCommand.value_or(*entry.snapName);
        if (!error) {
            if (const auto command = snapCommand(real, app)) {
                const std::map<std::string, std::string> variables { { "SNAP", real.string() } };
                followSandboxed(real / *command, real.string(), real, variables, found, 0);
            }
        }
    }
    if (entry.flatpakID && !entry.flatpakID->empty() && entry.flatpakID->find('/') == std::string::npos) {
        for (const auto& installation : sandboxes.flatpakInstallations) {
            const auto deploy = fs::path(installation) / "app" / *entry.flatpakID / "current" / "active";
            if (!fs::is_directory(deploy / "files", error))
                continue;
            auto command = entry.sandboxCommand ? entry.sandboxCommand : flatpakCommand(deploy);
            if (!command || command->empty())
                break;
            const auto inside = command->front() == '/' ? fs::path(*command) : fs::path("/app/bin") / *command;
            followSandboxed(inside, "/app", deploy / "files", {}, found, 0);
            break; // the first installation holding it runs
        }
    }
    return found;
}

KnownProcesses::KnownProcesses(Session session, std::string procRoot)
    : m_session(std::move(session)), m_procRoot(std::move(procRoot))
{
}

void KnownProcesses::setPrograms(std::set<std::string> programs)
{
    if (programs != m_programs) {
        m_programs = std::move(programs);
        m_stale = true;
    }
}

bool KnownProcesses::runsProgram(int pid) const
{
    const auto path = executable(pid, m_procRoot);
    return path && (m_programs.count(*path) || m_learned.count(*path));
}

void KnownProcesses::addProcess(int pid)
{
    if (pid <= 0 || m_known.count(pid) || !inSession(pid, m_session, m_procRoot))
        return;
    if (const auto path = executable(pid, m_procRoot)) {
        if (!m_programs.count(*path) && m_learned.insert(*path).second)
            m_stale = true; // others may run it too
        m_known.insert(pid);
    }
}

void KnownProcesses::addLaunch(int pid)
{
    if (pid > 0)
        m_launches.insert(pid);
}

std::vector<RunningInstance> KnownProcesses::instances()
{
    if (m_stale) {
        m_stale = false;
        ++m_scans;
        std::set<std::string> executables = m_programs;
        executables.insert(m_learned.begin(), m_learned.end());
        for (const auto& instance : running(executables, m_session, m_procRoot))
            m_known.insert(instance.processID);
    }
    // What our launches started: the launch itself when the script runs the program in its place,
    // else what it started in turn.
    for (auto it = m_launches.begin(); it != m_launches.end();) {
        const int launch = *it;
        if (!executable(launch, m_procRoot) || terminated(launch, m_procRoot)) {
            it = m_launches.erase(it);
            continue;
        }
        std::vector<int> tree { launch };
        for (std::size_t i = 0; i < tree.size() && i < 64; ++i) {
            const int pid = tree[i];
            if (runsProgram(pid)) {
                if (inSession(pid, m_session, m_procRoot))
                    m_known.insert(pid);
                continue;
            }
            const auto below = children(pid, m_procRoot);
            tree.insert(tree.end(), below.begin(), below.end());
        }
        ++it;
    }
    std::vector<RunningInstance> result;
    for (auto it = m_known.begin(); it != m_known.end();) {
        if (!runsProgram(*it)) {
            it = m_known.erase(it); // gone, or its id now belongs to another program
            continue;
        }
        result.push_back({ static_cast<std::int32_t>(*it), terminated(*it, m_procRoot) });
        ++it;
    }
    return result;
}

} // namespace balcora::processes
