// Start-up timer: runs a program and prints the milliseconds from exec until the X server maps
// its first top-level window (the MapNotify on the root window), then ends the program.
// Usage: map_wait_bench PROGRAM [ARGS...]
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the X display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    // Selecting for map events before the fork, and syncing so that the server has handled the
    // request, means that even a very fast program's window is not missed.
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // The child drops only its copy of the socket; XCloseDisplay here would talk to the server
        // over the connection the parent still uses.
        close(ConnectionNumber(display));
        execvp(argv[1], argv + 1);
        // Reached only when execvp fails; the parent then finds the child ended and returns 1.
        _exit(127);
    }
    double elapsedMs = -1;
    const auto deadline = start + std::chrono::seconds(30);
    while (elapsedMs < 0 && std::chrono::steady_clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            // Override-redirect windows, such as menus and tooltips, do not stop the clock.
            if (event.type == MapNotify && event.xmap.event == root &&
                !event.xmap.override_redirect) {
                elapsedMs = std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - start)
                                .count();
                break;
            }
        }
        if (elapsedMs >= 0) break;
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "%s ended before mapping a window\n", argv[1]);
            return 1;
        }
        // Xlib's queue is empty by now, so waiting on the socket overlooks no event already read;
        // the 100 ms limit lets the loop recheck the child and the deadline.
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 100);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    if (elapsedMs < 0) {
        std::fprintf(stderr, "no window was mapped within 30 s\n");
        return 1;
    }
    std::printf("%.3f\n", elapsedMs);
    return 0;
}
