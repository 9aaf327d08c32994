#include "TestProcess.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace balcora::testing {

TestProcess::TestProcess(TestProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_status(std::exchange(other.m_status, std::nullopt))
{
}

TestProcess& TestProcess::operator=(TestProcess&& other) noexcept
{
    if (this != &other) {
        terminate();
        m_pid = std::exchange(other.m_pid, -1);
        m_status = std::exchange(other.m_status, std::nullopt);
    }
    return *this;
}

TestProcess::~TestProcess() { terminate(std::chrono::milliseconds(2000)); }

TestProcess TestProcess::start(const std::vector<std::string>& arguments, const Environment& environment, int keepFD)
{
    std::vector<std::string> flat;
    for (const auto& [key, value] : environment)
        flat.push_back(key + '=' + value);
    std::vector<char*> envp;
    for (auto& item : flat)
        envp.push_back(item.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (auto& item : args)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    TestProcess process;
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        if (!std::getenv("BALCORA_TEST_VERBOSE")) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != keepFD)
                close(fd);
        }
        if (keepFD >= 0)
            fcntl(keepFD, F_SETFD, 0);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    process.m_pid = pid;
    return process;
}

std::optional<int> TestProcess::wait(std::chrono::milliseconds timeout)
{
    if (m_status)
        return m_status;
    if (m_pid <= 0)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        int status = 0;
        const auto result = waitpid(m_pid, &status, WNOHANG);
        if (result == m_pid) {
            m_status = status;
            return m_status;
        }
        if (result < 0)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

void TestProcess::signal(int number)
{
    if (running())
        kill(m_pid, number);
}

std::optional<int> TestProcess::terminate(std::chrono::milliseconds timeout)
{
    if (m_pid <= 0)
        return std::nullopt;
    if (m_status)
        return m_status;
    kill(m_pid, SIGTERM);
    if (auto status = wait(timeout))
        return status;
    kill(m_pid, SIGKILL);
    return wait(std::chrono::milliseconds(2000));
}

TestProcess::Environment currentEnvironment()
{
    TestProcess::Environment environment;
    for (char** item = environ; *item; ++item) {
        const std::string entry = *item;
        const auto equals = entry.find('=');
        if (equals != std::string::npos)
            environment[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return environment;
}

std::optional<std::string> findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string directories = path ? path : "/usr/bin:/bin";
    directories += ":/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= directories.size()) {
        const auto end = directories.find(':', start);
        const auto directory = directories.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!directory.empty()) {
            const auto candidate = directory + '/' + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return std::nullopt;
}

int run(const std::vector<std::string>& arguments, const TestProcess::Environment& environment)
{
    auto process = TestProcess::start(arguments, environment);
    const auto status = process.wait(std::chrono::milliseconds(10000));
    if (!status || !WIFEXITED(*status))
        return -1;
    return WEXITSTATUS(*status);
}

std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry { fd, POLLIN, 0 };
        if (poll(&entry, 1, 50) <= 0)
            continue;
        char c = 0;
        const auto n = read(fd, &c, 1);
        if (n <= 0)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
    return std::nullopt;
}

} // namespace balcora::testing
