#include "service/library/livelibrary.h"

#include "service/library/indexer.h"
#include "service/library/watcher.h"

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tnk::service {

namespace {

// During a walk the pages see new songs this often; each snapshot copies the songs indexed so
// far, so not after every few files.
constexpr long long PublishEveryMs = 200;
// A burst of changes (an album being copied in) is indexed once it has paused this long...
constexpr long long QuietMs = 100;
// ...or once the first of its changes is this old.
constexpr long long MaxDelayMs = 1000;

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

LiveLibrary::LiveLibrary(Settings settings, std::unique_ptr<IndexCache> cache)
    : m_settings(std::move(settings)), m_cache(std::move(cache)),
      m_indexer(std::make_unique<LibraryIndexer>(m_settings.roots, m_cache.get())),
      m_current(std::make_shared<const Library>(Library::fromIndexed(m_indexer->roots(), {}))),
      m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    m_indexer->setProgress(
        [this] {
            if (nowMs() - m_lastPublishMs >= PublishEveryMs)
                publish();
        },
        &m_stop);
}

LiveLibrary::~LiveLibrary()
{
    stop();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void LiveLibrary::start()
{
    m_lastPublishMs = nowMs();
    m_thread = std::thread([this] { run(); });
}

void LiveLibrary::rescan()
{
    m_rescan = true;
    wake();
}

void LiveLibrary::stop()
{
    m_stop = true;
    wake();
    if (m_thread.joinable())
        m_thread.join();
}

std::shared_ptr<const Library> LiveLibrary::current() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current;
}

void LiveLibrary::wake()
{
    const std::uint64_t one = 1;
    if (m_wakeFd >= 0 && ::write(m_wakeFd, &one, sizeof one) < 0) {
        // Already signalled (the counter is full): the thread wakes anyway.
    }
}

void LiveLibrary::publish()
{
    auto next = std::make_shared<const Library>(m_indexer->snapshot());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::swap(m_current, next);
    }
    // The previous snapshot goes when its last reader is done, outside the lock.
    next.reset();
    m_lastPublishMs = nowMs();
    m_indexer->flushCache();
}

void LiveLibrary::flushAndReport(const std::string& what, size_t tagReadsBefore, long long startedMs)
{
    publish();
    if (m_settings.report)
        m_settings.report(what + ": " + std::to_string(m_indexer->songCount()) + " songs, " +
                          std::to_string(m_indexer->tagReads() - tagReadsBefore) + " tags read, " +
                          std::to_string(nowMs() - startedMs) + " ms");
    const std::string warning = m_indexer->takeWarning();
    if (!warning.empty() && m_settings.warn)
        m_settings.warn(warning);
}

void LiveLibrary::run()
{
    std::unique_ptr<FolderWatcher> watcher;
    if (m_settings.watch) {
        std::string error;
        if ((watcher = FolderWatcher::create(error)))
            m_indexer->setObserver(watcher.get());
        else if (m_settings.warn)
            m_settings.warn(error);
    }
    auto watcherWarnings = [&] {
        const std::string warning = watcher ? watcher->takeWarning() : std::string();
        if (!warning.empty() && m_settings.warn)
            m_settings.warn(warning);
    };

    long long started = nowMs();
    m_indexer->syncAll();
    if (!m_stop)
        flushAndReport("library indexed", 0, started);
    watcherWarnings();

    std::set<FolderWatcher::Change> pending;
    long long firstChange = 0;
    long long lastChange = 0;
    while (!m_stop) {
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {watcher ? watcher->fd() : -1, POLLIN, 0}};
        const long long due = std::min(lastChange + QuietMs, firstChange + MaxDelayMs);
        const int timeout = pending.empty() ? -1 : static_cast<int>(std::max(0LL, due - nowMs()));
        ::poll(fds, 2, timeout);
        if (m_stop)
            break;
        std::uint64_t count = 0;
        if ((fds[0].revents & POLLIN) && ::read(m_wakeFd, &count, sizeof count) < 0) {
            // Nothing to read after all: woken by the timeout.
        }
        bool everything = m_rescan.exchange(false);
        if (watcher && (fds[1].revents & POLLIN)) {
            const bool wasEmpty = pending.empty();
            everything = !watcher->readChanges(pending) || everything;
            lastChange = nowMs();
            if (wasEmpty)
                firstChange = lastChange;
        }
        const size_t tagReads = m_indexer->tagReads();
        started = nowMs();
        if (everything) {
            pending.clear();
            m_indexer->syncAll();
            flushAndReport("library rescanned", tagReads, started);
        } else if (!pending.empty() && started >= std::min(lastChange + QuietMs, firstChange + MaxDelayMs)) {
            for (const auto& [root, relative] : pending)
                m_indexer->sync(root, relative);
            pending.clear();
            flushAndReport("library updated", tagReads, started);
        }
        watcherWarnings();
    }
    // Tags read before a stop in mid-walk need not be read again at the next start.
    m_indexer->flushCache();
}

} // namespace tnk::service
