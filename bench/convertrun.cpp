// tunoka_convertrun: the conversion figures of the media host.
//
//   tunoka_convertrun make PATH SECONDS      writes a WMA song (44.1 kHz stereo) of that length
//   tunoka_convertrun speed PATH RUNS        converts it RUNS times on this one thread: real time
//                                            per second of conversion, by the clock and by the
//                                            thread's own processor time
//   tunoka_convertrun first PORT TARGET      asks 127.0.0.1:PORT for TARGET and prints the time to
//                                            the answer's head, its first bytes and its first
//                                            audio (the first WebM cluster), then leaves
#include "loopback.h"
#include "service/convert/transcoder.h"
#include "support/audiofiles.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Counts what the muxer writes and keeps none of it: the disk is not what is measured.
class CountingOutput : public tnk::service::ConvertedOutput
{
public:
    std::uint64_t bytes = 0;
    bool write(const std::uint8_t*, std::size_t size, std::uint64_t offset) override
    {
        bytes = std::max<std::uint64_t>(bytes, offset + size);
        return true;
    }
};

int make(const char* path, double seconds)
{
    const std::string error = tnk::test::writeToneFile(path, "asf", "wmav2", 44100, 2, seconds);
    if (!error.empty()) {
        std::fprintf(stderr, "tunoka_convertrun: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int speed(const char* path, int runs)
{
    for (int run = 1; run <= runs; ++run) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        CountingOutput output;
        tnk::service::Transcoder transcoder(output);
        std::string error;
        const auto start = Clock::now();
        const double cpuStart = threadSeconds();
        if (fd < 0 || !transcoder.open(fd, error)) {
            std::fprintf(stderr, "tunoka_convertrun: cannot open %s: %s\n", path, error.c_str());
            return 1;
        }
        tnk::service::Transcoder::Progress progress;
        while ((progress = transcoder.step(64)) == tnk::service::Transcoder::Progress::More) {
        }
        const double wall = secondsSince(start);
        const double cpu = threadSeconds() - cpuStart;
        ::close(fd);
        if (progress != tnk::service::Transcoder::Progress::Finished) {
            std::fprintf(stderr, "tunoka_convertrun: conversion failed\n");
            return 1;
        }
        const double audio = transcoder.inputSeconds();
        std::printf(
            "run %d: %.0f s of audio in %.2f s (%.0fx real time), processor %.2f s (%.0fx); %.2f MB out\n",
            run, audio, wall, audio / wall, cpu, audio / cpu, double(output.bytes) / 1e6);
    }
    return 0;
}

int first(int port, const char* target)
{
    const auto start = Clock::now();
    const int fd = connectLoopback(port);
    if (fd < 0) {
        std::fprintf(stderr, "tunoka_convertrun: no connection\n");
        return 1;
    }
    const std::string request = std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
        return 1;
    static const char Cluster[] = "\x1f\x43\xb6\x75";
    std::string received;
    double head = -1, firstBytes = -1, audio = -1;
    char buffer[65536];
    while (audio < 0) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, size_t(n));
        const size_t body = received.find("\r\n\r\n");
        if (body == std::string::npos)
            continue;
        if (head < 0)
            head = secondsSince(start);
        if (firstBytes < 0 && received.size() > body + 4)
            firstBytes = secondsSince(start);
        if (received.find(Cluster, body) != std::string::npos)
            audio = secondsSince(start);
    }
    ::close(fd);
    if (audio < 0) {
        std::fprintf(stderr, "tunoka_convertrun: no audio came\n");
        return 1;
    }
    std::printf("head %.1f ms, first bytes %.1f ms, first audio %.1f ms\n", head * 1000, firstBytes * 1000,
                audio * 1000);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "make" && argc == 4)
        return make(argv[2], std::atof(argv[3]));
    if (command == "speed" && argc == 4)
        return speed(argv[2], std::max(1, std::atoi(argv[3])));
    if (command == "first" && argc == 4)
        return first(std::atoi(argv[2]), argv[3]);
    std::fprintf(stderr,
                 "usage: tunoka_convertrun make PATH SECONDS | speed PATH RUNS | first PORT TARGET\n");
    return 2;
}
