// tunoka_loadgen: many HTTP clients on loopback at once, each on its own kept-alive connection,
// for a bounded time; prints the answer times.
//
//   tunoka_loadgen PORT TARGET CLIENTS SECONDS INTERVAL_MS
//
// Every client sends "GET TARGET" to 127.0.0.1:PORT, reads the whole answer, and sends the next
// request INTERVAL_MS after the previous one was due (0: at once, as fast as answers come). A
// client that falls behind its schedule counts the time from when the request was due, so a
// slow server cannot hide its waits. A connection the server closes is opened again, inside the
// request's time. Loopback only, at most 1000 clients and 120 s.
#include "loopback.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int connectTo(int port)
{
    return connectLoopback(port, [](int fd) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval limit{10, 0}; // no answer within 10 s counts as an error
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    });
}

// Reads one answer with a Content-Length; false when the connection ended first or the answer
// is not 2xx. `keepOpen` is false when the server said it closes the connection.
bool readAnswer(int fd, std::string& buffer, bool& keepOpen)
{
    buffer.clear();
    char chunk[65536];
    size_t headEnd = std::string::npos;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, size_t(n));
    }
    std::string head = buffer.substr(0, headEnd);
    for (char& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t lengthAt = head.find("\r\ncontent-length:");
    if (lengthAt == std::string::npos || head.compare(0, 10, "http/1.1 2") != 0)
        return false;
    const size_t length = std::strtoull(head.c_str() + lengthAt + 17, nullptr, 10);
    keepOpen = head.find("\r\nconnection: close") == std::string::npos;
    size_t have = buffer.size() - headEnd - 4;
    while (have < length) {
        const ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, length - have), 0);
        if (n <= 0)
            return false;
        have += size_t(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: tunoka_loadgen PORT TARGET CLIENTS SECONDS INTERVAL_MS\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string target = argv[2];
    const int clients = std::clamp(std::atoi(argv[3]), 1, 1000);
    const int seconds = std::clamp(std::atoi(argv[4]), 1, 120);
    const int intervalMs = std::clamp(std::atoi(argv[5]), 0, 60000);
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUser-Agent: tunoka_loadgen\r\n\r\n";

    std::mutex mutex;
    std::vector<double> times; // milliseconds
    std::atomic<long> errors{0};
    std::atomic<long> reconnects{0};
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(seconds);

    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            std::vector<double> mine;
            std::string buffer;
            int fd = -1;
            bool connectedBefore = false;
            // Clients start spread over one interval, so that they do not all ask at once.
            Clock::time_point due = start + std::chrono::microseconds(intervalMs * 1000LL * c / clients);
            while (due < end) {
                std::this_thread::sleep_until(due);
                bool keepOpen = true;
                bool ok = false;
                for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
                    if (fd < 0) {
                        fd = connectTo(port);
                        if (connectedBefore)
                            ++reconnects;
                        connectedBefore = true;
                    }
                    if (fd < 0)
                        break;
                    ok =
                        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size()) &&
                        readAnswer(fd, buffer, keepOpen);
                    if (!ok || !keepOpen) {
                        ::close(fd);
                        fd = -1;
                    }
                }
                const Clock::time_point done = Clock::now();
                if (ok)
                    mine.push_back(std::chrono::duration<double, std::milli>(done - due).count());
                else
                    ++errors;
                due = intervalMs > 0 ? due + std::chrono::milliseconds(intervalMs) : done;
            }
            if (fd >= 0)
                ::close(fd);
            std::lock_guard<std::mutex> lock(mutex);
            times.insert(times.end(), mine.begin(), mine.end());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

    std::sort(times.begin(), times.end());
    auto percentile = [&](double p) {
        return times.empty() ? 0.0
                             : times[std::min(times.size() - 1, size_t(p / 100.0 * double(times.size())))];
    };
    std::printf("clients %d, %d s, interval %d ms: %zu answers (%.0f/s), %ld errors, %ld reconnects\n",
                clients, seconds, intervalMs, times.size(), double(times.size()) / elapsed, errors.load(),
                reconnects.load());
    std::printf("answer time ms: p50 %.2f  p90 %.2f  p99 %.2f  max %.2f\n", percentile(50), percentile(90),
                percentile(99), times.empty() ? 0.0 : times.back());
    return errors.load() == 0 ? 0 : 1;
}
