// Measures the updater program from outside, for bench/updater/run. Linux only (X11,
// /proc, fork and wait4), like the benchmark around it. The program's own output is
// dropped.
//
//   updater_bench start PROGRAM [ARG...]
//       Starts PROGRAM and prints "window_ms N" when its "Auto Update" window is mapped
//       (-1 when it ends first), then, once it has ended, "wall_ms N", "peak_rss_kb N"
//       (its own peak or that of a child it waited for, whichever is larger) and
//       "exit_code N".
//       Also prints "end_unix_ns N", the wall-clock time at which the end was seen
//       (within 2 ms), to compare with times other processes write.
//   updater_bench close PROGRAM [ARG...]
//       Starts PROGRAM, waits until its window is mapped and 1.5 s more, then clicks its
//       close button (xdotool) and prints "close_ms N", the time from just before the
//       click to the program's end, and "exit_code N".
//   updater_bench idle SECONDS PROGRAM [ARG...]
//       Starts PROGRAM, waits until its window is mapped and one second more, then
//       measures the CPU time of its threads over SECONDS, in percent of one core:
//       prints "thread_percent N NAME" for each thread and "cpu_percent N" for all of
//       them, and kills it.
//   updater_bench stall PORT SIZE
//       An HTTP server on 127.0.0.1:PORT that answers every request with 200, a
//       Content-Length of SIZE and the first 65536 bytes, then keeps the connection open
//       without sending more. Prints "stalled" per answer; runs until it is killed.
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kWindowTitle = "Auto Update";

// A window may be gone by the time its name is asked for; Xlib's default handler would
// end the process for that.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A started program and the X connection that watches for its window.
class Watched {
public:
    explicit Watched(char** argv) {
        XSetErrorHandler(IgnoreXError);
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) {
            std::cerr << "updater_bench: cannot open the display\n";
            std::exit(2);
        }
        // Top-level windows are children of the root window: their mapping is reported
        // to whoever watches the root's structure.
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
        started_ = Clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            // Its own output would mix with the measurements on standard output.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execv(argv[0], argv);
            _exit(127);
        }
    }
    ~Watched() { XCloseDisplay(display_); }

    // Waits until the window titled "Auto Update" is mapped; milliseconds since the
    // start, or -1 when the program ended first.
    double WaitForWindow() {
        const int connection = ConnectionNumber(display_);
        while (!Ended()) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == MapNotify && Titled(event.xmap.window)) {
                    return MillisecondsSince(started_);
                }
            }
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(connection, &readable);
            timeval wait{0, 2000};
            select(connection + 1, &readable, nullptr, nullptr, &wait);
        }
        return -1;
    }

    // Waits for the end; false when the program has not ended within `limit`.
    bool WaitForEnd(std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (!Ended() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return ended_;
    }

    bool Ended() {
        if (!ended_ && wait4(pid_, &status_, WNOHANG, &usage_) == pid_) {
            ended_ = true;
            wall_ = MillisecondsSince(started_);
            endUnixNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        }
        return ended_;
    }

    void Kill() {
        if (!Ended()) {
            kill(pid_, SIGKILL);
            wait4(pid_, &status_, 0, &usage_);
            ended_ = true;
        }
    }

    // Clicks the close button of the top-level window titled "Auto Update" (at the right
    // end of its 46-pixel title bar) with xdotool, as a user does; false when there is
    // no such window or xdotool fails.
    bool ClickClose() {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        const Window rootWindow = DefaultRootWindow(display_);
        if (XQueryTree(display_, rootWindow, &root, &parent, &children, &count) == 0) {
            return false;
        }
        XWindowAttributes target{};
        bool found = false;
        for (unsigned int i = 0; i < count && !found; ++i) {
            found = XGetWindowAttributes(display_, children[i], &target) != 0 && target.map_state == IsViewable &&
                    Titled(children[i]);
        }
        if (children != nullptr) {
            XFree(children);
        }
        if (!found) {
            return false;
        }
        const std::string click = "xdotool mousemove --sync " + std::to_string(target.x + target.width - 30) + " " +
                                  std::to_string(target.y + 23) + " click 1";
        return std::system(click.c_str()) == 0;
    }

    pid_t Pid() const { return pid_; }
    std::int64_t EndUnixNs() const { return endUnixNs_; }
    double WallMs() const { return wall_; }
    long PeakRssKb() const { return usage_.ru_maxrss; }
    int ExitCode() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_); }

