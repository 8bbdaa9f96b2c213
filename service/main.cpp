// tunoka-service: the companion HTTP service of the Tunoka client.
#include "service/library/library.h"
#include "service/options.h"
#include "service/pages/server.h"
#include "service/storage/storage.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <signal.h>
#include <thread>

using namespace tnk::service;

namespace {

// SIGTERM and SIGINT are taken by one waiting thread, never by a handler that interrupts the
// server's threads; they must be blocked before any thread starts.
sigset_t blockStopSignals()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return stopSignals;
}

// Serves on the bound port until a stop signal comes or serving fails; false on failure.
bool serveUntilStopped(Server& server, const sigset_t& stopSignals, const std::string& host, int port)
{
    std::atomic<bool> finished{false};
    std::thread waiter([&] {
        int signalNumber = 0;
        sigwait(&stopSignals, &signalNumber);
        // stop() does nothing until the server runs, so repeat it until the server is done.
        while (!finished) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    const bool ipv6 = host.find(':') != std::string::npos;
    const std::string shownHost = ipv6 ? "[" + host + "]" : host;
    std::printf("tunoka-service listening on http://%s:%d/\n", shownHost.c_str(), port);
    std::fflush(stdout);

    const bool served = server.run();
    finished = true;
    // Wakes the waiter when the server ended without a signal.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return served;
}

} // namespace

int main(int argc, char** argv)
{
    const ParseResult parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::cerr << "tunoka-service: " << parsed.error << "\n" << usageText();
        return 2;
    }
    if (parsed.showHelp) {
        std::cout << usageText();
        return 0;
    }
    const ServiceOptions& options = parsed.options;
    const sigset_t stopSignals = blockStopSignals();

    std::string error;
    const std::unique_ptr<Storage> storage = Storage::open(options.dbPath, error);
    if (!storage) {
        std::cerr << "tunoka-service: " << error << std::endl;
        return 1;
    }

    std::string warning;
    const Library library = Library::scan(options.libraryPath, &warning);
    if (!warning.empty())
        std::cerr << "tunoka-service: " << warning << std::endl;

    Server server(options, *storage, library);
    const int port = server.bind();
    if (port < 0) {
        std::cerr << "tunoka-service: cannot listen on " << options.host << ":" << options.port << std::endl;
        return 1;
    }
    if (!serveUntilStopped(server, stopSignals, options.host, port)) {
        std::cerr << "tunoka-service: serving failed" << std::endl;
        return 1;
    }
    return 0;
}
