#pragma once

#include "service/library/indexcache.h"
#include "service/library/library.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tnk::service {

class LibraryIndexer;

// The library as the service serves it: indexed on a thread of its own after the port is open,
// then kept current. Readers get the newest published snapshot at once and never wait for the
// indexing; a snapshot is published every so often during a walk and after every change.
//
// Changes are found by watching the folders (inotify), when asked to (rescan(): SIGHUP), and at a
// restart, when every file whose size and modification time the cache knows is taken from it
// without reading the file.
class LiveLibrary : public LibrarySource
{
public:
    struct Settings
    {
        std::vector<std::string> roots;
        bool watch = true;
        // Status lines ("library indexed: ..."), from the indexing thread. May be empty.
        std::function<void(const std::string&)> report;
        // Problems worth an administrator's eye, from the indexing thread. May be empty.
        std::function<void(const std::string&)> warn;
    };

    // The cache (may be null) is used by the indexing thread only.
    LiveLibrary(Settings settings, std::unique_ptr<IndexCache> cache);
    ~LiveLibrary() override;
    LiveLibrary(const LiveLibrary&) = delete;
    LiveLibrary& operator=(const LiveLibrary&) = delete;

    // Starts indexing. Call once.
    void start();
    // Asks for a walk of every folder (new, changed and removed files). Safe from any thread.
    void rescan();
    // Ends the indexing thread; what was published stays readable. Safe to call twice.
    void stop();

    std::shared_ptr<const Library> current() const override;

private:
    void run();
    void publish();
    void flushAndReport(const std::string& what, size_t tagReadsBefore, long long startedMs);
    void wake();

    Settings m_settings;
    std::unique_ptr<IndexCache> m_cache;
    std::unique_ptr<LibraryIndexer> m_indexer;

    mutable std::mutex m_mutex;
    std::shared_ptr<const Library> m_current;

    std::thread m_thread;
    int m_wakeFd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_rescan{false};
    long long m_lastPublishMs = 0;
};

} // namespace tnk::service
