#pragma once

#include "platform/linux/XdgDirectories.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace balcora::testing {

// A throw-away XDG tree: data home, one system data dir, config home and one system config dir.
class XdgTree {
public:
    XdgTree()
    {
        char pattern[] = "/tmp/balcora-xdg-XXXXXX";
        m_root = mkdtemp(pattern);
        for (const auto* part : { "/data/applications", "/sysdata/applications", "/config", "/sysconfig" })
            std::filesystem::create_directories(m_root + part);
    }
    ~XdgTree()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    XdgTree(const XdgTree&) = delete;
    XdgTree& operator=(const XdgTree&) = delete;

    const std::string& root() const { return m_root; }
    std::string userApplications() const { return m_root + "/data/applications"; }
    std::string systemApplications() const { return m_root + "/sysdata/applications"; }

    XdgDirectories directories(std::vector<std::string> desktops = {}) const
    {
        return XdgDirectories { m_root + "/data", { m_root + "/sysdata" }, m_root + "/config", { m_root + "/sysconfig" },
                                std::move(desktops) };
    }
    std::vector<std::string> applicationDirectories() const { return { userApplications(), systemApplications() }; }

    // Writes a file below the root (the path is relative to it).
    std::string write(const std::string& relative, const std::string& contents) const
    {
        const auto path = m_root + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    // A minimal valid application entry.
    static std::string entry(const std::string& name, const std::string& extra = "")
    {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/bin/true\n" + extra;
    }

private:
    std::string m_root;
};

} // namespace balcora::testing
