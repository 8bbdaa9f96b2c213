/*
 * Watches library folders with inotify. folderFound adds one watch per folder the indexer reports
 * and records it both ways, descriptor to (root, relative path) and back, and folderGone removes a
 * folder and everything below it from both maps together. readChanges drains the descriptor and
 * turns each event into the path it touched, while failures to watch gather into one warning that
 * takeWarning hands out.
 */
#include "service/library/watcher.h"

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace tnk::service {

namespace {

// What changes a song or lyric file or a folder's content: written, touched, created, deleted or
// moved in or out. Not IN_CLOSE_WRITE: the tag reader opens files for writing when it may, so
// every tag read would come back as a change.
constexpr uint32_t WatchedEvents = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

std::string joined(const std::string& folder, const char* name)
{
    // The root folder's relative path is empty, so names in it stand alone: "" with "a.mp3" gives
    // "a.mp3", "x" gives "x/a.mp3".
    return folder.empty() ? std::string(name) : folder + "/" + name;
}

} // namespace

std::unique_ptr<FolderWatcher> FolderWatcher::create(std::string& error)
{
    // Non-blocking, so readChanges stops at a failed read once the queue is empty instead of
    // waiting.
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        error = std::string("no folder watching: ") + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<FolderWatcher>(new FolderWatcher(fd));
}

FolderWatcher::~FolderWatcher()
{
    ::close(m_fd);
}

void FolderWatcher::folderFound(size_t root, const std::string& relative, const std::string& absolute)
{
    const int wd = inotify_add_watch(m_fd, absolute.c_str(), WatchedEvents);
    if (wd < 0) {
        const std::string reason = errno == ENOSPC
                                       ? "the system's limit of watched folders is reached "
                                         "(fs.inotify.max_user_watches); send SIGHUP after changes"
                                       : std::strerror(errno);
        // Each distinct reason is noted once until taken, so many folders over the limit give one
        // message.
        if (m_warning.find(reason) == std::string::npos)
            m_warning += (m_warning.empty() ? "" : "; ") + ("folders not watched: " + reason);
        return;
    }
    // A folder moved inside the library keeps its watch descriptor under its new name.
    if (const auto known = m_folders.find(wd); known != m_folders.end())
        m_watches.erase(known->second);
    const Change folder(root, relative);
    m_folders[wd] = folder;
    m_watches[folder] = wd;
}

void FolderWatcher::folderGone(size_t root, const std::string& relative)
{
    // With the slash, removing "a" takes "a" and "a/b" but not "ab"; the root's empty path matches
    // all of that root's folders.
    const std::string prefix = relative.empty() ? relative : relative + "/";
    auto it = m_watches.lower_bound({root, relative});
    while (it != m_watches.end() && it->first.first == root &&
           (it->first.second == relative || it->first.second.compare(0, prefix.size(), prefix) == 0)) {
        inotify_rm_watch(m_fd, it->second);
        m_folders.erase(it->second);
        it = m_watches.erase(it);
    }
}

bool FolderWatcher::readChanges(std::set<Change>& changes)
{
    bool complete = true;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // The overflow record belongs to no watch; the rest of the buffer is still read.
            if (event->mask & IN_Q_OVERFLOW) {
                complete = false;
                continue;
            }
            const auto folder = m_folders.find(event->wd);
            if (folder == m_folders.end())
                continue;
            // The kernel sends IN_IGNORED when a watch ends, by removal or the folder's deletion;
            // both maps forget it here.
            if (event->mask & IN_IGNORED) {
                m_watches.erase(folder->second);
                m_folders.erase(folder);
                continue;
            }
            const auto& [root, relative] = folder->second;
            // An event about the folder itself has no name.
            changes.emplace(root, event->len > 0 ? joined(relative, event->name) : relative);
        }
    }
    return complete;
}

std::string FolderWatcher::takeWarning()
{
    return std::exchange(m_warning, {});
}

} // namespace tnk::service
