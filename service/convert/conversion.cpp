/*
 * Converts one song into a growing cache file while any number of readers follow it. A pool thread
 * calls step() repeatedly; the transcoder it drives writes through write(), which raises the
 * readable length and wakes readers waiting in onReadyAfter(). Each Follower keeps its own offset
 * and calls readAt(), which reports pending bytes while the conversion runs and the end once it
 * has stopped. The mutex guards the state, the readable length, the follower count and the waiting
 * callbacks, and callbacks always run with it released.
 */
#include "service/convert/conversion.h"

#include <cerrno>
#include <chrono>
#include <unistd.h>

namespace tnk::service {

namespace {

// A slice of work before the thread turns to the next conversion: short enough that a new song's
// first audio never waits long behind others.
constexpr std::chrono::milliseconds SliceTime{20};
// Packets read per call of the transcoder's step; the slice loop calls it again until the time is
// up.
constexpr int PacketsPerTurn = 8;

} // namespace

// One reader of the growing file, at its own offset.
class Conversion::Follower : public BodyStream
{
public:
    // Holding the Conversion keeps it, and its file, alive for as long as this reader exists.
    explicit Follower(std::shared_ptr<Conversion> conversion) : m_conversion(std::move(conversion)) {}
    // Each Follower was counted in follow(), so leaving here balances that count.
    ~Follower() override { m_conversion->leave(); }
    Follower(const Follower&) = delete;
    Follower& operator=(const Follower&) = delete;

    Part read(char* buffer, std::size_t capacity) override
    {
        // The offset only moves by what was really read, so a short or empty part is asked again
        // from the same place.
        const Part part = m_conversion->readAt(m_offset, buffer, capacity);
        m_offset += part.bytes;
        return part;
    }

    void onReady(std::function<void()> ready) override
    {
        m_conversion->onReadyAfter(m_offset, std::move(ready));
    }

private:
    std::shared_ptr<Conversion> m_conversion;
    std::uint64_t m_offset = 0;
};

Conversion::Conversion(std::string key, UniqueFd source, std::string sourcePath, CacheTemporary target)
    : m_key(std::move(key)), m_source(std::move(source)), m_sourcePath(std::move(sourcePath)),
      m_target(std::move(target))
{}

Conversion::~Conversion() = default;

Conversion::State Conversion::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

std::string Conversion::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

// Static so that the Follower can share ownership of the Conversion passed in; a finished
// conversion can still be followed until the cache keeps its file.
std::shared_ptr<BodyStream> Conversion::follow(const std::shared_ptr<Conversion>& conversion)
{
    std::lock_guard lock(conversion->m_mutex);
    if (conversion->m_state == State::Failed || conversion->m_state == State::Stopped)
        return nullptr;
    ++conversion->m_followers;
    return std::make_shared<Follower>(conversion);
}

Conversion::State Conversion::step()
{
    // A stopped conversion reports Stopped without touching the transcoder again.
    if (state() != State::Running)
        return state();
    // The transcoder writes through this object's write(), so every encoded byte reaches the
    // followers.
    if (!m_opened) {
        m_opened = true;
        ConvertedOutput& output = *this;
        m_transcoder = std::make_unique<Transcoder>(output);
        std::string error;
        if (!m_transcoder->open(m_source.get(), error)) {
            m_transcoder.reset();
            end(State::Failed, error);
            return State::Failed;
        }
    }
    // Work ends at the first of: the slice's 20 ms used up, the transcoder finishing or failing,
    // or the last follower leaving.
    const auto until = std::chrono::steady_clock::now() + SliceTime;
    Transcoder::Progress progress = Transcoder::Progress::More;
    while (progress == Transcoder::Progress::More && std::chrono::steady_clock::now() < until &&
           state() == State::Running)
        progress = m_transcoder->step(PacketsPerTurn);
    // Still More, or stopped midway: the transcoder stays until the Conversion itself goes.
    if (progress == Transcoder::Progress::More)
        return state();
    // Its memory goes now; followers may read the file for a long while yet.
    m_transcoder.reset();
    if (progress == Transcoder::Progress::Failed)
        end(State::Failed, "no audio FFmpeg could decode, or the cache file could not be written");
    else
        end(State::Finished);
    return state();
}

bool Conversion::write(const std::uint8_t* data, std::size_t size, std::uint64_t offset)
{
    // The lock is held across the write so that no reader preads bytes the muxer is rewriting.
    std::unique_lock lock(m_mutex);
    while (size > 0) {
        const ssize_t n = ::pwrite(m_target.fd(), data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    // Only growth counts: a rewrite of the head at a lower offset leaves the readable length as it
    // was, and wakes nobody.
    if (offset > m_written) {
        m_written = offset;
        wake(lock);
    }
    return true;
}

BodyStream::Part Conversion::readAt(std::uint64_t offset, char* buffer, std::size_t capacity)
{
    std::lock_guard lock(m_mutex);
    BodyStream::Part part;
    // Nothing new to read: pending while the conversion may still add bytes, otherwise an empty
    // part ends the answer.
    if (offset >= m_written) {
        part.pending = m_state == State::Running;
        return part;
    }
    // Never reads past what was written; with 1000 bytes written, offset 900 and capacity 4096,
    // 100 bytes are asked for.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, m_written - offset));
    ssize_t n;
    do {
        n = ::pread(m_target.fd(), buffer, wanted, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    // A file that cannot be read ends the answer.
    part.bytes = n > 0 ? static_cast<std::size_t>(n) : 0;
    return part;
}

void Conversion::onReadyAfter(std::uint64_t offset, std::function<void()> ready)
{
    {
        std::lock_guard lock(m_mutex);
        // A callback waits only while there is nothing to read and more may come; otherwise it
        // runs at once, outside the lock.
        if (offset >= m_written && m_state == State::Running) {
            m_waiting.push_back(std::move(ready));
            return;
        }
    }
    ready();
}

void Conversion::leave()
{
    std::lock_guard lock(m_mutex);
    // The last reader leaving a running conversion stops it; its file is dropped when the
    // Conversion goes, since only a finished one is kept.
    if (--m_followers == 0 && m_state == State::Running)
        m_state = State::Stopped;
}

void Conversion::end(State state, std::string error)
{
    std::unique_lock lock(m_mutex);
    // Only the first end counts, so a Stopped conversion is not turned into Failed or Finished
    // later.
    if (m_state != State::Running)
        return;
    m_state = state;
    m_error = std::move(error);
    wake(lock);
}

void Conversion::wake(std::unique_lock<std::mutex>& lock)
{
    // The callbacks are taken out and run unlocked, so one that reads or waits again can take the
    // mutex; the lock is taken back because the caller still holds it.
    std::vector<std::function<void()>> waiting;
    waiting.swap(m_waiting);
    lock.unlock();
    for (auto& ready : waiting)
        ready();
    lock.lock();
}

} // namespace tnk::service