private:
    // Compares the bytes of WM_NAME, which JUCE writes as UTF8_STRING (XFetchName
    // reads only STRING).
    bool Titled(Window window) {
        XTextProperty name{};
        if (XGetWMName(display_, window, &name) == 0 || name.value == nullptr) {
            return false;
        }
        const bool titled = std::string(reinterpret_cast<const char*>(name.value), name.nitems) == kWindowTitle;
        XFree(name.value);
        return titled;
    }

    Display* display_ = nullptr;
    Clock::time_point started_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    rusage usage_{};
    double wall_ = -1;
    std::int64_t endUnixNs_ = 0;
};

// CPU time of each thread of `pid` so far, in nanoseconds (first field of the thread's
// schedstat), by thread id, with the thread's name.
std::map<std::string, std::pair<std::string, std::uint64_t>> ThreadCpu(pid_t pid) {
    std::map<std::string, std::pair<std::string, std::uint64_t>> threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream stat(task.path() / "schedstat");
        std::ifstream comm(task.path() / "comm");
        std::uint64_t onCpu = 0;
        std::string name;
        if (stat >> onCpu && std::getline(comm, name)) {
            threads[task.path().filename().string()] = {name, onCpu};
        }
    }
    return threads;
}

int Start(char** argv) {
    Watched program(argv);
    std::cout << "window_ms " << program.WaitForWindow() << std::endl;
    if (!program.WaitForEnd(std::chrono::seconds(300))) {
        program.Kill();
        std::cerr << "updater_bench: the program did not end within 300 s\n";
        return 1;
    }
    std::cout << "wall_ms " << program.WallMs() << "\npeak_rss_kb " << program.PeakRssKb() << "\nexit_code "
              << program.ExitCode() << "\nend_unix_ns " << program.EndUnixNs() << std::endl;
    return 0;
}

int Close(char** argv) {
    Watched program(argv);
    if (program.WaitForWindow() < 0) {
        std::cerr << "updater_bench: the program ended without showing its window\n";
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Timed from before the click: xdotool's own start counts against the program.
    const auto asked = Clock::now();
    if (program.Ended() || !program.ClickClose()) {
        program.Kill();
        std::cerr << "updater_bench: no window to close\n";
        return 1;
    }
    if (!program.WaitForEnd(std::chrono::seconds(120))) {
        program.Kill();
        std::cerr << "updater_bench: the program did not end within 120 s of the close\n";
        return 1;
    }
    std::cout << "close_ms " << MillisecondsSince(asked) << "\nexit_code " << program.ExitCode() << std::endl;
    return 0;
}

int Idle(double seconds, char** argv) {
    Watched program(argv);
    if (program.WaitForWindow() < 0) {
        std::cerr << "updater_bench: the program ended without showing its window\n";
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto before = ThreadCpu(program.Pid());
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto after = ThreadCpu(program.Pid());
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const bool running = !program.Ended();
    program.Kill();
    if (!running) {
        std::cerr << "updater_bench: the program ended during the measurement\n";
        return 1;
    }
    const auto percent = [elapsed](std::uint64_t ns) { return static_cast<double>(ns) / 1e9 / elapsed * 100.0; };
    std::uint64_t total = 0;
    for (const auto& [id, thread] : after) {
        const auto earlier = before.find(id);
        const std::uint64_t used = thread.second - (earlier != before.end() ? earlier->second.second : 0);
        total += used;
        std::cout << "thread_percent " << percent(used) << ' ' << thread.first << std::endl;
    }
    std::cout << "cpu_percent " << percent(total) << std::endl;
    return 0;
}

int Stall(unsigned short port, const std::string& size) {
    Poco::Net::ServerSocket server(Poco::Net::SocketAddress("127.0.0.1", port));
    std::vector<Poco::Net::StreamSocket> held;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + size +
                             "\r\n\r\n";
    const std::string start(65536, 'x');
    for (;;) {
        Poco::Net::StreamSocket connection = server.acceptConnection();
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int n = connection.receiveBytes(buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(n));
        }
        connection.sendBytes(head.data(), static_cast<int>(head.size()));
        connection.sendBytes(start.data(), static_cast<int>(start.size()));
        held.push_back(connection);
        std::cout << "stalled" << std::endl;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "start" && argc > 2) {
        return Start(argv + 2);
    }
    if (mode == "close" && argc > 2) {
        return Close(argv + 2);
    }
    if (mode == "idle" && argc > 3) {
        return Idle(std::atof(argv[2]), argv + 3);
    }
    if (mode == "stall" && argc == 4) {
        return Stall(static_cast<unsigned short>(std::atoi(argv[2])), argv[3]);
    }
    std::cerr << "usage: updater_bench start PROGRAM [ARG...] | close PROGRAM [ARG...] | idle SECONDS PROGRAM [ARG...] | "
                 "stall PORT SIZE\n";
    return 2;
}
