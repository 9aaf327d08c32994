#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace balcora::testing {

// A child process started with an environment of the test's choosing.
class TestProcess {
public:
    using Environment = std::map<std::string, std::string>;

    TestProcess() = default;
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;
    TestProcess(TestProcess&& other) noexcept;
    TestProcess& operator=(TestProcess&& other) noexcept;
    ~TestProcess();

    // Starts the program; keepFD stays open in the child under the same number.
    static TestProcess start(const std::vector<std::string>& arguments, const Environment& environment,
                             int keepFD = -1);

    bool running() const { return m_pid > 0 && !m_status; }
    pid_t pid() const { return m_pid; }

    // Waits for the exit; none when it did not end in time.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    void signal(int number);
    // SIGTERM, then SIGKILL after the timeout; returns the raw wait status.
    std::optional<int> terminate(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// The environment of this process.
TestProcess::Environment currentEnvironment();

// The absolute path of a program on PATH, or none.
std::optional<std::string> findProgram(const std::string& name);

// One line read from the descriptor within the timeout, without its newline; none on timeout or end.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout);

// Runs a program to its end and returns its exit code (or -1).
int run(const std::vector<std::string>& arguments, const TestProcess::Environment& environment);

} // namespace balcora::testing
