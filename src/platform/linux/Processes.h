#pragma once

#include "platform/Workspace.h"
#include "platform/linux/DesktopEntry.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

// The processes of /proc.
namespace balcora::processes {

// The resolved path of a process's executable, or none (gone, or not ours to read).
std::optional<std::string> executable(int pid, const std::string& procRoot = "/proc");

// Whether the process is a zombie, or gone.
bool terminated(int pid, const std::string& procRoot = "/proc");

// The processes of the desktop session we run in: our user's, and where a process names a display
// we name too, the same one.
struct Session {
    uid_t uid = 0;
    std::optional<std::string> display;        // DISPLAY
    std::optional<std::string> waylandDisplay; // WAYLAND_DISPLAY
    static Session current();
};
bool inSession(int pid, const Session& session, const std::string& procRoot = "/proc");

// The processes running the executable (an absolute, resolved path), in pid order; a zombie
// counts as terminated.
std::vector<RunningInstance> running(const std::string& executable, const std::string& procRoot = "/proc");
// The same for any of the executables, among the session's processes only.
std::vector<RunningInstance> running(const std::set<std::string>& executables, const Session& session,
                                     const std::string& procRoot = "/proc");

// The children of a process, from each of its threads' lists.
std::vector<int> children(int pid, const std::string& procRoot = "/proc");

// The executables that running a program starts: the program itself, resolved, and when it is a
// launcher script, the programs it names that live in a folder of their own (not in a PATH
// directory, where the tools a script calls live), such as /usr/lib/chromium/chromium or
// /opt/google/chrome/chrome next to its script.
std::set<std::string> programsRunBy(const std::string& program);

// Absolute paths a launcher script names, with its plain NAME=value assignments expanded (and the
// variables given, as the environment the script runs in).
std::vector<std::string> pathsNamedByScript(const std::string& script,
                                            const std::map<std::string, std::string>& variables = {});

// Where sandboxed applications are installed.
struct Sandboxes {
    std::string snapRoot = "/snap";
    std::vector<std::string> flatpakInstallations; // user's first, then the system's
    static Sandboxes current();
};

// The executables a snap's or a flatpak's entry runs, as their processes show them (/proc/<pid>/exe),
// each with the path of its file on this side of the sandbox: a snap's are under /snap/<name>/<revision>
// on both sides, a flatpak's under /app inside. Empty for other entries.
std::map<std::string, std::string> sandboxedPrograms(const DesktopEntry& entry, const Sandboxes& sandboxes = Sandboxes::current());

// One application's processes as far as we know them: those seen running its programs at the last
// full scan of /proc, those we were told of (the front window's, our own launches) and what they
// started. Asking costs a few system calls per known process; /proc is scanned again only after
// `invalidate`, so the cost does not grow with the number of processes on the machine.
class KnownProcesses {
public:
    explicit KnownProcesses(Session session = Session::current(), std::string procRoot = "/proc");

    // The executables whose processes are the application's.
    void setPrograms(std::set<std::string> programs);
    // The process is the application's (its window is in front): its executable counts from now on.
    void addProcess(int pid);
    // We started the application as this process (perhaps a script that starts it in turn).
    void addLaunch(int pid);
    // Something changed on the desktop: scan /proc at the next ask.
    void invalidate() { m_stale = true; }

    // The live and terminated processes, in pid order.
    std::vector<RunningInstance> instances();

    long scans() const { return m_scans; }

private:
    bool runsProgram(int pid) const;

    Session m_session;
    std::string m_procRoot;
    std::set<std::string> m_programs;
    std::set<std::string> m_learned; // executables of processes we were told of
    std::set<int> m_known;
    std::set<int> m_launches;
    bool m_stale = true;
    long m_scans = 0;
};

} // namespace balcora::processes
