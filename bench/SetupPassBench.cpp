// The work of one of the setup's once-a-second passes while it waits, with no browser running (so
// nothing to ask): the installed browsers, the login item's status and each browser's processes,
// on a real workspace over desktop entries, mimeapps lists and an autostart entry in a temporary tree.
#include "browser/Browser.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/XdgAutostart.h"
#include "platform/linux/browser/BrowserEngine.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace balcora {
namespace {

class Tree {
public:
    Tree()
    {
        char name[] = "/tmp/setup-pass-bench-XXXXXX";
        m_root = mkdtemp(name);
        for (const auto* id : { "org.example.Gecko", "org.example.Chromium", "org.example.Third" }) {
            const std::string program = std::string(id).substr(12);
            write("bin/" + program, "#!/bin/sh\nexec /bin/true \"$@\"\n");
            std::filesystem::permissions(m_root + "/bin/" + program, std::filesystem::perms::owner_all);
            write(std::string("sysdata/applications/") + id + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=" + program + "\nExec=" + program
                      + " %u\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n");
        }
        for (int i = 0; i < 100; ++i)
            write("sysdata/applications/other" + std::to_string(i) + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true\nMimeType=text/plain;\n");
        write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=org.example.Gecko.desktop\n");
        write("config/autostart/com.corvanth.balcora.desktop",
              "[Desktop Entry]\nType=Application\nName=balcora\nExec=/bin/true\nX-GNOME-Autostart-enabled=false\n");
        // Old files, as on a desktop that nobody is changing.
        const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        for (const auto& file : std::filesystem::recursive_directory_iterator(m_root))
            std::filesystem::last_write_time(file.path(), old);
    }
    ~Tree() { std::filesystem::remove_all(m_root); }

    void write(const std::string& relative, const std::string& contents) const
    {
        const auto path = m_root + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << contents;
    }
    XdgDirectories directories() const
    {
        return XdgDirectories { m_root + "/data", { m_root + "/sysdata" }, m_root + "/config", { m_root + "/sysconfig" }, {} };
    }
    const std::string& root() const { return m_root; }

private:
    std::string m_root;
};

void pendingPass(benchmark::State& state, bool changing)
{
    int argc = 1;
    char name[] = "setup_pass_bench";
    char* argv[] = { name, nullptr };
    QCoreApplication application(argc, argv);
    Tree tree;
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (tree.root() + "/bin:/usr/bin:/bin").c_str(), 1);
    LinuxWorkspace workspace(tree.directories(), nullptr);
    workspace.setScriptingDefinitionSource(
        [](const DesktopEntry&) { return std::optional(BrowserEngine::scriptingDefinitionFor(BrowserDialect::chromium)); });
    XdgAutostart autostart(tree.directories(), "com.corvanth.balcora", "balcora", "/bin/true", {});

    std::size_t browsers = 0;
    int turn = 0;
    for (auto _ : state) {
        if (changing) {
            // A list and the autostart entry rewritten before every pass: what each pass cost
            // when nothing was kept.
            state.PauseTiming();
            ++turn;
            tree.write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=org.example."
                                                   + std::string(turn % 2 ? "Gecko" : "Chromium") + ".desktop\n");
            tree.write("config/autostart/com.corvanth.balcora.desktop",
                       "[Desktop Entry]\nType=Application\nName=balcora\nExec=/bin/true\nX-GNOME-Autostart-enabled="
                           + std::string(turn % 2 ? "false" : "true") + "\n");
            state.ResumeTiming();
        }
        const auto installed = Browser::installed(workspace);
        benchmark::DoNotOptimize(autostart.status());
        for (const auto& browser : installed)
            benchmark::DoNotOptimize(workspace.runningInstances(browser.id));
        browsers = installed.size();
    }
    state.counters["browsers"] = static_cast<double>(browsers);
    setenv("PATH", savedPath.c_str(), 1);
}

void unchangedPass(benchmark::State& state) { pendingPass(state, false); }
void passAfterAChange(benchmark::State& state) { pendingPass(state, true); }
BENCHMARK(unchangedPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(passAfterAChange)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace balcora

BENCHMARK_MAIN();
