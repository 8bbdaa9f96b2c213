#pragma once

#include "service/library/indexer.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tnk::service {

// Watches every folder the indexer walks (inotify) and tells which files and folders changed.
class FolderWatcher : public FolderObserver
{
public:
    // Null with `error` set when the system gives no watcher.
    static std::unique_ptr<FolderWatcher> create(std::string& error);
    ~FolderWatcher() override;
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Readable when changes are waiting.
    int fd() const { return m_fd; }

    void folderFound(size_t root, const std::string& relative, const std::string& absolute) override;
    void folderGone(size_t root, const std::string& relative) override;

    using Change = std::pair<size_t, std::string>; // root, relative path of what changed
    // Reads the waiting events into `changes`. False when the system dropped events (its queue
    // was full): then only a walk of everything is sure to see every change.
    bool readChanges(std::set<Change>& changes);

    // What went wrong since the last call (empty: nothing), e.g. the system's limit of watches.
    std::string takeWarning();

private:
    explicit FolderWatcher(int fd) : m_fd(fd) {}

    int m_fd;
    std::unordered_map<int, Change> m_folders; // watch descriptor -> folder
    std::map<Change, int> m_watches;           // folder -> watch descriptor
    std::string m_warning;
};

} // namespace tnk::service
