#pragma once

#include "platform/Workspace.h"

#include <optional>
#include <string>
#include <vector>

// The processes of /proc.
namespace balcora::processes {

// The resolved path of a process's executable, or none (gone, or not ours to read).
std::optional<std::string> executable(int pid);

// The processes running the executable (an absolute, resolved path), in pid order; a zombie
// counts as terminated.
std::vector<RunningInstance> running(const std::string& executable, const std::string& procRoot = "/proc");

} // namespace balcora::processes
