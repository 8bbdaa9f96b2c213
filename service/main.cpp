// tunoka-service: the companion HTTP service of the Tunoka client.
#include "service/http/accesslog.h"
#include "service/http/hostcheck.h"
#include "service/library/indexcache.h"
#include "service/library/livelibrary.h"
#include "service/options.h"
#include "service/pages/server.h"
#include "service/storage/storage.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace tnk::service;

namespace {

// SIGTERM and SIGINT (stop) and SIGHUP (index the library's changes) are taken by one waiting
// thread, never by a handler that interrupts the server's threads; they must be blocked before
// any thread starts.
sigset_t blockServiceSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return signals;
}

void printLine(const std::string& line)
{
    std::printf("tunoka-service %s\n", line.c_str());
    std::fflush(stdout);
}

// Every connection is a descriptor: take all the system allows, so that the connection limit,
// not the descriptor limit, is what a crowd of clients meets.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The listening socket systemd hands over when it starts the service on the first connection
// (LISTEN_PID and LISTEN_FDS, the first one at descriptor 3); -1 when started by hand.
int handedOverSocket()
{
    const char* pid = std::getenv("LISTEN_PID");
    const char* count = std::getenv("LISTEN_FDS");
    if (!pid || !count || std::strtol(pid, nullptr, 10) != static_cast<long>(getpid()) ||
        std::strtol(count, nullptr, 10) < 1)
        return -1;
    constexpr int FirstHandedOver = 3;
    fcntl(FirstHandedOver, F_SETFD, FD_CLOEXEC);
    return FirstHandedOver;
}

// The library's folders indexed in the background, cached in the service's database when it is
// a file.
std::unique_ptr<LiveLibrary> openLibrary(const ServiceOptions& options)
{
    std::string error;
    std::unique_ptr<IndexCache> cache = openIndexCache(options.dbPath, error);
    if (!error.empty())
        std::cerr << "tunoka-service: " << error << "; the library is read whole at every start" << std::endl;
    LiveLibrary::Settings settings;
    settings.roots = options.libraryPaths;
    settings.watch = options.watchLibrary;
    auto message = [](const std::string& text) {
        std::cerr << "tunoka-service: " << text << std::endl;
    };
    settings.report = options.indexReport ? std::function<void(const std::string&)>(printLine) : message;
    settings.warn = message;
    return std::make_unique<LiveLibrary>(std::move(settings), std::move(cache));
}

// Serves on the bound port until a stop signal comes; the library is indexed meanwhile.
void serveUntilStopped(Server& server, LiveLibrary& library, const sigset_t& signals, const std::string& host,
                       int port)
{
    std::thread waiter([&] {
        int signalNumber = 0;
        while (sigwait(&signals, &signalNumber) == 0 && signalNumber == SIGHUP)
            library.rescan();
        server.stop();
    });

    const bool ipv6 = host.find(':') != std::string::npos;
    const std::string shownHost = ipv6 ? "[" + host + "]" : host;
    printLine("listening on http://" + shownHost + ":" + std::to_string(port) + "/");
    library.start();

    server.run();
    library.stop();
    // Wakes the waiter when the server ended without a signal.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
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
    const sigset_t signals = blockServiceSignals();
    raiseDescriptorLimit();

    std::string error;
    std::unique_ptr<AccessLog> accessLog;
    if (!options.accessLog.empty() && !(accessLog = AccessLog::open(options.accessLog, error))) {
        std::cerr << "tunoka-service: " << error << std::endl;
        return 1;
    }
    StorageLimits storageLimits;
    storageLimits.noticeRows = options.maxNoticeRows;
    storageLimits.songsPerClient = options.maxSongsPerClient;
    storageLimits.searchCacheBytes = static_cast<size_t>(options.searchCacheBytes);
    const std::unique_ptr<Storage> storage = openStorage(options.dbPath, error, storageLimits);
    if (!storage) {
        std::cerr << "tunoka-service: " << error << std::endl;
        return 1;
    }

    const std::unique_ptr<LiveLibrary> library = openLibrary(options);

    if (!isLoopbackAddress(options.host) && options.allowHosts.empty())
        std::cerr << "tunoka-service: no --allow-host given for " << options.host
                  << ": every request will be refused (421)" << std::endl;

    Server server(options, *storage, *library, accessLog.get());
    const int handedOver = handedOverSocket();
    const int port = handedOver >= 0 ? server.adopt(handedOver, error) : server.listen(error);
    if (port < 0) {
        std::cerr << "tunoka-service: " << error << std::endl;
        return 1;
    }
    serveUntilStopped(server, *library, signals, options.host, port);
    return 0;
}
