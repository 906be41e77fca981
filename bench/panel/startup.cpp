// Start-up to the first painted window, on a private Xvfb: the time from starting a program
// until its first top-level window is mapped and painted. Each program given (the panel of
// this tree, of an older one) runs in turns with a Qt window of one label, so that the ratios
// compare figures taken side by side:
//     tavio_panel_startup [--rounds R] NAME=PATH [NAME=PATH ...]
// A window counts as painted once a strip across its middle differs from what the screen
// showed there before the program started (Qt's windows have no background of their own).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/x_session.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    ~Connection() {
        if (c) xcb_disconnect(c);
    }
};

// The bytes of a rectangle of the screen.
std::vector<std::uint8_t> Pixels(const Connection& x, std::int16_t left, std::int16_t top,
                                 std::uint16_t width, std::uint16_t height) {
    auto* reply = xcb_get_image_reply(
        x.c, xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.root, left, top, width, height, ~0u),
        nullptr);
    if (!reply) return {};
    const std::uint8_t* data = xcb_get_image_data(reply);
    std::vector<std::uint8_t> bytes(data, data + xcb_get_image_data_length(reply));
    std::free(reply);
    return bytes;
}

// Starts `program` on `display` with its own home folder; the process id.
pid_t Spawn(const std::string& program, const std::string& display, const std::string& home) {
    std::vector<std::string> env = {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "HOME=" + home,
                                    "XDG_RUNTIME_DIR=" + home, "XDG_CONFIG_HOME=" + home};
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "PATH" || name == "LANG" || name == "LC_ALL") env.push_back(entry);
    }
    std::vector<char*> envp, argv = {const_cast<char*>(program.c_str()), nullptr};
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Milliseconds from the start of `program` to its first painted window; nullopt on failure.
std::optional<double> StartUp(const Connection& x, const std::string& program,
                              const std::string& display) {
    QTemporaryDir home;
    const auto started = Clock::now();
    const pid_t pid = Spawn(program, display, home.path().toStdString());
    if (pid < 0) return std::nullopt;
    std::optional<double> result;
    xcb_window_t window = 0;
    const auto deadline = started + std::chrono::seconds(20);
    while (!window && Clock::now() < deadline) {
        xcb_generic_event_t* event = xcb_poll_for_event(x.c);
        if (!event) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (!map->override_redirect) window = map->window;
        }
        std::free(event);
    }
    if (window) {
        auto* geometry = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, window), nullptr);
        if (geometry) {
            const auto width = static_cast<std::uint16_t>(std::min<int>(geometry->width, 64));
            const auto left =
                static_cast<std::int16_t>(geometry->x + (geometry->width - width) / 2);
            const auto top = static_cast<std::int16_t>(geometry->y + geometry->height / 2);
            std::free(geometry);
            // What was there before: the empty screen of a fresh server looks the same everywhere
            // that no window covers, so a strip of it outside every window stands for it.
            const std::vector<std::uint8_t> before = Pixels(x, 0, 1020, width, 4);
            while (Clock::now() < deadline) {
                const std::vector<std::uint8_t> now = Pixels(x, left, top, width, 4);
                if (!now.empty() && now != before) {
                    result =
                        std::chrono::duration<double, std::milli>(Clock::now() - started).count();
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(250));
            }
        }
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Drain what the window's going left behind.
    xcb_flush(x.c);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    while (xcb_generic_event_t* event = xcb_poll_for_event(x.c))
        std::free(event);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 11;
    std::vector<std::pair<std::string, std::string>> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
            programs.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
        } else {
            std::fprintf(stderr, "usage: %s [--rounds R] NAME=PATH ...\n", argv[0]);
            return 2;
        }
    }
    programs.insert(programs.begin(), {"label", TAVIO_LABEL_WINDOW});
    e2e::XServer server;
    if (!server.Start()) return std::fprintf(stderr, "%s\n", server.Error().c_str()), 1;
    const std::string display = server.Display().toStdString();
    Connection x;
    x.c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(x.c)) return std::fprintf(stderr, "no X connection\n"), 1;
    x.root = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x.c, x.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x.c);

    std::map<std::string, std::vector<double>> times;
    for (int round = 0; round < rounds + 1; ++round) {
        for (const auto& [name, path] : programs) {
            const std::optional<double> ms = StartUp(x, path, display);
            if (!ms) return std::fprintf(stderr, "%s: no painted window\n", name.c_str()), 1;
            if (round > 0) times[name].push_back(*ms);  // the first round warms the caches
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double label = median(times["label"]);
    std::printf("start-up to the first painted window, median of %d rounds:\n", rounds);
    for (const auto& [name, path] : programs)
        std::printf("%-8s %8.1f ms  %5.2fx the label\n", name.c_str(), median(times[name]),
                    median(times[name]) / label);
    return 0;
}
