#pragma once

#include "service/convert/convertcache.h"
#include "service/convert/transcoder.h"
#include "service/http/message.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tnk::service {

// One song being converted into a new file of the cache folder. Any number of followers read the
// file while it grows; the last one to leave before the end stops the conversion.
class Conversion : private ConvertedOutput
{
public:
    enum class State
    {
        Running,
        Finished,
        Failed,
        Stopped, // nobody followed it any more
    };

    // `source` is the song's open file, `sourcePath` its name for messages.
    Conversion(std::string key, UniqueFd source, std::string sourcePath, CacheTemporary target);
    ~Conversion() override;
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    const std::string& key() const { return m_key; }
    const std::string& sourcePath() const { return m_sourcePath; }
    State state() const;
    // Why it failed; empty otherwise.
    std::string error() const;

    // Run by one pool thread at a time: converts a slice of the song (the first call opens it).
    // Running while there is more to do.
    State step();
    // The finished file, for the cache to keep; valid after step() gave Finished.
    CacheTemporary& target() { return m_target; }

    // A new reader from the start of the file; null when the conversion failed or was stopped.
    static std::shared_ptr<BodyStream> follow(const std::shared_ptr<Conversion>& conversion);

private:
    class Follower;

    bool write(const std::uint8_t* data, std::size_t size, std::uint64_t offset) override;
    BodyStream::Part readAt(std::uint64_t offset, char* buffer, std::size_t capacity);
    void onReadyAfter(std::uint64_t offset, std::function<void()> ready);
    void leave();
    // Ends the conversion in `state` and wakes every waiting follower.
    void end(State state, std::string error = {});
    void wake(std::unique_lock<std::mutex>& lock);

    const std::string m_key;
    const UniqueFd m_source;
    const std::string m_sourcePath;
    CacheTemporary m_target;
    std::unique_ptr<Transcoder> m_transcoder; // on the pool's thread only
    bool m_opened = false;

    mutable std::mutex m_mutex; // the fields below, and the file against a read of a rewrite
    State m_state = State::Running;
    std::string m_error;
    std::uint64_t m_written = 0; // bytes readable from the start
    int m_followers = 0;
    std::vector<std::function<void()>> m_waiting;
};

} // namespace tnk::service
