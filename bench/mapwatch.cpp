// Waits on an X display (no window manager, as under Xvfb) for a top-level window whose caption
// starts with the given text to be mapped, and prints the wall-clock time of that moment in
// nanoseconds since the epoch. It learns of the map from the server's MapNotify event, so it neither
// lags behind the map by a polling interval nor takes processor time from the program measured
// while it waits.
//
//   tunoka_mapwatch PREFIX [TIMEOUT_MS]
//
// Prints "watching" once it listens, then the time; exits 1 when the time limit passes first.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>

namespace {

long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long long monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000LL + ts.tv_nsec / 1000000;
}

// The window's caption as the program set it (_NET_WM_NAME, else WM_NAME).
std::string caption(Display* display, Window window)
{
    for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const Atom property = XInternAtom(display, name, False);
        if (XGetWindowProperty(display, window, property, 0, 256, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success &&
            data) {
            std::string text(reinterpret_cast<const char*>(data), format == 8 ? count : 0);
            XFree(data);
            if (!text.empty())
                return text;
        }
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PREFIX [TIMEOUT_MS]\n", argv[0]);
        return 2;
    }
    const std::string prefix = argv[1];
    const long long timeoutMs = argc > 2 ? std::atoll(argv[2]) : 30000;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 2;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    std::printf("watching\n");
    std::fflush(stdout);

    const long long end = monotonicMs() + timeoutMs;
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify)
                continue;
            const long long mapped = nowNs(); // before the caption's round trip
            if (caption(display, event.xmap.window).rfind(prefix, 0) == 0) {
                std::printf("%lld\n", mapped);
                return 0;
            }
        }
        const long long left = end - monotonicMs();
        if (left <= 0)
            return 1;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left));
    }
}
