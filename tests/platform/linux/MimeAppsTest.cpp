#include "platform/linux/MimeApps.h"

#include "XdgTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

namespace balcora {
namespace {

using testing::XdgTree;

std::string browser(const std::string& name)
{
    return XdgTree::entry(name, "MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n");
}

std::vector<std::string> ids(const MimeApps::Handlers& handlers)
{
    std::vector<std::string> result;
    for (const auto* entry : handlers.applications)
        result.push_back(entry->id);
    return result;
}

struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files; // relative path, contents
    std::vector<std::string> desktops;
    std::vector<std::string> expected; // default first
};

TEST(MimeAppsTest, FollowsTheMimeAppsListsThenTheEntries)
{
    const auto https = "x-scheme-handler/https";
    const Case cases[] = {
        { "entries alone, by directory then id", {}, {}, { "zeta", "alpha", "beta" } },
        { "the user's default",
          { { "config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=beta.desktop\n" } },
          {},
          { "beta", "zeta", "alpha" } },
        { "the first installed default wins",
          { { "config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/https=gone.desktop;alpha.desktop;beta.desktop\n" } },
          {},
          { "alpha", "zeta", "beta" } },
        { "the desktop's own list comes before the plain one",
          { { "config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=beta.desktop\n" },
            { "config/xfce-mimeapps.list", "[Default Applications]\nx-scheme-handler/https=alpha.desktop\n" } },
          { "gnome", "xfce" },
          { "alpha", "zeta", "beta" } },
        { "config home before config dirs before data dirs",
          { { "sysdata/applications/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=alpha.desktop\n" },
            { "sysconfig/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=beta.desktop\n" } },
          {},
          { "beta", "zeta", "alpha" } },
        { "added associations come first and removed ones leave",
          { { "config/mimeapps.list",
              "[Added Associations]\nx-scheme-handler/https=tool.desktop;\n"
              "[Removed Associations]\nx-scheme-handler/https=zeta.desktop;\n" } },
          {},
          { "tool", "alpha", "beta" } },
        { "a data dir's removal does not reach the user's own entries",
          { { "sysdata/applications/mimeapps.list", "[Removed Associations]\nx-scheme-handler/https=zeta.desktop;alpha.desktop\n" } },
          {},
          { "zeta", "beta" } },
        { "desktop-specific files cannot add associations",
          { { "config/xfce-mimeapps.list", "[Added Associations]\nx-scheme-handler/https=tool.desktop;\n" } },
          { "xfce" },
          { "zeta", "alpha", "beta" } },
        { "a malformed list is ignored",
          { { "config/mimeapps.list", "[Default Applications]\nbroken line\nx-scheme-handler/https=beta.desktop\n" } },
          {},
          { "zeta", "alpha", "beta" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        XdgTree tree;
        tree.write("data/applications/zeta.desktop", browser("Zeta"));
        tree.write("sysdata/applications/beta.desktop", browser("Beta"));
        tree.write("sysdata/applications/alpha.desktop", browser("Alpha"));
        tree.write("sysdata/applications/tool.desktop", XdgTree::entry("Tool"));
        tree.write("sysdata/applications/editor.desktop", XdgTree::entry("Editor", "MimeType=text/plain;\n"));
        for (const auto& [path, contents] : c.files)
            tree.write(path, contents);
        const auto directories = tree.directories(c.desktops);
        DesktopEntryIndex index(tree.applicationDirectories());
        MimeApps mimeApps(directories, index);
        const auto handlers = mimeApps.handlersFor(https);
        EXPECT_EQ(ids(handlers), c.expected);
        ASSERT_NE(handlers.defaultApplication, nullptr);
        EXPECT_EQ(handlers.defaultApplication->id, c.expected.front());
    }
}

// The answer is kept between calls, so asking every second costs a look at each list; but a list
// written anew, or removed, or a rescan of the entries, is seen at the very next call.
TEST(MimeAppsTest, KeptAnswersFollowTheListsAndTheEntries)
{
    const auto https = "x-scheme-handler/https";
    XdgTree tree;
    tree.write("sysdata/applications/alpha.desktop", browser("Alpha"));
    tree.write("sysdata/applications/beta.desktop", browser("Beta"));
    const auto directories = tree.directories();
    // A clock that never moves: the index looks at its directories only when told to.
    const auto start = std::chrono::steady_clock::now();
    DesktopEntryIndex index(tree.applicationDirectories(), [start] { return start; });
    MimeApps mimeApps(directories, index);
    EXPECT_EQ(ids(mimeApps.handlersFor(https)), (std::vector<std::string> { "alpha", "beta" }));
    EXPECT_EQ(ids(mimeApps.handlersFor(https)), (std::vector<std::string> { "alpha", "beta" }));

    tree.write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=beta.desktop\n");
    EXPECT_EQ(ids(mimeApps.handlersFor(https)), (std::vector<std::string> { "beta", "alpha" }));
    std::filesystem::remove(tree.root() + "/config/mimeapps.list");
    EXPECT_EQ(ids(mimeApps.handlersFor(https)), (std::vector<std::string> { "alpha", "beta" }));

    tree.write("data/applications/gamma.desktop", browser("Gamma"));
    index.rescan();
    EXPECT_EQ(ids(mimeApps.handlersFor(https)), (std::vector<std::string> { "gamma", "alpha", "beta" }));
    // Each type has its own answer.
    EXPECT_TRUE(mimeApps.handlersFor("text/plain").applications.empty());
}

TEST(MimeAppsTest, NoHandlerMeansNoDefault)
{
    XdgTree tree;
    tree.write("sysdata/applications/editor.desktop", XdgTree::entry("Editor", "MimeType=text/plain;\n"));
    const auto directories = tree.directories();
    DesktopEntryIndex index(tree.applicationDirectories());
    const auto handlers = MimeApps(directories, index).handlersFor("x-scheme-handler/https");
    EXPECT_TRUE(handlers.applications.empty());
    EXPECT_EQ(handlers.defaultApplication, nullptr);
}

// A FIFO blocks an open until a writer comes, /dev/zero never ends: a list that is no regular
// file, or one larger than any real list, counts as absent and the next one decides.
TEST(MimeAppsTest, ListsThatAreNoRegularFilesAreSkipped)
{
    struct Setup {
        const char* what;
        std::function<void(const std::string& path)> make;
    };
    const Setup setups[] = {
        { "a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); } },
        { "a link to /dev/zero", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); } },
        { "a link to a FIFO elsewhere",
          [](const std::string& path) {
              const auto fifo = path + ".fifo";
              ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
              std::filesystem::create_symlink(fifo, path);
          } },
        { "a 2 MiB file",
          [](const std::string& path) {
              std::ofstream(path) << "[Default Applications]\nx-scheme-handler/https=alpha.desktop\n"
                                  << std::string(2 * 1024 * 1024, '#') << "\n";
          } },
    };
    for (const auto& setup : setups) {
        SCOPED_TRACE(setup.what);
        XdgTree tree;
        tree.write("sysdata/applications/alpha.desktop", browser("Alpha"));
        tree.write("sysdata/applications/beta.desktop", browser("Beta"));
        tree.write("sysconfig/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=beta.desktop\n");
        setup.make(tree.root() + "/config/mimeapps.list");
        const auto directories = tree.directories();
        DesktopEntryIndex index(tree.applicationDirectories());
        const auto handlers = MimeApps(directories, index).handlersFor("x-scheme-handler/https");
        ASSERT_NE(handlers.defaultApplication, nullptr);
        EXPECT_EQ(handlers.defaultApplication->id, "beta");
    }
}

} // namespace
} // namespace balcora
