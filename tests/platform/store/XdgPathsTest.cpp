#include "platform/store/XdgPaths.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace balcora {
namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

std::string passwordHome()
{
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(XdgPathsTest, BaseDirectoriesFollowTheEnvironment)
{
    struct Case {
        const char* name;
        std::optional<std::string> home;
        std::optional<std::string> variable;
        std::string expectedData;
        std::string expectedConfig;
    };
    const Case cases[] = {
        { "absolute variable wins", "/home/ana", "/srv/xdg", "/srv/xdg", "/srv/xdg" },
        { "unset variable", "/home/ana", std::nullopt, "/home/ana/.local/share", "/home/ana/.config" },
        { "empty variable", "/home/ana", "", "/home/ana/.local/share", "/home/ana/.config" },
        { "relative variable is ignored", "/home/ana", "xdg/data", "/home/ana/.local/share", "/home/ana/.config" },
        { "home with a trailing slash", "/home/ana/", std::nullopt, "/home/ana/.local/share", "/home/ana/.config" },
        { "no home in the environment", std::nullopt, std::nullopt, passwordHome() + "/.local/share",
          passwordHome() + "/.config" },
        { "empty home", "", std::nullopt, passwordHome() + "/.local/share", passwordHome() + "/.config" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv home("HOME", c.home);
        ScopedEnv data("XDG_DATA_HOME", c.variable);
        ScopedEnv config("XDG_CONFIG_HOME", c.variable);
        EXPECT_EQ(xdg::dataHome(), c.expectedData);
        EXPECT_EQ(xdg::configHome(), c.expectedConfig);
    }
}

TEST(XdgPathsTest, EachDirectoryReadsItsOwnVariable)
{
    ScopedEnv home("HOME", "/home/ana");
    ScopedEnv data("XDG_DATA_HOME", "/data");
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(xdg::dataHome(), "/data");
    EXPECT_EQ(xdg::configHome(), "/home/ana/.config");
}

} // namespace
} // namespace balcora
