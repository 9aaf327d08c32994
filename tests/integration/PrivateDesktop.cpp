#include "PrivateDesktop.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace balcora::testing {

using namespace std::chrono_literals;

TemporaryDirectory::TemporaryDirectory()
{
    char pattern[] = "/tmp/balcora-test-XXXXXX";
    if (const char* made = mkdtemp(pattern))
        m_path = made;
}

TemporaryDirectory::~TemporaryDirectory()
{
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

void makeDirectories(const std::string& path) { std::filesystem::create_directories(path); }

void writeFile(const std::string& path, const std::string& contents)
{
    makeDirectories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

std::unique_ptr<PrivateDisplay> PrivateDisplay::start(bool withWindowManager)
{
    const auto xvfb = findProgram("Xvfb");
    const auto openbox = findProgram("openbox");
    if (!xvfb || (withWindowManager && !openbox))
        return nullptr;
    int fds[2];
    if (pipe(fds) != 0)
        return nullptr;
    auto display = std::unique_ptr<PrivateDisplay>(new PrivateDisplay());
    display->m_server = TestProcess::start(
        { *xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset" },
        currentEnvironment(), fds[1]);
    close(fds[1]);
    const auto number = readLine(fds[0], 10s);
    close(fds[0]);
    if (!number || number->empty())
        return nullptr;
    display->m_display = ":" + *number;
    if (withWindowManager) {
        auto environment = currentEnvironment();
        environment["DISPLAY"] = display->m_display;
        display->m_windowManager = TestProcess::start({ *openbox, "--sm-disable" }, environment);
        // The window manager is up once it owns the screen's WM selection.
        WindowMaker probe(display->m_display);
        if (!probe.connected())
            return nullptr;
        auto* connection = xcb_connect(display->m_display.c_str(), nullptr);
        const auto cookie = xcb_intern_atom(connection, 0, 5, "WM_S0");
        auto* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        const xcb_atom_t selection = reply ? reply->atom : xcb_atom_t { XCB_ATOM_NONE };
        std::free(reply);
        bool ready = false;
        for (int attempt = 0; attempt < 200 && !ready; ++attempt) {
            auto* owner = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
            ready = owner && owner->owner != XCB_WINDOW_NONE;
            std::free(owner);
            if (!ready)
                std::this_thread::sleep_for(25ms);
        }
        xcb_disconnect(connection);
        if (!ready)
            return nullptr;
    }
    return display;
}

PrivateDisplay::~PrivateDisplay()
{
    m_windowManager.terminate(2s);
    m_server.terminate(2s);
}

void PrivateDisplay::kill()
{
    m_windowManager.terminate(2s);
    m_server.signal(SIGKILL);
    m_server.wait(2s);
}

std::unique_ptr<PrivateBus> PrivateBus::start(const std::string& directory, const std::string& name)
{
    const auto daemon = findProgram("dbus-daemon");
    if (!daemon)
        return nullptr;
    const auto config = directory + "/" + name + ".conf";
    writeFile(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig><type>session</type>"
                      "<listen>unix:path=" + directory + "/" + name + ".socket</listen>"
                      "<auth>EXTERNAL</auth>"
                      "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    int fds[2];
    if (pipe(fds) != 0)
        return nullptr;
    auto bus = std::unique_ptr<PrivateBus>(new PrivateBus());
    bus->m_daemon = TestProcess::start(
        { *daemon, "--config-file=" + config, "--nofork", "--print-address=" + std::to_string(fds[1]) },
        currentEnvironment(), fds[1]);
    close(fds[1]);
    const auto address = readLine(fds[0], 10s);
    close(fds[0]);
    if (!address || address->empty())
        return nullptr;
    bus->m_address = *address;
    return bus;
}

WindowMaker::WindowMaker(const std::string& display)
{
    int screenNumber = 0;
    m_connection = xcb_connect(display.c_str(), &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    auto iterator = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&iterator);
    m_root = iterator.data->root;
}

WindowMaker::~WindowMaker()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::uint32_t WindowMaker::atom(const std::string& name)
{
    auto* reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t { XCB_ATOM_NONE };
    std::free(reply);
    return value;
}

std::uint32_t WindowMaker::create(const Properties& properties)
{
    const auto window = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, 10, 10, 200, 150, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    if (properties.instance || properties.className) {
        std::string value = properties.instance.value_or("");
        value += '\0';
        value += properties.className.value_or("");
        value += '\0';
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(value.size()), value.data());
    }
    if (properties.pid) {
        const std::uint32_t pid = *properties.pid;
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                            &pid);
    }
    if (properties.gtkApplicationID) {
        const auto& id = *properties.gtkApplicationID;
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("_GTK_APPLICATION_ID"),
                            atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(id.size()), id.data());
    }
    if (properties.windowType) {
        const auto type = atom(*properties.windowType);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM,
                            32, 1, &type);
    }
    xcb_map_window(m_connection, window);
    sync();
    return window;
}

void WindowMaker::destroy(std::uint32_t window)
{
    xcb_destroy_window(m_connection, window);
    sync();
}

void WindowMaker::unmap(std::uint32_t window)
{
    xcb_unmap_window(m_connection, window);
    sync();
}

void WindowMaker::setTitle(std::uint32_t window, const std::string& title)
{
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    sync();
}

void WindowMaker::setClass(std::uint32_t window, const std::string& instance, const std::string& className)
{
    std::string value = instance + '\0' + className + '\0';
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(value.size()), value.data());
    sync();
}

void WindowMaker::setActiveWindow(std::uint32_t window)
{
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1,
                        &window);
    sync();
}

std::uint32_t WindowMaker::activeWindow()
{
    auto* reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    std::uint32_t window = 0;
    if (reply && xcb_get_property_value_length(reply) >= 4)
        window = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return window;
}

void WindowMaker::sync()
{
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

} // namespace balcora::testing
