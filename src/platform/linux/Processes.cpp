#include "platform/linux/Processes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <unistd.h>

namespace balcora::processes {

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

} // namespace

std::optional<std::string> executable(int pid)
{
    return readExecutable("/proc/" + std::to_string(pid) + "/exe");
}

std::vector<RunningInstance> running(const std::string& executable, const std::string& procRoot)
{
    std::vector<RunningInstance> instances;
    if (executable.empty())
        return instances;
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
        if (!path || *path != executable)
            continue;
        instances.push_back({ static_cast<std::int32_t>(pid), isZombie(base + "/stat") });
    }
    closedir(directory);
    std::sort(instances.begin(), instances.end(),
              [](const RunningInstance& a, const RunningInstance& b) { return a.processID < b.processID; });
    return instances;
}

} // namespace balcora::processes
